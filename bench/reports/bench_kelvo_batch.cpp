// kelvo-batch scaling: images per second over 60 synthetic micrographs with one worker
// and with one per core, measured in one run.
#include "SyntheticImages.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kImages = 60;

double runBatch(const QString& ini, const QString& out, const QString& folder, int jobs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    const auto start = std::chrono::steady_clock::now();
    process.start(KELVO_BATCH_EXE, {"--ini", ini, "--out", out, "--jobs", QString::number(jobs), "--quiet", folder});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "kelvo-batch failed (exit %d)\n", process.exitCode());
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directories(root / "images");
    for (int i = 0; i < kImages; ++i) {
        if (!writeSyntheticMicrograph(root / "images" / ("img_" + std::to_string(i) + ".tif"), 1000 + i)) return 1;
    }
    const QString ini = dir.filePath("Kelvo.ini");
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write("[Basic]\nImageType=1\n");
    file.close();

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const double one = runBatch(ini, dir.filePath("one"), dir.filePath("images"), 1);
    const double all = runBatch(ini, dir.filePath("all"), dir.filePath("images"), cores);
    if (one <= 0 || all <= 0) return 1;
    const double speedUp = one / all;
    std::printf("kelvo-batch, %d images of 1280 x 950\n", kImages);
    std::printf("  --jobs 1:  %.2f s, %.2f images/s\n", one, kImages / one);
    std::printf("  --jobs %d: %.2f s, %.2f images/s\n", cores, all, kImages / all);
    std::printf("  speed-up %.2f on %d cores (target at least %.2f)\n", speedUp, cores, 0.7 * cores);
    return 0;
}

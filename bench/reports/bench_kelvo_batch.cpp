// kelvo-batch scaling: images per second over 60 synthetic micrographs with one worker
// and with one per core, measured in one run.
#include "../BenchHarness.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kImages = 60;

// Returns the wall time in seconds, including the start of the process, or -1 when it cannot be
// started or exits with another code than 0.
double runBatch(const QString& ini, const QString& out, const QString& folder, int jobs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    const auto start = std::chrono::steady_clock::now();
    process.start(KELVO_BATCH_EXE, {"--ini", ini, "--out", out, "--jobs", QString::number(jobs), "--quiet", folder});
    // The -1 switches off the default time limit of 30 seconds, which a long batch could exceed.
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
    if (bench::writeSyntheticFolder(root / "images", kImages, 0, 1000).empty()) return 1;
    const QString ini = dir.filePath("Kelvo.ini");
    if (!bench::writeText(root / "Kelvo.ini", "[Basic]\nImageType=1\n")) return 1;

    // hardware_concurrency may return 0 when the number is unknown; at least one worker is then
    // assumed.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("kelvo-batch, %d images of 1280 x 950, %d cores\n", kImages, cores);
    double one = 0;
    // Two and four workers as well, to show the curve on a machine shared with others.
    std::vector<int> counts;
    // Counts above the cores and repeated ones drop out: 3 cores give 1, 2, 3 and 4 cores give 1,
    // 2, 4. One worker always comes first, so its time is known before any speed-up is divided by
    // it.
    for (int jobs : {1, 2, 4, cores}) {
        if (jobs <= cores && std::find(counts.begin(), counts.end(), jobs) == counts.end()) counts.push_back(jobs);
    }
    for (int jobs : counts) {
        // Each count writes to an output folder of its own, so no run meets the results of
        // another.
        const double t = runBatch(ini, dir.filePath(QString("jobs%1").arg(jobs)), dir.filePath("images"), jobs);
        if (t <= 0) return 1;
        if (jobs == 1) one = t;
        // The target is 0.7 per worker, so 2.8 for four; it is only printed and does not affect
        // the exit code.
        std::printf("  --jobs %-3d %6.2f s  %6.2f images/s  speed-up %.2f (target at least %.2f)\n", jobs, t,
                    kImages / t, one / t, jobs == 1 ? 1.0 : 0.7 * jobs);
    }
    return 0;
}

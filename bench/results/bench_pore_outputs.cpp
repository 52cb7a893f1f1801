// What the per-pore results add to kelvo-batch's time per image at one job: the whole
// batch timed as a user runs it, and beside it, on the same images, the added work alone
// (measures, per-pore table, overlay, summary row, the image's run-record entry, and its
// share of the one kelvo-plot run). Median of several runs each.
//   bench_pore_outputs [IMAGES [RUNS]]
#include "SyntheticImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "AnalysisContext.h"
#include "PoreOutputs.h"
#include "RunRecord.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The images: the real micrographs of the shared test data where they are, else synthetic.
std::vector<fs::path> makeImages(const fs::path& folder, int count) {
    fs::create_directories(folder);
    const fs::path real = KELVO_REAL_TESTDATA;
    std::vector<cv::Mat> pictures;
    for (const char* name : {"test_pore1.bmp", "test_pore2.bmp", "sample_1.tif"}) {
        cv::Mat m = cv::imread((real / name).string(), cv::IMREAD_GRAYSCALE);
        if (!m.empty()) pictures.push_back(m);
    }
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
        const fs::path p = folder / ("img_" + std::to_string(100 + i) + ".tif");
        if (!pictures.empty() ? !cv::imwrite(p.string(), pictures[static_cast<size_t>(i) % pictures.size()])
                              : !writeSyntheticMicrograph(p, 500 + i))
            std::exit(1);
        paths.push_back(p);
    }
    return paths;
}

double runBatch(const QString& ini, const QString& out, const QString& folder) {
    QDir(out).removeRecursively();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = Clock::now();
    process.start(KELVO_BATCH_EXE, {"--ini", ini, "--out", out, "--jobs", "1", "--quiet", folder});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "kelvo-batch failed (exit %d)\n", process.exitCode());
        std::exit(1);
    }
    return seconds(start);
}

// The added work alone over all images, as kelvo-batch does it after each image's
// processing; the processing itself is not timed.
double addedWork(const std::vector<fs::path>& images, const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out / "OutFiles" / "LastRun");
    kelvo::PoreOutputWriter writer(out / "OutFiles");
    kelvo::RunRecord record;
    record.runId = "bench";
    double added = 0.0;
    for (const fs::path& image : images) {
        kelvo::AnalysisContext ctx;
        ctx.lastRunDir = (out / "OutFiles" / "LastRun").string();
        ctx.writeLastRunFiles = false;
        if (ctx.load(image.string()) != 0) std::exit(1);
        ctx.enhance(2);
        ProcessParams p;
        std::memset(&p, 0, sizeof p);
        p.imageType = 1;
        const double m = 258.0 * 258.0 * 0.0001;
        p.areaPerPixel = 1.0 / m;
        const int limits[7] = {3, 8, 20, 80, 100, 150, 300};
        for (int k = 0; k < 7; ++k) p.binThrPx[k] = static_cast<int>(limits[k] * m + 0.5);
        p.tooLargeThrPx = static_cast<int>(29600 * m + 0.5);
        p.removeFlags = 3;
        if (ctx.process(2, p) != 0) std::exit(1);

        const auto start = Clock::now();
        kelvo::ImageFacts facts;
        facts.imagePath = image.string();
        facts.runId = "bench";
        facts.time = QDateTime::currentDateTime();
        writer.write(kelvo::preparePoreOutputs(ctx.lastPores, facts));
        kelvo::RunImage entry;
        entry.sha256 = kelvo::fileSha256(QString::fromStdString(image.string()));
        record.images.push_back(entry);
        added += seconds(start);
    }
    const auto plots = Clock::now();
    const QString problem = writer.drawPlots(KELVO_PLOT_EXE, "bench", "bench");
    if (!problem.isEmpty()) std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    return added + seconds(plots);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 12;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    cv::setNumThreads(1);  // as kelvo-batch's workers
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const std::vector<fs::path> images = makeImages(root / "images", count);
    const QString ini = dir.filePath("Kelvo.ini");
    {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write("[Basic]\nImageType=1\n[Methods]\nPoreSize=2\nPoreAppear=2\n[SizeCalib]\n100um=258\n");
    }

    std::vector<double> batch, added;
    for (int r = 0; r < runs; ++r) {
        batch.push_back(runBatch(ini, dir.filePath("batch"), dir.filePath("images")) / count);
        added.push_back(addedWork(images, root / "added") / count);
    }
    const double total = median(batch), extra = median(added);
    const double without = total - extra;
    std::printf("kelvo-batch --jobs 1, %d images, median of %d runs\n", count, runs);
    std::printf("  per image, everything:               %7.1f ms\n", total * 1000);
    std::printf("  per image, the per-pore results:     %7.1f ms\n", extra * 1000);
    std::printf("  per image, without them:             %7.1f ms\n", without * 1000);
    std::printf("  added: %.1f %% (target under 15 %%)\n", without > 0 ? extra / without * 100 : 0.0);
    return 0;
}

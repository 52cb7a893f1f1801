// What the per-pore results add to kelvo-batch's time per image at one job: the whole
// batch timed as a user runs it, and the same batch in this process with the per-pore
// results (tables, overlays, summary rows, plots, run record) and without them, free and
// pinned to one core with its plotters. Median of several runs each, taking turns.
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
#include <thread>
#include <vector>

#include <sched.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "BatchRun.h"
#include "IniFile.h"
#include "OutputFolders.h"
#include "BatchEngine.h"
#include "Settings.h"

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

// The batch in this process, as kelvo-batch runs it at --jobs 1, with or without the
// per-pore results (the switch benchmarks have; the program always writes them).
double inProcess(const QString& ini, const fs::path& out, const QString& folder, bool poreResults) {
    fs::remove_all(out);
    for (const char* dir : kOutputFolders) fs::create_directories(out / dir);
    BatchJob job;
    job.folder = folder;
    job.names = ListBatchImages(folder);
    job.settings = readSettings(IniFile(ini)).asShown();
    job.outDir = out;
    job.jobs = 1;
    job.plotter = KELVO_PLOT_EXE;
    job.poreResults = poreResults;
    const auto start = Clock::now();
    const BatchResult result = BatchEngine::run(job);
    const double s = seconds(start);
    if (result.done != job.names.size() || !result.resultProblems.empty()) {
        std::fprintf(stderr, "batch failed: %d done; %s\n", result.done, result.resultProblems.c_str());
        std::exit(1);
    }
    return s;
}

// Pins this thread, and so the batch's workers and plotters started from it, to `core`
// (-1: every core again).
void pin(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int c = 0; c < cores; ++c)
        if (core < 0 || c == core) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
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

    // Taking turns, so that a change of the machine's load hits all alike.
    std::vector<double> batch, with, without, withPinned, withoutPinned;
    const QString folder = dir.filePath("images");
    for (int r = 0; r < runs; ++r) {
        batch.push_back(runBatch(ini, dir.filePath("batch"), folder) / count);
        with.push_back(inProcess(ini, root / "with", folder, true) / count);
        without.push_back(inProcess(ini, root / "without", folder, false) / count);
        const int core = static_cast<int>(std::max(1u, std::thread::hardware_concurrency())) - 1;
        pin(core);
        withPinned.push_back(inProcess(ini, root / "with", folder, true) / count);
        withoutPinned.push_back(inProcess(ini, root / "without", folder, false) / count);
        pin(-1);
    }
    const auto added = [](double on, double off) { return off > 0 ? (on - off) / off * 100 : 0.0; };
    std::printf("kelvo-batch --jobs 1, %d images, median of %d runs (ms per image)\n", count, runs);
    std::printf("  kelvo-batch, whole process, everything:        %7.1f\n", median(batch) * 1000);
    std::printf(
        "  the batch in process, with the per-pore results %7.1f, without %7.1f: added %.1f %% "
        "(target under 15 %%)\n",
        median(with) * 1000, median(without) * 1000, added(median(with), median(without)));
    std::printf("  the same pinned to one core (plotters too)     %7.1f, without %7.1f: added %.1f %%\n",
                median(withPinned) * 1000, median(withoutPinned) * 1000,
                added(median(withPinned), median(withoutPinned)));
    return 0;
}

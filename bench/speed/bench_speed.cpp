// Per-image speed, side by side in one run on one folder of synthetic 1280 x 950
// membranes (uncompressed TIFF, as microscopes write them):
//   - kelvo-batch at --jobs 1 and at its default (one worker per core), whole processes;
//   - ImageJ's macro pores.ijm on the same folder (open, Gaussian blur, automatic
//     threshold, Analyze Particles, save the results), a whole headless ImageJ process;
//   - both again pinned to one core (taskset);
//   - the floor: the OpenCV primitives that enhancement and processing call for these
//     images, timed inside this process on one thread;
//   - a scikit-image process pool (skimage_pool.py: one process per core) on the same folder;
//   - the window's single run on one picture, end to end, with OpenCV's threads at the
//     core count and at 1;
//   - (--part big) whole pictures of 1 to 50 megapixels with --whole-picture at --jobs 1,
//     their cost per megapixel, and ImageJ on the largest.
// Every figure is the median of --repeat runs, the programs taking turns; the ratios are
// what counts on a machine shared with others.
//
// usage: bench_speed [--images N] [--repeat R] [--type 1|2|3] [--keep DIR] [--part P] [--batch EXE]
// --part batch, steps, window or big runs that part alone (all: every part but big).
// --keep works in DIR and leaves the folder of images and every output there.
// --batch times another kelvo-batch (an earlier build's, in its program folder) in place
// of this build's, beside ImageJ in the same run.
#include "AppContext.h"
#include "KelvoApplication.h"
#include "MainForm.h"
#include "MessageBoxes.h"
#include "OutputFolders.h"
#include "../BenchHarness.h"
#include "TBtnEnh.h"

#include "AnalysisContext.h"
#include "ImageSummary.h"
#include "PoreOverlay.h"
#include "PoreTable.h"
#include "RunRecord.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

struct Options {
    int images = 100;
    int repeat = 3;
    int imageType = 2;
    std::string keep;          // --keep DIR: work in DIR and leave it (for profiling)
    std::string part = "all";  // --part batch|steps|window: one part of the bench only
    std::string batch;         // --batch EXE: another kelvo-batch to time (an earlier build's)
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--keep" || key == "--part" || key == "--batch") {
            (key == "--keep" ? o.keep : key == "--part" ? o.part : o.batch) = argv[i + 1];
            continue;
        }
        const int value = std::atoi(argv[i + 1]);
        if (key == "--images" && value > 0)
            o.images = value;
        else if (key == "--repeat" && value > 0)
            o.repeat = value;
        else if (key == "--type" && value >= 1 && value <= 3)
            o.imageType = value;
    }
    return o;
}

// The settings every program of the bench uses: the shipped defaults with a fixed type.
const char* const kSettings =
    "[SizeCalib]\n100um=258\n[Border]\nRemoveSmall=1\nRemoveLarge=1\n"
    "[BinThrMicro]\nbthr1=3\nbthr2=8\nbthr3=20\nbthr4=80\nbthr5=100\nbthr6=150\nbthr7=300\nTooLargeThr=29600\n"
    "[Methods]\nPoreSize=1\nPoreAppear=1\n[Work]\nReport=0\n"
    "[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n";

// The synthetic membranes of the tests, rewritten without compression.
bool makeImages(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const fs::path file = folder / ("img_" + std::to_string(1000 + i) + ".tif");
        if (!writeSyntheticMicrograph(file, 3000 + i)) return false;
        const cv::Mat grey = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
        if (grey.empty() || !cv::imwrite(file.string(), grey, {cv::IMWRITE_TIFF_COMPRESSION, 1})) return false;
    }
    return true;
}

// CPU seconds of the processes this one has waited for so far (their children included,
// as far as they waited for them: kelvo-batch's plotters).
double childCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_CHILDREN, &use);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// A whole process, optionally pinned to `core`; `cpu` receives its CPU seconds.
// @return seconds, or NAN when it failed.
double runProcess(const QString& program, QStringList args, int core, double* cpu = nullptr) {
    QString exe = program;
    if (core >= 0) {
        args.prepend(exe);
        args.prepend(QString::number(core));
        args.prepend("-c");
        exe = "taskset";
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    const double cpuBefore = childCpuSeconds();
    const auto start = Clock::now();
    process.start(exe, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_speed: %s failed (exit %d)\n", exe.toLocal8Bit().constData(), process.exitCode());
        return NAN;
    }
    const double seconds = since(start);
    if (cpu) *cpu = childCpuSeconds() - cpuBefore;
    return seconds;
}

// ImageJ ends with success even when its macro never ran (without a display it stops at
// its menus): it counts only with a results table for every image.
bool imagejWroteResults(const fs::path& out, int images) {
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(out)) tables += entry.path().extension() == ".csv";
    if (tables == images) return true;
    std::fprintf(stderr,
                 "bench_speed: ImageJ wrote %d of %d results tables (it needs a display: ./do bench or "
                 "xvfb-run)\n",
                 tables, images);
    return false;
}

QString imageJar() {
    for (const char* jar : {"/usr/share/java/ij.jar"})
        if (QFile::exists(jar)) return jar;
    return {};
}

// The floor: seconds in OpenCV primitives of enhancement and processing over the folder,
// on one thread, pictures decoded beforehand and last-run files left out.
double primitiveFloor(const std::vector<cv::Mat>& pictures, int imageType) {
    cv::setNumThreads(1);
    double total = 0;
    kelvo::AnalysisContext ctx;
    ctx.writeLastRunFiles = false;
    for (const cv::Mat& picture : pictures) {
        kelvo::PrimitiveClock clock;
        ctx.clock = &clock;
        ProcessParams p = bench::shippedRecord(imageType, 2);
        ctx.loadPicture(picture);
        ctx.enhance(1);
        ctx.process(1, p);
        total += clock.opencvSeconds;
    }
    cv::setNumThreads(-1);
    return total;
}

// The steps that make one image's per-pore files, each timed on one thread over the
// folder's pictures (milliseconds per image, medians): what the new outputs cost.
void poreOutputSteps(const std::vector<cv::Mat>& pictures, const fs::path& images, int imageType) {
    cv::setNumThreads(1);
    kelvo::AnalysisContext ctx;
    ctx.writeLastRunFiles = false;
    std::vector<double> analysis, measures, table, overlay, png, summary, hash;
    const auto ms = [](Clock::time_point t) { return 1000.0 * since(t); };
    for (size_t i = 0; i < pictures.size(); ++i) {
        ProcessParams p = bench::shippedRecord(imageType, 2);
        auto t = Clock::now();
        ctx.loadPicture(pictures[i]);
        ctx.enhance(1);
        ctx.process(1, p);
        analysis.push_back(ms(t));
        const kelvo::PoreData& data = ctx.lastPores;
        t = Clock::now();
        const std::vector<kelvo::PoreMeasure> m = kelvo::measurePoreShapes(data);
        measures.push_back(ms(t));
        t = Clock::now();
        const std::string text = kelvo::poreTableText("images/img.tif", m, data.areaPerPixel);
        table.push_back(ms(t));
        t = Clock::now();
        const cv::Mat drawn = kelvo::drawPoreOverlay(data);
        overlay.push_back(ms(t));
        t = Clock::now();
        const std::string bytes = kelvo::encodeOverlayPng(drawn);
        png.push_back(ms(t));
        t = Clock::now();
        const std::string row = kelvo::summaryRow({}, kelvo::summarizePores(m, data.referenceArea, data.areaPerPixel));
        summary.push_back(ms(t));
        t = Clock::now();
        const QString sum =
            kelvo::fileSha256(QString::fromStdString((images / ("img_" + std::to_string(1000 + i) + ".tif")).string()));
        hash.push_back(ms(t));
    }
    cv::setNumThreads(-1);
    std::printf("per-pore files of one image, one thread (ms per image, medians):\n");
    std::printf("  analysis (enhance + process, no last-run files) %6.1f\n", median(analysis));
    std::printf(
        "  shape measures %6.1f, table text %6.1f, overlay drawn %6.1f, overlay PNG %6.1f,\n"
        "  summary row %6.2f, SHA-256 of the file %6.2f\n",
        median(measures), median(table), median(overlay), median(png), median(summary), median(hash));
}

// The window's single run of `picture`: the seconds from the click to its end.
double windowSingleRun(TFormMain& form) {
    const auto start = Clock::now();
    form.BtnEnh1_SingleClick(form.findChild<TBtnEnh*>("BtnEnh1_Single"));
    return since(start);
}

void row(const char* what, double seconds, int images, double reference, const char* against, double cpu = NAN) {
    std::printf("  %-44s %8.2f images/s", what, images / seconds);
    if (!std::isnan(cpu)) std::printf("  CPU %5.0f %%", 100.0 * cpu / seconds);
    if (reference > 0) std::printf("   %5.2f x %s", seconds / reference, against);
    std::printf("\n");
}

// Whole pictures of 1 to 50 megapixels (three of each size), analysed with --whole-picture
// at --jobs 1: seconds per megapixel at each size, which should stay flat, and ImageJ's
// macro on the largest beside kelvo-batch.
void bigPictures(const fs::path& root, const fs::path& ini, const QString& batch, const QString& jar, int repeat) {
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{1280, 950}, {2560, 1920}, {4096, 3072}, {5792, 4344}, {8192, 6144}};
    constexpr int kPerSize = 3;
    std::printf("whole pictures, --whole-picture --jobs 1, %d pictures a size, medians of %d runs:\n", kPerSize,
                repeat);
    double firstPerMp = NAN, lastSeconds = NAN;
    fs::path largest;
    for (const Size& size : sizes) {
        const fs::path folder = root / ("big-" + std::to_string(size.width) + "x" + std::to_string(size.height));
        fs::create_directories(folder);
        for (int i = 0; i < kPerSize; ++i) {
            const fs::path file = folder / ("img_" + std::to_string(1000 + i) + ".tif");
            if (!writeSyntheticMicrograph(file, 5000 + i, size.width, size.height)) return;
            const cv::Mat grey = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
            if (grey.empty() || !cv::imwrite(file.string(), grey, {cv::IMWRITE_TIFF_COMPRESSION, 1})) return;
        }
        std::vector<double> times;
        for (int r = 0; r < repeat; ++r) {
            const fs::path out = root / ("big-out-" + std::to_string(size.width));
            fs::remove_all(out);
            times.push_back(runProcess(
                batch,
                {"--ini", QString::fromStdString(ini.string()), "--out", QString::fromStdString(out.string()),
                 "--quiet", "--jobs", "1", "--whole-picture", QString::fromStdString(folder.string())},
                -1));
        }
        const double megapixels = kPerSize * size.width * static_cast<double>(size.height) / 1e6;
        const double perMp = median(times) / megapixels;
        if (std::isnan(firstPerMp)) firstPerMp = perMp;
        lastSeconds = median(times);
        largest = folder;
        std::printf("  %5d x %-5d %5.1f MP a picture  %7.3f s  %6.1f ms per megapixel  %5.2f x the smallest's\n",
                    size.width, size.height, size.width * static_cast<double>(size.height) / 1e6, median(times),
                    1000.0 * perMp, perMp / firstPerMp);
    }
    if (jar.isEmpty()) return;
    std::vector<double> ij;
    for (int r = 0; r < repeat; ++r) {
        const fs::path out = root / "big-imagej";
        fs::remove_all(out);
        fs::create_directories(out);
        const double seconds = runProcess("java",
                                          {"-Xmx4g", "-cp", jar, "ij.ImageJ", "-batch", KELVO_BENCH_MACRO,
                                           QString::fromStdString(largest.string() + "|" + out.string())},
                                          -1);
        ij.push_back(imagejWroteResults(out, kPerSize) ? seconds : NAN);
    }
    std::printf("  ImageJ macro on the largest %7.3f s; kelvo-batch %.2f x ImageJ's time (target <= 1)\n", median(ij),
                lastSeconds / median(ij));
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    KelvoApplication app(argc, argv);
    QTemporaryDir dir;
    const fs::path root = o.keep.empty() ? fs::path(dir.path().toStdString()) : fs::absolute(o.keep);
    const fs::path images = root / "images";
    if (!makeImages(images, o.images)) return 1;
    const fs::path ini = root / "bench.ini";
    if (!bench::writeText(
            ini, std::string(kSettings) + "[Basic]\nProfile=5\nImageType=" + std::to_string(o.imageType) + "\n"))
        return 1;

    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int pin = cores - 1;
    const QString batch = o.batch.empty() ? QString(KELVO_BATCH_EXE) : QString::fromStdString(o.batch);
    const auto batchArgs = [&](const std::string& out, int jobs) {
        QStringList a{"--ini", QString::fromStdString(ini.string()), "--out",
                      QString::fromStdString((root / out).string()), "--quiet"};
        if (jobs > 0) a << "--jobs" << QString::number(jobs);
        a << QString::fromStdString(images.string());
        return a;
    };
    const QString jar = imageJar();
    const auto imagejArgs = [&] {
        const fs::path out = root / "imagej";
        fs::remove_all(out);
        fs::create_directories(out);
        return QStringList{"-Xmx1g",
                           "-cp",
                           jar,
                           "ij.ImageJ",
                           "-batch",
                           KELVO_BENCH_MACRO,
                           QString::fromStdString(images.string() + "|" + out.string())};
    };

    const auto wanted = [&o](const char* part) {
        return o.part == part || (o.part == "all" && std::strcmp(part, "big") != 0);
    };
    std::vector<cv::Mat> pictures;
    for (int i = 0; i < o.images; ++i)
        pictures.push_back(
            cv::imread((images / ("img_" + std::to_string(1000 + i) + ".tif")).string(), cv::IMREAD_GRAYSCALE));
    if (wanted("batch")) {
        std::vector<double> one, all, ij, onePinned, ijPinned, oneCpu, allCpu, pool;
        const auto imagej = [&](int core) {
            const double seconds = runProcess("java", imagejArgs(), core);
            return imagejWroteResults(root / "imagej", o.images) ? seconds : NAN;
        };
        for (int r = 0; r < o.repeat; ++r) {
            double cpu = NAN;
            one.push_back(runProcess(batch, batchArgs("jobs1", 1), -1, &cpu));
            oneCpu.push_back(cpu);
            all.push_back(runProcess(batch, batchArgs("default", 0), -1, &cpu));
            allCpu.push_back(cpu);
            onePinned.push_back(runProcess(batch, batchArgs("pinned", 1), pin));
            if (!jar.isEmpty()) {
                ij.push_back(imagej(-1));
                ijPinned.push_back(imagej(pin));
            }
            fs::remove_all(root / "skimage");
            pool.push_back(runProcess("/usr/bin/python3",
                                      {KELVO_SKIMAGE_POOL, QString::fromStdString(images.string()),
                                       QString::fromStdString((root / "skimage").string())},
                                      -1));
        }
        std::vector<double> floors;
        for (int r = 0; r < o.repeat; ++r) floors.push_back(primitiveFloor(pictures, o.imageType));

        const double tOne = median(one), tAll = median(all), tIj = median(ij), tOnePinned = median(onePinned),
                     tIjPinned = median(ijPinned), tFloor = median(floors), tPool = median(pool);
        std::printf("%d synthetic 1280 x 950 membranes, image type %d, %d cores, medians of %d runs\n", o.images,
                    o.imageType, cores, o.repeat);
        row("ImageJ macro", tIj, o.images, 0, "");
        row("scikit-image process pool", tPool, o.images, 0, "");
        row("kelvo-batch --jobs 1", tOne, o.images, tIj, "ImageJ's time (target <= 1)", median(oneCpu));
        row("kelvo-batch (one worker per core)", tAll, o.images, tIj, "ImageJ's time", median(allCpu));
        std::printf("  %-44s %8s            %5.2f x the scikit-image pool's time\n", "", "", tAll / tPool);
        row("ImageJ macro, pinned to one core", tIjPinned, o.images, 0, "");
        row("kelvo-batch --jobs 1, pinned to one core", tOnePinned, o.images, tIjPinned, "ImageJ's pinned time");
        row("floor: OpenCV primitives alone, one thread", tFloor, o.images, 0, "");
        std::printf("  per image against the floor (the OpenCV calls it must make):\n");
        std::printf("    CPU of kelvo-batch at one worker per core, its plotters included: %.2f x (target <= 1.3)\n",
                    median(allCpu) / tFloor);
        std::printf(
            "    kelvo-batch --jobs 1 pinned to one core, its plotters on the same core: %.2f x (target <= 1.3)\n",
            tOnePinned / tFloor);
        std::printf("    kelvo-batch --jobs 1, time: %.2f x\n", tOne / tFloor);
        if (jar.isEmpty()) std::printf("  (ImageJ not found: ./do bench installs Debian's imagej)\n");
    }
    if (wanted("steps")) poreOutputSteps(pictures, images, o.imageType);
    if (wanted("big")) bigPictures(root, ini, batch, jar, o.repeat);
    if (!wanted("window")) return 0;

    // The window's single run, with the program folder of the build's layout: area charts
    // and 3D view shown (profile 5, the shipped default), then the charts alone (profile 1).
    std::printf("window single run of one picture, end to end:\n");
    for (const int profile : {5, 1}) {
        const fs::path program = root / ("window" + std::to_string(profile));
        fs::create_directories(program);
        CreateOutputFolders(program);
        // The plotter beside the program, as installed: the run draws its plot.
        std::error_code ignored;
        fs::create_symlink(KELVO_PLOT_EXE, program / "kelvo-plot", ignored);
        const fs::path windowIni = program / "KelvoExplorer.ini";
        if (!bench::writeText(windowIni, std::string(kSettings) + "[Basic]\nProfile=" + std::to_string(profile) +
                                             "\nImageType=" + std::to_string(o.imageType) + "\n"))
            return 1;
        const AppContext context =
            AppContext::inFolder(QString::fromStdString(program.string()), QString::fromStdString(windowIni.string()));
        QDir::setCurrent(context.programFolder);
        std::vector<double> threaded, single;
        {
            TFormMain form(context);
            form.show();
            form.setOpenPictureFileName(QString::fromStdString((images / "img_1000.tif").string()));
            for (int r = 0; r < o.repeat + 2; ++r) {
                form.BtnEnh1_LoadClick();
                cv::setNumThreads(-1);  // the window's own: one thread per core
                threaded.push_back(windowSingleRun(form));
                QCoreApplication::processEvents();
                form.BtnEnh1_LoadClick();
                cv::setNumThreads(1);
                single.push_back(windowSingleRun(form));
                QCoreApplication::processEvents();
            }
            cv::setNumThreads(-1);
            form.close();
        }
        std::printf("  %s: OpenCV threads at the core count %6.3f s (target <= 0.10), on one thread %6.3f s\n",
                    profile == 5 ? "charts and 3D view shown" : "charts shown, no 3D view", median(threaded),
                    median(single));
    }

    // The window's Batch Run over the folder beside kelvo-batch at its default jobs, in turns:
    // from the confirmed click to the report, with the plotter of the build's layout.
    std::printf("window Batch Run of %d pictures beside kelvo-batch (default jobs), medians of %d runs:\n", o.images,
                o.repeat);
    const fs::path program = root / "window-batch";
    fs::create_directories(program);
    std::error_code ignored;
    fs::create_symlink(KELVO_PLOT_EXE, program / "kelvo-plot", ignored);
    const fs::path windowIni = program / "KelvoExplorer.ini";
    if (!bench::writeText(
            windowIni, std::string(kSettings) + "[Basic]\nProfile=5\nImageType=" + std::to_string(o.imageType) + "\n"))
        return 1;
    setMessageAnswerer([](const MessageRequest& r) {
        return (r.buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;  // confirms the batch
    });
    const AppContext context =
        AppContext::inFolder(QString::fromStdString(program.string()), QString::fromStdString(windowIni.string()));
    QDir::setCurrent(context.programFolder);
    std::vector<double> window, cli;
    {
        TFormMain form(context);
        form.show();
        form.setOpenPictureFileName(QString::fromStdString((images / "img_1000.tif").string()));
        form.BtnEnh1_LoadClick();
        for (int r = 0; r < o.repeat; ++r) {
            fs::remove_all(program / "OutFiles");
            fs::create_directories(program / "OutFiles");
            CreateOutputFolders(program);
            const auto start = Clock::now();
            form.BtnEnh1_BatchClick(form.findChild<TBtnEnh*>("BtnEnh1_Batch"));
            window.push_back(since(start));
            QCoreApplication::processEvents();
            cli.push_back(runProcess(batch, batchArgs("cli-beside-window", 0), -1));
        }
        form.close();
    }
    setMessageAnswerer({});
    std::printf("  window %7.3f s, kelvo-batch %7.3f s: the window takes %.2f x kelvo-batch's time (target <= 1.2)\n",
                median(window), median(cli), median(window) / median(cli));
    return 0;
}

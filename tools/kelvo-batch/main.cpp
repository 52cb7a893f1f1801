// kelvo-batch: the window's batch run from the command line, on every core.
#include "BatchOptions.h"
#include "BatchRun.h"
#include "ImageNames.h"
#include "IniFile.h"
#include "OutputFolders.h"
#include "ParallelBatch.h"
#include "ProcessRun.h"
#include "Progress.h"
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kExitDone = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

int usageError(const std::string& message) {
    std::cerr << "kelvo-batch: " << message << "\n" << batchUsage();
    return kExitUsage;
}

// The settings as the window shows them; a calibration the batch cannot use ends it before
// any image, where the window would refuse every run.
Settings batchSettings(const IniFile& ini) {
    Settings s = readSettings(ini).asShown();
    const int sizeCalib = s.sizeCalib.toInt();
    if (sizeCalib <= 0 || sizeCalib > kMaxSizeCalib) {
        throw std::invalid_argument("SizeCalib/100um = " + std::to_string(sizeCalib) +
                                    " cannot be used: it must be the pixels that make 100 um, from 1 to " +
                                    std::to_string(kMaxSizeCalib));
    }
    return s;
}

// The program folder's empty OutFiles tree, made when --out names a new folder.
void makeOutFiles(const fs::path& outDir) {
    for (const char* dir : kOutputFolders) fs::create_directories(outDir / dir);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BatchOptions options;
    try {
        options = parseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        return usageError(e.what());
    }
    if (options.help) {
        std::cout << batchUsage();
        return kExitDone;
    }

    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString iniPath =
        options.iniFile.empty() ? programFolder + "/KelvoExplorer.ini" : QString::fromLocal8Bit(options.iniFile.c_str());
    Settings settings;
    try {
        const IniFile ini(iniPath);
        settings = batchSettings(ini);
    } catch (const std::exception& e) {
        std::cerr << "kelvo-batch: settings file " << iniPath.toLocal8Bit().constData() << ": " << e.what() << "\n";
        return kExitUsage;
    }

    const QDir folder(QString::fromLocal8Bit(options.folder.c_str()));
    if (!folder.exists()) return usageError("no such folder: " + options.folder);

    ParallelBatchJob job;
    job.folder = folder.absolutePath();
    job.names = ListBatchImages(job.folder);
    // Names a listing by name cannot show are named as left out, not passed over.
    const std::vector<RefusedImage> unlisted = UndecodableBatchImages(job.folder);
    const int total = job.names.size() + static_cast<int>(unlisted.size());
    job.settings = settings;
    job.outDir = options.outDir.empty() ? fs::path(programFolder.toLocal8Bit().toStdString()) : fs::path(options.outDir);
    const unsigned cores = std::thread::hardware_concurrency();
    job.jobs = options.jobs > 0 ? options.jobs : static_cast<int>(cores > 0 ? cores : 1);
    try {
        makeOutFiles(job.outDir);
    } catch (const std::exception& e) {
        std::cerr << "kelvo-batch: output folder " << job.outDir.string() << ": " << e.what() << "\n";
        return kExitUsage;
    }

    job.waiting = [&job] {
        std::cerr << "kelvo-batch: another run is writing into " << (job.outDir / "OutFiles").string()
                  << "; waiting for it to end\n";
    };

    BatchProgress progress(total, isatty(STDERR_FILENO) != 0, options.quiet);
    for (const RefusedImage& image : unlisted) progress.image(image.path.toStdString(), image.reason.toStdString());
    ParallelBatchResult result;
    try {
        result = runParallelBatch(job, [&](const ImageOutcome& image) {
            progress.image(image.path.toLocal8Bit().toStdString(), image.reason.toLocal8Bit().toStdString());
        });
    } catch (const std::exception& e) {
        progress.finish();
        std::cerr << "kelvo-batch: " << e.what() << "\n";
        return kExitSomeFailed;
    }
    progress.finish();
    result.refused.insert(result.refused.begin(), unlisted.begin(), unlisted.end());

    if (!result.reportWritten) std::cerr << "kelvo-batch: the batch report could not be written\n";
    if (result.done == 0) {
        std::cerr << "kelvo-batch: no image was processed: "
                  << (total == 0 ? job.folder.toLocal8Bit().toStdString() + " holds no *.tif or *.tiff file"
                                 : std::string("every image was left out"))
                  << "\n";
    }
    if (!options.quiet) {
        std::cerr << "kelvo-batch: " << result.done << " of " << total << " images done";
        if (!result.refused.empty()) std::cerr << ", " << result.refused.size() << " left out";
        if (result.reportWritten) std::cerr << "; report " << result.reportPath;
        std::cerr << "\n";
    }
    return result.done > 0 && result.refused.empty() && result.reportWritten ? kExitDone : kExitSomeFailed;
}

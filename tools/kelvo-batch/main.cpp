// kelvo-batch: the window's batch run from the command line, on every core.
#include "BatchOptions.h"
#include "BatchRun.h"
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
    job.settings = settings;
    job.outDir = options.outDir.empty() ? fs::path(programFolder.toLocal8Bit().toStdString()) : fs::path(options.outDir);
    const unsigned cores = std::thread::hardware_concurrency();
    job.jobs = options.jobs > 0 ? options.jobs : static_cast<int>(cores > 0 ? cores : 1);
    job.plotter = programFolder + "/kelvo-plot";
    try {
        makeOutFiles(job.outDir);
    } catch (const std::exception& e) {
        std::cerr << "kelvo-batch: output folder " << job.outDir.string() << ": " << e.what() << "\n";
        return kExitUsage;
    }

    BatchProgress progress(job.names.size(), isatty(STDERR_FILENO) != 0, options.quiet);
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

    if (!result.reportWritten) std::cerr << "kelvo-batch: the batch report could not be written\n";
    if (!result.resultProblems.empty()) std::cerr << "kelvo-batch: " << result.resultProblems << "\n";
    if (!options.quiet) {
        std::cerr << "kelvo-batch: " << result.done << " of " << job.names.size() << " images done";
        if (!result.refused.empty()) std::cerr << ", " << result.refused.size() << " left out";
        if (result.reportWritten) std::cerr << "; report " << result.reportPath;
        std::cerr << "; run " << result.runId << "\n";
    }
    return result.refused.empty() && result.reportWritten && result.resultProblems.empty() ? kExitDone
                                                                                     : kExitSomeFailed;
}

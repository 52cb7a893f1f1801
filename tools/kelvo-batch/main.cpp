// kelvo-batch: the window's batch run from the command line, on every core.
#include "QtPictureLoader.h"
#include "BatchOptions.h"
#include "BatchRun.h"
#include "Calibration.h"
#include "ImageNames.h"
#include "IniFile.h"
#include "InstalledProgram.h"
#include "MemoryBudget.h"
#include "Merge.h"
#include "OutputAccess.h"
#include "OutputFolders.h"
#include "OutputLock.h"
#include "BatchEngine.h"
#include "ProcessLimits.h"
#include "ProcessRun.h"
#include "Progress.h"
#include "Settings.h"
#include "ShardRun.h"
#include "Version.h"
#include "WorkingMemory.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What a calling script sees. 1 stands for a run that broke off or left something out or
// unwritten; 2 also covers unusable settings, an output folder that cannot be written, and a merge
// or shard folder that is refused.
constexpr int kExitDone = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

// A refused command line: what is wrong, and where the usage is.
int usageError(const std::string& command, const std::string& message) {
    std::cerr << command << ": " << message << "\n"
              << "Try \"" << command << " --help\" for the options.\n";
    // Handed back so that a caller can report and leave in one return statement.
    return kExitUsage;
}

// The settings as the window shows them; a value the batch cannot use ends it before any
// image, where the window would refuse every run.
Settings batchSettings(const IniFile& ini, const BatchOptions& options) {
    // The values are checked as stored, before asShown() turns them into what the window displays.
    // The exception names only the first problem; main catches it and prints it with the settings
    // file's name.
    const Settings stored = readSettings(ini);
    // A value that cannot be right would otherwise fall back to its default for every image.
    if (const auto problems = batchProblems(stored); !problems.empty())
        throw std::invalid_argument(problems.front().message.toStdString());
    Settings s = stored.asShown();
    // Options change the file's settings only where they were given. The two plain switches can
    // turn a setting on but not off, while dataBar and segmentation replace the stored value by
    // their own.
    if (options.wholePicture) s.input.wholePicture = true;
    if (options.dataBar) s.input.dataBar = *options.dataBar;
    if (options.scaleFromFile) s.input.scaleFromFile = true;
    if (options.segmentation) s.segmentation.method = *options.segmentation;
    return s;
}

// The program folder's empty OutFiles tree, made when --out names a new folder.
void makeOutFiles(const fs::path& outDir) {
    // create_directories also makes missing parents and leaves an existing folder as it is, so a
    // second run into the same output is no error. A failure throws, and main ends with kExitUsage
    // before any image is read.
    for (const char* dir : kOutputFolders) fs::create_directories(outDir / dir);
}

// What the run may take of the machine, for the log: the workers and the pictures' memory.
void describeShare(const BatchJob& job, bool jobsGiven) {
    // The shift by 20 turns bytes into whole megabytes of 1048576 bytes, rounded down: 3221225472
    // becomes 3072.
    std::cerr << "kelvo-batch: " << job.jobs << (job.jobs == 1 ? " job" : " jobs")
              << (jobsGiven ? "" : " (the CPUs this process may use)") << ", " << (job.memoryBudget >> 20)
              << " MB for the pictures (half of ";
    if (const auto limit = kelvo::cgroupMemoryLimit())
        std::cerr << "the memory limit " << limit->file.string() << " sets";
    else
        std::cerr << "the machine's memory";
    std::cerr << ")\n";
}

// getenv gives null for an unset variable, from which no std::string may be made, so unset and
// empty read the same here. runBatch hands this function to parseShard for its look-ups.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The whole "merge" command, from its arguments to its exit code: a refused command line or a
// refused merge gives 2, any other exception 1, and a merge that ran gives 0 only if nothing was
// left out and everything was written.
int merge(const std::vector<std::string>& args) {
    MergeOptions options;
    try {
        options = parseMergeOptions(args);
    } catch (const std::invalid_argument& e) {
        return usageError("kelvo-batch merge", e.what());
    }
    if (options.help) {
        std::cout << mergeUsage();
        return kExitDone;
    }
    std::vector<fs::path> shards(options.shards.begin(), options.shards.end());
    MergeResult result;
    try {
        result = mergeShards(
            options.outDir, shards, QCoreApplication::applicationDirPath() + "/kelvo-plot",
            [&options] {
                std::cerr << "kelvo-batch merge: another run writes into " << options.outDir
                          << "; waiting for it to end\n";
            },
            options.again);
    } catch (const MergeRefused& e) {
        std::cerr << "kelvo-batch merge: refused: " << e.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "kelvo-batch merge: " << e.what() << "\n";
        return kExitSomeFailed;
    }
    if (!result.reportWritten) std::cerr << "kelvo-batch merge: the batch report could not be written\n";
    if (!result.resultProblems.empty()) std::cerr << "kelvo-batch merge: " << result.resultProblems << "\n";
    // Named as the batch report names them (control characters escaped).
    for (const RefusedImage& image : result.refused) {
        // The byte arrays made by toLocal8Bit() live until the end of the whole output statement,
        // so the constData() pointers stay valid while they are printed.
        std::cerr << "kelvo-batch merge: " << image.path.toLocal8Bit().constData()
                  << " left out: " << image.reason.toLocal8Bit().constData() << "\n";
    }
    // --quiet hides the summary only when every image made it; with one left out it is printed all
    // the same.
    if (!options.quiet || !result.refused.empty()) {
        std::cerr << "kelvo-batch merge: " << result.shards << " shards, " << result.done << " of " << result.images
                  << " images done";
        if (!result.refused.empty()) std::cerr << ", " << result.refused.size() << " left out";
        if (result.reportWritten) std::cerr << "; report " << result.reportPath;
        std::cerr << "; run " << result.runId << "\n";
    }
    return result.refused.empty() && result.reportWritten && result.resultProblems.empty() ? kExitDone
                                                                                           : kExitSomeFailed;
}

// The batch, or with --shard the one slice of it, resumed where an earlier start ended.
// `unlisted`: the folder's images whose names a listing by name cannot show, named as left out.
BatchResult runBatch(const BatchJob& job, const BatchOptions& options, const std::vector<RefusedImage>& unlisted,
                     int* images) {
    if (options.shard.empty()) {
        // A copy, because `job` is const and the unlisted images have to be added. They count as
        // images of the run: 40 names and 2 unlisted ones set *images to 42.
        BatchJob whole = job;
        whole.unread = unlisted;  // named in list order by the engine, the report and the record too
        *images = whole.names.size() + static_cast<int>(whole.unread.size());
        BatchProgress progress(*images, isatty(STDERR_FILENO) != 0, options.quiet);
        auto result = BatchEngine::run(whole, {[&](const ImageOutcome& image) {
                                                   progress.image(image.path.toLocal8Bit().toStdString(),
                                                                  image.reason.toLocal8Bit().toStdString());
                                               },
                                               {}});
        progress.finish();
        return result;
    }
    ShardJob shard;
    shard.batch = job;
    // A std::invalid_argument thrown in here passes through to main, which answers it as a refused
    // command line.
    shard.slice = parseShard(options.shard, environment);
    shard.unlisted = unlisted;
    shard.version = QString::fromLatin1(kKelvoVersion);
    // One start at a time over a shard's folder: a second task of the same shard waits.
    const OutputLock lock = OutputLock::take(job.outDir / "OutFiles", OutputLock::Kind::Run, job.waiting);
    int resumed = 0;
    // Must come after the lock, which is held until this function returns, and before runShard,
    // which needs the prepared folder. The two numbers together are the slice: 7 left and 3
    // resumed make 10 images for main's summary.
    const int left = prepareShard(shard, &resumed);
    *images = left + resumed;
    if (!options.quiet) {
        // The range counts from 0 and its end is exclusive, so only the beginning is raised by one
        // for the reader: begin 10 and end 20 print as "11-20".
        const SliceRange range = sliceRange(shard.slice, wholeListSize(shard));
        std::cerr << "kelvo-batch: shard " << shard.slice.text() << ": images " << range.begin + 1 << "-" << range.end
                  << " of " << wholeListSize(shard);
        if (resumed > 0) std::cerr << ", " << resumed << " done by an earlier start, " << left << " left";
        std::cerr << "\n";
    }
    // Sized by `left`, not by the slice: runShard reports only new images, so kept ones would
    // leave the count short of its total.
    BatchProgress progress(left, isatty(STDERR_FILENO) != 0, options.quiet);
    const ShardResult done = runShard(shard, [&](const ImageOutcome& image) {
        progress.image(image.path.toLocal8Bit().toStdString(), image.reason.toLocal8Bit().toStdString());
    });
    progress.finish();
    // Only part of the result is filled in. reportPath and runId keep their defaults, so that
    // main's summary names neither a report nor a run for a shard.
    BatchResult result;
    // Includes the images kept from an earlier start, as *images does, so "10 of 10" is right for
    // a resumed shard too.
    result.done = done.done;
    result.refused = done.refused;
    result.reportWritten = true;  // the merge writes the report of the whole batch
    result.resultProblems = done.problems;
    // main ends the message with a newline of its own, so a trailing one is dropped. The test for
    // empty has to come first, since back() on an empty string is undefined.
    if (!result.resultProblems.empty() && result.resultProblems.back() == '\n') result.resultProblems.pop_back();
    return result;
}

}  // namespace

// Settles what would spoil every image first (options, settings, image folder, output folder),
// each with exit code 2, and only then starts the batch.
int main(int argc, char** argv) {
    kelvo::keepWorkingMemory();
    QCoreApplication app(argc, argv);
    // Looked at before the batch options are parsed, so "merge" as the first word always means the
    // command. argv + 2 skips the program name and that word.
    if (argc > 1 && std::string(argv[1]) == "merge") return merge(std::vector<std::string>(argv + 2, argv + argc));
    BatchOptions options;
    try {
        options = parseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& e) {
        return usageError("kelvo-batch", e.what());
    }
    // Help and version are answered before the settings are read, so they work even with a broken
    // settings file.
    if (options.help) {
        std::cout << batchUsage();
        return kExitDone;
    }
    if (options.version) {
        std::cout << "kelvo-batch " << kKelvoVersion << "\n";
        return kExitDone;
    }

    // Needs the QCoreApplication made above. The settings file and output folder used without
    // options, and the plotter, are found from this path.
    const QString programFolder = QCoreApplication::applicationDirPath();
    installQtPictureModule(programFolder);
    const ToolDefaults defaults = toolDefaults(programFolder);
    // Command-line text comes as bytes in the local encoding, hence fromLocal8Bit here and
    // toLocal8Bit wherever a QString is printed.
    const QString iniPath =
        options.iniFile.empty() ? defaults.settingsFile : QString::fromLocal8Bit(options.iniFile.c_str());
    Settings settings;
    try {
        const IniFile ini(iniPath);
        settings = batchSettings(ini, options);
    } catch (const std::exception& e) {
        std::cerr << "kelvo-batch: settings file " << iniPath.toLocal8Bit().constData() << ": " << e.what() << "\n";
        return kExitUsage;
    }

    const QDir folder(QString::fromLocal8Bit(options.folder.c_str()));
    if (!folder.exists()) return usageError("kelvo-batch", "no such folder: " + options.folder);

    BatchJob job;
    job.folder = folder.absolutePath();
    // Two listings of the same folder: names that are proper text are processed, while those that
    // cannot be decoded travel separately so that they can still be reported as left out.
    job.names = ListBatchImages(job.folder);
    const std::vector<RefusedImage> unlisted = UndecodableBatchImages(job.folder);
    job.settings = settings;
    // Captures `job` by reference because outDir is set only below. Copies of the job made in
    // runBatch carry this same reference, so `job` has to outlive the run, as it does here.
    job.waiting = [&job] {
        std::cerr << "kelvo-batch: another run is writing into " << (job.outDir / "OutFiles").string()
                  << "; waiting for it to end\n";
    };
    job.outDir =
        options.outDir.empty() ? fs::path(defaults.outFolder.toLocal8Bit().toStdString()) : fs::path(options.outDir);
    // The CPUs of the affinity mask and the control group's quota, not every core of the
    // node: a cluster's task gets its share that way.
    job.jobs = options.jobs > 0 ? options.jobs : kelvo::usableCpuCount();
    job.memoryBudget = MemoryBudget::defaultBytes();
    job.plotter = programFolder + "/kelvo-plot";
    try {
        makeOutFiles(job.outDir);
    } catch (const std::exception& e) {
        std::cerr << "kelvo-batch: output folder " << job.outDir.string() << ": " << e.what() << "\n";
        return kExitUsage;
    }
    // Otherwise every image would be reported done while its results went nowhere.
    if (const std::string problem = outputFolderProblem(job.outDir); !problem.empty()) {
        std::cerr << "kelvo-batch: the results cannot be written: " << problem << "; nothing was processed\n";
        return kExitUsage;
    }

    if (!options.quiet) describeShare(job, options.jobs > 0);

    BatchResult result;
    int images = 0;
    try {
        result = runBatch(job, options, unlisted, &images);
    } catch (const std::invalid_argument& e) {
        return usageError("kelvo-batch", e.what());
    } catch (const ShardFolderRefused& e) {
        // ShardFolderRefused is a std::runtime_error, so its handler must stand before the general
        // one, or a refused folder would exit with 1 instead of 2.
        std::cerr << "kelvo-batch: " << e.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "kelvo-batch: " << e.what() << "\n";
        return kExitSomeFailed;
    }

    if (!result.reportWritten) std::cerr << "kelvo-batch: the batch report could not be written\n";
    if (!result.resultProblems.empty()) std::cerr << "kelvo-batch: " << result.resultProblems << "\n";
    if (!result.lastRunProblem.empty()) std::cerr << "kelvo-batch: " << result.lastRunProblem << "\n";
    for (const fs::path& file : result.unwritten)
        std::cerr << "kelvo-batch: " << file.string() << " could not be written: it misses lines of this run\n";
    // A batch that processed nothing has failed, whatever the reason.
    const bool nothingDone = options.shard.empty() && result.done == 0;
    // A shard is exempt from this test: with no image done and none refused it still exits with 0.
    if (nothingDone) {
        // `images` tells the two cases apart: 0 of 0 means an empty folder, 0 of 5 that all five
        // were refused.
        std::cerr << "kelvo-batch: no image was processed: "
                  << (images == 0 ? job.folder.toLocal8Bit().toStdString() + " holds no *.tif or *.tiff file"
                                  : std::string("every image was left out"))
                  << "\n";
    }
    // --quiet drops only this summary; the problems above are printed regardless.
    if (!options.quiet) {
        std::cerr << "kelvo-batch: " << result.done << " of " << images << " images done";
        if (!result.refused.empty()) std::cerr << ", " << result.refused.size() << " left out";
        if (result.reportWritten && !result.reportPath.empty()) std::cerr << "; report " << result.reportPath;
        if (!result.runId.empty()) std::cerr << "; run " << result.runId;
        std::cerr << "\n";
    }
    // One image left out is enough for exit code 1: 499 of 500 done still counts as some failed,
    // though those results are written.
    return !nothingDone && result.refused.empty() && result.reportWritten && result.resultProblems.empty() &&
                   result.lastRunProblem.empty() && result.unwritten.empty()
               ? kExitDone
               : kExitSomeFailed;
}

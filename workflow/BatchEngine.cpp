#include "BatchEngine.h"

#include "AppendJournal.h"
#include "BatchWorker.h"
#include "ImageNames.h"
#include "MemoryBudget.h"
#include "ProcessLimits.h"
#include "OutputLock.h"
#include "ProcessRun.h"
#include "Reportpdf.h"
#include "InputNotes.h"
#include "ResultTables.h"
#include "RunResults.h"
#include "ScratchFolder.h"
#include "TableAppendGroup.h"
#include "Session.h"

#include <QDateTime>
#include <QFileInfo>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The bytes of lines a group of images keeps at most before they are appended.
constexpr std::size_t kGroupBytes = 1 << 20;

// OpenCV's threads for the batch: the cores the workers leave, shared out among them (1:
// OpenCV's pool off, each worker's filters on its own thread).
int opencvThreadsPerWorker(int workers, int cores) {
    if (cores <= 0) cores = kelvo::usableCpuCount();
    return std::max(1, cores / std::max(1, workers));
}

void moveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return;
    // Another file system: copy beside the target, then replace it, so that a disk that
    // fills keeps the file there was rather than a truncated one; then drop the original.
    const fs::path part = to.parent_path() / (to.filename().string() + ".part");
    try {
        fs::copy_file(from, part, fs::copy_options::overwrite_existing);
        fs::rename(part, to);
    } catch (const fs::filesystem_error&) {
        fs::remove(part, ec);
        throw;
    }
    fs::remove(from);
}

// The window leaves in OutFiles/LastRun, file by file, the version of the last image that
// wrote it; the workers keep each file of the highest image index seen so far.
class LastRunFiles {
public:
    /// Files left in `hold` by an earlier, killed run count as collected.
    explicit LastRunFiles(fs::path hold) : hold_(std::move(hold)) {
        fs::create_directories(hold_);
        for (const auto& entry : fs::directory_iterator(hold_)) {
            const std::string kept = entry.path().filename().string();
            const std::size_t cut = kept.find('_');
            if (cut == std::string::npos || cut == 0 || kept.find_first_not_of("0123456789") != cut) continue;
            const int index = std::stoi(kept.substr(0, cut));
            const std::string name = kept.substr(cut + 1);
            auto it = newest_.find(name);
            if (it != newest_.end() && it->second > index) {
                fs::remove(entry.path());
                continue;
            }
            if (it != newest_.end()) fs::remove(hold_ / (std::to_string(it->second) + "_" + name));
            newest_[name] = index;
        }
    }

    /// Takes every file the worker's image `index` left in `lastRunDir`.
    void collect(const fs::path& lastRunDir, int index) {
        for (const auto& entry : fs::directory_iterator(lastRunDir)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            const fs::path kept = hold_ / (std::to_string(index) + "_" + name);
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = newest_.find(name);
            if (it != newest_.end() && it->second > index) {
                fs::remove(entry.path());
                continue;
            }
            if (it != newest_.end()) fs::remove(hold_ / (std::to_string(it->second) + "_" + name));
            moveFile(entry.path(), kept);
            newest_[name] = index;
        }
    }

    /// Drops the files kept of images numbered above `index`.
    void forgetAbove(int index) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = newest_.begin(); it != newest_.end();) {
            if (it->second <= index) {
                ++it;
                continue;
            }
            std::error_code ec;
            fs::remove(hold_ / (std::to_string(it->second) + "_" + it->first), ec);
            it = newest_.erase(it);
        }
    }

    /// Moves the kept files into `target`, every one that can be; the reason the first that
    /// could not failed, empty when all arrived.
    std::string deliver(const fs::path& target) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string problem;
        for (const auto& [name, index] : newest_) {
            try {
                moveFile(hold_ / (std::to_string(index) + "_" + name), target / name);
            } catch (const fs::filesystem_error& e) {
                if (problem.empty()) problem = name + ": " + e.code().message();
            }
        }
        newest_.clear();
        return problem;
    }

private:
    fs::path hold_;
    std::mutex mutex_;
    std::map<std::string, int> newest_;
};

// An image read, as a worker hands its results on.
ImageResult readResult(ReadImage read) {
    ImageResult r;
    r.path = std::move(read.path);
    r.done = read.done;
    r.reason = std::move(read.reason);
    r.described = std::move(read.described);
    if (!r.done) return r;
    r.params = read.params;
    r.closest = read.patternNumber - 1;
    r.input = std::move(read.input);
    r.pores = std::move(read.pores);
    r.placePores = std::move(read.place);
    return r;
}

}  // namespace

BatchResult BatchEngine::run(const BatchJob& job, const BatchHooks& hooks) {
    BatchResult result;
    const fs::path outFiles = job.outDir / "OutFiles";
    // One run at a time into an output folder: the batch lists, the summaries and the
    // report are the run's own. A shard's images go to its caller, which joins the parts.
    std::optional<OutputLock> runLock;
    if (!job.sink) {
        if (!job.runLockHeld) runLock.emplace(OutputLock::take(outFiles, OutputLock::Kind::Run, job.waiting));
        completeAppendJournal(outFiles / ".append.journal");
        ClearBatchLists(job.outDir);
    }

    const bool reading = static_cast<bool>(job.read);              // the images were done elsewhere
    const int count = reading ? job.readCount : job.names.size();  // the images the workers take
    const int listed = count + (reading ? 0 : static_cast<int>(job.unread.size()));
    const int workers = std::max(1, std::min(job.jobs, count));
    const auto number = [&job, count](int i) {
        if (job.numbers.empty()) return i;
        // The images left out unread follow the last one given a number.
        if (i >= count) return job.numbers.back() + 1 + i - count;
        return job.numbers[static_cast<std::size_t>(i)];
    };
    ScratchFolder scratch;
    MemoryBudget memory(job.memoryBudget > 0 ? job.memoryBudget : MemoryBudget::defaultBytes());
    LastRunFiles lastRun(job.lastRunHold.empty() ? scratch.path() / "kept" : job.lastRunHold);
    // A shard's per-pore results go to its sink; the shard writes them and its record.
    std::optional<RunResults> runResults;
    // As many plotters as workers, three at least: a plot takes 40-100 ms (its PNG mostly),
    // as long as processing an image with few pores, and with fewer plotters one worker's
    // images wait for their plots. Images read have theirs: one plotter draws the batch's.
    if (!job.sink && job.poreResults)
        runResults.emplace(outFiles, job.plotter, runSettingsJson(job.settings), QFileInfo(job.folder).fileName(),
                           reading ? 1 : std::max(3, workers), scratch.path() / "record-images.json");
    if (runResults && reading) runResults->adopt(job.recordHead, job.recordExtra);
    // The report grows in list order as the images are written: only its end is left for the end.
    std::optional<BatchReportWriter> report;
    const QString runId = runResults ? runResults->runId() : job.runId;
    result.runId = runId.toStdString();

    std::map<int, ImageResult> results;  // done by a worker, not yet taken in list order: a few
    std::vector<char> started(static_cast<std::size_t>(count), 0);  // taken by a worker
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable taken;  // the writing thread took a result
    int consumed = 0;               // results taken by the writing thread
    bool roomOwed = false;          // the writing thread took results without waking the workers
    int next = 0;                   // the next image to start, under `mutex`
    int running = 0;                // workers that may still start or finish an image
    bool stop = false;              // no image starts any more, under `mutex`

    // The cores that the workers leave idle split each picture's filters by rows (the same
    // pixels as one thread: the window works this way): with one worker an image takes every
    // core, with a worker per core OpenCV's own pool is off. The caller's setting comes back
    // at the end (the window's own runs use it).
    const int openCvThreads = cv::getNumThreads();
    cv::setNumThreads(opencvThreadsPerWorker(workers, job.cores));
    struct RestoreThreads {
        int n;
        ~RestoreThreads() { cv::setNumThreads(n); }
    } restoreThreads{openCvThreads};
    // Each worker is made on its own thread, beside the others: its scratch folder and its
    // analysis. The first that cannot be made ends the batch with its reason.
    std::vector<std::unique_ptr<BatchWorker>> pool(count > 0 && !reading ? static_cast<std::size_t>(workers) : 0);
    std::exception_ptr startFailure;  // under `mutex`

    // With one worker the thread that writes the files in list order also makes them, while
    // the worker goes on with the next image; with more, each worker makes its own (the
    // writing thread would hold them all up).
    const bool prepareOnWorkers = workers > 1 || static_cast<bool>(job.sink);
    // With several workers the last image, which also writes the last-run files and so takes
    // longest, is started first instead of being left to finish alone at the end.
    const bool lastFirst = workers > 1 && !reading;
    const auto imageAt = [&](int k) { return !lastFirst ? k : k == 0 ? count - 1 : k - 1; };
    const int ahead = workers > 1 ? 2 * workers : 2;
    // The next image for a worker, or -1 when the batch is over or asked to stop.
    // The question is asked under the lock: one worker at a time, so a caller's hook need
    // not be safe for several threads at once.
    const auto claim = [&]() -> int {
        std::unique_lock<std::mutex> lock(mutex);
        if (hooks.stopWanted && hooks.stopWanted()) stop = true;
        if (stop || next >= count) return -1;
        const int i = imageAt(next++);
        started[static_cast<std::size_t>(i)] = 1;
        return i;
    };
    auto work = [&](bool analyses, std::size_t id) {
        BatchWorker* worker = nullptr;
        if (analyses) {
            try {
                pool[id] =
                    std::make_unique<BatchWorker>(scratch.path() / ("worker" + std::to_string(id)), job.settings);
                worker = pool[id].get();
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!startFailure) startFailure = std::current_exception();
                stop = true;
            }
        }
        for (int i = worker || !analyses ? claim() : -1; i >= 0; i = claim()) {
            // A bounded number of images ahead of the writing thread, whose results (pores,
            // tables, overlays) wait for it: with one worker two, else two for each worker; the
            // last image, started first, is the one exception.
            if (!(lastFirst && i == count - 1)) {
                std::unique_lock<std::mutex> lock(mutex);
                taken.wait(lock, [&] { return i - consumed < ahead || stop; });
            }
            ImageResult r;
            if (reading) {
                try {
                    r = readResult(job.read(i, runId));
                } catch (...) {
                    r.sinkFailure = std::current_exception();  // ends the batch
                }
            } else {
                try {
                    // Each image overwrites the last-run files of the one before: only the
                    // last one's are ever seen, so only it writes them.
                    r = worker->process(BatchImagePath(job.folder, job.names[i]), i == count - 1, memory, runId,
                                        prepareOnWorkers);
                } catch (const std::exception& e) {
                    r = ImageResult{};
                    r.reason = QString::fromLocal8Bit(e.what());
                } catch (...) {
                    r = ImageResult{};
                    r.reason = QStringLiteral("an unknown error stopped its processing");
                }
            }
            // Reading the picture's size and digest here keeps it off the writing thread.
            if (r.done && runResults && !r.described) {
                try {
                    // The digest taken when the picture was read, for a path shown as it is.
                    const QString real = BatchImagePath(job.folder, job.names[i]);
                    const QString shown = shownImagePath(real);
                    r.described = describeRunImage(shown, true, {}, shown == real ? r.sha256 : QString());
                    r.described->scaleNote = QString::fromStdString(r.input.scaleUnused);
                } catch (...) {
                    // The writing thread describes it again and reports what fails there.
                }
            }
            try {
                if (worker) lastRun.collect(worker->lastRunDir(), number(i));
            } catch (const std::exception& e) {
                // Only the copy of the last-run pictures suffers; the tables are whole.
                std::fprintf(stderr, "kelvo-batch: last-run files of image %d: %s\n", i + 1, e.what());
            }
            if (job.sink) {
                try {
                    job.sink(ImageOutcome{number(i), BatchImagePath(job.folder, job.names[i]), r.done, r.reason},
                             r.done ? &r.params : nullptr, r.closest + 1, r.input,
                             r.done && r.pores ? &*r.pores : nullptr);
                } catch (...) {
                    r.sinkFailure = std::current_exception();
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                results.emplace(i, std::move(r));
            }
            ready.notify_all();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            --running;
        }
        ready.notify_all();
        // Done with the batch, a worker lets go of its analysis and its scratch files while
        // the others finish, instead of after the last image; the first stays, for the
        // last-run files of an image that may run again.
        if (worker && id > 0) {
            const fs::path folder = worker->lastRunDir().parent_path();
            pool[id].reset();
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    };

    std::vector<std::thread> threads;
    std::exception_ptr failure;
    std::vector<fs::path> unwritten;  // the files of the tables and summaries that could not be written
    const ResultTables tables(outFiles);
    // Images appended together (job.appendGroup), and their report rows, which wait for
    // their lines to be written: the report takes the rows the batch lists got.
    std::optional<TableAppendGroup> group;
    if (!job.sink && job.appendGroup > 1) group.emplace(outFiles);
    struct ReportRows {
        std::string frequency, cumulative;
    };
    std::vector<ReportRows> groupRows;
    const auto flushGroup = [&] {
        if (!group || group->images() == 0) return;
        const std::vector<fs::path> failed = group->flush();
        unwritten.insert(unwritten.end(), failed.begin(), failed.end());
        const auto written = [&](ResultTable t) {
            return std::find(failed.begin(), failed.end(), tables.path(t)) == failed.end();
        };
        bool anyWritten = false;
        for (int t = 0; t < kResultTableCount; ++t) anyWritten = anyWritten || written(static_cast<ResultTable>(t));
        for (const ReportRows& rows : groupRows) {
            if (anyWritten && written(ResultTable::LastBatchAreaFreqPct)) report->addFrequencyLine(rows.frequency);
            if (anyWritten && written(ResultTable::LastBatchAreaCumPct)) report->addCumulativeLine(rows.cumulative);
        }
        groupRows.clear();
    };
    try {
        running = static_cast<int>(pool.size());
        if (reading) {
            running = workers;
            for (int k = 0; k < workers; ++k) threads.emplace_back(work, false, 0);
        }
        for (std::size_t k = 0; k < pool.size(); ++k) threads.emplace_back(work, true, k);
        // Its document and face made while the first images are analysed.
        if (!job.sink) report.emplace();
        for (int i = 0; i < listed; ++i) {
            if (i >= count) {  // no work to stop: named once the images before are written
                const RefusedImage& unread = job.unread[static_cast<std::size_t>(i - count)];
                result.refused.push_back(unread);
                if (runResults) runResults->imageRefused(unreadRunImage(unread.path, unread.reason));
                if (hooks.onImage) hooks.onImage(ImageOutcome{number(i), unread.path, false, unread.reason});
                continue;
            }
            ImageResult r;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Before waiting for a worker, every worker that has room again knows it.
                if (roomOwed && results.count(i) == 0) {
                    roomOwed = false;
                    taken.notify_all();
                }
                // An image never started (the batch was stopped) ends the list written.
                ready.wait(lock, [&] {
                    return results.count(i) > 0 || (stop && !started[static_cast<std::size_t>(i)]) || running == 0;
                });
                if (startFailure) std::rethrow_exception(startFailure);
                const auto it = results.find(i);
                if (it == results.end()) {
                    result.stopped = true;
                    break;
                }
                r = std::move(it->second);
                results.erase(it);
                consumed = i + 1;
            }
            // Images read come faster than they are written, and their workers wait for room:
            // they are woken a few images at a time (or when the writer would wait for them),
            // not all of them at every image, which cost the writer as much as the image's files.
            if (!reading || consumed % workers == 0) {
                roomOwed = false;
                taken.notify_all();
            } else {
                roomOwed = true;
            }
            if (r.sinkFailure) std::rethrow_exception(r.sinkFailure);
            // Shown with its control characters escaped: a raw line break would split the report.
            ImageOutcome outcome{number(i), reading ? r.path : shownImagePath(BatchImagePath(job.folder, job.names[i])),
                                 r.done, r.reason};
            if (r.done) {
                result.lastDone = i;
                result.lastParams = r.params;
                if (r.poresToPrepare) r.pores = kelvo::preparePoreOutputs(*r.poresToPrepare, r.facts);
                const kelvo::PreparedPores* pores = r.pores ? &*r.pores : nullptr;
                bool summaryAppended = false;
                if (group) {
                    const std::string path = outcome.path.toLocal8Bit().toStdString();
                    std::vector<HeadedLine> with;
                    if (runResults && pores) with.push_back(runResults->summaryLine(*pores));
                    summaryAppended = !with.empty();
                    if (group->add(r.params, path, r.closest + 1, with, r.input))
                        groupRows.push_back(
                            {ResultTables::line(ResultTable::LastBatchAreaFreqPct, r.params, path, r.closest + 1),
                             ResultTables::line(ResultTable::LastBatchAreaCumPct, r.params, path, r.closest + 1)});
                    if (group->images() >= job.appendGroup || group->bytes() >= kGroupBytes) flushGroup();
                } else if (!job.sink) {
                    const std::string path = outcome.path.toLocal8Bit().toStdString();
                    // The image's Summary.csv row ends with its table lines, or neither is there.
                    std::vector<HeadedLine> with;
                    if (runResults && pores) with.push_back(runResults->summaryLine(*pores));
                    const std::size_t failedBefore = unwritten.size();
                    const bool anyWritten = tables.append(r.params, path, r.closest + 1, 2, with, &unwritten) > 0;
                    summaryAppended = !with.empty();
                    // The report's row and statistics as the lists have them: the lines written.
                    const auto inList = [&](ResultTable list) {
                        return anyWritten && std::find(unwritten.begin() + static_cast<std::ptrdiff_t>(failedBefore),
                                                       unwritten.end(), tables.path(list)) == unwritten.end();
                    };
                    if (inList(ResultTable::LastBatchAreaFreqPct))
                        report->addFrequencyLine(
                            ResultTables::line(ResultTable::LastBatchAreaFreqPct, r.params, path, r.closest + 1));
                    if (inList(ResultTable::LastBatchAreaCumPct))
                        report->addCumulativeLine(
                            ResultTables::line(ResultTable::LastBatchAreaCumPct, r.params, path, r.closest + 1));
                    writeInputNotes(outFiles, r.input, path);
                }
                if (runResults) {
                    if (!r.described) r.described = describeRunImage(outcome.path, true, {});
                    runResults->imageDone(std::move(*r.described), pores, summaryAppended, r.placePores);
                }
                ++result.done;
            } else {
                result.refused.push_back({outcome.path, r.reason});
                if (runResults && r.described)
                    runResults->imageRefused(std::move(*r.described));
                else if (runResults)
                    runResults->imageRefused(outcome.path, r.reason);
            }
            if (hooks.onImage) hooks.onImage(outcome);
        }
        flushGroup();
    } catch (...) {
        failure = std::current_exception();
        try {
            flushGroup();  // the images written before, as image by image
        } catch (...) {
        }
    }
    {
        // Whatever ended the list (its end, a stop, an error), no image starts any more.
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    taken.notify_all();
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);

    // The last-run files are those of the last image processed, as the window leaves them.
    // When that is not the list's last (left out, or not reached), it runs once more, now
    // writing them: its numbers are the same, and its lines are in the tables already.
    const int lastDone = result.lastDone;
    // Stopped before any image was done: the files of an image run before the stop go.
    if (result.stopped && lastDone < 0) lastRun.forgetAbove(-1);
    if (lastDone >= 0 && lastDone < count - 1 && !pool.empty() && pool.front()) {
        try {
            if (result.stopped) lastRun.forgetAbove(number(lastDone));  // an image after it, run before the stop
            pool.front()->process(BatchImagePath(job.folder, job.names[lastDone]), true, memory, QString());
            lastRun.collect(pool.front()->lastRunDir(), number(lastDone));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kelvo-batch: last-run files of image %d: %s\n", lastDone + 1, e.what());
        }
    }

    if (const std::string problem = lastRun.deliver(outFiles / "LastRun"); !problem.empty())
        result.lastRunProblem =
            "the last-run files could not all be written to " + (outFiles / "LastRun").string() + " (" + problem + ")";
    if (job.sink) return result;
    // The report beside the last plots and the record, not after them: neither needs the other.
    std::future<std::string> reportDone = std::async(std::launch::async, [&] {
        return writeBatchReport(*report, job.outDir, job.folder, &result.reportWritten, result.runId, result.refused,
                                &unwritten);
    });
    std::string problems;
    std::exception_ptr finishing;
    try {
        if (runResults) problems = runResults->finish().toStdString();
    } catch (...) {
        finishing = std::current_exception();
    }
    result.reportPath = reportDone.get();
    if (finishing) std::rethrow_exception(finishing);
    result.resultProblems = problems;
    // Each file named once, in the order it first failed.
    for (const fs::path& f : unwritten) {
        if (std::find(result.unwritten.begin(), result.unwritten.end(), f) == result.unwritten.end())
            result.unwritten.push_back(f);
    }
    return result;
}

std::string writeBatchReport(const fs::path& outDir, const QString& folder, bool* written, const std::string& runId,
                             const std::vector<RefusedImage>& leftOut, std::vector<fs::path>* unwritten) {
    const std::string path = FreeReportPath(BatchReportPath(QDateTime::currentDateTime(), outDir));
    *written = CreateBatchReport(path, folder.toLocal8Bit().toStdString(), outDir, runId, LeftOutLines(leftOut),
                                 unwritten) == 0;
    return path;
}

std::string writeBatchReport(BatchReportWriter& report, const fs::path& outDir, const QString& folder, bool* written,
                             const std::string& runId, const std::vector<RefusedImage>& leftOut,
                             std::vector<fs::path>* unwritten) {
    const std::string path = FreeReportPath(BatchReportPath(QDateTime::currentDateTime(), outDir));
    *written =
        report.finish(path, folder.toLocal8Bit().toStdString(), outDir, runId, LeftOutLines(leftOut), unwritten) == 0;
    return path;
}

#include "ParallelBatch.h"

#include "AnalysisContext.h"
#include "AppendJournal.h"
#include "ImageNames.h"
#include "MemoryBudget.h"
#include "OutputLock.h"
#include "ProcessRun.h"
#include "Reportpdf.h"
#include "InputNotes.h"
#include "ResultTables.h"
#include "RunResults.h"
#include "ScratchFolder.h"
#include "Session.h"

#include <QDateTime>
#include <QFileInfo>

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct ImageResult {
    bool done = false;
    QString reason;
    ProcessParams params{};
    int closest = 0;
    std::exception_ptr sinkFailure;  ///< the sink could not take the image
    std::optional<kelvo::PreparedPores> pores;  ///< made on the worker, written in list order
    /// Or, with one worker, the pores and facts for the writing thread to make them from.
    std::optional<kelvo::PoreData> poresToPrepare;
    kelvo::ImageFacts facts;
    InputNotes input;  ///< what was analysed, recorded beside the tables when worth it
    std::optional<kelvo::RunImage> described;  ///< how the run record names it, made on the worker
};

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

// The picture as the exchange file would carry it: a view of a grey picture's rows, and
// a copy of a grey matrix.
cv::Mat viewOf(const GreyImage& grey) {
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<std::uint8_t*>(grey.constBits()),
                   grey.bytesPerLine());
}

GreyImage copyOf(const cv::Mat& grey) {
    if (grey.empty() || grey.type() != CV_8UC1) return {};
    GreyImage out(grey.cols, grey.rows);
    for (int y = 0; y < grey.rows; ++y) std::memcpy(out.scanLine(y), grey.ptr(y), static_cast<size_t>(grey.cols));
    return out;
}

// One worker: its analysis context and session, as the window has one each. The picture
// crosses to the context in memory; the exchange file is never written.
class Worker {
public:
    Worker(const fs::path& folder, const Settings& settings)
        : settings_(settings), lastRun_(folder / "LastRun"), session_(Session::Folders{folder, folder / "tmp.bmp"}) {
        fs::create_directories(lastRun_);
        context_.lastRunDir = lastRun_.string();
        session_.setInputOptions(settings.input);  // before the first load: it reads whole pictures whole
        KelvoImageCalls& image = session_.imageCalls;
        image.loadImage = [this](const char* path) { return guarded([&] { return context_.load(path); }); };
        image.saveImage = [this](const char* path) { return guarded([&] { return context_.save(path); }); };
        image.correctImage = [](int) { return 0; };  // the library entry does nothing
        image.enhanceImage = [this](int poreSize) { return guarded([&] { return context_.enhance(poreSize); }); };
        image.showHistogram = [] { return 0; };
        image.measureContours = [](int) { return 0; };
        image.statData = [](int) { return 0; };
        KelvoCalls& run = session_.runCalls;
        run.loadImage = image.loadImage;
        run.saveImage = image.saveImage;
        run.processImage = [this](int appearance, ProcessParams* params) {
            return guarded([&] { return context_.process(appearance, *params); });
        };
        run.setWholePicture = [this](int on) {
            context_.wholePicture = on != 0;
            return 0;
        };
        run.setSegmentation = [this](int method, int options) {
            context_.segmentation = method == 1 ? kelvo::Segmentation::Contrast : kelvo::Segmentation::Legacy;
            context_.splitTouching = (options & 1) != 0;
            return 0;
        };
        run.handover.give = [this](const GreyImage& picture) {
            return guarded([&] { return context_.loadPicture(viewOf(picture)); });
        };
        run.handover.take = [this] { return copyOf(context_.workImage); };
        session_.poreData = [this]() -> const kelvo::PoreData& { return context_.lastPores; };
    }

    const fs::path& lastRunDir() const { return lastRun_; }

    /// Runs the image `path`; `lastRunFiles` says whether its last-run files are written, and
    /// a run id asks for its per-pore results, made here or, without `prepareHere`, handed
    /// over as pores and facts.
    ImageResult process(const QString& path, bool lastRunFiles, MemoryBudget& memory, const QString& runId,
                        bool prepareHere = true) {
        context_.writeLastRunFiles = lastRunFiles;
        ImageResult result;
        // A name the tables cannot hold is refused before any work is done on it.
        result.reason = unusableImageNameReason(path);
        if (!result.reason.isEmpty()) return result;
        // Big pictures wait until the others leave room, so the batch stays within its memory.
        const MemoryReservation reserved(memory, pictureMemoryEstimate(declaredPictureSize(path)));
        if (!session_.load(path, &result.reason)) return result;
        session_.correct();
        session_.enhance(settings_.poreSizeChoice());
        const BinThresholdsMicro limits = settings_.limits;
        // The tables are appended in list order by the batch itself.
        const auto outcome = session_.process(runControls(settings_, 2), [limits] { return limits; }, false);
        if (outcome->status != RunStatus::Done) {
            result.reason = QString::fromStdString(outcome->message);
            return result;
        }
        result.done = true;
        result.params = session_.record();
        result.closest = outcome->closest;
        if (!runId.isEmpty() && context_.lastPores.valid) {
            kelvo::ImageFacts facts =
                imageFacts(path, *outcome, result.params, runId, settings_.sizeCalib.toStdString());
            if (prepareHere) {
                result.pores = kelvo::preparePoreOutputs(context_.lastPores, facts);
            } else {
                result.poresToPrepare = std::move(context_.lastPores);
                context_.lastPores = kelvo::PoreData{};  // the next processing call fills it again
                result.facts = std::move(facts);
            }
        }
        result.input = outcome->input;
        return result;
    }

private:
    template <typename F>
    static int guarded(F&& f) {
        try {
            return f();
        } catch (...) {
            return -1;  // as the library's exports report it
        }
    }

    const Settings& settings_;
    fs::path lastRun_;
    kelvo::AnalysisContext context_;
    Session session_;
};

}  // namespace

ParallelBatchResult runParallelBatch(const ParallelBatchJob& job,
                                     const std::function<void(const ImageOutcome&)>& onImage) {
    ParallelBatchResult result;
    const fs::path outFiles = job.outDir / "OutFiles";
    // One run at a time into an output folder: the batch lists, the summaries and the
    // report are the run's own. A shard's images go to its caller, which joins the parts.
    std::optional<OutputLock> runLock;
    if (!job.sink) {
        runLock.emplace(OutputLock::take(outFiles, OutputLock::Kind::Run, job.waiting));
        completeAppendJournal(outFiles / ".append.journal");
        ClearBatchLists(job.outDir);
    }

    const int count = job.names.size();
    const int workers = std::max(1, std::min(job.jobs, count));
    const auto number = [&job](int i) { return job.numbers.empty() ? i : job.numbers[static_cast<std::size_t>(i)]; };
    ScratchFolder scratch;
    MemoryBudget memory(job.memoryBudget > 0 ? job.memoryBudget : MemoryBudget::defaultBytes());
    LastRunFiles lastRun(job.lastRunHold.empty() ? scratch.path() / "kept" : job.lastRunHold);
    // A shard's per-pore results go to its sink; the shard writes them and its record.
    std::optional<RunResults> runResults;
    // As many plotters as workers, three at least: a plot takes 40-100 ms (its PNG mostly),
    // as long as processing an image with few pores, and with fewer plotters one worker's
    // images wait for their plots.
    if (!job.sink && job.poreResults)
        runResults.emplace(outFiles, job.plotter, runSettingsJson(job.settings), QFileInfo(job.folder).fileName(),
                           std::max(3, workers));
    const QString runId = runResults ? runResults->runId() : job.runId;
    result.runId = runId.toStdString();

    std::vector<std::optional<ImageResult>> results(static_cast<std::size_t>(count));
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable taken;  // the writing thread took a result
    int consumed = 0;               // results taken by the writing thread
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};

    // One core per worker: --jobs says how many cores the batch takes, and OpenCV's own
    // thread pool on top of the workers would only make them wait for each other.
    cv::setNumThreads(1);
    std::vector<std::unique_ptr<Worker>> pool;
    for (int id = 0; id < workers && count > 0; ++id) {
        pool.push_back(std::make_unique<Worker>(scratch.path() / ("worker" + std::to_string(id)), job.settings));
    }

    // With one worker the thread that writes the files in list order also makes them, while
    // the worker goes on with the next image; with more, each worker makes its own (the
    // writing thread would hold them all up).
    const bool prepareOnWorkers = workers > 1 || static_cast<bool>(job.sink);
    // With several workers the last image, which also writes the last-run files and so takes
    // longest, is started first instead of being left to finish alone at the end.
    const bool lastFirst = workers > 1;
    const auto imageAt = [&](int k) { return !lastFirst ? k : k == 0 ? count - 1 : k - 1; };
    auto work = [&](Worker& worker) {
        for (int k = next++; k < count && !stop; k = next++) {
            const int i = imageAt(k);
            if (!prepareOnWorkers) {
                // At most two images ahead of the writing thread, whose pores wait for it.
                std::unique_lock<std::mutex> lock(mutex);
                taken.wait(lock, [&] { return i - consumed < 2 || stop; });
            }
            ImageResult r;
            try {
                // Each image overwrites the last-run files of the one before: only the
                // last one's are ever seen, so only it writes them.
                r = worker.process(BatchImagePath(job.folder, job.names[i]), i == count - 1, memory, runId,
                                   prepareOnWorkers);
            } catch (const std::exception& e) {
                r = ImageResult{};
                r.reason = QString::fromLocal8Bit(e.what());
            } catch (...) {
                r = ImageResult{};
                r.reason = QStringLiteral("an unknown error stopped its processing");
            }
            // Reading the picture's size and digest here keeps it off the writing thread.
            if (r.done && runResults) {
                try {
                    r.described = describeRunImage(shownImagePath(BatchImagePath(job.folder, job.names[i])), true, {});
                } catch (...) {
                    // The writing thread describes it again and reports what fails there.
                }
            }
            try {
                lastRun.collect(worker.lastRunDir(), number(i));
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
                results[static_cast<std::size_t>(i)] = std::move(r);
            }
            ready.notify_all();
        }
    };

    std::vector<std::thread> threads;
    std::exception_ptr failure;
    int lastDone = -1;  // the highest image processed
    try {
        for (auto& worker : pool) threads.emplace_back(work, std::ref(*worker));
        const ResultTables tables(outFiles);
        for (int i = 0; i < count; ++i) {
            ImageResult r;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return results[static_cast<std::size_t>(i)].has_value(); });
                r = std::move(*results[static_cast<std::size_t>(i)]);
                results[static_cast<std::size_t>(i)].reset();
                consumed = i + 1;
            }
            taken.notify_all();
            if (r.sinkFailure) std::rethrow_exception(r.sinkFailure);
            // Shown with its control characters escaped: a raw line break would split the report.
            ImageOutcome outcome{number(i), shownImagePath(BatchImagePath(job.folder, job.names[i])), r.done, r.reason};
            if (r.done) {
                lastDone = i;
                if (!job.sink) {
                    const std::string path = outcome.path.toLocal8Bit().toStdString();
                    tables.append(r.params, path, r.closest + 1, 2);
                    if (r.input.worthRecording()) writeInputNotes(outFiles, r.input, path);
                }
                if (r.poresToPrepare) r.pores = kelvo::preparePoreOutputs(*r.poresToPrepare, r.facts);
                if (runResults) {
                    const kelvo::PreparedPores* pores = r.pores ? &*r.pores : nullptr;
                    if (r.described)
                        runResults->imageDone(std::move(*r.described), pores);
                    else
                        runResults->imageDone(outcome.path, pores);
                }
                ++result.done;
            } else {
                result.refused.push_back({outcome.path, r.reason});
                if (runResults) runResults->imageRefused(outcome.path, r.reason);
            }
            if (onImage) onImage(outcome);
        }
    } catch (...) {
        failure = std::current_exception();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        taken.notify_all();
    }
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);

    // The last image was left out, so the last-run files are those of the last one
    // processed, as the window leaves them: it runs once more, now writing them. Its
    // numbers are the same, and its lines are in the tables already.
    if (lastDone >= 0 && lastDone < count - 1) {
        try {
            pool.front()->process(BatchImagePath(job.folder, job.names[lastDone]), true, memory, QString());
            lastRun.collect(pool.front()->lastRunDir(), number(lastDone));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kelvo-batch: last-run files of image %d: %s\n", lastDone + 1, e.what());
        }
    }

    if (const std::string problem = lastRun.deliver(outFiles / "LastRun"); !problem.empty())
        result.lastRunProblem = "the last-run files could not all be written to " + (outFiles / "LastRun").string() +
                                " (" + problem + ")";
    if (job.sink) return result;
    if (runResults) result.resultProblems = runResults->finish().toStdString();
    result.reportPath = writeBatchReport(job.outDir, job.folder, &result.reportWritten, result.runId, result.refused);
    return result;
}

std::string writeBatchReport(const fs::path& outDir, const QString& folder, bool* written, const std::string& runId,
                             const std::vector<RefusedImage>& leftOut) {
    const std::string path = FreeReportPath(BatchReportPath(QDateTime::currentDateTime(), outDir));
    *written = CreateBatchReport(path, folder.toLocal8Bit().toStdString(), outDir, runId, LeftOutLines(leftOut)) == 0;
    return path;
}

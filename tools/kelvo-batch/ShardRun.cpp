#include "ShardRun.h"

#include "ImageNames.h"
#include "OutFilesJoin.h"
#include "PlotRequest.h"
#include "ResultTables.h"
#include "RunResults.h"
#include "ShardImages.h"
#include "ShardOptions.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace {

fs::path lastRunHold(const fs::path& outDir) { return shardFolder(outDir) / "LastRun"; }

// The names of the whole list, those of `unlisted` as they are shown.
QStringList wholeList(const ShardJob& job) {
    QStringList names = job.batch.names;
    for (const RefusedImage& image : job.unlisted) names.push_back(image.path.mid(image.path.lastIndexOf('/') + 1));
    return names;
}

ShardRecord expectedRecord(const ShardJob& job) {
    ShardRecord r;
    r.version = job.version;
    r.settings = settingsRecord(job.batch.settings);
    r.options = shardOptionsRecord(job.batch.settings);
    r.folder = job.batch.folder;
    r.imageCount = wholeListSize(job);
    r.listSha256 = listFingerprint(wholeList(job));
    r.slice = job.slice;
    return r;
}

// The kept result of image `number`, when it is whole and its file has not changed since.
std::optional<ShardImage> keptImage(const ShardJob& job, int number) {
    std::optional<ShardLines> lines;
    std::optional<ShardImage> image = readShardImage(shardImageFolder(job.batch.outDir, number), &lines);
    const QString path = BatchImagePath(job.batch.folder, job.batch.names[number]);
    // A folder without the image's record for the run record, or a processed one without
    // its table lines for the merge, is of an older kelvo-batch: the image is done again.
    if (!image || image->record.path.isEmpty() || (image->done && !lines) || image->path != path ||
        image->sha256 != kelvo::fileSha256(path))
        return std::nullopt;
    return image;
}

// Writes the folder of image `number` whole: made as ".part" by `fill`, renamed into place.
void writeImageFolder(const fs::path& outDir, int number, const std::function<void(const fs::path&)>& fill) {
    const fs::path folder = shardImageFolder(outDir, number);
    fs::path writing = folder;
    writing += ".part";
    fs::remove_all(writing);
    fs::create_directories(writing);
    fill(writing);
    fs::remove_all(folder);
    fs::rename(writing, folder);
}

// The shard's run record, over every image of the slice in list order.
// @return what could not be written.
std::string writeRunRecord(const ShardJob& job, const ShardRecord& record, const std::map<int, ShardImage>& images) {
    kelvo::RunRecord run;
    run.runId = record.runId;
    run.version = record.version;
    run.started = record.started;
    run.settings = runSettingsJson(job.batch.settings);
    for (const auto& [n, image] : images) run.images.push_back(image.record);
    run.finished = QDateTime::currentDateTime();
    if (kelvo::writeRunRecord(kelvo::runsFolder(job.batch.outDir / "OutFiles"), run)) return {};
    return "the run record " + run.runId.toStdString() + ".json could not be written\n";
}

// The images' own plots, drawn into their folders beside the run as a run over the whole
// folder draws them, by as many kelvo-plot programs as workers.
class ShardPlots {
public:
    explicit ShardPlots(const ShardJob& job) : outDir_(job.batch.outDir) {
        if (!job.batch.plotter.isEmpty())
            pipe_ = std::make_unique<kelvo::PlotPipe>(job.batch.plotter, std::max(1, job.batch.jobs));
    }

    /// Draws the plot of image `number` (nothing for one without pores).
    void draw(int number, const ShardImage& image) {
        if (!pipe_ || !image.done) return;
        const fs::path folder = shardImageFolder(outDir_, number);
        if (auto pores = readShardPores(folder, image.path))
            pipe_->send(kelvo::imagePlotJob(*pores, QString::fromStdString(shardPlotBase(folder).string())));
    }

    /// Waits for them all. @return what could not be drawn.
    std::string finish() {
        const QString failed = pipe_ ? pipe_->finish() : QString();
        return failed.isEmpty() ? std::string() : "plots: " + failed.toStdString() + "\n";
    }

private:
    fs::path outDir_;
    std::unique_ptr<kelvo::PlotPipe> pipe_;
};

// Anything a run writes, apart from the empty folders of a fresh tree.
bool holdsResults(const fs::path& outDir) {
    const fs::path outFiles = outDir / "OutFiles";
    if (!fs::exists(outFiles)) return false;
    for (auto it = fs::recursive_directory_iterator(outFiles); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_directory()) return true;
    }
    return false;
}

}  // namespace

int wholeListSize(const ShardJob& job) { return job.batch.names.size() + static_cast<int>(job.unlisted.size()); }

int prepareShard(const ShardJob& job, int* resumed) {
    const fs::path& outDir = job.batch.outDir;
    const ShardRecord expected = expectedRecord(job);
    const SliceRange range = sliceRange(job.slice, expected.imageCount);
    *resumed = 0;
    if (hasShardRecord(outDir)) {
        const ShardRecord found = readShardRecord(outDir);
        const std::vector<std::string> differences = runDifferences(found, expected);
        if (differences.empty() && !(found.slice == expected.slice)) {
            throw ShardFolderRefused(outDir.string() + " holds shard " + found.slice.text() + " of this batch, not " +
                                     expected.slice.text() + "; give each shard a folder of its own");
        }
        if (!differences.empty()) {
            std::string list;
            for (const std::string& d : differences) list += (list.empty() ? "" : ", ") + d;
            throw ShardFolderRefused(outDir.string() + " holds shard " + found.slice.text() + " of another run (" +
                                     list + "); give each shard a folder of its own");
        }
        if (found.finished) {
            *resumed = range.end - range.begin;
            return 0;
        }
    } else if (holdsResults(outDir)) {
        throw ShardFolderRefused(outDir.string() +
                                 "/OutFiles holds results already; a shard needs an output folder of its own");
    }
    // The shard is one run, however often it is started: the first start names it.
    ShardRecord record = expected;
    if (hasShardRecord(outDir)) {
        const ShardRecord found = readShardRecord(outDir);
        record.runId = found.runId;
        record.started = found.started;
    }
    if (record.runId.isEmpty() || !record.started.isValid()) {
        record.started = QDateTime::currentDateTime();
        record.runId = kelvo::makeRunId(record.started, kelvo::runsFolder(outDir / "OutFiles"));
    }
    writeShardRecord(outDir, record);
    fs::create_directories(shardImagesFolder(outDir));
    // A folder not renamed into place belongs to an image a killed run was writing.
    for (const auto& entry : fs::directory_iterator(shardImagesFolder(outDir))) {
        if (entry.path().extension() == ".part") fs::remove_all(entry.path());
    }
    // An image of `unlisted` is named again: there is nothing to keep of it.
    for (int n = range.begin; n < range.end; ++n) {
        if (n < job.batch.names.size() && keptImage(job, n)) {
            ++*resumed;
        } else {
            fs::remove_all(shardImageFolder(outDir, n));
        }
    }
    return range.end - range.begin - *resumed;
}

ShardResult runShard(const ShardJob& job, const std::function<void(const ImageOutcome&)>& onImage) {
    const fs::path& outDir = job.batch.outDir;
    ShardRecord record = readShardRecord(outDir);
    const int listed = job.batch.names.size();
    const SliceRange range = sliceRange(job.slice, wholeListSize(job));
    ShardResult result;
    result.images = range.end - range.begin;
    if (record.finished) {
        result.alreadyFinished = true;
        result.resumed = result.images;
        result.done = record.done;
        return result;
    }

    BatchJob part = job.batch;
    part.names.clear();
    part.runId = record.runId;
    std::map<int, ShardImage> kept;
    std::mutex keptMutex;
    for (int n = range.begin; n < std::min(range.end, listed); ++n) {
        if (auto image = keptImage(job, n)) {
            kept[n] = *image;
        } else {
            part.names.push_back(job.batch.names[n]);
            part.numbers.push_back(n);
        }
    }
    result.resumed = static_cast<int>(kept.size());
    part.lastRunHold = lastRunHold(outDir);
    // Everything of one image, its lines and its per-pore results, goes into its own folder,
    // which is renamed into place whole: a killed start leaves each image whole or not at all.
    part.sink = [&](const ImageOutcome& image, const ProcessParams* params, int pattern, const InputNotes& input,
                    const kelvo::PreparedPores* pores) {
        ShardImage kept1;
        writeImageFolder(outDir, image.index, [&](const fs::path& writing) {
            fs::create_directories(writing / "_Raw");
            fs::create_directories(writing / "LastRun");
            if (params) {
                const int written =
                    ResultTables(writing).append(*params, image.path.toLocal8Bit().toStdString(), pattern, 2);
                if (written != kResultTableCount)
                    throw std::runtime_error("cannot write the tables in " + writing.string());
                writeInputNotes(writing, input, image.path.toLocal8Bit().toStdString());
            }
            if (pores) writeShardPores(writing, *pores);
            kept1.path = image.path;
            kept1.done = params != nullptr;
            kept1.reason = image.reason;
            // As the record of a run over the whole folder names it.
            kept1.record = describeRunImage(shownImagePath(image.path), kept1.done, image.reason);
            if (params) kept1.record.scaleNote = QString::fromStdString(input.scaleUnused);
            kept1.sha256 = kept1.record.path == image.path ? kept1.record.sha256 : kelvo::fileSha256(image.path);
            if (params) {
                const ShardLines lines{*params, pattern, input};
                writeShardImage(writing, kept1, &lines);
            } else {
                writeShardImage(writing, kept1);
            }
        });
        const std::lock_guard<std::mutex> lock(keptMutex);
        kept[image.index] = std::move(kept1);
    };
    // The images an earlier start did are drawn again: a killed start may have left half a
    // plot. The new ones are drawn as they come, in list order.
    ShardPlots plots(job);
    for (const auto& [n, image] : kept) plots.draw(n, image);
    // The images of `unlisted` are left out unread, at the end of the list, as one run names them.
    for (int n = std::max(range.begin, listed); n < range.end; ++n) {
        const RefusedImage& refused = job.unlisted[static_cast<std::size_t>(n - listed)];
        ShardImage image;
        image.path = refused.path;
        image.reason = refused.reason;
        image.record = unreadRunImage(refused.path, refused.reason);
        image.unlisted = true;
        writeImageFolder(outDir, n, [&image](const fs::path& writing) { writeShardImage(writing, image); });
        kept[n] = std::move(image);
    }
    // Also with nothing left: the last-run files of a run killed after its last image wait
    // in the hold, and the run delivers them.
    BatchEngine::run(part, {[&](const ImageOutcome& outcome) {
                                if (onImage) onImage(outcome);
                                std::unique_lock<std::mutex> lock(keptMutex);
                                const auto it = kept.find(outcome.index);
                                if (it == kept.end()) return;
                                const ShardImage image = it->second;
                                lock.unlock();
                                plots.draw(outcome.index, image);
                            },
                            {}});
    for (int n = std::max(range.begin, listed); n < range.end; ++n) {
        const RefusedImage& refused = job.unlisted[static_cast<std::size_t>(n - listed)];
        if (onImage) onImage({n, refused.path, false, refused.reason});
    }

    // Every image of the slice has its result: the tables of the slice, in list order.
    std::vector<fs::path> parts;
    for (const auto& [n, image] : kept) {
        if (image.done) {
            parts.push_back(shardImageFolder(outDir, n));
            ++result.done;
        } else {
            result.refused.push_back({image.record.path, image.reason});
        }
    }
    if (static_cast<int>(kept.size()) != result.images) {
        throw std::runtime_error("shard " + job.slice.text() + " ended with " + std::to_string(kept.size()) + " of " +
                                 std::to_string(result.images) + " images");
    }
    joinResultTables(parts, outDir / "OutFiles");
    joinLastRunFiles(parts, outDir / "OutFiles");  // the per-image notes; the pictures came from the hold
    result.problems = plots.finish() + writeRunRecord(job, record, kept);
    // The image folders stay: the merge takes the per-pore results from them.
    record.finished = true;
    record.done = result.done;
    record.refused = static_cast<int>(result.refused.size());
    record.ended = QDateTime::currentDateTime();
    writeShardRecord(outDir, record);
    fs::remove_all(lastRunHold(outDir));
    return result;
}

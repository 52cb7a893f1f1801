#include "Merge.h"

#include "BatchRun.h"
#include "MergeRecord.h"
#include "OutFilesJoin.h"
#include "ProcessLimits.h"
#include "OutputLock.h"
#include "OutputFolders.h"
#include "PlotRequest.h"
#include "RunResults.h"
#include "BatchEngine.h"
#include "ShardImages.h"
#include "ShardRecord.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Shard {
    fs::path out;
    ShardRecord record;
    kelvo::RunRecord run;  ///< its run record's head (its images are read image by image)
};

std::string named(const Shard& s) { return "shard " + s.record.slice.text() + " (" + s.out.string() + ")"; }

// What of its images' results a finished shard lacks, each named with the file that is not
// there; nothing is kept of the images, which the merge reads again one by one.
std::vector<std::string> lostResults(const Shard& s) {
    const SliceRange range = sliceRange(s.record.slice, s.record.imageCount);
    std::vector<std::string> lost;
    int lostImages = 0;
    int moreFiles = 0;  // beyond the first ten named
    for (int n = range.begin; n < range.end; ++n) {
        const fs::path folder = shardImageFolder(s.out, n);
        std::optional<ShardLines> lines;
        const std::optional<ShardImage> image = readShardImage(folder, &lines);
        if (!image) {
            ++lostImages;
            continue;
        }
        if (!image->done) continue;
        std::vector<std::string> missing;
        if (!lines)
            missing.push_back("the table lines (kept by an older kelvo-batch, or unreadable) in " + folder.string());
        for (const fs::path& file : {shardTableFile(folder), shardSummaryFile(folder), shardPlotFile(folder)}) {
            if (!fs::exists(file)) missing.push_back(file.string());
        }
        for (const std::string& what : missing) {
            if (lost.size() >= 10) {
                ++moreFiles;
                continue;
            }
            lost.push_back(named(s) + " lacks " + what + " of the image " + image->path.toStdString() +
                           ": process it again into a new folder");
        }
    }
    if (moreFiles > 0) lost.push_back(named(s) + " lacks " + std::to_string(moreFiles) + " more such results");
    if (lostImages > 0) {
        lost.insert(lost.begin(), named(s) + " lacks the results of " + std::to_string(lostImages) +
                                      " of its images in " + shardImagesFolder(s.out).string() +
                                      ": process it again into a new folder");
    }
    return lost;
}

std::string joined(const std::vector<std::string>& texts, const char* separator = "; ") {
    std::string all;
    for (const std::string& t : texts) all += (all.empty() ? "" : separator) + t;
    return all;
}

// The slice as the user sees it: images 11-20 of 40 (counted from 1).
std::string imagesOf(const ShardSlice& slice, int count) {
    const SliceRange r = sliceRange(slice, count);
    if (r.begin == r.end) return "no images of " + std::to_string(count);
    return "images " + std::to_string(r.begin + 1) + "-" + std::to_string(r.end) + " of " + std::to_string(count);
}

bool same(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The shards in slice order, or why they cannot be joined.
std::vector<Shard> checkedShards(const fs::path& finalOut, const std::vector<fs::path>& outs) {
    if (outs.empty()) throw MergeRefused("no shard folders given");
    std::vector<Shard> shards;
    std::vector<std::string> faults;
    for (const fs::path& out : outs) {
        if (same(out, finalOut)) throw MergeRefused("the output folder " + finalOut.string() + " is one of the shards");
        try {
            shards.push_back({out, readShardRecord(out), {}});
        } catch (const std::runtime_error& e) {
            faults.push_back(e.what());
        }
    }
    if (!faults.empty()) throw MergeRefused(joined(faults));

    const Shard& first = shards.front();
    for (const Shard& s : shards) {
        const auto differences = runDifferences(first.record, s.record);
        if (!differences.empty()) {
            faults.push_back(named(s) + " is not of the same run as " + named(first) + ": " +
                             joined(differences, ", "));
        }
        if (s.record.slice.count != first.record.slice.count) {
            faults.push_back(named(s) + " splits the list in " + std::to_string(s.record.slice.count) + ", " +
                             named(first) + " in " + std::to_string(first.record.slice.count) + ": the slices overlap");
        }
    }
    if (!faults.empty()) throw MergeRefused(joined(faults));

    const int count = first.record.slice.count;
    std::map<int, const Shard*> byIndex;
    for (const Shard& s : shards) {
        auto [it, fresh] = byIndex.emplace(s.record.slice.index, &s);
        if (!fresh) {
            faults.push_back("shard " + s.record.slice.text() + " is given twice: " + it->second->out.string() +
                             " and " + s.out.string());
        }
    }
    for (int k = 0; k < count; ++k) {
        if (!byIndex.count(k)) {
            faults.push_back("shard " + ShardSlice{k, count}.text() + " is missing (" +
                             imagesOf({k, count}, first.record.imageCount) + ")");
        }
    }
    std::vector<Shard> ordered;
    for (const auto& [k, s] : byIndex) {
        if (!s->record.finished) {
            faults.push_back(named(*s) + " has not finished; let its task end, or start it again over its folder");
            continue;
        }
        ordered.push_back(*s);
        Shard& shard = ordered.back();
        try {
            shard.run = kelvo::readRunRecord(kelvo::runsFolder(s->out / "OutFiles") /
                                             (s->record.runId.toStdString() + ".json"));
        } catch (const std::runtime_error& e) {
            faults.push_back(named(*s) + " has no run record of its own (" + e.what() +
                             "); it was made by an older kelvo-batch: process it again into a new folder");
            continue;
        }
        shard.run.images.clear();
        const std::vector<std::string> lost = lostResults(shard);
        faults.insert(faults.end(), lost.begin(), lost.end());
    }
    if (!faults.empty()) throw MergeRefused(joined(faults));
    return ordered;
}

// The merged run's record: started with the first shard and finished with the last, and
// each shard under "shards" (its images are the batch's, as they come).
kelvo::RunRecord mergedRecord(const std::vector<Shard>& shards, const QString& runId, QJsonObject* extra) {
    kelvo::RunRecord run;
    run.runId = runId;
    run.version = shards.front().run.version;
    run.settings = shards.front().run.settings;
    QJsonArray list;
    for (const Shard& s : shards) {
        if (!run.started.isValid() || s.run.started < run.started) run.started = s.run.started;
        if (!run.finished.isValid() || s.run.finished > run.finished) run.finished = s.run.finished;
        list.append(QJsonObject{{"shard", QString::fromStdString(s.record.slice.text())},
                                {"run_id", s.run.runId},
                                {"folder", QString::fromStdString(fs::absolute(s.out).string())},
                                {"started", kelvo::isoTime(s.run.started)},
                                {"finished", kelvo::isoTime(s.run.finished)}});
    }
    extra->insert("shards", list);
    return run;
}

// `to` made anew (or over the file there) with the bytes and mode of `from`, as
// fs::copy_file makes it, without its look-ups of both names: a plot is copied for every
// image of the merge. A missing `from` places nothing. @return false on failure.
bool copyWhole(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno == ENOENT;
    struct stat st {};
    bool ok = ::fstat(in, &st) == 0;
    const mode_t mode = st.st_mode & 07777;
    const int out = ok ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode) : -1;
    ok = out >= 0 && ::fchmod(out, mode) == 0;  // the umask does not take from it
    off_t at = 0;
    while (ok && at < st.st_size) ok = ::sendfile(out, in, &at, static_cast<std::size_t>(st.st_size - at)) > 0;
    if (out >= 0 && ::close(out) != 0) ok = false;
    ::close(in);
    return ok;
}

// `to` made with the bytes of `from`; a missing `from` (an overlay or a plot that could not
// be drawn) places nothing. `link`: as a second name of the same file where both lie on one
// file system (the merge of a million images must not copy the bytes of their tables and
// overlays once more), for files that every writer of this program replaces whole rather
// than writes over (a plot is written over in place, so it is copied).
// @return false on failure.
bool placeFile(const fs::path& from, const fs::path& to, bool link) {
    std::error_code ec;
    if (link) {
        fs::create_hard_link(from, to, ec);
        if (ec == std::errc::file_exists) {  // an earlier run's file of the same name
            fs::remove(to, ec);
            fs::create_hard_link(from, to, ec);
        }
        if (!ec) return true;
    }
    return copyWhole(from, to);
}

// The shard that holds image `number` of the whole list.
const Shard& shardOf(const std::vector<Shard>& shards, int number) {
    for (const Shard& s : shards) {
        const SliceRange r = sliceRange(s.record.slice, s.record.imageCount);
        if (number >= r.begin && number < r.end) return s;
    }
    throw std::logic_error("no shard holds image " + std::to_string(number + 1));
}

// Image `number` as its shard left it, for the batch to write as one run writes it: its
// table lines, its summary row with the merged run's id, its per-pore files placed under the
// name one run gives them (the image's own plot, drawn by its shard, is the same drawing).
ReadImage readImage(const Shard& shard, int number, const QString& runId) {
    const fs::path folder = shardImageFolder(shard.out, number);
    // The folders were all checked before the merge began: what is missing now went since.
    const auto lost = [&](const std::string& what) {
        return std::runtime_error(named(shard) + " lost " + what + " while it was merged; process it again into " +
                                  "a new folder and merge into a new --out folder");
    };
    std::optional<ShardLines> lines;
    std::optional<ShardImage> image = readShardImage(folder, &lines);
    if (!image) throw lost("the results of image " + std::to_string(number + 1) + " (" + folder.string() + ")");
    ReadImage read;
    read.reason = image->reason;
    if (image->unlisted) {
        read.path = image->path;
        read.described = unreadRunImage(image->path, image->reason);
        return read;
    }
    read.path = image->record.path;
    read.described = std::move(image->record);
    if (!image->done) return read;
    std::optional<kelvo::PreparedPores> pores = readShardPores(folder, image->path);
    if (!lines || !pores || !fs::exists(shardTableFile(folder)))
        throw lost("the per-pore results of " + image->path.toStdString() + " (" + folder.string() + ")");
    read.done = true;
    read.params = lines->params;
    read.patternNumber = lines->patternNumber;
    read.input = std::move(lines->input);
    pores->summaryRow = kelvo::summaryRowWithRunId(pores->summaryRow, runId.toStdString());
    read.pores = std::move(pores);
    read.place = [folder](const kelvo::PoreOutputWriter& writer, const std::string& name) {
        const fs::path plot = shardPlotBase(folder);
        const std::tuple<fs::path, fs::path, bool> files[] = {
            {shardTableFile(folder), writer.tableFile(name), true},
            {shardOverlayFile(folder), writer.overlayFile(name), true},
            {fs::path(plot).concat(".png"), fs::path(writer.plotBase(name)).concat(".png"), false},
            {fs::path(plot).concat(".svg"), fs::path(writer.plotBase(name)).concat(".svg"), false},
        };
        bool whole = true;
        for (const auto& [from, to, link] : files) whole = placeFile(from, to, link) && whole;
        return whole;
    };
    return read;
}

}  // namespace

MergeResult mergeShards(const fs::path& finalOut, const std::vector<fs::path>& shardOuts, const QString& plotter,
                        const std::function<void()>& waiting, bool again) {
    const std::vector<Shard> shards = checkedShards(finalOut, shardOuts);
    MergeResult result;
    result.shards = static_cast<int>(shards.size());
    result.images = shards.front().record.imageCount;

    for (const char* dir : kOutputFolders) fs::create_directories(finalOut / dir);
    // The merge writes into FINAL as a run does: alone, after the lines a killed run left.
    const fs::path outFiles = finalOut / "OutFiles";
    const OutputLock lock = OutputLock::take(outFiles, OutputLock::Kind::Run, waiting);
    // A second merge of the same shards would add every line again.
    if (const std::string earlier = again ? std::string() : earlierMerge(finalOut); !earlier.empty()) {
        throw MergeRefused(finalOut.string() + " holds a merge already: " + earlier +
                           "; merge into a new --out folder, or give --again to add the shards' lines to it once more");
    }
    MergeRecord record;
    record.started = QDateTime::currentDateTime();
    const QString runId = kelvo::makeRunId(record.started, kelvo::runsFolder(outFiles));
    result.runId = runId.toStdString();
    record.runId = runId;
    record.shards = result.shards;
    record.images = result.images;
    writeMergeRecord(finalOut, record);

    // The batch writes every file as one run over the whole folder does, its images read from
    // the shards in list order instead of analysed: a few at a time, never all at once.
    BatchJob job;
    job.folder = shards.front().record.folder;
    job.outDir = finalOut;
    job.jobs = std::max(1, std::min(4, kelvo::usableCpuCount()));
    job.runLockHeld = true;
    job.plotter = plotter;
    job.readCount = result.images;
    job.read = [&shards](int number, const QString& id) { return readImage(shardOf(shards, number), number, id); };
    job.recordHead = mergedRecord(shards, runId, &job.recordExtra);
    // A merge cut short is merged afresh, never resumed (its record says it did not finish):
    // its lines need not end image by image, only whole, so many images share one journal.
    job.appendGroup = 256;
    const BatchResult batch = BatchEngine::run(job);
    // The last image's last-run pictures, as its shard left them.
    std::vector<fs::path> parts;
    for (const Shard& s : shards) parts.push_back(s.out / "OutFiles");
    joinLastRunFiles(parts, outFiles);

    result.done = batch.done;
    result.refused = batch.refused;
    result.reportPath = batch.reportPath;
    result.reportWritten = batch.reportWritten;
    std::string problems = batch.resultProblems;
    if (!problems.empty()) problems += "\n";
    for (const fs::path& file : batch.unwritten) problems += file.string() + " could not be written\n";
    if (!problems.empty()) problems.pop_back();
    result.resultProblems = problems;
    record.ended = QDateTime::currentDateTime();
    record.done = result.done;
    record.leftOut = static_cast<int>(result.refused.size());
    record.finished = true;
    record.complete = result.reportWritten && problems.empty();
    writeMergeRecord(finalOut, record);
    return result;
}

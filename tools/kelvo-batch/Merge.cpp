#include "Merge.h"

#include "BatchRun.h"
#include "AppendJournal.h"
#include "MergeRecord.h"
#include "OutFilesJoin.h"
#include "OutputLock.h"
#include "OutputFolders.h"
#include "PlotRequest.h"
#include "RunResults.h"
#include "BatchEngine.h"
#include "ShardImages.h"
#include "ShardRecord.h"

#include <QFileInfo>
#include <QJsonArray>

#include <map>
#include <memory>
#include <tuple>

namespace fs = std::filesystem;

namespace {

struct Shard {
    fs::path out;
    ShardRecord record;
    kelvo::RunRecord run;                                 ///< its run record, when it has finished
    std::vector<std::pair<fs::path, ShardImage>> images;  ///< its images' folders, in list order
};

// The kept images of a finished shard, or how many of them its folder lost.
int readImages(Shard& s) {
    const SliceRange range = sliceRange(s.record.slice, s.record.imageCount);
    int lost = 0;
    for (int n = range.begin; n < range.end; ++n) {
        const fs::path folder = shardImageFolder(s.out, n);
        if (std::optional<ShardImage> image = readShardImage(folder)) {
            s.images.emplace_back(folder, std::move(*image));
        } else {
            ++lost;
        }
    }
    return lost;
}

std::string named(const Shard& s) { return "shard " + s.record.slice.text() + " (" + s.out.string() + ")"; }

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
            shards.push_back({out, readShardRecord(out), {}, {}});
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
            shard.run = kelvo::readRunRecord(s->out / "OutFiles" / "Runs" / (s->record.runId.toStdString() + ".json"));
        } catch (const std::runtime_error& e) {
            faults.push_back(named(*s) + " has no run record of its own (" + e.what() +
                             "); it was made by an older kelvo-batch: process it again into a new folder");
            continue;
        }
        if (const int lost = readImages(shard)) {
            faults.push_back(named(*s) + " lacks the results of " + std::to_string(lost) + " of its images in " +
                             shardImagesFolder(s->out).string() + ": process it again into a new folder");
        }
    }
    if (!faults.empty()) throw MergeRefused(joined(faults));
    return ordered;
}

// The merged run's record: every image of every shard in list order, started with the
// first shard and finished with the last, and each shard under "shards".
kelvo::RunRecord mergedRecord(const std::vector<Shard>& shards, const QString& runId, QJsonObject* extra) {
    kelvo::RunRecord run;
    run.runId = runId;
    run.version = shards.front().run.version;
    run.settings = shards.front().run.settings;
    QJsonArray list;
    for (const Shard& s : shards) {
        if (!run.started.isValid() || s.run.started < run.started) run.started = s.run.started;
        if (!run.finished.isValid() || s.run.finished > run.finished) run.finished = s.run.finished;
        for (const auto& [folder, image] : s.images) {
            run.images.push_back(image.unlisted ? unreadRunImage(image.path, image.reason) : image.record);
        }
        list.append(QJsonObject{{"shard", QString::fromStdString(s.record.slice.text())},
                                {"run_id", s.run.runId},
                                {"folder", QString::fromStdString(fs::absolute(s.out).string())},
                                {"started", kelvo::isoTime(s.run.started)},
                                {"finished", kelvo::isoTime(s.run.finished)}});
    }
    extra->insert("shards", list);
    return run;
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
    if (!fs::exists(from)) return true;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Every processed image's per-pore files under the name one run would give them and its
// summary row with the merged run's id, in list order; the batch's plot of all their pores
// is handed to `plots` as soon as they are known, to be drawn while the files are placed.
// @return what could not be written.
std::string joinPoreResults(const std::vector<Shard>& shards, const fs::path& outFiles, const QString& runId,
                            kelvo::PlotPipe* plots) {
    kelvo::PoreOutputWriter writer(outFiles);
    writer.imagePlotsDrawnElsewhere();  // each image's plot is its shard's
    std::string problems;
    std::vector<std::pair<fs::path, std::string>> named;  // image folder, name
    for (const Shard& s : shards) {
        for (const auto& [folder, image] : s.images) {
            if (!image.done) continue;
            std::optional<kelvo::PreparedPores> pores = readShardPores(folder, image.path);
            if (!pores) continue;
            pores->summaryRow = kelvo::summaryRowWithRunId(pores->summaryRow, runId.toStdString());
            bool noted = false;
            named.emplace_back(folder, writer.note(*pores, &noted));
            if (!noted) problems += "the summary row of " + image.path.toStdString() + " could not be written\n";
        }
    }
    if (plots && !named.empty()) {
        try {
            plots->send(writer.batchPlot(runId, QFileInfo(shards.front().record.folder).fileName()));
        } catch (const std::runtime_error& e) {
            problems += std::string(e.what()) + "\n";
        }
    }
    for (const auto& [folder, name] : named) {
        // The same bytes as one run writes: the image's own plot, drawn by its shard, is the
        // same drawing under its new name.
        const fs::path plot = shardPlotBase(folder);
        const std::tuple<fs::path, fs::path, bool> files[] = {
            {shardTableFile(folder), writer.tableFile(name), true},
            {shardOverlayFile(folder), writer.overlayFile(name), true},
            {fs::path(plot).concat(".png"), fs::path(writer.plotBase(name)).concat(".png"), false},
            {fs::path(plot).concat(".svg"), fs::path(writer.plotBase(name)).concat(".svg"), false},
        };
        for (const auto& [from, to, link] : files) {
            if (!placeFile(from, to, link)) problems += "cannot write " + to.string() + "\n";
        }
    }
    return problems;
}

}  // namespace

MergeResult mergeShards(const fs::path& finalOut, const std::vector<fs::path>& shardOuts, const QString& plotter,
                        const std::function<void()>& waiting, bool again) {
    const std::vector<Shard> shards = checkedShards(finalOut, shardOuts);
    MergeResult result;
    result.shards = static_cast<int>(shards.size());
    result.images = shards.front().record.imageCount;
    std::vector<fs::path> parts;
    for (const Shard& s : shards) {
        parts.push_back(s.out / "OutFiles");
        result.done += s.record.done;
        for (const auto& [folder, image] : s.images) {
            if (!image.done) result.refused.push_back({image.unlisted ? image.path : image.record.path, image.reason});
        }
    }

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
    const QString runId = kelvo::makeRunId(record.started, outFiles / "Runs");
    result.runId = runId.toStdString();
    record.runId = runId;
    record.shards = result.shards;
    record.images = result.images;
    writeMergeRecord(finalOut, record);

    completeAppendJournal(outFiles / ".append.journal");
    joinResultTables(parts, outFiles, JoinMode::Append);
    joinLastRunFiles(parts, outFiles);
    std::unique_ptr<kelvo::PlotPipe> plots;
    if (!plotter.isEmpty()) plots = std::make_unique<kelvo::PlotPipe>(plotter);
    std::string problems = joinPoreResults(shards, outFiles, runId, plots.get());
    QJsonObject extra;
    if (!kelvo::writeRunRecord(outFiles / "Runs", mergedRecord(shards, runId, &extra), extra)) {
        problems += "the run record " + result.runId + ".json could not be written\n";
    }
    std::vector<fs::path> unwritten;
    result.reportPath = writeBatchReport(finalOut, shards.front().record.folder, &result.reportWritten, result.runId,
                                         result.refused, &unwritten);
    for (const fs::path& file : unwritten) problems += file.string() + " could not be written\n";
    if (plots) {
        const QString failed = plots->finish();
        if (!failed.isEmpty()) problems += "plots: " + failed.toStdString() + "\n";
    }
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

#include "Merge.h"

#include "BatchRun.h"
#include "AppendJournal.h"
#include "OutFilesJoin.h"
#include "OutputLock.h"
#include "OutputFolders.h"
#include "ParallelBatch.h"
#include "ShardImages.h"
#include "ShardRecord.h"

#include <QFileInfo>
#include <QJsonArray>

#include <map>

namespace fs = std::filesystem;

namespace {

struct Shard {
    fs::path out;
    ShardRecord record;
    kelvo::RunRecord run;  ///< its run record, when it has finished
};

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
        try {
            ordered.back().run = kelvo::readRunRecord(s->out / "OutFiles" / "Runs" /
                                                      (s->record.runId.toStdString() + ".json"));
        } catch (const std::runtime_error& e) {
            faults.push_back(named(*s) + " has no run record of its own (" + e.what() +
                             "); it was made by an older kelvo-batch: process it again into a new folder");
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
        run.images.insert(run.images.end(), s.run.images.begin(), s.run.images.end());
        list.append(QJsonObject{{"shard", QString::fromStdString(s.record.slice.text())},
                                {"run_id", s.run.runId},
                                {"folder", QString::fromStdString(fs::absolute(s.out).string())},
                                {"started", kelvo::isoTime(s.run.started)},
                                {"finished", kelvo::isoTime(s.run.finished)}});
    }
    extra->insert("shards", list);
    return run;
}

// Every processed image's per-pore files under the name one run would give them, its summary
// row with the merged run's id, in list order; then the batch's plot from all their pores.
// @return what could not be written.
std::string joinPoreResults(const std::vector<Shard>& shards, const fs::path& outFiles, const QString& runId,
                            const QString& plotter) {
    kelvo::PoreOutputWriter writer(outFiles);
    std::string problems;
    for (const Shard& s : shards) {
        const SliceRange range = sliceRange(s.record.slice, s.record.imageCount);
        for (int n = range.begin; n < range.end; ++n) {
            const fs::path folder = shardImageFolder(s.out, n);
            const std::optional<ShardImage> image = readShardImage(folder);
            if (!image) throw std::runtime_error("the result of image " + std::to_string(n + 1) + " is missing in " + folder.string());
            if (!image->done) continue;
            std::optional<kelvo::PreparedPores> pores = readShardPores(folder, image->path);
            if (!pores) continue;
            pores->summaryRow = kelvo::summaryRowWithRunId(pores->summaryRow, runId.toStdString());
            const std::string name = writer.write(*pores);
            if (name.empty()) {
                problems += "the per-pore files of " + image->path.toStdString() + " could not all be written\n";
                continue;
            }
            // The image's own plot, drawn by its shard, is the same drawing under its new name.
            for (const char* ext : {".png", ".svg"}) {
                fs::path plot = shardPlotBase(folder);
                plot += ext;
                if (!fs::exists(plot)) continue;
                fs::copy_file(plot, writer.poresFolder() / fs::u8path(name + "-distribution" + ext),
                              fs::copy_options::overwrite_existing);
            }
        }
    }
    if (!plotter.isEmpty()) {
        const QString failed = writer.drawBatchPlot(plotter, runId, QFileInfo(shards.front().record.folder).fileName());
        if (!failed.isEmpty()) problems += "plots: " + failed.toStdString() + "\n";
    }
    return problems;
}

}  // namespace

MergeResult mergeShards(const fs::path& finalOut, const std::vector<fs::path>& shardOuts, const QString& plotter,
                        const std::function<void()>& waiting) {
    const std::vector<Shard> shards = checkedShards(finalOut, shardOuts);
    MergeResult result;
    result.shards = static_cast<int>(shards.size());
    result.images = shards.front().record.imageCount;
    std::vector<fs::path> parts;
    for (const Shard& s : shards) {
        parts.push_back(s.out / "OutFiles");
        result.done += s.record.done;
        for (const kelvo::RunImage& image : s.run.images) {
            if (!image.done) result.refused.push_back({image.path, image.reason});
        }
    }

    for (const char* dir : kOutputFolders) fs::create_directories(finalOut / dir);
    // The merge writes into FINAL as a run does: alone, after the lines a killed run left.
    const fs::path outFiles = finalOut / "OutFiles";
    const OutputLock lock = OutputLock::take(outFiles, OutputLock::Kind::Run, waiting);
    completeAppendJournal(outFiles / ".append.journal");
    joinResultTables(parts, outFiles, JoinMode::Append);
    joinLastRunFiles(parts, outFiles);

    const QString runId = kelvo::makeRunId(QDateTime::currentDateTime(), outFiles / "Runs");
    result.runId = runId.toStdString();
    std::string problems = joinPoreResults(shards, outFiles, runId, plotter);
    QJsonObject extra;
    if (!kelvo::writeRunRecord(outFiles / "Runs", mergedRecord(shards, runId, &extra), extra)) {
        problems += "the run record " + result.runId + ".json could not be written\n";
    }
    if (!problems.empty()) problems.pop_back();
    result.resultProblems = problems;
    result.reportPath = writeBatchReport(finalOut, shards.front().record.folder, &result.reportWritten, result.runId,
                                         result.refused);
    return result;
}

#include "Merge.h"

#include "BatchRun.h"
#include "AppendJournal.h"
#include "OutFilesJoin.h"
#include "OutputLock.h"
#include "OutputFolders.h"
#include "ParallelBatch.h"
#include "ShardRecord.h"

#include <map>

namespace fs = std::filesystem;

namespace {

struct Shard {
    fs::path out;
    ShardRecord record;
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
            shards.push_back({out, readShardRecord(out)});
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
    for (const auto& [k, s] : byIndex) {
        if (!s->record.finished) {
            faults.push_back(named(*s) + " has not finished; let its task end, or start it again over its folder");
        }
    }
    if (!faults.empty()) throw MergeRefused(joined(faults));

    std::vector<Shard> ordered;
    for (const auto& [k, s] : byIndex) ordered.push_back(*s);
    return ordered;
}

}  // namespace

MergeResult mergeShards(const fs::path& finalOut, const std::vector<fs::path>& shardOuts,
                        const std::function<void()>& waiting) {
    const std::vector<Shard> shards = checkedShards(finalOut, shardOuts);
    MergeResult result;
    result.shards = static_cast<int>(shards.size());
    result.images = shards.front().record.imageCount;
    std::vector<fs::path> parts;
    for (const Shard& s : shards) {
        parts.push_back(s.out / "OutFiles");
        result.done += s.record.done;
        result.refused += s.record.refused;
    }

    for (const char* dir : kOutputFolders) fs::create_directories(finalOut / dir);
    // The merge writes into FINAL as a run does: alone, after the lines a killed run left.
    const OutputLock lock = OutputLock::take(finalOut / "OutFiles", OutputLock::Kind::Run, waiting);
    completeAppendJournal(finalOut / "OutFiles" / ".append.journal");
    joinResultTables(parts, finalOut / "OutFiles", JoinMode::Append);
    joinLastRunFiles(parts, finalOut / "OutFiles");
    result.reportPath = writeBatchReport(finalOut, shards.front().record.folder, &result.reportWritten);
    return result;
}

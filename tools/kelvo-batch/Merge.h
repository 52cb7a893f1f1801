#pragma once
// kelvo-batch merge: the output folders of the shards of one batch joined into one output
// folder, as one run over the whole folder would have written it.

#include "BatchRun.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

/// The shards cannot be joined: they differ, overlap, miss a slice or have not finished.
class MergeRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MergeResult {
    int shards = 0;
    int images = 0;                     ///< images of the whole list
    int done = 0;                       ///< images in the tables
    std::vector<RefusedImage> refused;  ///< images left out by the shards, as one run names them
    std::string runId;                  ///< the merged run's own id
    std::string reportPath;
    bool reportWritten = false;
    std::string resultProblems;  ///< what of the per-pore results, plots or record failed
};

/// @brief Checks that `shardOuts` are the finished shards 0/N ... N-1/N of one batch (one
/// program version, one set of settings, one image list), each given once and none missing
/// a processed image's results, then runs the batch over them into `finalOut` (BatchEngine),
/// each image read from its shard instead of analysed: the same sink as one run over the
/// whole folder appends the tables (a new table gets its header), the batch lists, the
/// per-pore files (named as one run would name them), the Summary.csv row, the run record's
/// entry and the report's row, in list order, a few images at a time. Takes the last
/// image's last-run files and draws the batch's plot with `plotter` (kelvo-plot; empty: none).
///
/// The merged batch is one run with a run id of its own, which every summary row, the
/// report and the batch plot's name carry, as one run over the whole folder would; its
/// record lists every image and, under "shards", each shard with its own run id.
/// Holds FINAL's run lock while it writes (`waiting` is called once when another run has
/// it). Never changes a shard's files. Refuses a FINAL that holds a merge already (its
/// "kelvo-merge.json", see MergeRecord.h) unless `again`; the record is written as the
/// merge starts writing and when it ends.
/// @throws MergeRefused naming the shards at fault (and the image and file a shard lacks),
/// before anything is written; std::runtime_error when a file cannot be read or written,
/// or a shard's file went while the merge ran.
MergeResult mergeShards(const std::filesystem::path& finalOut, const std::vector<std::filesystem::path>& shardOuts,
                        const QString& plotter, const std::function<void()>& waiting = {}, bool again = false);

#pragma once
// One shard of a batch into an output folder of its own, resumable: every image's lines are
// kept whole in a folder of their own ("OutFiles/Shard/Images/<number>"), renamed into
// place when complete, so that a killed shard loses at most the images it was working on
// and never keeps half a line. Started again over the same folder, the shard does only the
// images it has no result for (or whose file changed since), and at the end joins the
// per-image results in list order into the folder's tables and batch lists and writes its
// run record; each image's plot is drawn into its folder as the image is done. The per-pore results stay in the image folders
// for the merge, which writes them out under the names one run over the whole folder gives.

#include "BatchEngine.h"
#include "ShardRecord.h"

#include <functional>
#include <string>
#include <vector>

struct ShardJob {
    BatchJob batch;  ///< the whole list in `names`; the shard's own folder in `outDir`
    /// The folder's images whose names are not UTF-8 text (UndecodableBatchImages), in byte
    /// order: the whole list goes on with them after `batch.names`, so they are sliced as
    /// every image is. The shard that has one names it as left out, as one run does.
    std::vector<RefusedImage> unlisted;
    ShardSlice slice;
    QString version;  ///< the program version
};

struct ShardResult {
    int images = 0;                     ///< images of the slice
    int resumed = 0;                    ///< of them, results kept from an earlier start
    int done = 0;                       ///< images processed (kept or new)
    std::vector<RefusedImage> refused;  ///< new and kept, in list order (those of `unlisted` last)
    bool alreadyFinished = false;       ///< the folder held the finished shard
    std::string problems;               ///< what of the plots or the run record failed
};

/// Refused because the output folder belongs to another run or to no shard.
class ShardFolderRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// @brief Checks the output folder and tells how many images of the slice remain, before
/// the run: a new folder (or one without results) is taken for the shard; a folder with the
/// record of this same shard and run is resumed.
/// @throws ShardFolderRefused when the folder holds results of anything else.
int prepareShard(const ShardJob& job, int* resumed);

/// The images of the whole list: `batch.names`, then `unlisted`.
int wholeListSize(const ShardJob& job);

/// @brief Runs the shard prepared by prepareShard: the remaining images, then the join.
/// @param onImage called for each new image in list order.
/// @throws std::runtime_error when the folder cannot be written.
ShardResult runShard(const ShardJob& job, const std::function<void(const ImageOutcome&)>& onImage);

#pragma once
// The per-image folders of a shard, "OutFiles/Shard/Images/<number>": each holds one image's
// table lines, its record and its per-pore results, written whole (in a ".part" folder that
// is renamed into place), so that a killed shard keeps every image whole or not at all. The
// shard joins the table lines; the merge takes the per-pore results from here.

#include "InputNotes.h"
#include "PoreOutputs.h"
#include "RunRecord.h"
#include "kelvo/ProcessParams.h"

#include <QString>

#include <filesystem>
#include <optional>

/// "OutFiles/Shard/Images" of a shard's output folder.
std::filesystem::path shardImagesFolder(const std::filesystem::path& outDir);
/// The folder of image `number` (of the whole list) in it.
std::filesystem::path shardImageFolder(const std::filesystem::path& outDir, int number);

/// What a shard keeps of one image besides its lines.
struct ShardImage {
    QString path;    ///< the file, as the list names it
    QString sha256;  ///< of the file when it was done: a changed file is done again
    bool done = false;
    QString reason;          ///< why it was left out
    kelvo::RunImage record;  ///< the image as the run record names it
    /// A file whose name is not UTF-8 text (UndecodableBatchImages), left out unread, after
    /// every listed image: `path` is its name shown escaped, `record` names it without a size
    /// or digest (unreadRunImage).
    bool unlisted = false;
};

/// What the merge appends to the tables for a processed image, exactly as the run that
/// processed it would have: its record, closest pattern and what was analysed.
struct ShardLines {
    ProcessParams params{};
    int patternNumber = 0;  ///< 1 ... 15
    InputNotes input;
};

/// Writes the image's record, with `lines` for a processed one, into `folder`.
/// @throws std::runtime_error when it cannot.
void writeShardImage(const std::filesystem::path& folder, const ShardImage& image, const ShardLines* lines = nullptr);
/// The record of `folder`; none when it is missing or unreadable. `lines`, when given,
/// receives the image's lines, or none when the record has none (not processed, or kept by
/// an older kelvo-batch).
std::optional<ShardImage> readShardImage(const std::filesystem::path& folder,
                                         std::optional<ShardLines>* lines = nullptr);

/// Writes the image's per-pore results into `folder`/Pores: its table, overlay, summary row
/// and the numbers of its plot. @throws std::runtime_error when they cannot be written.
void writeShardPores(const std::filesystem::path& folder, const kelvo::PreparedPores& pores);
/// The per-pore results of `folder`, of the image at `imagePath`, but for the table and the
/// overlay, which stay in their files (shardTableFile, shardOverlayFile); none when the
/// image has none. @throws std::runtime_error when they are there but cannot be read.
std::optional<kelvo::PreparedPores> readShardPores(const std::filesystem::path& folder, const QString& imagePath);

/// The image's per-pore table and overlay (the overlay may be missing: none could be drawn).
std::filesystem::path shardTableFile(const std::filesystem::path& folder);
std::filesystem::path shardOverlayFile(const std::filesystem::path& folder);
/// Its summary row and the numbers of its plot, which every processed image has.
std::filesystem::path shardSummaryFile(const std::filesystem::path& folder);
std::filesystem::path shardPlotFile(const std::filesystem::path& folder);

/// Where the image's own plot is drawn: this + ".png" and ".svg".
std::filesystem::path shardPlotBase(const std::filesystem::path& folder);

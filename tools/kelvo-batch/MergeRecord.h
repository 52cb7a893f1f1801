#pragma once
// What a merge leaves beside FINAL's OutFiles, in "kelvo-merge.json": its run id, when it
// started and ended, and how it ended. Written when the merge starts writing and again when
// it has written everything, so that a later merge into the same folder, which would add
// every line once more, is refused also after a merge that was killed halfway, and so that
// a job script can tell a merge that left images out (exit 1, everything written) from one
// whose files could not all be written.

#include <QDateTime>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

struct MergeRecord {
    QString runId;
    QDateTime started;
    QDateTime ended;  ///< invalid while the merge runs (or when it was killed)
    int shards = 0;
    int images = 0;  ///< of the whole list
    int done = 0;
    int leftOut = 0;
    bool finished = false;  ///< the merge came to its end
    bool complete = false;  ///< and wrote every file: tables, per-pore results, record, report
};

/// "kelvo-merge.json" of FINAL.
std::filesystem::path mergeRecordPath(const std::filesystem::path& finalOut);

/// @brief Why FINAL must not take a merge (empty: it may): it holds the record of an earlier
/// merge, or a run record of FINAL's OutFiles/Runs names shards (a merge of a kelvo-batch that
/// kept no merge record).
std::string earlierMerge(const std::filesystem::path& finalOut);

/// Writes the record whole (a temporary file renamed into place).
/// @throws std::runtime_error when it cannot be written.
void writeMergeRecord(const std::filesystem::path& finalOut, const MergeRecord& record);

/// The record of FINAL, when it holds a readable one.
std::optional<MergeRecord> readMergeRecord(const std::filesystem::path& finalOut);

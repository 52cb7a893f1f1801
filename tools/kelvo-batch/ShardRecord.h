#pragma once
// What a shard's output folder records about the run it belongs to, in
// "OutFiles/Shard/shard.json": the program version, the settings and the options that change
// the results, the image folder and its whole list, the slice, and whether the shard has
// finished. The merge compares these
// records before it joins anything; a restarted shard compares its own with the folder's.

#include "Settings.h"
#include "Shard.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

struct ShardRecord {
    QString version;       ///< program version
    QJsonObject settings;  ///< the settings of the run (settingsRecord)
    QJsonObject options;   ///< the options in force (shardOptionsRecord)
    QString folder;        ///< absolute image folder
    int imageCount = 0;    ///< images in the whole list
    QString listSha256;    ///< fingerprint of the whole list (listFingerprint)
    ShardSlice slice;
    bool finished = false;
    int done = 0;     ///< images processed (when finished)
    int refused = 0;  ///< images left out (when finished)
    /// The shard's run id, given at its first start and kept by every start that resumes
    /// it: its summary rows and its run record "OutFiles/Runs/<run id>.json" carry it.
    QString runId;
    QDateTime started;  ///< the first start
    QDateTime ended;    ///< when it finished
};

/// The settings of a batch as a record: every value that changes a table's bytes.
QJsonObject settingsRecord(const Settings& settings);

/// SHA-256 over the names of the whole list, each followed by a line feed.
QString listFingerprint(const QStringList& names);

/// "OutFiles/Shard" of an output folder: the record and the per-image results.
std::filesystem::path shardFolder(const std::filesystem::path& outDir);

/// True when `outDir` holds a shard record.
bool hasShardRecord(const std::filesystem::path& outDir);

/// @throws std::runtime_error when the record is missing or unreadable.
ShardRecord readShardRecord(const std::filesystem::path& outDir);

/// Writes the record whole (a temporary file renamed into place).
/// @throws std::runtime_error when it cannot be written.
void writeShardRecord(const std::filesystem::path& outDir, const ShardRecord& record);

/// What makes two records belong to different runs, one text per difference (empty: the
/// same run). The slice and the finished state are not compared.
std::vector<std::string> runDifferences(const ShardRecord& a, const ShardRecord& b);

#pragma once
// The record of one single or batch run, "OutFiles/Runs/<run id>.json": which program,
// which settings, which images (with their checksums) and what became of each.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvo {

/// One image of a run.
struct RunImage {
    QString path;
    int width = 0;
    int height = 0;
    QString sha256;     ///< of the file's bytes, lower-case hex; empty when unreadable
    bool done = false;  ///< outcome "done", else "refused"
    QString reason;     ///< why it was refused (empty when done)
    /// The steps that ran on the picture, in order ("correction", "enhancement",
    /// "processing", "measurement", "statistics"); empty when not known.
    QStringList steps;
    QString scaleNote;  ///< a scale the file states that was not used, and why; empty when none
};

struct RunRecord {
    QString runId;
    QString version;
    QDateTime started;
    QDateTime finished;
    QJsonObject settings;  ///< the whole settings model of the run
    std::vector<RunImage> images;
};

/// The folder of the run records below an output folder ("OutFiles/Runs").
inline std::filesystem::path runsFolder(const std::filesystem::path& outFiles) { return outFiles / "Runs"; }

/// A new run id for a run started at `when`: "yyyyMMdd-HHmmss-" and four random hex digits,
/// usable as a file name. A record of that name in `runsFolder` is never reused.
QString makeRunId(const QDateTime& when, const std::filesystem::path& runsFolder);

/// Local time with its offset, to the second: "2026-12-21T14:05:09+01:00".
QString isoTime(const QDateTime& when);

/// SHA-256 of the file at `path` in lower-case hex; empty when it cannot be read.
QString fileSha256(const QString& path);

/// One image of a record as JSON: path, width, height, sha256, outcome, reason, and steps
/// when they are known.
QJsonObject runImageJson(const RunImage& image);
/// The image of runImageJson's object.
RunImage runImageFromJson(const QJsonObject& o);

/// The record as a JSON object with the keys run_id, version, started, finished, settings,
/// images (path, width, height, sha256, outcome, reason), and any `extra` keys.
QJsonObject runRecordJson(const RunRecord& record, const QJsonObject& extra = {});

/// Writes the record as "<run id>.json" into `runsFolder` (made when missing), whole or
/// not at all, with the `extra` keys beside its own. @return false on failure.
bool writeRunRecord(const std::filesystem::path& runsFolder, const RunRecord& record, const QJsonObject& extra = {});

/// The images of a long run's record, kept in a file as they come instead of in memory
/// until the record is written: each one as the record's text shows it.
class RunImageSpool {
public:
    /// Starts `file` empty (made or overwritten).
    explicit RunImageSpool(std::filesystem::path file);
    void append(const RunImage& image);
    int count() const { return count_; }
    /// False once a write failed (the record cannot be written whole).
    bool good() const { return static_cast<bool>(out_); }

private:
    friend bool writeRunRecord(const std::filesystem::path&, const RunRecord&, RunImageSpool&, const QJsonObject&);
    std::filesystem::path file_;
    std::ofstream out_;
    int count_ = 0;
};

/// As writeRunRecord() above, with the spool's images before those of `record`, which are
/// added to the spool: the same bytes as a record holding them all.
bool writeRunRecord(const std::filesystem::path& runsFolder, const RunRecord& record, RunImageSpool& spool,
                    const QJsonObject& extra = {});

/// Reads a record written by writeRunRecord.
/// @throws std::runtime_error naming the file when it is missing or not a run record.
RunRecord readRunRecord(const std::filesystem::path& file);

}  // namespace kelvo

/*
 * Keeps the record of a merge as one JSON object in the output folder and tells whether that
 * folder took a merge before. earlierMerge looks for this record first and then searches the run
 * records for one that names shards, so either trace is enough to refuse. Reading answers nullopt
 * for a missing file and a malformed one alike, while writing throws.
 */
#include "MergeRecord.h"

#include "RunRecord.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

QString text(const fs::path& p) { return QString::fromStdString(p.string()); }

std::optional<QJsonObject> jsonObject(const fs::path& file) {
    QFile f(text(file));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

}  // namespace

fs::path mergeRecordPath(const fs::path& finalOut) { return finalOut / "kelvo-merge.json"; }

std::string earlierMerge(const fs::path& finalOut) {
    const fs::path file = mergeRecordPath(finalOut);
    if (fs::exists(file)) {
        const std::optional<MergeRecord> r = readMergeRecord(finalOut);
        // A record that exists but cannot be read still counts as an earlier merge, so a damaged
        // file does not open the folder to a second one.
        if (!r) return "the record " + file.string() + " of an earlier merge";
        std::string what =
            "the merged run " + r->runId.toStdString() + " of " + kelvo::isoTime(r->started).toStdString();
        if (!r->finished) what += ", which did not finish (its tables may hold part of its lines)";
        return what + " (" + file.string() + ")";
    }
    std::error_code ec;
    // With ec a missing folder does not throw: the loop is skipped and the folder counts as
    // holding no merge.
    for (fs::directory_iterator it(kelvo::runsFolder(finalOut / "OutFiles"), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        const std::optional<QJsonObject> o = jsonObject(it->path());
        if (o && o->contains("shards")) return "the merged run record " + it->path().string();
    }
    return {};
}

void writeMergeRecord(const fs::path& finalOut, const MergeRecord& r) {
    const QJsonObject o{
        {"run_id", r.runId},
        {"started", kelvo::isoTime(r.started)},
        {"ended", r.ended.isValid() ? kelvo::isoTime(r.ended) : QString()},
        {"shards", r.shards},
        {"images", r.images},
        {"done", r.done},
        {"left_out", r.leftOut},
        {"finished", r.finished},
        {"complete", r.complete},
    };
    QSaveFile file(text(mergeRecordPath(finalOut)));
    // commit comes last, so after a failed open or write the record already in place stays as it
    // was.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(o).toJson()) < 0 || !file.commit())
        throw std::runtime_error("cannot write " + mergeRecordPath(finalOut).string());
}

std::optional<MergeRecord> readMergeRecord(const fs::path& finalOut) {
    const std::optional<QJsonObject> o = jsonObject(mergeRecordPath(finalOut));
    // Only run_id is required; other missing keys read as 0, false or an invalid time, as does the
    // empty "ended" of a running merge.
    if (!o || !o->contains("run_id")) return std::nullopt;
    MergeRecord r;
    r.runId = (*o)["run_id"].toString();
    r.started = QDateTime::fromString((*o)["started"].toString(), Qt::ISODate);
    r.ended = QDateTime::fromString((*o)["ended"].toString(), Qt::ISODate);
    r.shards = (*o)["shards"].toInt();
    r.images = (*o)["images"].toInt();
    r.done = (*o)["done"].toInt();
    r.leftOut = (*o)["left_out"].toInt();
    r.finished = (*o)["finished"].toBool();
    r.complete = (*o)["complete"].toBool();
    return r;
}

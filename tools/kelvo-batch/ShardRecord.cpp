/*
 * Keeps a shard's identity and progress in one JSON file and tells whether two such records belong
 * to the same run. Settings and the image list are first reduced to plain JSON values and a
 * digest, so that runDifferences can compare them without the images at hand. Writing replaces the
 * whole file; reading checks the slice, the image count and the run id before it hands anything
 * back, so callers can use these for loops and file names. The state lives in the file alone.
 */
#include "ShardRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include "RunRecord.h"
#include "ShardOptions.h"

#include <stdexcept>

namespace fs = std::filesystem;

namespace {

fs::path recordPath(const fs::path& outDir) { return shardFolder(outDir) / "shard.json"; }

QString text(const fs::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

// runDifferences compares these entries by key and whole value, so one changed bin is reported as
// "setting bins", without its position. A key added or renamed here makes records written before
// it count as another run.
QJsonObject settingsRecord(const Settings& s) {
    QJsonArray bins;
    for (bool b : s.bins) bins.append(b);
    QJsonArray limits;
    for (double v : s.limits.binThr) limits.append(v);  // decimals count: 0.5 and 0.7 are two runs
    return QJsonObject{
        {"sizeCalib", s.sizeCalib},
        {"imageType", s.imageType},
        {"poreAppearance", s.poreAppear},
        {"poreSize", s.poreSize},
        {"model3d", s.model3d},
        {"removeSmall", s.removeSmall},
        {"removeLarge", s.removeLarge},
        {"profile", s.profile},
        {"bins", bins},
        {"classLimitsUm2", limits},
        {"tooLargeUm2", s.limits.tooLargeThr},
    };
}

// The order of the names counts, and the line feed keeps their borders: "ab", "c" is hashed as
// "ab\nc\n" and "a", "bc" as "a\nbc\n", where the bare names would give the same digest.
QString listFingerprint(const QStringList& names) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& name : names) {
        hash.addData(name.toUtf8());
        hash.addData("\n", 1);
    }
    return QString::fromLatin1(hash.result().toHex());
}

fs::path shardFolder(const fs::path& outDir) { return outDir / "OutFiles" / "Shard"; }

// Tests only that the file exists: a damaged record still gives true, and readShardRecord then
// throws.
bool hasShardRecord(const fs::path& outDir) { return fs::exists(recordPath(outDir)); }

ShardRecord readShardRecord(const fs::path& outDir) {
    QFile file(text(recordPath(outDir)));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("no shard record " + recordPath(outDir).string() +
                                 " (not a kelvo-batch --shard folder?)");
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    const QJsonObject o = doc.object();
    // JSON that is not an object gives an empty `o`, so the key tests refuse it too. Other missing
    // keys are read as empty, 0 or false.
    if (doc.isNull() || !o.contains("shard") || !o.contains("shards")) {
        throw std::runtime_error("unreadable shard record " + recordPath(outDir).string());
    }
    ShardRecord r;
    r.version = o["version"].toString();
    r.settings = o["settings"].toObject();
    r.options = o["options"].toObject();
    r.folder = o["folder"].toString();
    r.imageCount = o["images"].toInt();
    r.listSha256 = o["listSha256"].toString();
    // The index counts from 0: with 4 shards, 0 to 3 pass the check below and 4 is refused. A
    // "shards" that is no number becomes 0 and is refused as well.
    r.slice = {o["shard"].toInt(), o["shards"].toInt()};
    r.finished = o["finished"].toBool();
    r.done = o["done"].toInt();
    r.refused = o["refused"].toInt();
    // An empty id passes the check below; prepareShard makes a new one when it resumes such a
    // shard.
    r.runId = o["runId"].toString();
    r.started = QDateTime::fromString(o["started"].toString(), Qt::ISODate);
    // Empty text, as written for an unfinished shard, gives an invalid time.
    r.ended = QDateTime::fromString(o["ended"].toString(), Qt::ISODate);
    // As --shard takes them: a merge walks every slice of the split and every image listed.
    if (r.slice.count < 1 || r.slice.count > kMaxShards || r.slice.index < 0 || r.slice.index >= r.slice.count) {
        throw std::runtime_error("shard record " + recordPath(outDir).string() + " names no valid shard");
    }
    if (r.imageCount < 0) {
        throw std::runtime_error("shard record " + recordPath(outDir).string() + " names no valid number of images");
    }
    // The run id names the shard's run record in OutFiles/Runs: a file name, never a path.
    if (r.runId.contains('/') || r.runId.contains(QChar(0)) || r.runId == "." || r.runId == "..") {
        throw std::runtime_error("shard record " + recordPath(outDir).string() + " names no valid run id");
    }
    return r;
}

void writeShardRecord(const fs::path& outDir, const ShardRecord& r) {
    const QJsonObject o{
        {"version", r.version},
        {"settings", r.settings},
        {"options", r.options},
        {"folder", r.folder},
        {"images", r.imageCount},
        {"listSha256", r.listSha256},
        {"shard", r.slice.index},
        {"shards", r.slice.count},
        {"finished", r.finished},
        {"done", r.done},
        {"refused", r.refused},
        {"runId", r.runId},
        {"started", kelvo::isoTime(r.started)},
        {"ended", r.ended.isValid() ? kelvo::isoTime(r.ended) : QString()},
    };
    fs::create_directories(shardFolder(outDir));
    // Nothing replaces the old record until commit() succeeds, so a failed write leaves the
    // previous one readable.
    QSaveFile file(text(recordPath(outDir)));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(o).toJson()) < 0 || !file.commit()) {
        throw std::runtime_error("cannot write " + recordPath(outDir).string());
    }
}

std::vector<std::string> runDifferences(const ShardRecord& a, const ShardRecord& b) {
    std::vector<std::string> d;
    if (a.version != b.version) {
        d.push_back("program version " + a.version.toStdString() + " / " + b.version.toStdString());
    }
    // A key missing from `b` gives an undefined value, which equals no stored one, so this loop
    // also finds keys that only `a` has. The next loop adds those only `b` has, and no key is
    // named twice.
    for (auto it = a.settings.begin(); it != a.settings.end(); ++it) {
        if (b.settings.value(it.key()) != it.value()) d.push_back("setting " + it.key().toStdString());
    }
    for (auto it = b.settings.begin(); it != b.settings.end(); ++it) {
        if (!a.settings.contains(it.key())) d.push_back("setting " + it.key().toStdString());
    }
    const std::vector<std::string> options = shardOptionDifferences(a.options, b.options);
    d.insert(d.end(), options.begin(), options.end());
    if (a.folder != b.folder) d.push_back("image folder " + a.folder.toStdString() + " / " + b.folder.toStdString());
    // The digest catches what the count cannot: one renamed file among 120 is reported as "120 /
    // 120 images".
    if (a.imageCount != b.imageCount || a.listSha256 != b.listSha256) {
        d.push_back("image list (" + std::to_string(a.imageCount) + " / " + std::to_string(b.imageCount) +
                    " images; the folder changed between the runs)");
    }
    return d;
}

#include "RunRecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <system_error>

#include "PoreTable.h"

namespace kelvo {

namespace fs = std::filesystem;

QString makeRunId(const QDateTime& when, const fs::path& runsFolder) {
    const QString stamp = when.toString("yyyyMMdd-HHmmss-");
    for (;;) {
        const QString id =
            stamp + QString("%1").arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QChar('0'));
        std::error_code ec;
        if (!fs::exists(runsFolder / (id.toStdString() + ".json"), ec)) return id;
    }
}

QString isoTime(const QDateTime& when) { return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate); }

QString fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // OpenSSL's digest uses the processor's SHA instructions where it has them: several
    // times Qt's own on a microscope's picture.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) return {};
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) return {};
        if (n == 0) break;
        if (EVP_DigestUpdate(hash.get(), chunk.constData(), static_cast<size_t>(n)) != 1) return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1) return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
}

QJsonObject runImageJson(const RunImage& image) {
    QJsonObject o{{"path", image.path},
                  {"width", image.width},
                  {"height", image.height},
                  {"sha256", image.sha256},
                  {"outcome", image.done ? "done" : "refused"},
                  {"reason", image.reason}};
    if (!image.steps.isEmpty()) o.insert("steps", QJsonArray::fromStringList(image.steps));
    if (!image.scaleNote.isEmpty()) o.insert("scale_note", image.scaleNote);
    return o;
}

RunImage runImageFromJson(const QJsonObject& o) {
    RunImage image;
    image.path = o.value("path").toString();
    image.width = o.value("width").toInt();
    image.height = o.value("height").toInt();
    image.sha256 = o.value("sha256").toString();
    image.done = o.value("outcome").toString() == "done";
    image.reason = o.value("reason").toString();
    for (const QJsonValue& step : o.value("steps").toArray()) image.steps << step.toString();
    image.scaleNote = o.value("scale_note").toString();
    return image;
}

QJsonObject runRecordJson(const RunRecord& record, const QJsonObject& extra) {
    QJsonArray images;
    for (const RunImage& image : record.images) images.append(runImageJson(image));
    QJsonObject o{{"run_id", record.runId},
                  {"version", record.version},
                  {"started", isoTime(record.started)},
                  {"finished", isoTime(record.finished)},
                  {"settings", record.settings},
                  {"images", images}};
    for (auto it = extra.begin(); it != extra.end(); ++it) o.insert(it.key(), it.value());
    return o;
}

bool writeRunRecord(const fs::path& runsFolder, const RunRecord& record, const QJsonObject& extra) {
    std::error_code ec;
    fs::create_directories(runsFolder, ec);
    const QByteArray text = QJsonDocument(runRecordJson(record, extra)).toJson(QJsonDocument::Indented);
    return writeFileWhole(runsFolder / (record.runId.toStdString() + ".json"), text.toStdString());
}

RunRecord readRunRecord(const fs::path& file) {
    QFile in(QString::fromStdString(file.u8string()));
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the run record " + file.string());
    const QJsonObject o = QJsonDocument::fromJson(in.readAll()).object();
    if (!o.value("run_id").isString() || !o.value("images").isArray())
        throw std::runtime_error(file.string() + " is not a run record");
    RunRecord record;
    record.runId = o.value("run_id").toString();
    record.version = o.value("version").toString();
    record.started = QDateTime::fromString(o.value("started").toString(), Qt::ISODate);
    record.finished = QDateTime::fromString(o.value("finished").toString(), Qt::ISODate);
    record.settings = o.value("settings").toObject();
    for (const QJsonValue& v : o.value("images").toArray()) record.images.push_back(runImageFromJson(v.toObject()));
    return record;
}

}  // namespace kelvo

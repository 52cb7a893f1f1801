#include "RunRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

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
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return QString::fromLatin1(hash.result().toHex());
}

QJsonObject runRecordJson(const RunRecord& record) {
    QJsonArray images;
    for (const RunImage& image : record.images) {
        images.append(QJsonObject{{"path", image.path},
                                  {"width", image.width},
                                  {"height", image.height},
                                  {"sha256", image.sha256},
                                  {"outcome", image.done ? "done" : "refused"},
                                  {"reason", image.reason}});
    }
    return QJsonObject{{"run_id", record.runId},
                       {"version", record.version},
                       {"started", isoTime(record.started)},
                       {"finished", isoTime(record.finished)},
                       {"settings", record.settings},
                       {"images", images}};
}

bool writeRunRecord(const fs::path& runsFolder, const RunRecord& record) {
    std::error_code ec;
    fs::create_directories(runsFolder, ec);
    const QByteArray text = QJsonDocument(runRecordJson(record)).toJson(QJsonDocument::Indented);
    return writeFileWhole(runsFolder / (record.runId.toStdString() + ".json"), text.toStdString());
}

}  // namespace kelvo

/*
 * Turns a run's record into indented JSON and back, and makes the id, times and checksums that go
 * into it. A record is written either from memory as one text, or by laying the images already
 * gathered in a RunImageSpool into the text of a record whose list is empty. Both ways build on
 * runRecordJson and runImageJson, so the spooled text has to match Qt's indented layout character
 * for character. Reading reverses the same keys and throws when the basic ones are absent.
 */
#include "RunRecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <cstring>
#include <fstream>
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
        // bounded() excludes its limit, so the number always fits four digits, padded with zeros:
        // 42 gives "002a".
        const QString id = stamp + QString("%1").arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QChar('0'));
        std::error_code ec;
        // An error from exists() also counts as a free name, so an unreadable folder cannot keep
        // the loop going.
        if (!fs::exists(runsFolder / (id.toStdString() + ".json"), ec)) return id;
    }
}

// Qt prints an offset only for a time that carries one explicitly; a plain local time would come
// out without it.
QString isoTime(const QDateTime& when) { return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODate); }

QString fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // OpenSSL's digest uses the processor's SHA instructions where it has them: several
    // times Qt's own on a microscope's picture.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) return {};
    // Left uninitialized because only the n bytes just read are hashed.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) return {};
        // Zero is the end of the file, negative a read error. An empty file therefore still gets a
        // digest, not the empty string that means failure.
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
    // Optional keys are left out when empty; runImageFromJson turns a missing key back into an
    // empty value.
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
    // Any outcome other than "done", a missing one included, reads as refused.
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
    // insert() replaces an existing key, so an extra key named like one of the record's own wins
    // over it.
    for (auto it = extra.begin(); it != extra.end(); ++it) o.insert(it.key(), it.value());
    return o;
}

bool writeRunRecord(const fs::path& runsFolder, const RunRecord& record, const QJsonObject& extra) {
    std::error_code ec;
    fs::create_directories(runsFolder, ec);
    const QByteArray text = QJsonDocument(runRecordJson(record, extra)).toJson(QJsonDocument::Indented);
    return writeFileWhole(runsFolder / (record.runId.toStdString() + ".json"), text.toStdString());
}

namespace {

// How the record's text shows an image of its list: two levels deep.
const char kImageIndent[] = "        ";
// The list as an empty record shows it: every key of the top level is indented once, and
// no text inside the record holds a raw line break.
const char kEmptyImages[] = "\n    \"images\": [\n    ]";  // the last 5: its closing indent and bracket

}  // namespace

// The stream opens file_, not the parameter, which has been moved from by then; this relies on
// file_ being declared before out_.
RunImageSpool::RunImageSpool(fs::path file) : file_(std::move(file)), out_(file_, std::ios::binary | std::ios::trunc) {}

void RunImageSpool::append(const RunImage& image) {
    const QByteArray text = QJsonDocument(runImageJson(image)).toJson(QJsonDocument::Indented);
    // The separator goes before each later image, so the spool never ends in a comma or line
    // break.
    std::string shown = count_ > 0 ? ",\n" : "";
    bool first = true;
    for (const QByteArray& line : text.split('\n')) {
        // Qt ends the indented text with a line break, which leaves an empty last piece after the
        // split.
        if (line.isEmpty()) continue;
        if (!first) shown += '\n';
        first = false;
        shown += kImageIndent;
        shown.append(line.constData(), static_cast<std::size_t>(line.size()));
    }
    out_.write(shown.data(), static_cast<std::streamsize>(shown.size()));
    ++count_;
}

bool writeRunRecord(const fs::path& runsFolder, const RunRecord& record, RunImageSpool& spool,
                    const QJsonObject& extra) {
    for (const RunImage& image : record.images) spool.append(image);
    // The file is read back below through a second stream while out_ stays open, so its buffer
    // must reach the file first.
    spool.out_.flush();
    if (!spool.good()) return false;
    RunRecord bare = record;
    bare.images.clear();
    const QByteArray text = QJsonDocument(runRecordJson(bare, extra)).toJson(QJsonDocument::Indented);
    std::error_code ec;
    fs::create_directories(runsFolder, ec);  // also for a run that noted no image at all
    // With no images the text is already complete, and streaming an empty file into `out` would
    // set its fail bit.
    if (spool.count() == 0)
        return writeFileWhole(runsFolder / (record.runId.toStdString() + ".json"), text.toStdString());
    const int at = text.indexOf(kEmptyImages);
    // The pattern is missing, for example, when `extra` replaced "images" with a filled list.
    if (at < 0) return false;
    // The text up to the list's opening bracket and its line break, the images, a line
    // break, and the rest from the closing bracket's indent on.
    const int inside = at + static_cast<int>(std::strlen(kEmptyImages)) - 5;
    // The pattern is 22 characters long, so a match at 100 gives inside = 117, the first space
    // before the closing bracket.
    const fs::path path = runsFolder / (record.runId.toStdString() + ".json");
    fs::path part = path;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        std::ifstream images(spool.file_, std::ios::binary);
        if (!out || !images) return false;
        out.write(text.constData(), inside);
        out << images.rdbuf();
        out << '\n';
        out.write(text.constData() + inside, text.size() - inside);
        // Closing pushes out the last buffered bytes, so only the check after it sees a late write
        // error.
        out.close();
        if (!out) {
            fs::remove(part, ec);
            return false;
        }
    }
    fs::rename(part, path, ec);
    if (ec) fs::remove(part, ec);
    return !ec;
}

RunRecord readRunRecord(const fs::path& file) {
    QFile in(QString::fromStdString(file.u8string()));
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the run record " + file.string());
    const QJsonObject o = QJsonDocument::fromJson(in.readAll()).object();
    // Text that is not valid JSON gives an empty object and fails here too; other missing keys
    // just leave default values.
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

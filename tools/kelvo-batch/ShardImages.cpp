/*
 * Stores one image's outcome in a folder of its own and reads it back. A JSON record holds the
 * outcome and, when given, the values for the table lines; a subfolder holds the per-pore files.
 * Writers throw when a file cannot be written. Readers return nothing when the record or the pore
 * summary is absent, but throw when a pore file that should be there cannot be read.
 */
#include "ShardImages.h"

#include "PlotRequest.h"
#include "Similarity.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The folder is renamed into place once whole, so its files need no rename of their own.
// The record's name, a dot first, keeps it apart from the tables beside it.
constexpr const char* kRecord = ".image.json";
// These names lie in the pore subfolder, and writer, reader and path functions share them, so a
// change here makes folders already written unreadable.
constexpr const char* kTable = "table.csv";
constexpr const char* kOverlay = "overlay.png";
constexpr const char* kSummary = "summary.csv";
constexpr const char* kPlot = "plot.kplt";  // one plot block, as kelvo-plot reads it

fs::path poresOf(const fs::path& folder) { return folder / "Pores"; }

void writeBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The stream is closed before it is tested, because buffered bytes may reach the disk only
    // then and a full disk would otherwise go unnoticed.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readBytes(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || !in) throw std::runtime_error("cannot read " + file.string());
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // The size is taken before the read, so both a shorter file, where the read fails, and a
    // longer one, where more than the end follows, are refused.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || in.peek() != EOF)
        throw std::runtime_error("cannot read " + file.string());
    return bytes;
}

// Numbers kept to the last bit: the merge writes the same digits as the run did.
QString exactText(const void* bytes, int size) {
    // The value's bytes go out in memory order, two hex digits each: a double takes 16 digits, and
    // 1.0 on a little-endian machine is "000000000000f03f". Reading therefore needs the same byte
    // order and type layout.
    return QString::fromLatin1(QByteArray(static_cast<const char*>(bytes), size).toHex());
}

// T must be trivially copyable, as its bytes are copied in directly. A missing value decodes to no
// bytes and fails the size test, as does a struct whose size has changed since it was written; a
// reordering of equal size would not be noticed.
template <typename T>
bool fromExactText(const QJsonValue& value, T* to) {
    const QByteArray bytes = QByteArray::fromHex(value.toString().toLatin1());
    if (bytes.size() != static_cast<int>(sizeof(T))) return false;
    std::memcpy(to, bytes.constData(), sizeof(T));
    return true;
}

QJsonObject linesJson(const ShardLines& lines) {
    const InputNotes& in = lines.input;
    QJsonObject input{{"file_width", in.fileWidth},
                      {"file_height", in.fileHeight},
                      {"pages", in.pages},
                      {"analysed_width", in.analysedWidth},
                      {"analysed_height", in.analysedHeight},
                      {"data_bar_rows", in.dataBarRows},
                      {"data_bar_found", in.dataBarFound},
                      {"px_per_100um", exactText(&in.pixelsPer100um, sizeof(double))},
                      {"scale_source", QString::fromStdString(in.scaleSource)},
                      {"scale_unused", QString::fromStdString(in.scaleUnused)}};
    // The two keys are written together or not at all, and their absence is how the reader knows
    // there was no grey range.
    if (in.greyRange) {
        input.insert("grey_low", exactText(&in.greyRange->low, sizeof(double)));
        input.insert("grey_high", exactText(&in.greyRange->high, sizeof(double)));
    }
    return {{"params", exactText(&lines.params, sizeof(ProcessParams))},
            {"pattern", lines.patternNumber},
            {"input", input}};
}

// The exact values and a pattern number from 1 to kPatternCount are required, and a missing
// pattern reads as 0 and is refused. Other missing fields become 0, false or empty without an
// error.
std::optional<ShardLines> linesFromJson(const QJsonObject& o) {
    ShardLines lines;
    const QJsonObject in = o["input"].toObject();
    if (!fromExactText(o["params"], &lines.params) || !fromExactText(in["px_per_100um"], &lines.input.pixelsPer100um))
        return std::nullopt;
    lines.patternNumber = o["pattern"].toInt();
    if (lines.patternNumber < 1 || lines.patternNumber > kPatternCount) return std::nullopt;  // no pattern's line
    lines.input.fileWidth = in["file_width"].toInt();
    lines.input.fileHeight = in["file_height"].toInt();
    lines.input.pages = in["pages"].toInt();
    lines.input.analysedWidth = in["analysed_width"].toInt();
    lines.input.analysedHeight = in["analysed_height"].toInt();
    lines.input.dataBarRows = in["data_bar_rows"].toInt();
    lines.input.dataBarFound = in["data_bar_found"].toBool();
    lines.input.scaleSource = in["scale_source"].toString().toStdString();
    lines.input.scaleUnused = in["scale_unused"].toString().toStdString();
    // A low bound without a readable high one rejects all the lines rather than dropping the
    // range.
    if (in.contains("grey_low")) {
        GreyRange range;
        if (!fromExactText(in["grey_low"], &range.low) || !fromExactText(in["grey_high"], &range.high))
            return std::nullopt;
        lines.input.greyRange = range;
    }
    return lines;
}

}  // namespace

fs::path shardImagesFolder(const fs::path& outDir) { return outDir / "OutFiles" / "Shard" / "Images"; }

fs::path shardImageFolder(const fs::path& outDir, int number) {
    char name[32];
    // Padding to eight digits makes name order equal number order up to 99999999: image 42 is
    // "00000042".
    std::snprintf(name, sizeof name, "%08d", number);
    return shardImagesFolder(outDir) / name;
}

// The folder must exist already, as it is not created here. `lines` may be null, and the record
// then has no "lines" key.
void writeShardImage(const fs::path& folder, const ShardImage& image, const ShardLines* lines) {
    QJsonObject o{{"path", image.path},
                  {"sha256", image.sha256},
                  {"outcome", image.done ? "done" : "refused"},
                  {"reason", image.reason},
                  {"record", kelvo::runImageJson(image.record)}};
    if (image.unlisted) o.insert("unlisted", true);
    if (lines) o.insert("lines", linesJson(*lines));
    writeBytes(folder / kRecord, QJsonDocument(o).toJson().toStdString());
}

// When nothing is returned, `*lines` is left as it was. When an image is returned, an empty
// `*lines` means either that none were stored or that they could not be decoded.
std::optional<ShardImage> readShardImage(const fs::path& folder, std::optional<ShardLines>* lines) {
    QFile file(QString::fromStdString((folder / kRecord).string()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    ShardImage image;
    image.path = o["path"].toString();
    image.sha256 = o["sha256"].toString();
    // Any outcome other than "done", a missing one included, counts as refused.
    image.done = o["outcome"].toString() == "done";
    image.reason = o["reason"].toString();
    image.record = kelvo::runImageFromJson(o["record"].toObject());
    image.unlisted = o["unlisted"].toBool();
    if (lines) *lines = o.contains("lines") ? linesFromJson(o["lines"].toObject()) : std::nullopt;
    return image;
}

void writeShardPores(const fs::path& folder, const kelvo::PreparedPores& pores) {
    const fs::path to = poresOf(folder);
    fs::create_directories(to);
    writeBytes(to / kTable, pores.table);
    // An empty overlay leaves no file, so the overlay's path may name nothing.
    if (!pores.overlayPng.empty()) writeBytes(to / kOverlay, pores.overlayPng);
    writeBytes(to / kSummary, pores.summaryRow);
    // The plot's numbers as kelvo-plot reads them, to the last bit; where it is drawn is
    // decided when it is (the folder is renamed before).
    const kelvo::PlotJob plot = kelvo::imagePlotJob(pores, QStringLiteral("distribution"));
    writeBytes(to / kPlot, kelvo::plotBlock(plot));
}

// The summary's presence decides whether the image has pore results; once it exists, a missing or
// unreadable plot file throws. Only the summary row and the plot's two number lists are filled in.
// The table and overlay stay empty here and are reached through their paths.
std::optional<kelvo::PreparedPores> readShardPores(const fs::path& folder, const QString& imagePath) {
    const fs::path from = poresOf(folder);
    if (!fs::exists(from / kSummary)) return std::nullopt;
    kelvo::PreparedPores pores;
    pores.imagePath = imagePath.toStdString();
    pores.summaryRow = readBytes(from / kSummary);
    const std::string plot = readBytes(from / kPlot);
    const std::vector<kelvo::PlotJob> jobs = kelvo::readPlotBlocks(plot);
    // The writer stores exactly one block, so any other number means the file is not what it
    // wrote.
    if (jobs.size() != 1) throw std::runtime_error((from / kPlot).string() + " holds no plot");
    pores.ecdUm = jobs.front().ecdUm;
    pores.areaUm2 = jobs.front().areaUm2;
    return pores;
}

// A base name without an extension, in the same subfolder as the pore files.
fs::path shardPlotBase(const fs::path& folder) { return poresOf(folder) / "distribution"; }

fs::path shardTableFile(const fs::path& folder) { return poresOf(folder) / kTable; }

fs::path shardOverlayFile(const fs::path& folder) { return poresOf(folder) / kOverlay; }

fs::path shardSummaryFile(const fs::path& folder) { return poresOf(folder) / kSummary; }

fs::path shardPlotFile(const fs::path& folder) { return poresOf(folder) / kPlot; }

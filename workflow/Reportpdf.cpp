#include "Reportpdf.h"

#include "AppendJournal.h"
#include "ResultTables.h"
#include "Version.h"
#include "kelvo/DecimalText.h"

#include <fontconfig/fontconfig.h>
#include <hpdf.h>
#include <png.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

const char* const kNoValueText = "n/a";

namespace {

namespace fs = std::filesystem;

constexpr double kPageWidth = 597.6;
constexpr double kPageHeight = 848.68;
constexpr double kChartScale = 0.65;
// Room kept between a narrowed file name and the classification column of the batch list.
constexpr double kColumnGap = 12.0;
// JagPDF's default text face was 12 pt; DejaVu Sans stands in so that any path prints.
constexpr double kFontSize = 12.0;
// The face as the build ships it in the program folder.
constexpr const char* kShippedFont = "fonts/DejaVuSans.ttf";
constexpr const char* kFontFamily = "DejaVu Sans";

constexpr const char* kStartText = "<start of report>";
constexpr const char* kEndText = "<end of report>";
constexpr const char* kBanner =
    "KelvoExplorer " KELVO_VERSION_TEXT "  (c) The KelvoExplorer authors. All rights reserved.";

constexpr int kFreqColumns = ResultTables::groups(BatchSummary::AreaFreqPct);
constexpr int kCumColumns = ResultTables::groups(BatchSummary::AreaCumPct);

class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HpdfErrorState {
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS detail = 0;
};

// Only records: libharu's own error path must not unwind through C frames.
void recordHpdfError(HPDF_STATUS error, HPDF_STATUS detail, void* userData) {
    auto* state = static_cast<HpdfErrorState*>(userData);
    if (state->error == HPDF_OK) {
        state->error = error;
        state->detail = detail;
    }
}

std::string hpdfErrorText(const HpdfErrorState& state) {
    char code[64];
    std::snprintf(code, sizeof code, "libharu error 0x%04X, detail %u", static_cast<unsigned>(state.error),
                  static_cast<unsigned>(state.detail));
    return code;
}

// Owns one HPDF_Doc; the error state lives on the heap so a move keeps the handler's
// user data valid.
class PdfDocument {
public:
    PdfDocument() : state_(std::make_unique<HpdfErrorState>()), doc_(HPDF_New(recordHpdfError, state_.get())) {
        if (!doc_) throw ReportError("cannot create a PDF document (out of memory)");
    }
    ~PdfDocument() {
        if (doc_) HPDF_Free(doc_);
    }
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    PdfDocument(PdfDocument&& other) noexcept : state_(std::move(other.state_)), doc_(other.doc_) {
        other.doc_ = nullptr;
    }
    PdfDocument& operator=(PdfDocument&&) = delete;

    HPDF_Doc get() const { return doc_; }

    /// Throws when any libharu call since the last check reported an error.
    void check(const std::string& what) const {
        if (state_->error != HPDF_OK) throw ReportError(what + " (" + hpdfErrorText(*state_) + ")");
    }

private:
    std::unique_ptr<HpdfErrorState> state_;
    HPDF_Doc doc_;
};

// The text of the embedded font is written as 16-bit codes equal to the characters' UTF-16
// units, but this libharu version gives the font an encoding CMap ("begincidrange") as its
// ToUnicode map, which readers reject: their text search and copy then have no characters.
// A to-Unicode map of code to the same unit, deflated as the rest of the file.
std::string identityToUnicodeStream() {
    std::string map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<int> highBytes;
    for (int high = 0; high < 256; ++high) {
        if (high < 0xD8 || high > 0xDF) highBytes.push_back(high);  // no lone surrogates
    }
    // At most 100 ranges per block; a range never crosses a change of the high byte.
    for (std::size_t first = 0; first < highBytes.size(); first += 100) {
        const std::size_t last = std::min(highBytes.size(), first + 100);
        map += std::to_string(last - first) + " beginbfrange\n";
        for (std::size_t i = first; i < last; ++i) {
            char range[40];
            std::snprintf(range, sizeof range, "<%02X00> <%02XFF> <%02X00>\n", highBytes[i], highBytes[i],
                          highBytes[i]);
            map += range;
        }
        map += "endbfrange\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    // qCompress puts the length in front of a zlib stream, which is what FlateDecode reads.
    const QByteArray packed = qCompress(QByteArray::fromStdString(map)).mid(4);
    return "<<\n/Length " + std::to_string(packed.size()) + "\n/Filter /FlateDecode\n>>\nstream\r\n" +
           packed.toStdString() + "\r\nendstream\nendobj\n";
}

// Replaces the font's ToUnicode object in the finished file `pdf` by the map above and moves
// the cross-reference table to match. A file of any other shape is returned unchanged.
std::string withUnicodeMap(const std::string& pdf) {
    const std::size_t ref = pdf.find("/ToUnicode ");
    const std::size_t startxref = pdf.rfind("startxref");
    if (ref == std::string::npos || startxref == std::string::npos) return pdf;
    const long object = std::strtol(pdf.c_str() + ref + 11, nullptr, 10);
    const long xref = std::strtol(pdf.c_str() + startxref + 9, nullptr, 10);
    // "xref", "0 <count>", then 20-byte entries "oooooooooo ggggg n\r\n".
    if (object <= 0 || xref <= 0 || static_cast<std::size_t>(xref) >= startxref ||
        pdf.compare(static_cast<std::size_t>(xref), 5, "xref\n") != 0)
        return pdf;
    const std::size_t tableLine = static_cast<std::size_t>(xref) + 5;
    const std::size_t entries = pdf.find('\n', tableLine) + 1;
    long count = 0;
    if (std::sscanf(pdf.c_str() + tableLine, "0 %ld", &count) != 1 || object >= count ||
        entries + 20 * static_cast<std::size_t>(count) > startxref)
        return pdf;
    const std::size_t start = std::strtoul(pdf.c_str() + entries + 20 * object, nullptr, 10);
    const std::string head = std::to_string(object) + " 0 obj\n";
    const std::size_t end = pdf.find("endobj\n", start);
    if (pdf.compare(start, head.size(), head) != 0 || end == std::string::npos || end > static_cast<std::size_t>(xref))
        return pdf;
    const std::size_t bodyStart = start + head.size();
    const std::size_t bodyEnd = end + 7;
    const std::string body = identityToUnicodeStream();
    const long shift = static_cast<long>(body.size()) - static_cast<long>(bodyEnd - bodyStart);

    std::string fixed = pdf.substr(0, bodyStart) + body + pdf.substr(bodyEnd, startxref - bodyEnd);
    for (long i = 0; i < count; ++i) {
        const std::size_t at = static_cast<std::size_t>(static_cast<long>(entries + 20 * i) + shift);
        if (fixed[at + 17] != 'n') continue;
        const unsigned long offset = std::strtoul(fixed.c_str() + at, nullptr, 10);
        if (offset <= start) continue;
        char number[16];
        std::snprintf(number, sizeof number, "%010lu", offset + shift);
        fixed.replace(at, 10, number);
    }
    return fixed + "startxref\n" + std::to_string(xref + shift) + "\n%%EOF\n";
}

// The output file is created first, as the report's document creation, so that a missing
// folder fails before anything is drawn or appended; it is removed again unless committed.
class ReportFile {
public:
    explicit ReportFile(const fs::path& path) : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
        if (!out_) throw ReportError("cannot create the file");
    }
    ~ReportFile() {
        if (!committed_) {
            out_.close();
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    void commit(const PdfDocument& doc) {
        HPDF_SaveToStream(doc.get());
        doc.check("cannot build the PDF file");
        std::string pdf;
        std::vector<HPDF_BYTE> buffer(64 * 1024);
        for (;;) {
            HPDF_UINT32 size = static_cast<HPDF_UINT32>(buffer.size());
            const HPDF_STATUS status = HPDF_ReadFromStream(doc.get(), buffer.data(), &size);
            pdf.append(reinterpret_cast<const char*>(buffer.data()), size);
            if (status == HPDF_STREAM_EOF) break;
            doc.check("cannot read the PDF stream");
            if (status != HPDF_OK) throw ReportError("cannot read the PDF stream");
        }
        pdf = withUnicodeMap(pdf);
        out_.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
        out_.close();
        if (out_.fail()) throw ReportError("cannot write the file");
        committed_ = true;
    }

private:
    fs::path path_;
    std::ofstream out_;
    bool committed_ = false;
};

// Paths and captions come from the file system: keep them printable whatever their bytes.
std::string validUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size())).toUtf8().toStdString();
}

// DejaVu Sans as fontconfig knows it (a TrueType file, which is what libharu embeds); empty
// when the system has no such face.
fs::path fontconfigFace() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    fs::path file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:style=Book"));
    if (pattern && FcConfigSubstitute(config, pattern, FcMatchPattern)) {
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* family = nullptr;
            FcChar8* path = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                std::string(reinterpret_cast<const char*>(family)) == kFontFamily &&
                FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
                file = reinterpret_cast<const char*>(path);
            FcPatternDestroy(match);
        }
    }
    if (pattern) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    if (file.extension() != ".ttf") file.clear();
    return file;
}

// The report's face: the copy in the folder of the running program (the program folder of
// KelvoExplorer and kelvo-batch), else DejaVu Sans wherever the system keeps it.
fs::path reportFontFile() {
    if (QCoreApplication::instance()) {
        const fs::path shipped = fs::path(QCoreApplication::applicationDirPath().toStdString()) / kShippedFont;
        std::error_code ec;
        if (fs::is_regular_file(shipped, ec)) return shipped;
    }
    const fs::path found = fontconfigFace();
    if (found.empty())
        throw ReportError(std::string("cannot find the font ") + kFontFamily + " (" + kShippedFont +
                          " of the program folder)");
    return found;
}

// Empty when the PNG file `path` decodes whole, else what is wrong with it (libpng's words).
std::string pngDamage(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str())) return image.message;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return image.message;
    return {};
}

// One report document: pages of the fixed size, texts in the embedded font.
class ReportCanvas {
public:
    ReportCanvas() {
        HPDF_SetCompressionMode(doc_.get(), HPDF_COMP_ALL);
        HPDF_UseUTFEncodings(doc_.get());
        doc_.check("cannot set up UTF-8 text");
        const std::string fontFile = reportFontFile().string();
        const char* fontName = HPDF_LoadTTFontFromFile(doc_.get(), fontFile.c_str(), HPDF_TRUE);
        doc_.check("cannot load the font " + fontFile);
        font_ = HPDF_GetFont(doc_.get(), fontName, "UTF-8");
        doc_.check("cannot use the font");
    }

    /// The page drawn on, and the one to draw on next (a page started before).
    HPDF_Page page() const { return page_; }
    void usePage(HPDF_Page page) { page_ = page; }

    void startPage() {
        page_ = HPDF_AddPage(doc_.get());
        HPDF_Page_SetWidth(page_, static_cast<HPDF_REAL>(kPageWidth));
        HPDF_Page_SetHeight(page_, static_cast<HPDF_REAL>(kPageHeight));
        doc_.check("cannot start a page");
    }

    /// Draws `text` with its baseline starting at (x, y) points. A text that would pass
    /// `right` (the page's right edge unless given) is narrowed to end there: the fixed
    /// positions leave no room to move it, and the embedded face is wider than the
    /// original one.
    /// Width in points of `text` at the report's font size.
    double textWidth(const std::string& text) {
        const std::string printable = validUtf8(text);
        HPDF_Page_SetFontAndSize(page_, font_, static_cast<HPDF_REAL>(kFontSize));
        const double width = HPDF_Page_TextWidth(page_, printable.c_str());
        doc_.check("cannot measure a text");
        return width;
    }

    void text(double x, double y, const std::string& text, double right = kPageWidth) {
        const std::string printable = validUtf8(text);
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, font_, static_cast<HPDF_REAL>(kFontSize));
        const double width = HPDF_Page_TextWidth(page_, printable.c_str());
        const bool narrowed = width > 0 && x + width > right;
        if (narrowed) {
            // A hair under the room left, so that rounding to the file's reals stays inside.
            const double percent = std::max<double>(HPDF_MIN_HORIZONTALSCALING, 99.9 * (right - x) / width);
            HPDF_Page_SetHorizontalScalling(page_, static_cast<HPDF_REAL>(percent));
        }
        HPDF_Page_TextOut(page_, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), printable.c_str());
        if (narrowed) HPDF_Page_SetHorizontalScalling(page_, 100);
        HPDF_Page_EndText(page_);
        doc_.check("cannot draw a text");
    }

    /// The graphics state saved until the end of its scope, also when a drawing call in it
    /// throws: libharu frees only the states that were restored again.
    class SavedState {
    public:
        explicit SavedState(HPDF_Page page) : page_(page) { HPDF_Page_GSave(page_); }
        ~SavedState() { HPDF_Page_GRestore(page_); }
        SavedState(const SavedState&) = delete;
        SavedState& operator=(const SavedState&) = delete;

    private:
        HPDF_Page page_;
    };
    [[nodiscard]] SavedState savedState() { return SavedState(page_); }
    void scale(double factor) {
        const auto f = static_cast<HPDF_REAL>(factor);
        HPDF_Page_Concat(page_, f, 0, 0, f, 0, 0);
    }

    /// Loads the PNG at `path` and draws it with its lower left corner at (x, y) of the
    /// current user space, one unit per pixel.
    void png(const fs::path& path, double x, double y) {
        // libharu ends the whole program on a picture whose data are damaged (a chart cut
        // short by a full disk): the chart is read through once before it gets it.
        if (const std::string damage = pngDamage(path); !damage.empty())
            throw ReportError("cannot load the chart " + path.string() + " (" + damage + ")");
        HPDF_Image image = HPDF_LoadPngImageFromFile(doc_.get(), path.string().c_str());
        doc_.check("cannot load the chart " + path.string());
        if (!image) throw ReportError("cannot load the chart " + path.string());
        HPDF_Page_DrawImage(page_, image, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y),
                            static_cast<HPDF_REAL>(HPDF_Image_GetWidth(image)),
                            static_cast<HPDF_REAL>(HPDF_Image_GetHeight(image)));
        doc_.check("cannot draw the chart " + path.string());
    }

    void commit(ReportFile& file) {
        doc_.check("cannot finish the page");
        file.commit(doc_);
    }

private:
    PdfDocument doc_;
    HPDF_Page page_ = nullptr;
    HPDF_Font font_ = nullptr;
};

void reportFailure(const std::string& reportPath, const std::string& why) {
    std::cerr << "KelvoExplorer: PDF report " << reportPath << " failed: " << why << '\n' << std::flush;
}

fs::path underRoot(const fs::path& outRoot, const char* relative) {
    return outRoot.empty() ? fs::path(relative) : outRoot / relative;
}

/// kelvo::fixed2, with kNoValueText in place of NaN or infinity.
std::string fixed2OrNoValue(double value) { return std::isfinite(value) ? kelvo::fixed2(value) : kNoValueText; }

void drawHeader(ReportCanvas& canvas, const std::string& reportPath, const std::string& secondLine) {
    canvas.text(UnitsToPoints(5), UnitsToPoints(290), kStartText);
    canvas.text(50, 815, kBanner);
    canvas.text(50, 800, reportPath);
    canvas.text(50, 785, secondLine);
}

// Calls `take` with each whole line of `path` that ends with a line feed (an optional
// carriage return before it dropped); a last line without a line end is incomplete and not
// used. One line at a time: a batch list may be long.
template <typename Take>
void forEachListLine(const fs::path& path, Take&& take) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        take(line);
    }
}

/// Reads up to `count` numbers as "%lf" would, from the start of `text`, into `row`;
/// stops at the first text that is not a number (the rest stays 0). Returns the offset
/// just after the last number read.
std::size_t parseNumbers(const std::string& text, int count, double* row) {
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        std::size_t start = pos;
        while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
        const char* first = text.data() + start;
        if (start < text.size() && text[start] == '+') ++first;
        double value = 0.0;
        const auto result = std::from_chars(first, text.data() + text.size(), value);
        if (result.ec == std::errc::invalid_argument) break;
        // A value out of the double range stays 0.
        row[i] = value;
        pos = static_cast<std::size_t>(result.ptr - text.data());
    }
    return pos;
}

struct ListRow {
    std::string fileName;
    std::string classification;
};

// What ends a folder in a path: on Windows both slashes, here only "/" (a backslash is a
// character of a file name like any other).
#ifdef _WIN32
constexpr const char* kPathSeparators = "/\\";
#else
constexpr const char* kPathSeparators = "/";
#endif

/// One line of the batch list: its eight values into `values` and its file name and class
/// text. A line too short to hold the tab and the two digits is no row.
std::optional<ListRow> frequencyRow(const std::string& line, double* values) {
    if (line.size() < 3) return std::nullopt;
    ListRow row;
    row.classification = line.substr(line.size() - 2);
    const std::string body = line.substr(0, line.size() - 3);
    std::fill(values, values + kFreqColumns, 0.0);
    const std::size_t end = parseNumbers(body, kFreqColumns, values);
    const std::size_t slash = body.find_last_of(kPathSeparators);
    if (slash != std::string::npos && slash >= end) {
        row.fileName = body.substr(slash + 1);
    } else {
        row.fileName = body.substr(std::min(body.size(), end + 1));
    }
    return row;
}

// Rows of doubles kept in an unnamed scratch file (gone with the process) until they are
// read back once, in the order written; in memory only where no such file can be made.
class RowSpool {
public:
    explicit RowSpool(int columns) : columns_(columns), file_(std::tmpfile()) {}
    ~RowSpool() {
        if (file_) std::fclose(file_);
    }
    RowSpool(const RowSpool&) = delete;
    RowSpool& operator=(const RowSpool&) = delete;

    void add(const double* row) {
        if (!file_) {
            memory_.insert(memory_.end(), row, row + columns_);
        } else if (std::fwrite(row, sizeof(double), static_cast<std::size_t>(columns_), file_) !=
                   static_cast<std::size_t>(columns_)) {
            throw ReportError("cannot keep the batch's values in a scratch file");
        }
    }

    /// Calls `take` with each row, in order.
    template <typename Take>
    void read(Take&& take) {
        const std::size_t columns = static_cast<std::size_t>(columns_);
        if (!file_) {
            for (std::size_t at = 0; at < memory_.size(); at += columns) take(memory_.data() + at);
            return;
        }
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
            throw ReportError("cannot read the batch's values back");
        std::vector<double> chunk(columns * 512);
        for (;;) {
            const std::size_t rows = std::fread(chunk.data(), sizeof(double) * columns, 512, file_);
            for (std::size_t i = 0; i < rows; ++i) take(chunk.data() + i * columns);
            if (rows < 512) break;
        }
        if (std::ferror(file_)) throw ReportError("cannot read the batch's values back");
    }

private:
    int columns_;
    std::FILE* file_;
    std::vector<double> memory_;
};

// ColumnStats over rows that come one at a time: the sums of the averages grow row by row
// in the order the rows come, and the deviations from the averages, known only at the end,
// are summed over the rows read back in the same order, so that every figure equals
// ColumnStats's over the whole table.
class ColumnAccumulator {
public:
    explicit ColumnAccumulator(int columns)
        : columns_(columns), sums_(static_cast<std::size_t>(columns), 0.0), spool_(columns) {}

    void add(const double* row) {
        for (int j = 0; j < columns_; ++j) sums_[static_cast<std::size_t>(j)] += row[j];
        ++rows_;
        spool_.add(row);
    }

    int rows() const { return rows_; }

    void stats(double* ave, double* dev, double* ratio) {
        for (int j = 0; j < columns_; ++j) ave[j] = sums_[static_cast<std::size_t>(j)] / rows_;
        std::vector<double> squares(static_cast<std::size_t>(columns_), 0.0);
        spool_.read([&](const double* row) {
            for (int j = 0; j < columns_; ++j) {
                const double d = row[j] - ave[j];
                squares[static_cast<std::size_t>(j)] += d * d;
            }
        });
        for (int j = 0; j < columns_; ++j) {
            // Without rows the divisor would be -1 and give -0: no deviation either.
            dev[j] = rows_ > 0 ? std::sqrt(squares[static_cast<std::size_t>(j)] / (rows_ - 1)) : std::nan("");
            ratio[j] = dev[j] / ave[j];
        }
    }

private:
    int columns_;
    int rows_ = 0;
    std::vector<double> sums_;
    RowSpool spool_;
};

/// One line of the cumulative list: its nine values (the rest of the line is the path).
/// An empty line is no row.
void addCumulativeRow(ColumnAccumulator& cumulative, const std::string& line) {
    if (line.empty()) return;
    double row[kCumColumns] = {};
    parseNumbers(line, kCumColumns, row);
    cumulative.add(row);
}

/// The tables of the output root below `outRoot` ("OutFiles" when it is empty).
ResultTables tablesUnder(const fs::path& outRoot) { return ResultTables(underRoot(outRoot, "OutFiles")); }

/// One summary line, with the header a new or empty file gets first.
HeadedLine summaryLine(const fs::path& outRoot, BatchSummary summary, const double* ave, const double* dev,
                       const double* ratio, const std::string& folderText) {
    std::string line;
    for (int i = 0; i < ResultTables::groups(summary); ++i) {
        line += fixed2OrNoValue(ave[i]) + ' ' + fixed2OrNoValue(dev[i]) + ' ' + fixed2OrNoValue(ratio[i]) + ' ';
    }
    return HeadedLine{tablesUnder(outRoot).path(summary), ResultTables::header(summary) + "\r\n",
                      line + folderText + "\r\n"};
}

// The columns' names as the tables head them ("Bin1" … "Bin8", "Total"), above their values.
void drawColumnHeadings(ReportCanvas& canvas, double valuesX, double y, int columns) {
    for (int i = 0; i < columns; ++i)
        canvas.text(valuesX + 50.0 * i, y, i < 8 ? "Bin" + std::to_string(i + 1) : std::string("Total"));
}

// `text` in lines that fit `width` points at the report's size: broken at spaces, a word
// longer than a line (a path) at a character; each line after the first indented.
std::vector<std::string> wrapped(ReportCanvas& canvas, const std::string& text, double width,
                                 const std::string& indent) {
    std::vector<std::string> lines;
    std::string rest = text;
    std::string lead;
    while (!rest.empty()) {
        if (canvas.textWidth(lead + rest) <= width) {
            lines.push_back(lead + rest);
            break;
        }
        // The longest head that fits, ending at a space where there is one.
        const auto boundary = [&rest](std::size_t n) {
            return n == rest.size() || (static_cast<unsigned char>(rest[n]) & 0xC0) != 0x80;
        };
        std::size_t fit = 0;
        for (std::size_t n = 1; n <= rest.size(); ++n) {
            if (!boundary(n)) continue;
            if (canvas.textWidth(lead + rest.substr(0, n)) > width) break;
            fit = n;
        }
        if (fit == 0)  // not even one character: it goes on a line of its own
            for (fit = 1; !boundary(fit);) ++fit;
        const std::size_t space = rest.rfind(' ', fit);
        const std::size_t cut = space != std::string::npos && space > lead.size() && space > 0 ? space : fit;
        lines.push_back(lead + rest.substr(0, cut));
        rest = rest.substr(cut);
        while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        lead = indent;
    }
    return lines;
}

void drawStatsRows(ReportCanvas& canvas, double labelX, double valuesX, double y, int columns, const double* ave,
                   const double* dev, const double* ratio) {
    canvas.text(labelX, y, "Ave:");
    canvas.text(labelX, y - 15, "Std:");
    canvas.text(labelX, y - 30, "Std/Ave:");
    for (int i = 0; i < columns; ++i) {
        const double x = valuesX + 50.0 * i;
        canvas.text(x, y, fixed2OrNoValue(ave[i]));
        canvas.text(x, y - 15, fixed2OrNoValue(dev[i]));
        canvas.text(x, y - 30, fixed2OrNoValue(ratio[i]));
    }
}

void writeSingleReport(const std::string& reportPath, const std::string& imageText, const std::string& patternText,
                       const std::string& distanceText, int displayProfile, const fs::path& outRoot) {
    ReportFile file(reportPath);
    ReportCanvas canvas;
    canvas.startPage();
    {
        const auto scaled = canvas.savedState();  // the chart scale ends here, after a failed chart too
        drawHeader(canvas, reportPath, imageText);
        canvas.scale(kChartScale);
        const bool volume = (displayProfile & 2) != 0;
        canvas.png(
            underRoot(outRoot, volume ? "OutFiles/LastRun/LastVolumeFreq%.png" : "OutFiles/LastRun/LastAreaFreq%.png"),
            UnitsToPoints(7), UnitsToPoints(240));
        canvas.png(
            underRoot(outRoot, volume ? "OutFiles/LastRun/LastVolumeCum%.png" : "OutFiles/LastRun/LastAreaCum%.png"),
            UnitsToPoints(7), UnitsToPoints(25));
    }
    canvas.text(50, UnitsToPoints(10), "Closest reference pattern = " + patternText + "     " + distanceText);
    canvas.text(UnitsToPoints(175), UnitsToPoints(5), kEndText);
    canvas.commit(file);
}

}  // namespace

// The report under way: the document with its pages so far, the rows of the first page
// (drawn under the header, which names the report, once that name is known at the end) and
// both statistics.
class BatchReportWriter::State {
public:
    State() : frequency_(kFreqColumns), cumulative_(kCumColumns) {
        try {
            canvas_.emplace();
            canvas_->startPage();
            first_ = canvas_->page();
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }

    void addFrequencyLine(const std::string& line) {
        if (!failure_.empty()) return;
        try {
            double values[kFreqColumns];
            std::optional<ListRow> row = frequencyRow(line, values);
            if (!row) return;
            frequency_.add(values);
            const double y = top_ - 15.0 * r_;
            if (onFirstPage_)
                firstRows_.push_back(std::move(*row));
            else
                drawRow(*row, n_, y);
            ++r_;
            ++n_;
            // The break follows the row that fills a page, before it is known whether another follows.
            if (top_ - 15.0 * r_ < 50) {
                canvas_->startPage();
                top_ = 800;
                r_ = 0;
                onFirstPage_ = false;
            }
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }

    void addCumulativeLine(const std::string& line) {
        if (!failure_.empty()) return;
        try {
            addCumulativeRow(cumulative_, line);
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }

    void finish(const std::string& reportPath, const std::string& folderText, const fs::path& outRoot,
                const std::string& runId, const std::vector<std::string>& leftOut, std::vector<fs::path>* unwritten) {
        ReportFile file(reportPath);
        if (!failure_.empty()) throw ReportError(failure_);
        ReportCanvas& canvas = *canvas_;
        const HPDF_Page last = canvas.page();
        canvas.usePage(first_);
        drawHeader(canvas, reportPath, folderText);
        canvas.text(50, 760, "The list of all batch processed images from the selected folder");
        canvas.text(
            50, 720,
            "    #)        Image file name          Classification result (closest reference pattern identifier)");
        for (std::size_t i = 0; i < firstRows_.size(); ++i)
            drawRow(firstRows_[i], static_cast<int>(i) + 1, 700 - 15.0 * static_cast<double>(i));
        canvas.usePage(last);

        // The images left out follow the rows on lines of their own, paged as the rows are.
        if (!leftOut.empty()) {
            const auto line = [&](const std::string& text) {
                canvas.text(50, top_ - 15.0 * r_, text, kPageWidth - 20);
                ++r_;
                if (top_ - 15.0 * r_ < 50) {
                    canvas.startPage();
                    top_ = 800;
                    r_ = 0;
                }
            };
            line("Images left out of the batch results:");
            // At the report's size, on as many lines as each needs.
            for (const std::string& image : leftOut)
                for (const std::string& part : wrapped(canvas, "    " + image, kPageWidth - 20 - 50, "        "))
                    line(part);
        }

        double ave[kFreqColumns], dev[kFreqColumns], ratio[kFreqColumns];
        frequency_.stats(ave, dev, ratio);

        double y = top_ - 15.0 * r_ - 30;
        if (y < 195) {
            canvas.startPage();
            y = 800;
        }
        // The summaries' places as the system writes paths.
        const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
        const std::string outFiles = "..." + separator + "OutFiles" + separator;
        canvas.text(10, y, "Overall group statistics in predefined ranges");
        const ResultTables tables = tablesUnder(outRoot);
        canvas.text(50, y - 15, outFiles + tables.path(BatchSummary::AreaFreqPct).filename().string());
        drawColumnHeadings(canvas, 150, y - 30, kFreqColumns);
        drawStatsRows(canvas, 50, 150, y - 45, kFreqColumns, ave, dev, ratio);

        double cumAve[kCumColumns], cumDev[kCumColumns], cumRatio[kCumColumns];
        cumulative_.stats(cumAve, cumDev, cumRatio);
        // Both summaries as the tables are appended: under the append lock, in one journal.
        const std::vector<fs::path> failed =
            appendHeadedLines(underRoot(outRoot, "OutFiles"),
                              {summaryLine(outRoot, BatchSummary::AreaFreqPct, ave, dev, ratio, folderText),
                               summaryLine(outRoot, BatchSummary::AreaCumPct, cumAve, cumDev, cumRatio, folderText)});
        if (unwritten) unwritten->insert(unwritten->end(), failed.begin(), failed.end());

        canvas.text(10, y - 90, outFiles + tables.path(BatchSummary::AreaCumPct).filename().string());
        drawColumnHeadings(canvas, 110, y - 105, kCumColumns);
        drawStatsRows(canvas, 10, 110, y - 120, kCumColumns, cumAve, cumDev, cumRatio);

        canvas.text(UnitsToPoints(175), UnitsToPoints(5), kEndText);
        // The run's id, which its record and summary rows carry, below everything else.
        if (!runId.empty()) canvas.text(10, UnitsToPoints(5), "Run id: " + runId);
        canvas.commit(file);
    }

private:
    void drawRow(const ListRow& row, int number, double y) {
        char text[32];
        std::snprintf(text, sizeof text, "%5d)", number);
        canvas_->text(50, y, text);
        // A long file name is narrowed so that it keeps clear of the classification.
        canvas_->text(100, y, row.fileName, UnitsToPoints(130) - kColumnGap);
        canvas_->text(UnitsToPoints(130), y, row.classification);
    }

    std::optional<ReportCanvas> canvas_;
    std::string failure_;  ///< what went wrong before the end; the report fails with it
    HPDF_Page first_ = nullptr;
    std::vector<ListRow> firstRows_;  ///< at most the first page's 44
    bool onFirstPage_ = true;
    double top_ = 700;
    int r_ = 0;
    int n_ = 1;
    ColumnAccumulator frequency_;
    ColumnAccumulator cumulative_;
};

namespace {

template <typename Writer>
int guardedReport(const std::string& reportPath, Writer&& writer) {
    try {
        writer();
        return 0;
    } catch (const std::exception& e) {
        reportFailure(reportPath, e.what());
        return -1;
    }
}

}  // namespace

double UnitsToPoints(int n) { return static_cast<double>(static_cast<long double>(n) * 72.0L * (1.0L / 25.2L)); }

void ColumnStats(const double* table, int cols, int rows, double* ave, double* dev, double* ratio) {
    for (int j = 0; j < cols; ++j) {
        double sum = 0.0;
        for (int i = 0; i < rows; ++i) sum += table[i * cols + j];
        ave[j] = sum / rows;
        double squares = 0.0;
        for (int i = 0; i < rows; ++i) {
            const double d = table[i * cols + j] - ave[j];
            squares += d * d;
        }
        // Without rows the divisor would be -1 and give -0: no deviation either.
        dev[j] = rows > 0 ? std::sqrt(squares / (rows - 1)) : std::nan("");
        ratio[j] = dev[j] / ave[j];
    }
}

void CumulativeStats(double ave[9], double dev[9], double ratio[9], const fs::path& outRoot) {
    ColumnAccumulator cumulative(kCumColumns);
    forEachListLine(tablesUnder(outRoot).path(ResultTable::LastBatchAreaCumPct),
                    [&](const std::string& line) { addCumulativeRow(cumulative, line); });
    cumulative.stats(ave, dev, ratio);
}

BatchReportWriter::BatchReportWriter() : state_(std::make_unique<State>()) {}

BatchReportWriter::~BatchReportWriter() = default;

void BatchReportWriter::addFrequencyLine(const std::string& line) { state_->addFrequencyLine(line); }

void BatchReportWriter::addCumulativeLine(const std::string& line) { state_->addCumulativeLine(line); }

int BatchReportWriter::finish(const std::string& reportPath, const std::string& folderText, const fs::path& outRoot,
                              const std::string& runId, const std::vector<std::string>& leftOut,
                              std::vector<fs::path>* unwritten) {
    return guardedReport(reportPath,
                         [&] { state_->finish(reportPath, folderText, outRoot, runId, leftOut, unwritten); });
}

int CreateSingleReport(const std::string& reportPath, const std::string& imageText, const std::string& patternText,
                       const std::string& distanceText, int displayProfile, const fs::path& outRoot) {
    return guardedReport(reportPath, [&] {
        writeSingleReport(reportPath, imageText, patternText, distanceText, displayProfile, outRoot);
    });
}

int CreateBatchReport(const std::string& reportPath, const std::string& folderText, const fs::path& outRoot,
                      const std::string& runId, const std::vector<std::string>& leftOut,
                      std::vector<fs::path>* unwritten) {
    BatchReportWriter report;
    const ResultTables tables = tablesUnder(outRoot);
    forEachListLine(tables.path(ResultTable::LastBatchAreaFreqPct),
                    [&](const std::string& line) { report.addFrequencyLine(line); });
    forEachListLine(tables.path(ResultTable::LastBatchAreaCumPct),
                    [&](const std::string& line) { report.addCumulativeLine(line); });
    return report.finish(reportPath, folderText, outRoot, runId, leftOut, unwritten);
}

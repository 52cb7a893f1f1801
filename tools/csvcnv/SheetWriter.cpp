#include "SheetWriter.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace csvcnv {
namespace {

// A worksheet cell holds at most 32767 characters; bytes are a safe bound for that.
constexpr std::size_t kCellTextMax = 32767;

// Length of the UTF-8 sequence at s[i] (0 when it is malformed) and its code point.
// Encoded surrogates count as well formed here, so that a lone one in otherwise good text
// is replaced below instead of sending the whole text down the Latin-1 path.
std::size_t utf8Sequence(const std::string& s, std::size_t i, char32_t& cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07;
    } else
        return 0;
    if (i + extra >= s.size()) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    return extra + 1;
}

bool wellFormedUtf8(const std::string& s) {
    char32_t cp = 0;
    for (std::size_t i = 0, n = 0; i < s.size(); i += n)
        if ((n = utf8Sequence(s, i, cp)) == 0) return false;
    return true;
}

// The characters XML 1.0 allows in a document; a worksheet with any other is rejected as
// corrupt (or its cell shown empty), whatever escaping is tried.
bool isXmlChar(char32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Every character XML 1.0 forbids (most C0 controls, surrogates, U+FFFE, U+FFFF) becomes
// U+FFFD, so the file stays readable.
std::string sheetText(const std::string& raw) {
    std::string s;
    if (wellFormedUtf8(raw)) {
        s = raw;
    } else {
        for (unsigned char c : raw) {
            if (c < 0x80) {
                s += static_cast<char>(c);
            } else {
                s += static_cast<char>(0xC0 | (c >> 6));
                s += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    std::string out;
    char32_t cp = 0;
    for (std::size_t i = 0, n = 0; i < s.size(); i += n) {
        n = utf8Sequence(s, i, cp);
        if (isXmlChar(cp))
            out.append(s, i, n);
        else
            out += "\xEF\xBF\xBD";
    }
    if (out.size() > kCellTextMax) out.resize(kCellTextMax);
    while (!wellFormedUtf8(out)) out.pop_back();  // do not cut a character in two
    return out;
}

// Removes the temporary file unless it was renamed into place.
struct PartialFile {
    std::string path;
    bool kept = false;
    ~PartialFile() {
        if (!kept) std::remove(path.c_str());
    }
};

struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const { workbook_close(wb); }
};

void check(lxw_error err, const std::string& what) {
    if (err != LXW_NO_ERROR) throw WriteError(what + ": " + lxw_strerror(err));
}

}  // namespace

void writeSheet(const Table& table, const std::string& target) {
    if (table.rows.size() + 1 > LXW_ROW_MAX)
        throw WriteError("cannot write " + target + ": " + std::to_string(table.rows.size()) + " rows exceed the " +
                         std::to_string(LXW_ROW_MAX - 1) + " data rows of a worksheet");
    const std::size_t columns = std::max<std::size_t>(table.header.size(), 1);
    if (columns > LXW_COL_MAX) throw WriteError("cannot write " + target + ": too many columns");

    PartialFile partial{target + ".partial-" + std::to_string(::getpid())};
    std::unique_ptr<lxw_workbook, WorkbookCloser> book(workbook_new(partial.path.c_str()));
    if (!book) throw WriteError("cannot write " + target + ": out of memory");
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), nullptr);
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);

    std::vector<std::size_t> widths(columns, 0);
    const auto put = [&](lxw_row_t r, lxw_col_t c, const std::string& raw, lxw_format* f) {
        const std::string text = sheetText(raw);
        check(worksheet_write_string(sheet, r, c, text.c_str(), f), "cannot write " + target);
        if (c < widths.size()) widths[c] = std::max(widths[c], text.size());
    };

    for (std::size_t c = 0; c < table.header.size(); ++c) put(0, static_cast<lxw_col_t>(c), table.header[c], bold);
    lxw_row_t r = 1;
    for (const Row& row : table.rows) {
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const Cell& cell = row.cells[c];
            const auto col = static_cast<lxw_col_t>(c);
            if (cell.kind == Cell::Kind::Number)
                check(worksheet_write_number(sheet, r, col, cell.number, nullptr), "cannot write " + target);
            else if (cell.kind == Cell::Kind::Text && !row.broken)
                put(r, col, cell.text, nullptr);
            else if (cell.kind == Cell::Kind::Text)
                check(worksheet_write_string(sheet, r, col, sheetText(cell.text).c_str(), nullptr),
                      "cannot write " + target);
        }
        ++r;
    }
    // Wide enough for the text columns (image paths), within reason.
    for (std::size_t c = 0; c < widths.size(); ++c)
        if (widths[c] > 10)
            worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                 static_cast<double>(std::min<std::size_t>(widths[c], 100)) + 2, nullptr);
    worksheet_freeze_panes(sheet, 1, 0);

    const lxw_error closed = workbook_close(book.release());
    if (closed != LXW_NO_ERROR) throw WriteError("cannot write " + target + ": " + lxw_strerror(closed));
    if (std::rename(partial.path.c_str(), target.c_str()) != 0)
        throw WriteError("cannot write " + target + ": " + std::strerror(errno));
    partial.kept = true;
}

}  // namespace csvcnv

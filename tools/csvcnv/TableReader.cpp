/*
 * Turns lines into typed cells: splitFields finds the field positions, splitRow maps them onto the
 * columns, and makeCell picks each cell's kind through parseNumber. The first non-blank line
 * settles the header before any row is built. An empty Table::types means that every cell chooses
 * its own kind. A line that does not fit becomes a broken row with a warning, so reading goes on.
 */
#include "TableReader.h"

#include <charconv>
#include <cmath>
#include <unordered_set>

namespace csvcnv {
namespace {

// Half-open byte range into the line. Keeping positions instead of text lets splitRow rejoin
// neighbouring fields with their original separators.
struct Field {
    std::size_t begin;
    std::size_t end;
};

// Blank-separated fields merge runs of blanks; comma-separated ones keep empty fields.
std::vector<Field> splitFields(const std::string& line, bool spaceSeparated) {
    std::vector<Field> fields;
    if (spaceSeparated) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            // Trailing blanks end here without adding an empty field.
            if (i == line.size()) break;
            const std::size_t begin = i;
            while (i < line.size() && line[i] != ' ') ++i;
            fields.push_back({begin, i});
        }
    } else {
        std::size_t begin = 0;
        // The step at i == line.size() closes the last field, so "a,,b" gives [0,1), [2,2), [3,4)
        // and a trailing comma gives a final empty field.
        for (std::size_t i = 0; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == ',') {
                fields.push_back({begin, i});
                begin = i + 1;
            }
        }
    }
    return fields;
}

std::string fieldText(const std::string& line, const Field& f) { return line.substr(f.begin, f.end - f.begin); }

// Empty text stays an Empty cell whatever the column type. Text that fails to parse in a number
// column falls through to a Text cell.
Cell makeCell(const std::string& text, bool numberColumn, bool autoType) {
    Cell cell;
    if (text.empty()) return cell;
    double value = 0.0;
    if ((numberColumn || autoType) && parseNumber(text, value)) {
        cell.kind = Cell::Kind::Number;
        cell.number = value;
    } else {
        cell.kind = Cell::Kind::Text;
        cell.text = text;
    }
    return cell;
}

bool holdsNumber(const std::string& line, const std::vector<Field>& fields) {
    double value = 0.0;
    for (const Field& f : fields)
        if (parseNumber(fieldText(line, f), value)) return true;
    return false;
}

// Maps the fields of one line onto the columns; false when they do not fit.
bool splitRow(const std::string& line, const std::vector<Field>& fields, const Table& table, std::vector<Cell>& cells) {
    const std::size_t n = table.header.size();
    const bool autoType = table.types.empty();
    // The value n means that no text column exists to take surplus fields.
    std::size_t absorb = n;
    for (std::size_t c = 0; c < table.types.size(); ++c)
        if (table.types[c] == ColumnType::Text) {
            absorb = c;
            break;
        }
    if (fields.size() < n || (fields.size() > n && absorb == n) || n == 0) return false;

    // With types N, C, N and five fields, surplus is 2 and absorb is 1: column 0 takes field 0,
    // column 1 fields 1 to 3, column 2 field 4. Without a text column surplus is 0 here, since the
    // check above refused extra fields.
    const std::size_t surplus = fields.size() - n;
    cells.clear();
    for (std::size_t c = 0; c < n; ++c) {
        const bool number = !autoType && table.types[c] == ColumnType::Number;
        std::size_t first = c < absorb ? c : c + surplus;
        std::size_t last = first;
        if (c == absorb) {
            first = c;
            last = c + surplus;
        }
        // One substring from the first field's begin to the last one's end keeps the separators
        // between them, runs of blanks included.
        const std::string text = line.substr(fields[first].begin, fields[last].end - fields[first].begin);
        cells.push_back(makeCell(text, number, autoType));
    }
    return true;
}

// std::getline drops the LF but leaves the CR of a CR LF line end.
void trimLineEnd(std::string& line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
}

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

bool parseNumber(const std::string& field, double& value) {
    const char* begin = field.data();
    const char* end = begin + field.size();
    if (begin != end && *begin == '+') ++begin;
    if (begin == end) return false;
    // from_chars ignores the locale but takes no leading plus, hence the skip above. It may stop
    // early ("12abc") or accept "inf", so the end pointer and finiteness are checked too.
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

Table readTable(std::istream& in, const Options& options) {
    Table table;
    for (const Column& c : options.columns) {
        table.header.push_back(c.name);
        table.types.push_back(c.type);
    }

    std::unordered_set<std::string> seen;
    std::string line;
    bool first = true;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        trimLineEnd(line);
        // A UTF-8 byte order mark would otherwise become part of the first column's name or stop
        // the first number from parsing.
        if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (isBlank(line)) continue;
        const std::vector<Field> fields = splitFields(line, options.spaceSeparated);

        if (first) {
            first = false;
            if (table.types.empty()) {
                for (const Field& f : fields) table.header.push_back(fieldText(line, f));
                continue;
            }
            // With /TYPES, a first line that does hold a number falls through and is handled as
            // data below.
            if (!holdsNumber(line, fields)) {
                std::vector<std::string> names;
                for (const Field& f : fields) names.push_back(fieldText(line, f));
                if (names != table.header)
                    table.warnings.push_back("line 1 taken as the header although its names differ from /TYPES");
                continue;
            }
        }

        if (options.skipDuplicates) {
            // Only the key loses its trailing blanks; the row is built from the full line.
            // Equality is textual, so "1" and "1.0" both stay. The header never enters the set.
            std::string key = line;
            while (!key.empty() && key.back() == ' ') key.pop_back();
            if (!seen.insert(key).second) continue;
        }

        Row row;
        row.lineNumber = lineNumber;
        // A refused line leaves row.cells untouched, and the whole line then becomes its single
        // cell.
        if (!splitRow(line, fields, table, row.cells)) {
            row.broken = true;
            row.cells.assign(1, Cell{Cell::Kind::Text, 0.0, line});
            table.warnings.push_back("line " + std::to_string(lineNumber) + " has " + std::to_string(fields.size()) +
                                     " field(s) for " + std::to_string(table.header.size()) +
                                     " column(s); kept as text in its row");
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace csvcnv

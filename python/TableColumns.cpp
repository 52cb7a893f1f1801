/*
 * Turns the text of a table into typed columns. tableColumns cuts the text into lines, takes the
 * first non-blank one as the header and gathers the fields below it per column; type then settles
 * one kind for the whole column, because a single field can rule a kind out.
 */
#include "TableColumns.h"

#include "Csv.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// Accepts a text only if the number takes up all of it: "12a" stops before the end, and an empty
// text or a number too large for T gives an error code.
template <typename T>
bool parsesWhole(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

void type(TableColumn& c) {
    const std::vector<std::string>& t = c.texts;
    if (t.empty()) return;
    bool flags = true, integers = true, decimals = true;
    for (const std::string& s : t) {
        long long i;
        double d;
        flags = flags && (s == "true" || s == "false");
        integers = integers && parsesWhole(s, i);
        // An empty field rules out whole numbers but not decimals, so "3" and "" make a Decimal
        // column of 3.0 and NaN.
        decimals = decimals && (s.empty() || parsesWhole(s, d));
    }
    if (flags) {
        c.kind = TableColumn::Kind::Flag;
        for (const std::string& s : t) c.flags.push_back(s == "true");
    } else if (integers) {
        c.kind = TableColumn::Kind::Integer;
        for (const std::string& s : t) parsesWhole(s, c.integers.emplace_back());
    } else if (decimals) {
        c.kind = TableColumn::Kind::Decimal;
        for (const std::string& s : t) {
            double& d = c.decimals.emplace_back(std::nan(""));
            if (!s.empty()) parsesWhole(s, d);
        }
    } else {
        return;
    }
    c.texts.clear();
}

}  // namespace

std::vector<TableColumn> tableColumns(const std::string& table) {
    std::vector<TableColumn> columns;
    std::string_view rest(table);
    bool header = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::vector<std::string> fields = kelvo::csv::parseRow(line);
        if (header) {
            for (std::string& name : fields) columns.emplace_back().name = std::move(name);
            header = false;
            continue;
        }
        // Short rows are padded with empty fields and long ones cut, so that all columns keep the
        // same number of rows.
        fields.resize(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) columns[i].texts.push_back(std::move(fields[i]));
    }
    for (TableColumn& c : columns) type(c);
    return columns;
}

/*
 * Parses in one pass over the arguments: switches are matched on an upper-cased copy, anything
 * else is collected as a path, and the path count is checked after the loop. The /TYPES list is
 * cut from the original argument, so column names keep their case. Bad input leaves as UsageError;
 * a repeated /TYPES replaces the earlier list.
 */
#include "Options.h"

#include <algorithm>
#include <cctype>

namespace csvcnv {
namespace {

// The lambda takes unsigned char because std::toupper is undefined for negative values, which
// bytes above 0x7F would be in a signed char.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// "Bin1:N,Image:C" -> columns. Names may hold "/" (Std/Ave_1), so the type is what
// follows the last colon of an item.
std::vector<Column> parseTypes(const std::string& list) {
    std::vector<Column> columns;
    std::size_t start = 0;
    // The <= lets an empty list or a trailing comma yield one last empty item, which the colon
    // check refuses. For "A:N", comma is clamped to 3 and start becomes 4, ending the loop.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        const std::size_t colon = item.rfind(':');
        if (colon == std::string::npos || colon == 0)
            throw UsageError("column \"" + item + "\" in /TYPES needs the form Name:N or Name:C");
        const std::string type = upper(item.substr(colon + 1));
        Column column;
        column.name = item.substr(0, colon);
        if (type == "N")
            column.type = ColumnType::Number;
        else if (type == "C")
            column.type = ColumnType::Text;
        else
            throw UsageError("column \"" + column.name + "\" in /TYPES has type \"" + item.substr(colon + 1) +
                             "\"; use N (number) or C (text)");
        columns.push_back(column);
        start = comma + 1;
    }
    return columns;
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options options;
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        // Matching no switch makes an argument a path, "/TYPES" without its colon included.
        const std::string key = upper(arg);
        if (key == "/SRCSEPSPACE")
            options.spaceSeparated = true;
        else if (key == "/SKIPDUPS")
            options.skipDuplicates = true;
        else if (key.rfind("/TYPES:", 0) == 0)
            options.columns = parseTypes(arg.substr(7));
        else
            paths.push_back(arg);
    }
    if (paths.size() != 2)
        throw UsageError("expected a source table and a target file, got " + std::to_string(paths.size()) + " path(s)");
    options.source = paths[0];
    options.target = paths[1];
    return options;
}

const char* usageText() {
    return "usage: csvcnv SOURCE TARGET [/SRCSEPSPACE] [/TYPES:Name:N,Name:C,...] [/SKIPDUPS]\n"
           "  /SRCSEPSPACE  fields are separated by blanks (default: commas)\n"
           "  /TYPES        column names with their types: N number, C text\n"
           "  /SKIPDUPS     leave out data lines equal to an earlier line\n";
}

}  // namespace csvcnv

#pragma once
// Command line of the converter:
//   csvcnv SOURCE TARGET [/SRCSEPSPACE] [/TYPES:Name:N,Name:C,...] [/SKIPDUPS]

#include <stdexcept>
#include <string>
#include <vector>

namespace csvcnv {

enum class ColumnType { Number, Text };

struct Column {
    std::string name;
    ColumnType type = ColumnType::Number;
};

struct Options {
    std::string source;
    std::string target;
    bool spaceSeparated = false;  ///< /SRCSEPSPACE: runs of blanks separate fields; else commas
    bool skipDuplicates = false;  ///< /SKIPDUPS: a data line equal to an earlier one is left out
    std::vector<Column> columns;  ///< from /TYPES; empty: names from the header, types per cell
};

/// Thrown for a command line that cannot be understood; what() says why.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Parses the arguments after the program name. Options are recognised by their names
/// (case-insensitive) wherever they stand, so absolute paths starting with "/" stay
/// positional; exactly two positional arguments (SOURCE, TARGET) are required.
/// @throws UsageError for a wrong number of paths or a malformed /TYPES list.
Options parseOptions(const std::vector<std::string>& args);

/// The usage text printed with a UsageError.
const char* usageText();

}  // namespace csvcnv

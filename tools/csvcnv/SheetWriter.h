#pragma once
// Writes a table as an Office Open XML spreadsheet.

#include "TableReader.h"

#include <stdexcept>
#include <string>

namespace csvcnv {

/// Thrown when the spreadsheet cannot be written; what() names the file and the cause.
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Writes `table` to `target` (whatever its suffix, the content is .xlsx): a bold header
/// row of the column names, numbers as numbers, text as text, the header frozen.
/// The file is written beside the target under a temporary name and renamed into place,
/// so a failed write leaves any earlier file at `target` untouched and no partial file.
/// Text that is not valid UTF-8 is read as Latin-1; characters that XML 1.0 does not allow
/// (control characters other than tab and line ends, surrogates, U+FFFE, U+FFFF) become U+FFFD.
/// @throws WriteError when the folder is missing or not writable, or the table has more
///         rows than a worksheet holds.
void writeSheet(const Table& table, const std::string& target);

}  // namespace csvcnv

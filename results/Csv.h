#pragma once
// RFC 4180 text: comma-separated fields, CR LF line ends, a field quoted when it holds a
// comma, a quote, a line break or blanks at its ends, quotes doubled inside. Text is UTF-8
// as given; numbers have "." as decimal point whatever the process locale.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::csv {

/// `text` as one field, quoted only when it must be.
std::string field(std::string_view text);

/// The shortest text that reads back as exactly `value`; empty for a value that is not a
/// finite number (an undefined value is an empty field).
std::string number(double value);
std::string number(const std::optional<double>& value);
std::string integer(long long value);

/// number() and integer() appended to `out`, for rows built field by field.
void appendNumber(std::string& out, double value);
void appendInteger(std::string& out, long long value);

/// The fields joined by commas, with the line end. The fields are used as they are:
/// pass text through field() first.
std::string row(const std::vector<std::string>& fields);

/// The fields of one row of `line` (without its line end), quotes removed. For reading
/// back files this program wrote; a line break inside a quoted field is not followed.
std::vector<std::string> parseRow(std::string_view line);

}  // namespace kelvo::csv

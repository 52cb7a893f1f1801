#pragma once
// Reads a delimited text table into cells, ready to be written as a spreadsheet.

#include "Options.h"

#include <istream>
#include <string>
#include <vector>

namespace csvcnv {

struct Cell {
    enum class Kind { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0.0;
    std::string text;
};

/// One data line. A line whose fields do not fit the columns is kept whole as one text
/// cell, so nothing of it is lost.
struct Row {
    std::vector<Cell> cells;
    bool broken = false;
    int lineNumber = 0;  ///< 1-based line in the source
};

struct Table {
    std::vector<std::string> header;  ///< column names of the spreadsheet's first row
    std::vector<ColumnType> types;    ///< empty when the cells choose their own kind
    std::vector<Row> rows;
    std::vector<std::string> warnings;  ///< one per broken line, for standard error
};

/// Reads `in` with the separator, columns and duplicate rule of `options`.
///
/// Line ends may be LF or CR LF; a last line without a line end counts; blank lines are
/// passed over. The first line is the header: with /TYPES it is recognised as such when
/// it holds no number (the spreadsheet header then takes the /TYPES names), otherwise it
/// is already data. A line with more fields than columns keeps the surplus in its first
/// text column (an image path with blanks): the columns before it are taken from the
/// left, those after it from the right. A Number-column field that is not a finite
/// decimal number ("nan", "-") is kept as text in its cell.
Table readTable(std::istream& in, const Options& options);

/// Parses a whole field as a finite decimal number with "." as the decimal point.
bool parseNumber(const std::string& field, double& value);

}  // namespace csvcnv

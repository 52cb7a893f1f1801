// csvcnv's table reader on any text, with the options chosen by the first byte: no crash,
// and every row that fits the columns has exactly one cell per column.
#include "TableReader.h"

#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    csvcnv::Options options;
    options.spaceSeparated = (data[0] & 1) != 0;
    options.skipDuplicates = (data[0] & 2) != 0;
    if (data[0] & 4) {
        options.columns = {{"Bin1", csvcnv::ColumnType::Number},
                           {"Bin2", csvcnv::ColumnType::Number},
                           {"Image", csvcnv::ColumnType::Text},
                           {"Class", csvcnv::ColumnType::Number}};
    }
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    const csvcnv::Table table = csvcnv::readTable(in, options);
    for (const csvcnv::Row& row : table.rows) {
        if (row.broken ? row.cells.size() != 1 : row.cells.size() != table.header.size()) std::abort();
    }
    return 0;
}

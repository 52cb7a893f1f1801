#pragma once
// A table this program wrote (RFC 4180, header line first) as typed columns, read as pandas
// reads it: whole numbers, decimals (an empty field is not a number), true/false, or text.

#include <string>
#include <vector>

struct TableColumn {
    enum class Kind { Integer, Decimal, Flag, Text };
    std::string name;
    Kind kind = Kind::Text;
    std::vector<long long> integers;
    std::vector<double> decimals;  ///< exactly the doubles the shortest texts stand for
    std::vector<bool> flags;
    std::vector<std::string> texts;
};

/// The columns of `table`, in the header's order. A column is Integer or Flag when every
/// field is one, Decimal when every field is a decimal or empty, otherwise Text (so is every
/// column of a table without rows).
std::vector<TableColumn> tableColumns(const std::string& table);

#include "Csv.h"

#include <charconv>
#include <cmath>

namespace kelvo::csv {

std::string field(std::string_view text) {
    const bool quote =
        text.find_first_of(",\"\r\n") != std::string_view::npos ||
        (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t'));
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) return;
    char buf[64];  // the shortest form of any double fits
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void appendInteger(std::string& out, long long value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

std::string number(double value) {
    std::string out;
    appendNumber(out, value);
    return out;
}

std::string number(const std::optional<double>& value) { return value ? number(*value) : std::string(); }

std::string integer(long long value) {
    std::string out;
    appendInteger(out, value);
    return out;
}

std::string row(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        out += fields[i];
    }
    return out + "\r\n";
}

std::vector<std::string> parseRow(std::string_view line) {
    // Starting with one field makes an empty line give one empty field, and "a," give two.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one character; the extra step over its
            // second half keeps that from being taken as the closing quote.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace kelvo::csv

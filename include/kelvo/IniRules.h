#pragma once
// How our settings files are read: the one set of rules for the main program's settings
// file (IniFile) and the update configuration (update.ini), plain C++ so that the update
// core and the restarter need no Qt.
//
// Lines end with LF (a CR before it is blank); blanks around lines, names and values do not
// count; a UTF-8 byte-order mark before a line is dropped. "[name]" starts a section (text
// after "]" is ignored, a missing "]" ends the name at the line's end). "key=value" lines
// belong to the section above them; lines starting with ';' and lines without '=' are
// ignored. Section and key names compare without regard to ASCII case. Only the first
// section of a name counts, and in it the first line of a key. A value in matching single
// or double quotes stands without them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::ini {

inline std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

/// The line without a leading byte-order mark and surrounding blanks.
inline std::string_view content(std::string_view line) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    return trimmed(line);
}

inline bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

/// The section name of a "[name]" line, or nothing for any other line.
inline std::optional<std::string_view> sectionOf(std::string_view line) {
    const std::string_view t = content(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    const std::size_t close = t.find(']');
    return trimmed(close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1));
}

/// Key and raw value (trimmed, quotes kept) of a "key=value" line; nothing for comments and
/// lines without '='.
struct KeyValue {
    std::string_view key;
    std::string_view value;
};
inline std::optional<KeyValue> keyValueOf(std::string_view line) {
    const std::string_view t = content(line);
    if (!t.empty() && t.front() == ';') return std::nullopt;
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyValue{trimmed(t.substr(0, eq)), trimmed(t.substr(eq + 1))};
}

/// The value without one pair of matching enclosing quotes.
inline std::string_view unquoted(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

/// Calls `visit(line)` for each line of `text` (the last line needs no line end).
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        visit(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

/// The value of `key` in `section` of the file text `text` (unquoted), or nothing.
inline std::optional<std::string> value(std::string_view text, std::string_view section, std::string_view key) {
    std::optional<std::string> found;
    bool inSection = false;
    bool done = false;
    forEachLine(text, [&](std::string_view line) {
        if (done) return;
        if (const auto name = sectionOf(line)) {
            if (inSection) done = true;  // only the first section of that name counts
            inSection = sameName(*name, section);
            return;
        }
        if (!inSection) return;
        if (const auto kv = keyValueOf(line); kv && sameName(kv->key, key)) {
            found = std::string(unquoted(kv->value));
            done = true;
        }
    });
    return found;
}

}  // namespace kelvo::ini

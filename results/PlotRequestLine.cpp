// The plot requests that travel to the plotters, written and read without a JSON document:
// for a batch plot of some hundred thousand pores the document's arrays took longer than
// the drawing. The text is the compact JSON that a document writes and reads.
#include "PlotRequest.h"

#include <QString>
#include <QVector>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <system_error>

namespace kelvo {

namespace {

void appendJsonString(std::string& out, const QString& text) {
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
                    out += code;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// The shortest text that reads back as the same double; what is not finite becomes null,
// as a JSON document writes it.
void appendNumbers(std::string& out, const double* values, std::size_t count) {
    // The longest text to_chars makes of a double here, such as -2.2250738585072014e-308, has 24
    // characters, so it fits and its error code needs no test.
    char text[32];
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        if (!std::isfinite(values[i])) {
            // numbers() has no case for null, so readPlotRequestLine() gives nothing for a line
            // that holds one.
            out += "null";
            continue;
        }
        out.append(text, std::to_chars(text, text + sizeof text, values[i]).ptr);
    }
}

void appendJsonNumbers(std::string& out, const std::vector<double>& values) {
    out += '[';
    // A batch plot's hundreds of thousands of numbers are written in parts at once.
    constexpr std::size_t kPart = 100'000;
    // Below 200,000 values one thread writes them all. From there on they are split: 250,000
    // values make parts of 100,000, 100,000 and 50,000.
    if (values.size() < 2 * kPart) {
        appendNumbers(out, values.data(), values.size());
    } else {
        std::vector<std::future<std::string>> parts;
        for (std::size_t from = 0; from < values.size(); from += kPart) {
            const std::size_t count = std::min(kPart, values.size() - from);
            // Each task reads its own slice of `values` and fills its own string, so the tasks
            // share nothing that they change. The reference stays good because every future is
            // waited for before this function returns.
            parts.push_back(std::async(std::launch::async, [&values, from, count] {
                std::string part;
                part.reserve(count * 20);
                appendNumbers(part, values.data() + from, count);
                return part;
            }));
        }
        // The parts are joined in index order, whichever is ready first, so the numbers keep their
        // order. appendNumbers() puts commas only inside a part; the one between two parts is
        // added here.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) out += ',';
            out += parts[i].get();
        }
    }
    out += ']';
}

// Reads the compact form only; every "false" sends the text to the JSON document instead.
class LineReader {
public:
    // Keeps two pointers into `text` and no copy, so the byte array must outlive the reader and
    // stay unchanged.
    explicit LineReader(const QByteArray& text) : at_(text.constData()), end_(at_ + text.size()) {}

    // Plots read before a fault stay in `plots`, so the caller must drop them on false. An empty
    // list, {"plots":[]}, is a valid request and adds none.
    bool request(std::vector<PlotJob>& plots) {
        if (!literal("{\"plots\":[")) return false;
        if (!literal("]")) {
            do {
                PlotJob plot;
                if (!plotObject(plot)) return false;
                plots.push_back(std::move(plot));
            } while (literal(","));
            if (!literal("]")) return false;
        }
        // Anything after the last brace, even a line break, makes the read fail.
        return literal("}") && at_ == end_;
    }

private:
    // Moves on only when the whole of `text` matches. On a mismatch `at_` stays put, which lets
    // the callers try one alternative after another. No white space is skipped anywhere, so a
    // blank after a colon is a mismatch.
    bool literal(const char* text) {
        const std::size_t n = std::strlen(text);
        if (static_cast<std::size_t>(end_ - at_) < n || std::memcmp(at_, text, n) != 0) return false;
        at_ += n;
        return true;
    }

    // The four keys, each once, in any order (a document writes them sorted); or, for a plot
    // of classes, title, base, edges, counts and cumulative_pct.
    bool plotObject(PlotJob& plot) {
        if (!literal("{")) return false;
        // One bit for each key met, so that a single number tells both a repeat and the complete
        // set: pores give 1 + 2 + 4 + 8 = 15, classes 1 + 2 + 16 + 32 + 64 = 115.
        unsigned seen = 0;
        std::vector<double> edges, counts, cumulative;
        do {
            unsigned key = 0;
            if (literal("\"title\":"))
                key = 1;
            else if (literal("\"base\":"))
                key = 2;
            else if (literal("\"ecd_um\":"))
                key = 4;
            else if (literal("\"area_um2\":"))
                key = 8;
            else if (literal("\"edges\":"))
                key = 16;
            else if (literal("\"counts\":"))
                key = 32;
            else if (literal("\"cumulative_pct\":"))
                key = 64;
            // Zero means that no known key matched. A second "ecd_um" finds bit 4 set already and
            // is refused; numbers() would otherwise append its values to the first list.
            if (key == 0 || (seen & key) != 0) return false;
            seen |= key;
            const bool read = key == 1    ? string(plot.title)
                              : key == 2  ? string(plot.base)
                              : key == 4  ? numbers(plot.ecdUm)
                              : key == 8  ? numbers(plot.areaUm2)
                              : key == 16 ? numbers(edges)
                              : key == 32 ? numbers(counts)
                                          : numbers(cumulative);
            if (!read) return false;
        } while (literal(","));
        // What the document would refuse is left to it, so that it names the fault.
        if (!literal("}") || plot.base.isEmpty()) return false;
        if (seen == (1 | 2 | 16 | 32 | 64)) {
            try {
                plot.bins = binsOf(std::move(edges), counts, std::move(cumulative));
            } catch (const std::runtime_error&) {
                // A runtime_error from binsOf() becomes a plain refusal, like the other faults
                // found here.
                return false;
            }
            return true;
        }
        // A mixed set such as title, base, ecd_um and edges (1 + 2 + 4 + 16 = 23) matches neither
        // form and fails. Diameters and areas belong together by index, so their lists must be
        // equally long.
        return seen == 15 && plot.ecdUm.size() == plot.areaUm2.size();
    }

    // Collects the unescaped bytes first and converts them once, at the closing quote, so that a
    // character of several bytes is not converted in pieces.
    bool string(QString& out) {
        if (!literal("\"")) return false;
        std::string bytes;
        bool ascii = true;
        while (at_ < end_) {
            const char c = *at_++;
            if (c == '"') {
                out = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
                // Only well-formed UTF-8 of characters (no non-characters) is read as the
                // document reads it.
                if (ascii) return true;
                // fromUtf8 puts a replacement character where bytes are malformed, so converting
                // back gives other bytes than came in.
                if (out.toUtf8() != QByteArray::fromStdString(bytes)) return false;
                for (const uint code : out.toUcs4())
                    if (QChar::isNonCharacter(code)) return false;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
            if (c != '\\') {
                bytes += c;
                continue;
            }
            // A backslash as the last byte has nothing to escape, and reading on would pass the
            // end.
            if (at_ == end_) return false;
            switch (*at_++) {
                case '"':
                    bytes += '"';
                    break;
                case '\\':
                    bytes += '\\';
                    break;
                case '/':
                    bytes += '/';
                    break;
                case 'b':
                    bytes += '\b';
                    break;
                case 'f':
                    bytes += '\f';
                    break;
                case 'n':
                    bytes += '\n';
                    break;
                case 'r':
                    bytes += '\r';
                    break;
                case 't':
                    bytes += '\t';
                    break;
                case 'u': {
                    // Control characters only, as plotRequestLine() writes them.
                    unsigned code = 0;
                    if (end_ - at_ < 4 || std::from_chars(at_, at_ + 4, code, 16).ptr != at_ + 4 || code >= 0x20)
                        return false;
                    at_ += 4;
                    bytes += static_cast<char>(code);
                    break;
                }
                default:
                    return false;
            }
        }
        // The text ended before a closing quote.
        return false;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // At least one digit is needed, so that "1." and "1e" are refused.
    bool digits() {
        const char* from = at_;
        while (at_ < end_ && digit(*at_)) ++at_;
        return at_ > from;
    }

    // JSON's numbers: an integer that fits 64 bits is read as that integer, as the
    // document reads it ("-0" is 0), any other number as the nearest double.
    bool numbers(std::vector<double>& out) {
        if (!literal("[")) return false;
        if (literal("]")) return true;
        do {
            const char* from = at_;
            if (at_ < end_ && *at_ == '-') ++at_;
            // A leading 0 stands alone: in 012 the number ends after the 0, and the 1 that follows
            // is neither a comma nor a bracket, so the list fails.
            if (at_ < end_ && *at_ == '0')
                ++at_;
            else if (at_ == end_ || !digit(*at_) || !digits())
                return false;
            bool integer = true;
            if (at_ < end_ && *at_ == '.') {
                ++at_;
                integer = false;
                if (!digits()) return false;
            }
            if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
                ++at_;
                integer = false;
                if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
                if (!digits()) return false;
            }
            long long whole = 0;
            double value = 0.0;
            // 9223372036854775808 is one more than a long long holds; from_chars reports that, and
            // the branch below reads the same characters as a double.
            if (integer && std::from_chars(from, at_, whole).ec == std::errc()) {
                value = static_cast<double>(whole);
            } else {
                const auto read = std::from_chars(from, at_, value);
                // 1e400 is out of a double's range and is refused rather than read as infinity.
                if (read.ec != std::errc() || read.ptr != at_ || !std::isfinite(value)) return false;
            }
            out.push_back(value);
        } while (literal(","));
        return literal("]");
    }

    const char* at_;
    const char* end_;
};

}  // namespace

// Writes one plot as a complete request, with no line break at its end. `bins` decides the form:
// when it is set, pores in `job` are left out. LineReader compares the keys and punctuation byte
// for byte, so a change to them here needs the same change there.
std::string plotRequestLine(const PlotJob& job) {
    std::string line;
    if (job.bins) {
        line += "{\"plots\":[{\"title\":";
        appendJsonString(line, job.title);
        line += ",\"base\":";
        appendJsonString(line, job.base);
        line += ",\"edges\":";
        appendJsonNumbers(line, job.bins->edges);
        line += ",\"counts\":";
        // The counts become doubles to share the number writer. Its shortest text for 100000 is
        // 1e+05, which numbers() reads as well.
        appendJsonNumbers(line, std::vector<double>(job.bins->counts.begin(), job.bins->counts.end()));
        line += ",\"cumulative_pct\":";
        appendJsonNumbers(line, job.bins->cumulativeAreaPct);
        line += "}]}";
        return line;
    }
    // An estimate that spares regrowth, not a limit: 1,000 pores and a base of 30 characters
    // reserve 64 + 60 + 40,000 = 40,124 bytes.
    line.reserve(64 + 2 * static_cast<std::size_t>(job.base.size()) + 20 * (job.ecdUm.size() + job.areaUm2.size()));
    line += "{\"plots\":[{\"title\":";
    appendJsonString(line, job.title);
    line += ",\"base\":";
    appendJsonString(line, job.base);
    line += ",\"ecd_um\":";
    appendJsonNumbers(line, job.ecdUm);
    line += ",\"area_um2\":";
    appendJsonNumbers(line, job.areaUm2);
    line += "}]}";
    return line;
}

// No value means that the text is not in the compact form; a valid request without plots gives an
// empty vector instead. Plots read before a fault go with the local vector.
std::optional<std::vector<PlotJob>> readPlotRequestLine(const QByteArray& json) {
    std::vector<PlotJob> plots;
    LineReader reader(json);
    if (!reader.request(plots)) return std::nullopt;
    return plots;
}

}  // namespace kelvo

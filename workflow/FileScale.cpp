/*
 * Finds the pixel size stored in a TIFF and turns it into pixels per 100 µm, together with a text
 * naming its source. readFileScale fetches the tags and tries the readers from the most specific
 * evidence to the least: microscope text, ImageJ description, then plain resolution. Each reader
 * reduces its value to micrometres per pixel and passes it to usable(), the one place that
 * converts and checks the range. An empty result means that the next reader may try.
 */
#include "FileScale.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "TiffFile.h"

namespace {

constexpr unsigned kTagFeiMetadata = 34682;
constexpr unsigned kTagZeissMetadata = 34118;

std::string trimmed(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// NUL ends a line as well, so text with embedded zeros is still split. CR LF yields an extra empty
// line, which the readers pass over.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\0') {
            lines.push_back(trimmed(line));
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(trimmed(line));
    return lines;
}

/// A decimal number at the start of `s` (after blanks); `rest` receives what follows.
std::optional<double> leadingNumber(const std::string& s, std::string* rest = nullptr) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    double v = 0.0;
    const char* first = s.data() + begin;
    const char* last = s.data() + s.size();
    // from_chars accepts no leading plus sign. It also ignores the locale, so the decimal point is
    // a dot everywhere.
    if (*first == '+') ++first;
    const auto r = std::from_chars(first, last, v);
    // from_chars parses "inf" and "nan" as numbers, hence the test for a finite value.
    if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    if (rest) *rest = trimmed(std::string(r.ptr, last));
    return v;
}

/// Micrometres in one `unit`, or 0 for a unit that is no length.
double micronsPerUnit(const std::string& unit) {
    if (unit == "pm") return 1e-6;
    if (unit == "nm") return 1e-3;
    // The micro sign is accepted as two UTF-8 bytes or as the single Latin-1 byte.
    if (unit == "um" || unit == "\xC2\xB5m" || unit == "\xB5m" || unit == "micron" || unit == "microns") return 1.0;
    if (unit == "mm") return 1e3;
    if (unit == "cm") return 1e4;
    if (unit == "m") return 1e6;
    return 0.0;
}

std::optional<FileScale> usable(double micronsPerPixel, std::string source) {
    // Written as a negated comparison so that not-a-number is refused along with zero and negative
    // sizes.
    if (!(micronsPerPixel > 0.0)) return std::nullopt;
    // 2.5 nm is 0.0025 µm per pixel, which gives 100 / 0.0025 = 40000 pixels per 100 µm.
    const double n = 100.0 / micronsPerPixel;
    if (!(n >= kMinPixelsPer100um && n <= kMaxPixelsPer100um)) return std::nullopt;
    return FileScale{n, std::move(source)};
}

// Six significant digits, for the texts only; the scale itself keeps full precision.
std::string shortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The first PixelWidth in [Scan] that starts with a number decides: if it is out of range the
// search ends with nothing. Any other line starting with a bracket closes the section.
std::optional<FileScale> feiScan(const std::vector<std::string>& lines) {
    bool inScan = false;
    for (const std::string& line : lines) {
        if (!line.empty() && line.front() == '[') {
            inScan = line == "[Scan]";
            continue;
        }
        if (!inScan || line.rfind("PixelWidth", 0) != 0) continue;
        const auto eq = line.find('=');
        // Only blanks may stand between the ten letters of PixelWidth and the equals sign, so a
        // longer key with the same beginning is skipped.
        if (eq == std::string::npos || trimmed(line.substr(10, eq - 10)) != "") continue;
        const std::string value = trimmed(line.substr(eq + 1));
        if (auto metres = leadingNumber(value)) return usable(*metres * 1e6, "[Scan] PixelWidth = " + value + " m");
    }
    return std::nullopt;
}

// The whole key must match, so "Pixel Size" does not pick up an "Image Pixel Size" line. A line
// without a number or with an unknown unit is passed over and the search goes on.
std::optional<FileScale> zeissPixelSize(const std::vector<std::string>& lines, const std::string& name) {
    for (const std::string& line : lines) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || trimmed(line.substr(0, eq)) != name) continue;
        std::string unit;
        const std::string value = trimmed(line.substr(eq + 1));
        const auto size = leadingNumber(value, &unit);
        if (!size) continue;
        const double factor = micronsPerUnit(unit);
        if (factor == 0.0) continue;
        // The source names the unit in UTF-8 whatever the file used.
        const std::string shownUnit = factor == 1.0 ? "\xC2\xB5m" : unit;
        return usable(*size * factor, name + " = " + shortNumber(*size) + " " + shownUnit);
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileScale> scaleFromMicroscopeText(const std::string& text) {
    const std::vector<std::string> lines = linesOf(text);
    if (auto s = feiScan(lines)) return s;
    if (auto s = zeissPixelSize(lines, "Image Pixel Size")) return s;
    return zeissPixelSize(lines, "Pixel Size");
}

std::optional<FileScale> scaleFromImageJDescription(const std::string& description, double pixelsPerUnit) {
    bool imageJ = false;
    std::string unit;
    // The two lines may come in either order; if several give a unit, the last one counts.
    for (const std::string& line : linesOf(description)) {
        if (line.rfind("ImageJ=", 0) == 0) imageJ = true;
        if (line.rfind("unit=", 0) == 0) unit = trimmed(line.substr(5));
    }
    // ImageJ escapes µ in its description as \u00B5.
    if (unit == "\\u00B5m") unit = "um";
    const double factor = micronsPerUnit(unit);
    // The limit of 1e3 admits millimetres but refuses centimetres and metres.
    if (!imageJ || factor == 0.0 || factor > 1e3 || !(pixelsPerUnit > 0.0)) return std::nullopt;
    // With unit=nm and 2 pixels per unit, a pixel is 0.001 / 2 = 0.0005 µm, or 200000 pixels per
    // 100 µm.
    return usable(factor / pixelsPerUnit,
                  "ImageJ unit=" + unit + ", " + shortNumber(pixelsPerUnit) + " pixels per " + unit);
}

std::optional<FileScale> scaleFromResolution(double xResolution, int resolutionUnit) {
    if (!(xResolution > 0.0)) return std::nullopt;
    // An inch is 25400 µm and a centimetre 10000 µm: 1000 pixels per cm make 10 µm per pixel, so
    // 10 pixels per 100 µm.
    if (resolutionUnit == RESUNIT_INCH)
        return usable(25400.0 / xResolution, "resolution " + shortNumber(xResolution) + " pixels per inch");
    if (resolutionUnit == RESUNIT_CENTIMETER)
        return usable(10000.0 / xResolution, "resolution " + shortNumber(xResolution) + " pixels per cm");
    return std::nullopt;
}

std::optional<FileScale> readFileScale(const std::string& path, std::string* unused) {
    const TiffFile file(path);
    if (!file.isOpen()) return std::nullopt;
    const std::string description = file.text(TIFFTAG_IMAGEDESCRIPTION);
    for (const std::string& text : {file.text(kTagFeiMetadata), file.text(kTagZeissMetadata), description})
        if (auto s = scaleFromMicroscopeText(text)) return s;

    // libtiff writes through the pointer it is given, so the variable must be a float here and a
    // 16-bit integer for the unit below.
    float xResolution = 0.0f;
    if (TIFFGetField(file.get(), TIFFTAG_XRESOLUTION, &xResolution) != 1) return std::nullopt;
    // Tried before the unit tag is read, because ImageJ names the unit of XResolution in its
    // description.
    if (auto s = scaleFromImageJDescription(description, xResolution)) return s;
    std::uint16_t unit = RESUNIT_NONE;
    if (TIFFGetField(file.get(), TIFFTAG_RESOLUTIONUNIT, &unit) != 1) unit = RESUNIT_INCH;  // the TIFF default
    if (unit == RESUNIT_INCH) {
        if (unused && xResolution > 0.0f)
            *unused = "the file's resolution of " + shortNumber(xResolution) +
                      " pixels per inch is not used: without microscope metadata it is a screen or print "
                      "setting, not a pixel size";
        return std::nullopt;
    }
    return scaleFromResolution(xResolution, unit);
}

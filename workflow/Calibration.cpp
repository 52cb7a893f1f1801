/*
 * Reads calibrations and class limits from text and turns them into whole pixel counts. A limit in
 * square micrometres is multiplied by the result of pixelsPerSquareMicron and rounded in
 * thresholdPixels. Both parsers pass their range and unit to parseDecimalValue, which alone
 * decides between "not a number" and "out of range".
 */
#include "Calibration.h"

#include <charconv>
#include <climits>
#include <cmath>

std::string decimalText(double v, int digits) {
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, digits);
    return std::string(text, r.ptr);
}

std::string shownValue(const std::string& text) {
    constexpr size_t kShown = 40;
    if (text.size() <= kShown) return text;
    // Of a 50-byte ASCII text the first 32 bytes stay; the loop moves the cut back so that it
    // never splits a character.
    size_t cut = kShown - 8;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    return text.substr(0, cut) + "\xE2\x80\xA6 (" + std::to_string(text.size()) + " characters)";
}

double parseDecimalValue(const std::string& field, const std::string& text, double min, double max,
                         const std::string& unit) {
    const std::string range = "from " + decimalText(min, 12) + " to " + decimalText(max, 12) + " " + unit;
    const auto notANumber = [&] {
        return InputValueError(field + ": \"" + shownValue(text) + "\" is not a number; it must be " + range + ".",
                               true);
    };
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) throw notANumber();
    std::string number = text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
    // std::from_chars accepts a minus sign but no plus.
    if (number.front() == '+') number.erase(0, 1);
    int separators = 0;
    for (char& c : number) {
        if (c == ',' || c == '.') {
            ++separators;
            c = '.';
        }
    }
    double value = 0.0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), value);
    const bool whole = r.ptr == number.data() + number.size();
    // "1.234,5" fails for its two separators and "12abc" for its rest; "inf" and "nan" do parse,
    // hence the test for finite values.
    if (separators > 1 || !whole || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
        (r.ec == std::errc() && !std::isfinite(value)))
        throw notANumber();
    // For "1e999" from_chars reports an overflow and leaves value at 0, so the error code must be
    // tested along with the limits.
    if (r.ec == std::errc::result_out_of_range || value < min || value > max)
        throw InputValueError(field + ": " + shownValue(number) + " is out of range; it must be " + range + ".", false);
    return value;
}

double parseSizeCalibration(const std::string& field, const std::string& text) {
    return parseDecimalValue(field, text, kMinSizeCalibration, kMaxSizeCalibration, "pixels per 100 \xC2\xB5m");
}

double parseClassLimit(const std::string& field, const std::string& text) {
    return parseDecimalValue(field, text, kMinClassLimit, kMaxClassLimit, "\xC2\xB5m\xC2\xB2");
}

// A square of 100 µm by 100 µm holds n * n pixels on 10,000 µm²; n = 500 gives 25 pixels per µm².
double pixelsPerSquareMicron(double n) { return n * n * 0.0001; }

std::int32_t thresholdPixels(double micro, double m) {
    const double v = std::trunc(micro * m + 0.5);
    // Beyond the 32-bit range a limit exceeds every possible pore, so saturating keeps
    // its meaning instead of overflowing.
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    // Both bounds are tested before the cast, since converting a double outside the int range is
    // undefined. In range, 0.5 µm² at 25 pixels per µm² is 12.5 and becomes 13.
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

#pragma once
// Decimal calibration and class limits: the pixels that make 100 µm and the size-class
// limits in square micrometres, read from text and turned into pixel counts.

#include <cstdint>
#include <stdexcept>
#include <string>

/// A value that is not a number or lies outside its range; what() names the field and range.
class InputValueError : public std::runtime_error {
public:
    InputValueError(const std::string& what, bool notANumber) : std::runtime_error(what), notANumber(notANumber) {}
    bool notANumber;  ///< no number at all (else a number outside the range)
};

/// The calibration's range, pixels per 100 µm.
constexpr double kMinSizeCalibration = 0.01;
constexpr double kMaxSizeCalibration = 1e7;
/// The class limits' range, square micrometres.
constexpr double kMinClassLimit = 0.05;
constexpr double kMaxClassLimit = 1e9;

/**
 * @brief A decimal number of `text`: blanks around, an optional sign, digits with "." or ","
 * as the decimal point, an optional exponent ("1e7"); no digit grouping.
 * @throws InputValueError "<field> ..." naming the field, the text and the range when the
 *         text is no number or the number lies outside min ... max.
 */
double parseDecimalValue(const std::string& field, const std::string& text, double min, double max,
                         const std::string& unit);

/// A value for messages: `text` up to 40 bytes, else its start and its length, so that a
/// message about a huge value stays readable.
std::string shownValue(const std::string& text);

/// The calibration text as pixels per 100 µm (0.01 ... 10^7); InputValueError otherwise.
double parseSizeCalibration(const std::string& field, const std::string& text);

/// A class limit text in square micrometres (0.05 ... 10^9); InputValueError otherwise.
double parseClassLimit(const std::string& field, const std::string& text);

/// Pixels per square micrometre for n pixels per 100 µm: n·n × 0.0001 in doubles, which for
/// whole n up to 46340 is the very value of the 32-bit product.
double pixelsPerSquareMicron(double n);

/// @brief An area limit in pixels: trunc(micro × m + 0.5) (half up for positive values),
/// saturated to the 32-bit range; m in pixels per square micrometre.
std::int32_t thresholdPixels(double micro, double m);

/// A number for people and files: at most `digits` significant digits, "." as the point
/// whatever the locale, exponent form only where the digits do not reach.
std::string decimalText(double v, int digits = 6);

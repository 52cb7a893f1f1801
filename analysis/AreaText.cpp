/*
 * Turns areas and volumes held in square or cubic micrometres into short text. A caller picks a
 * unit with unitFor, formats the number in it with sizeText or decimalIn, and appends unitText.
 * limitValue starts from a class limit in pixels instead and finds an area worth showing that
 * still rounds to that limit.
 */
#include "kelvo/AreaText.h"

#include <charconv>
#include <cmath>

#include "kelvo/DecimalText.h"

namespace kelvo {

namespace {

// Units of `unit` in one micrometre to the `power`.
double scaleOf(SizeUnit unit, int power) {
    const double perMicro = unit == SizeUnit::Nano ? 1e3 : unit == SizeUnit::Milli ? 1e-3 : 1.0;
    return std::pow(perMicro, power);
}

std::string fixed(double value, int decimals) {
    // 400 characters hold any finite double passed here: up to 309 digits before the point, or
    // some 326 decimals for the smallest values of sizeText.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

bool givesPixels(double micro, double areaPerPixel, int limitPx) {
    return std::trunc(micro / areaPerPixel + 0.5) == static_cast<double>(limitPx);
}

}  // namespace

std::string unitText(SizeUnit unit, int power) {
    const char* prefix = unit == SizeUnit::Nano ? "nm" : unit == SizeUnit::Milli ? "mm" : "um";
    return prefix + std::to_string(power);
}

SizeUnit unitFor(double micro, int power) {
    const double a = std::abs(micro);
    if (!std::isfinite(a) || a == 0.0) return SizeUnit::Micro;
    if (a < (power == 3 ? 0.01 : 0.1)) return SizeUnit::Nano;
    if (a >= (power == 3 ? 1e9 : 1e7)) return SizeUnit::Milli;
    return SizeUnit::Micro;
}

std::string sizeText(double micro, SizeUnit unit, int power, bool halvesUp) {
    if (!std::isfinite(micro)) micro = 0.0;
    if (micro == 0.0) return "0";
    if (unit == SizeUnit::Micro) return fixed2(halvesUp ? micro + 0.005 : micro);
    const double v = micro * scaleOf(unit, power);
    // Keeps three significant digits below 100 and whole numbers from there on: 0.0123 has digits
    // -2 and gets 4 decimals, 12.34 gets one and reads 12.3.
    const int digits = static_cast<int>(std::floor(std::log10(std::abs(v))));
    return fixed(v, digits >= 2 ? 0 : 2 - digits);
}

double limitValue(int limitPx, double areaPerPixel, double given) {
    if (std::isfinite(given) && given >= 0.0 && givesPixels(given, areaPerPixel, limitPx)) return given;
    const double exact = limitPx * areaPerPixel;
    // Takes the fewest decimals that still round back to the limit: for 100 pixels of 0.0123 um2,
    // 1 gives 81 pixels and 1.2 gives 98, so 1.23 is returned.
    for (int k = 0; k <= 12; ++k) {
        const double step = std::pow(10.0, k);
        const double candidate = std::trunc(exact * step + 0.5) / step;
        if (givesPixels(candidate, areaPerPixel, limitPx)) return candidate;
    }
    return exact;
}

std::string decimalIn(double micro, SizeUnit unit) {
    const double v = micro * scaleOf(unit, 2);
    if (!std::isfinite(v) || v == 0.0) return "0";
    // The fewest decimals that hold the value to 12 significant digits.
    const double tolerance = std::abs(v) * 1e-12;
    for (int k = 0; k <= 15; ++k) {
        const double step = std::pow(10.0, k);
        if (std::abs(std::round(v * step) / step - v) <= tolerance) return fixed(v, k);
    }
    return fixed(v, 15);
}

}  // namespace kelvo

#pragma once
// Areas and volumes as the charts and legends print them: in the unit that fits their size
// (nm², µm², mm²), with enough digits to read them, and the class limits with the decimals
// they were given. The charts and the outline overlay are drawn with OpenCV's Hershey font,
// which has no µ and no ²: the units are spelled "nm2", "um2", "mm2" (and "nm3", ...) there.

#include <string>

#include "kelvo/KelvoLibrary.h"

namespace kelvo {

/// The unit of an area (power 2) or a volume (power 3).
enum class SizeUnit { Nano, Micro, Milli };

/// "nm2", "um2", "mm2" for power 2; "nm3", "um3", "mm3" for power 3.
KELVO_API std::string unitText(SizeUnit unit, int power);

/// The unit that fits `micro` square (power 2) or cubic (power 3) micrometres: nanometres
/// below 0.1 µm² or 0.01 µm³ (where two decimals of µm leave one digit or none), millimetres
/// from 10^7 µm² or 10^9 µm³ (10 mm², 1 mm³), else micrometres. 0 and values that are not
/// finite stay in micrometres.
KELVO_API SizeUnit unitFor(double micro, int power);

/// `micro` square or cubic micrometres as a number in `unit`: exactly 0 as "0"; in
/// micrometres with two decimals as the charts always printed them (+ 0.005 first when
/// `halvesUp`); in other units with three significant digits (no fewer than no decimals).
KELVO_API std::string sizeText(double micro, SizeUnit unit, int power, bool halvesUp = true);

/// The class limit of `limitPx` pixels, at `areaPerPixel` square micrometres a pixel, in
/// square micrometres: `given` (the limit as set) when it converts to `limitPx` as the
/// workflow converts a limit (trunc(value / areaPerPixel + 0.5)); otherwise the value with
/// the fewest decimals that converts to `limitPx`. With whole-number limits and more than one
/// pixel per square micrometre both are the limit itself.
KELVO_API double limitValue(int limitPx, double areaPerPixel, double given = -1.0);

/// `micro` square micrometres in `unit` with the decimals it has (up to 12 significant
/// digits): 0.5 as "0.5", 3 as "3", 0.0025 in nanometres as "2500".
KELVO_API std::string decimalIn(double micro, SizeUnit unit);

}  // namespace kelvo

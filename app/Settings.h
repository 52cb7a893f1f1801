#pragma once
// Defaults of the settings file and the reading of the size-class limits.

#include <array>

class IniFile;

namespace settings {

/// Defaults of the class limits `BinThrMicro`/`bthr1` … `bthr7`, square micrometres.
constexpr std::array<int, 7> DefaultBinThr = {3, 8, 20, 80, 100, 150, 300};
/// Default of `BinThrMicro`/`TooLargeThr`, square micrometres.
constexpr int DefaultTooLargeThr = 29600;
/// Default of `SizeCalib`/`100um`, pixels per 100 µm.
constexpr int DefaultSizeCalib = 258;
/// Pixels per 100 µm per 100× of magnification: entry i of the list gives 86 × (i + 1).
constexpr int SizeCalibPerMagnificationStep = 86;

/// The seven class limits and the too-large limit, square micrometres, read afresh from
/// the file (missing or non-integer values give the defaults above).
struct ClassLimits {
    std::array<int, 7> binThr = DefaultBinThr;
    int tooLargeThr = DefaultTooLargeThr;
};
ClassLimits readClassLimits(const IniFile& ini);

}  // namespace settings

/*
 * Reads seven bin limits and the too-large limit from BinThrMicro, each with its default; bthr1
 * fills binThr[0], bthr7 binThr[6].
 */
#include "Settings.h"

#include "IniFile.h"

namespace settings {

ClassLimits readClassLimits(const IniFile& ini) {
    ClassLimits limits;
    for (int i = 0; i < 7; ++i)
        limits.binThr[i] = ini.readInteger("BinThrMicro", QStringLiteral("bthr%1").arg(i + 1), DefaultBinThr[i]);
    limits.tooLargeThr = ini.readInteger("BinThrMicro", "TooLargeThr", DefaultTooLargeThr);
    return limits;
}

}  // namespace settings

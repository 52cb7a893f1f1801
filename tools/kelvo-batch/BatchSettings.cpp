/*
 * Builds the controls and class limits of a window-less run from a settings file. Numbered choices
 * outside their range fall back quietly, whereas an unusable size calibration throws, so no
 * settings come back without a usable scale.
 */
#include "BatchSettings.h"

#include "IniFile.h"

#include <stdexcept>

namespace {

constexpr int kDefaultSizeCalib = 258;

// The window's design-time choice stays when the stored value is outside 1 ... max.
int choice(const IniFile& ini, const char* section, const char* key, int defaultValue, int max, int initial) {
    // The two fallbacks differ: for ImageType a missing key gives 2, but a stored 7 gives the
    // initial 1.
    const int value = ini.readInteger(QString::fromLatin1(section), QString::fromLatin1(key), defaultValue);
    return value >= 1 && value <= max ? value : initial;
}

}  // namespace

BatchSettings readBatchSettings(const IniFile& ini) {
    BatchSettings s;
    RunControls& c = s.controls;
    // A set of bits: the default 5 is 1 + 4, which shows area and 3D but not volume.
    const int profile = ini.readInteger("Basic", "Profile", 5);
    c.showArea = (profile & 1) != 0;
    c.showVolume = (profile & 2) != 0;
    c.show3D = (profile & 4) != 0;
    const int imageType = choice(ini, "Basic", "ImageType", 2, 3, 1);
    c.bevelType1Visible = imageType == 1;
    c.bevelType2Visible = imageType == 2;
    c.bevelType3Visible = imageType == 3;
    c.runMode = 2;
    c.removeSmall = ini.readInteger("Border", "RemoveSmall", 1) != 0;
    c.removeLarge = ini.readInteger("Border", "RemoveLarge", 1) != 0;
    // The keys count from 1 and the array from 0, so bins[0] comes from "bin1".
    for (int i = 0; i < 8; ++i) c.bins[i] = ini.readBool("HistoBins", QStringLiteral("bin%1").arg(i + 1), true);
    c.poreAppear1 = choice(ini, "Methods", "PoreAppear", 1, 2, 2) == 1;
    s.poreSize = choice(ini, "Methods", "PoreSize", 1, 3, 2);

    // The window shows the stored number as decimal text.
    const int sizeCalib = ini.readInteger("SizeCalib", "100um", kDefaultSizeCalib);
    if (sizeCalib <= 0 || sizeCalib > kMaxSizeCalib) {
        throw std::invalid_argument("SizeCalib/100um = " + std::to_string(sizeCalib) +
                                    " cannot be used: it must be the pixels that make 100 um, from 1 to " +
                                    std::to_string(kMaxSizeCalib));
    }
    c.sizeCalib = std::to_string(sizeCalib);
    // Passes the lookups on to the same settings file, converting the names to QString.
    s.limits = readBinThresholds([&ini](const std::string& section, const std::string& key, int defaultValue) {
        return ini.readInteger(QString::fromStdString(section), QString::fromStdString(key), defaultValue);
    });
    return s;
}

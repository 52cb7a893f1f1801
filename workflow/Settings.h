#pragma once
// The settings file's values as one value type: every key, default and fallback of the
// settings file lives here, for the window and kelvo-batch alike.

#include <array>
#include <string>

#include <QString>

#include "AnalysedArea.h"
#include "Segmentation.h"

class IniFile;
struct RunControls;

namespace settings {

/// Defaults of the class limits `BinThrMicro`/`bthr1` … `bthr7`, square micrometres.
constexpr std::array<int, 7> DefaultBinThr = {3, 8, 20, 80, 100, 150, 300};
/// Default of `BinThrMicro`/`TooLargeThr`, square micrometres.
constexpr int DefaultTooLargeThr = 29600;
/// Default of `SizeCalib`/`100um`, pixels per 100 µm.
constexpr int DefaultSizeCalib = 258;
/// Pixels per 100 µm per 100× of magnification: entry i of the list gives 86 × (i + 1).
constexpr int SizeCalibPerMagnificationStep = 86;

/// The seven class limits and the too-large limit, square micrometres (decimals from 0.05),
/// read afresh from the file. A missing value gives its default; an unusable one (no
/// number, below 0.05 or above 10^9) gives it too for the captions, and `problem` names it,
/// so that a run refuses to use it.
struct ClassLimits {
    std::array<double, 7> binThr = {DefaultBinThr[0], DefaultBinThr[1], DefaultBinThr[2], DefaultBinThr[3],
                                    DefaultBinThr[4], DefaultBinThr[5], DefaultBinThr[6]};
    double tooLargeThr = DefaultTooLargeThr;
    std::string problem;  ///< message about the first unusable value; empty when all are usable
};
ClassLimits readClassLimits(const IniFile& ini);

/// Writes `Files`/`LastLoad`, the image the next start offers.
void writeLastLoad(IniFile& ini, const QString& path);

}  // namespace settings

/**
 * @brief Everything the settings file holds, as the Settings page shows it.
 *
 * Choices hold the number as stored (`imageType`, `poreSize`, `poreAppear`, `model3d`); a
 * number outside its range leaves the window's design-time choice, which the *Choice()
 * functions give. The class limits are read, never written.
 */
struct Settings {
    QString lastLoad = QStringLiteral("Sample.tif");  ///< Files/LastLoad
    bool report = false;                              ///< Work/Report
    int magIndex = 2;                                 ///< SizeCalib/MagIndex
    /// SizeCalib/100um as the calibration field shows it (read as an integer, written as text).
    QString sizeCalib = QString::number(settings::DefaultSizeCalib);
    bool removeSmall = true;  ///< Border/RemoveSmall
    bool removeLarge = true;  ///< Border/RemoveLarge
    int profile = 5;          ///< Basic/Profile: bit 1 area, 2 volume, 4 3D view
    int imageType = 2;        ///< Basic/ImageType 1 … 3; 0 (nothing chosen) is not written
    int poreSize = 1;         ///< Methods/PoreSize 1 Small, 2 Medium, 3 Large
    int poreAppear = 1;       ///< Methods/PoreAppear 1 uniform, 2 floating grey levels
    int model3d = 2;          ///< Methods/3DModel 1 ellipsoid, 2 brightness
    std::array<bool, 8> bins{true, true, true, true, true, true, true, true};  ///< HistoBins/bin1 … bin8
    settings::ClassLimits limits;        ///< BinThrMicro (read only)
    std::array<bool, 7> displayTasks{};  ///< Display/Task1 … Task7: step and run buttons shown
    bool displayIntermediate = false;    ///< Display/Intermediate
    /// Advanced/WholePicture, Advanced/DataBar ("off", "auto" or rows), Advanced/ScaleFromFile;
    /// all off unless the file says otherwise, and only written once one is set.
    InputOptions input;
    /// Advanced/Segmentation ("legacy" or "contrast"; absent: legacy) and
    /// Advanced/SplitTouching (1 unless the file says 0); only written once one is set.
    SegmentationChoice segmentation;
    /// Why Advanced/Segmentation is unusable (then legacy stands in); empty when it is fine.
    std::string segmentationProblem;

    /// The image type in use: `imageType`, or the design-time type 1 outside 1 … 3.
    int imageTypeChoice() const { return imageType >= 1 && imageType <= 3 ? imageType : 1; }
    /// The kernel in use: `poreSize`, or "Medium" (2) outside 1 … 3.
    int poreSizeChoice() const { return poreSize >= 1 && poreSize <= 3 ? poreSize : 2; }
    /// The pore appearance in use: `poreAppear`, or "floating" (2) outside 1 … 2.
    int poreAppearChoice() const { return poreAppear == 1 || poreAppear == 2 ? poreAppear : 2; }
    /// The 3D model in use: `model3d`, or "brightness" (2) outside 1 … 2.
    int model3dChoice() const { return model3d == 1 || model3d == 2 ? model3d : 2; }

    /// The settings as the Settings page shows them after reading: every choice resolved.
    Settings asShown() const;
};

/// Reads every value of `ini` afresh; a missing or unusable value gives its default.
Settings readSettings(const IniFile& ini);

/// Writes what the close of the window keeps: profile, image type (when one is chosen),
/// report, calibration, border, methods, bins and display, in that order; `Files`/`LastLoad`
/// and the class limits are left alone. Throws as IniFile::writeString.
void writeSettings(const Settings& s, IniFile& ini);

/// The controls of a processing run as `s` sets them, in run mode `runMode`; an image type
/// outside 1 … 3 selects no type frame, so the run keeps the record's image type.
RunControls runControls(const Settings& s, int runMode);

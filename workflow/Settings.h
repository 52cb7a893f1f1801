#pragma once
// The settings file's values as one value type, and the one table of its keys: section,
// key, member, default, valid range, the window's field and the run record's name. Reading,
// writing, the checks, the run record and the window all go through that table.

#include <array>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "AnalysedArea.h"
#include "Segmentation.h"
#include "Segmentation.h"

class IniFile;
struct RunControls;
struct Settings;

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
/// so that a run refuses to use it. So do class limits that do not rise from bthr1 to bthr7
/// (they would leave classes empty); those keep the values read.
struct ClassLimits {
    std::array<double, 7> binThr = {DefaultBinThr[0], DefaultBinThr[1], DefaultBinThr[2], DefaultBinThr[3],
                                    DefaultBinThr[4], DefaultBinThr[5], DefaultBinThr[6]};
    double tooLargeThr = DefaultTooLargeThr;
    std::string problem;  ///< message about the first unusable value; empty when all are usable
};
ClassLimits readClassLimits(const IniFile& ini);

/// The message about class limits that do not rise from bthr1 to bthr7; empty when they do.
std::string classOrderProblem(const std::array<double, 7>& binThr);

/// The class limits as typed into the window's eight fields (bthr1 … bthr7, TooLargeThr).
struct TypedLimits {
    ClassLimits limits;               ///< the usable values; `kept`'s where a field is unusable
    std::array<QString, 8> problems;  ///< per field: what is wrong with it; empty when usable
};
/// Reads `texts` as the eight limits; a field that is empty, no number, out of range or not
/// above the limit before it has its problem, and the first one is `limits.problem`.
TypedLimits typedClassLimits(const std::array<QString, 8>& texts, const ClassLimits& kept);

/// Writes `Files`/`LastLoad`, the image the next start offers.
void writeLastLoad(IniFile& ini, const QString& path);

/// How a key's text is read and what it may hold.
enum class Kind {
    Text,          ///< any text
    Flag,          ///< a whole number: 0 is off, any other on
    Whole,         ///< a whole number from `min` to `max`; one outside stays as stored, and is named
    Calibration,   ///< a decimal number from `min` to `max`, kept as text
    Limit,         ///< a decimal number from `min` to `max` (square micrometres)
    DataBar,       ///< "off", "auto" or a number of rows
    Segmentation,  ///< "legacy" or "contrast"
};

/// When writeSettings writes a key.
enum class Written {
    Always,       ///< as the member holds it
    Choice,       ///< the choice in use (a stored number outside the range gives the design choice)
    WhenChosen,   ///< only a number within the range (no image type chosen: the stored one stays)
    Advanced,     ///< the picture choices: once the file has one or one is set, all of them
    WhenChanged,  ///< only a value that differs from the one the settings were shown with
    Never,        ///< by its own call only (Files/LastLoad: writeLastLoad)
};

/// Where a key's value lives in `Settings`.
using Member = std::variant<QString*, bool*, int*, double*, DataBarChoice*, SegmentationMethod*>;

/// One key of the settings file.
struct Key {
    QString section;
    QString key;
    Kind kind;
    QString defaultText;  ///< the default, as the file would hold it
    double min = 0;       ///< valid range (Whole, Calibration, Limit; DataBar: rows)
    double max = 0;
    Written written = Written::Always;
    bool usedByBatch = false;  ///< changes what a batch computes (kelvo-batch refuses it unusable)
    QString control;           ///< objectName of the window's field; empty where it has none
    QString record;            ///< name in the run record ("a.b" nested, "a[]" a list); empty: not recorded
    std::function<Member(Settings&)> member;

    /// "Section/Key", as messages name it.
    QString name() const { return section + QLatin1Char('/') + key; }
};

/// Every key of the settings file, in the order writeSettings writes them.
const std::vector<Key>& keys();
/// The key `section`/`key`, or null.
const Key* findKey(const QString& section, const QString& key);

/// A value of the settings file that cannot be right.
struct Problem {
    const Key* key = nullptr;
    QString message;  ///< names the key and the value, and says what it must be (UTF-8 safe)
};

/**
 * @brief Reads `text` as the value of `key`.
 * @param s receives the value where the text is usable (for Whole, also a number out of range).
 * @return the problem's message; empty when the text is usable. An empty text is the default.
 */
QString readValue(const Key& key, const QString& text, Settings& s);

/// The values of `s` under their run-record names, every choice as the window uses it.
QJsonObject recordValues(const Settings& s);

}  // namespace settings

/**
 * @brief Everything the settings file holds, as the Settings page shows it.
 *
 * A default-made value holds every default of the key table. Choices hold the number as
 * stored (`imageType`, `poreSize`, `poreAppear`, `model3d`); a number outside its range
 * leaves the window's design-time choice, which the *Choice() functions give.
 */
struct Settings {
    Settings();

    QString lastLoad;                  ///< Files/LastLoad
    bool report;                       ///< Work/Report
    int magIndex;                      ///< SizeCalib/MagIndex
    QString sizeCalib;                 ///< SizeCalib/100um as the calibration field shows it (written as text)
    bool removeSmall;                  ///< Border/RemoveSmall
    bool removeLarge;                  ///< Border/RemoveLarge
    int profile;                       ///< Basic/Profile: bit 1 area, 2 volume, 4 3D view
    int imageType;                     ///< Basic/ImageType 1 … 3; 0 (nothing chosen) is not written
    int poreSize;                      ///< Methods/PoreSize 1 Small, 2 Medium, 3 Large
    int poreAppear;                    ///< Methods/PoreAppear 1 uniform, 2 floating grey levels
    int model3d;                       ///< Methods/3DModel 1 ellipsoid, 2 brightness
    std::array<bool, 8> bins;          ///< HistoBins/bin1 … bin8
    settings::ClassLimits limits;      ///< BinThrMicro/bthr1 … bthr7, TooLargeThr
    std::array<bool, 7> displayTasks;  ///< Display/Task1 … Task7: step and run buttons shown
    bool displayIntermediate;          ///< Display/Intermediate
    /// Advanced/WholePicture, Advanced/DataBar ("off", "auto" or rows), Advanced/ScaleFromFile;
    /// all off unless the file says otherwise, and only written once one is set.
    InputOptions input;
    /// Advanced/Segmentation ("legacy" or "contrast"; absent: legacy) and
    /// Advanced/SplitTouching (1); written with the picture choices.
    SegmentationChoice segmentation;
    /// The values of the file that cannot be right, in the order of the key table (readSettings).
    std::vector<settings::Problem> problems;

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

/// Reads every value of `ini` afresh; a missing or unusable value gives its default, and an
/// unusable one is named in `problems`.
Settings readSettings(const IniFile& ini);

/// The problems of `s` that change what a batch computes; a batch refuses to start with one.
std::vector<settings::Problem> batchProblems(const Settings& s);

/// Writes what the close of the window keeps: profile, image type (when one is chosen),
/// report, calibration, border, methods, bins and display, in that order; `Files`/`LastLoad`
/// is left alone, and so are the class limits, but for those that differ from `shown` (the
/// settings as the window showed them at start) when it is given. Throws as
/// IniFile::writeString.
void writeSettings(const Settings& s, IniFile& ini, const Settings* shown = nullptr);

/// The controls of a processing run as `s` sets them, in run mode `runMode`; an image type
/// outside 1 … 3 selects no type frame, so the run keeps the record's image type.
RunControls runControls(const Settings& s, int runMode);

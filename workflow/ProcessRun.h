#pragma once
// The processing run of the current picture, without a window: fills the in fields of the
// shared record from the control values and the settings file, drives the analysis
// library through the exchange file, classifies against the reference patterns and
// appends the result tables. The window and the batch tool only wire their inputs to it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "GreyImage.h"
#include <QLocale>
#include <QString>

#include "AnalysedArea.h"
#include "FileScale.h"
#include "ImageIO.h"
#include "InputNotes.h"
#include "ResultTables.h"
#include "Settings.h"
#include "Similarity.h"
#include "kelvo/ProcessParams.h"

/// The values of the Settings-page controls that a run reads.
struct RunControls {
    bool poreAppear1 = true;  ///< "Uniform dark gray levels" (else floating gray levels)
    bool showArea = false;    ///< CheckBoxShowArea
    bool showVolume = false;  ///< CheckBoxShowVolume
    bool show3D = false;      ///< CheckBoxShow3D
    bool bevelType1Visible = false;
    bool bevelType2Visible = false;
    bool bevelType3Visible = false;
    int runMode = 0;                  ///< 0 step, 1 single run, 2 batch run
    bool removeSmall = false;         ///< CheckBoxRemoveSmall
    bool removeLarge = false;         ///< CheckBoxRemoveLarge
    std::array<bool, 8> bins{};       ///< CheckBox1 ... CheckBox8: classes used for classification
    std::string sizeCalib;            ///< EditSizeCalib text: pixels that make 100 µm (decimal)
    InputOptions input;               ///< whole picture, data bar, scale from the file (Advanced)
    SegmentationChoice segmentation;  ///< legacy or contrast, neck cuts (Advanced)
};

/// What the session knows of the current picture beyond its pixels.
struct RunInput {
    AnalysedArea area;                   ///< the part handed to the analysis (pictureAsGiven only)
    std::optional<FileScale> fileScale;  ///< the scale the file stores, if any
    std::string fileScaleUnused;         ///< a scale the file states that is not used, and why
    PictureNotes notes;                  ///< pages, rows of the file, grey range
    int fileWidth = 0;                   ///< the picture in the file
};

/// The calibration field's name in messages.
constexpr const char* kSizeCalibrationField = "Size calibration";

class IniFile;

/// The class limits "bthr1" ... "bthr7" and "TooLargeThr" in square micrometres.
using BinThresholdsMicro = settings::ClassLimits;

/// Gives the class limits afresh at every run (a test or the batch gives fixed ones).
using ClassLimitsSource = std::function<BinThresholdsMicro()>;

/// Reads the class limits of an open settings file at every call; the file must outlive it.
ClassLimitsSource classLimitsSource(const IniFile& file);

/// A calibration text that is not a number.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A file of the picture exchange that cannot be written or read back.
class ExchangeFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Fills displayFlags, imageType (kept when no type frame is visible), runMode,
/// removeFlags and binMask from the controls.
void fillControlFields(ProcessParams& params, const RunControls& controls);

/// Fills areaPerPixel, binThrPx and tooLargeThrPx for n pixels per 100 µm (0.01 ... 10^7;
/// for whole n up to 46340 the very values of the integer formula).
void fillCalibrationFields(ProcessParams& params, double n, const BinThresholdsMicro& limits);

/// "Distance = " and the distance with two decimals and the locale's decimal separator,
/// without digit grouping.
QString distanceCaption(double distance, const QLocale& locale);

/// The three library entries a run calls; the exports unless a test replaces them.
/// The picture handed to the library in memory, for a caller that holds the library's
/// context itself (kelvo-batch): `give` stands for writing the exchange file and loading
/// it, `take` for saving it and reading it back, with the same pixels. Used only when both
/// are set.
struct PictureHandover {
    std::function<int(const GreyImage& picture)> give;  ///< 0 when the library took it
    std::function<GreyImage()> take;                    ///< the library's picture; null if none
    /// Whether `picture` crosses in memory.
    bool carries(const GreyImage& picture) const { return give && take && !picture.isNull(); }
    /// The library's picture, or `given` when it has none (the exchange file would still
    /// hold the picture given).
    GreyImage takeOr(const GreyImage& given) const {
        GreyImage back = take();
        if (back.isNull()) return given;
        return back;
    }
};

struct KelvoCalls {
    std::function<int(const char* path)> loadImage;
    std::function<int(int poreAppearance, ProcessParams* params)> processImage;
    std::function<int(const char* path)> saveImage;
    /// Whether the library takes pictures at their own size (kelvoSetWholePicture); may be
    /// empty where nothing but today's cut is ever handed over.
    std::function<int(int on)> setWholePicture;
    /// In memory instead of the exchange file when set (not by library()).
    PictureHandover handover;
    /// Hands the class limits in square micrometres (7 values) to the library before each
    /// processing call, for its charts and legend (kelvoSetClassLimits); may be empty.
    std::function<int(const double* limitsUm2)> setClassLimits;
    /// The segmentation of the next processing call (kelvoSetSegmentation); may be empty
    /// where only the legacy one ever runs.
    std::function<int(int method, int options)> setSegmentation;
    /// The exports of KelvoLibrary.
    static KelvoCalls library();
};

enum class RunStatus {
    NoImage,             ///< no picture: nothing done
    Done,                ///< processed, classified, tables appended
    InvalidCalibration,  ///< calibration or a class limit unusable: nothing called, nothing written
    LoadFailed,          ///< the library refused the picture: nothing written
    ProcessFailed,       ///< the library could not process it: nothing written
    UnusableName,        ///< its name holds a control character: nothing called, nothing written
    OutputBusy,          ///< another run holds the output folder: nothing called, nothing written
};

struct RunOutcome {
    RunStatus status = RunStatus::NoImage;
    std::string message;           ///< for a refused run: what to tell the user (UTF-8)
    int closest = 0;               ///< index 0 ... 14 of the closest pattern (Done only)
    PatternDistances distances{};  ///< all fifteen distances (Done only)
    InputNotes input;              ///< what was analysed and with which scale (Done only)
};

class ProcessRun {
public:
    struct Paths {
        std::filesystem::path exchangeFile = "tmp.bmp";  ///< the picture handed to the library
        std::filesystem::path outRoot = "OutFiles";      ///< root of the result tables
        /// False when the caller appends the run's lines itself (kelvo-batch, in list order).
        bool appendTables = true;
    };

    /// @param params the shared record, filled and read by every run; never cleared here.
    /// @param limits gives the class limits afresh at every run.
    ProcessRun(ProcessParams& params, ClassLimitsSource limits, Paths paths, KelvoCalls calls = KelvoCalls::library());

    /// @brief One processing run of `picture` (8-bit grey).
    ///
    /// Writes the picture to the exchange file (or hands it over in memory, see
    /// PictureHandover), has the library load, process and save it,
    /// replaces `picture` by the processed one, classifies (relative distance over the
    /// classes of the bin mask) and appends the result tables. A refused run (see
    /// RunStatus) leaves the tables alone and says why in the outcome's message.
    /// With controls.input asking for the whole picture or a data bar, only `input->area`
    /// is handed over, the library takes it at its size, and the shown picture keeps the
    /// bar below the processed area. With the scale from the file, the file's scale stands
    /// in for the typed calibration. What was analysed is recorded beside the results
    /// ("LastRun/LastInput.txt", "_Inputs.txt") whenever it differs from today's cut.
    /// @param imagePath the current image's path, written into every table line.
    /// @param input what the session knows of the picture; null: the picture alone.
    /// @throws ConversionError when the calibration text is not a number (after the
    ///         load and the control fields, before processing).
    /// @throws ExchangeFileError when the exchange file cannot be written or read back.
    RunOutcome run(GreyImage& picture, const RunControls& controls, const std::string& imagePath,
                   const RunInput* input = nullptr);

    /// Lines of other files of the image (its Summary.csv row), made from the outcome once it
    /// is classified and appended after the table lines in the same journal, so that a kill
    /// keeps both or neither.
    void appendWithTables(std::function<std::vector<HeadedLine>(const RunOutcome&)> lines) {
        withTables_ = std::move(lines);
    }
    /// After run(): whether the lines of appendWithTables() were written with the tables.
    bool appendedWithTables() const { return appendedWithTables_; }

private:
    std::function<std::vector<HeadedLine>(const RunOutcome&)> withTables_;
    bool appendedWithTables_ = false;
    ProcessParams& params_;
    ClassLimitsSource limits_;
    Paths paths_;
    KelvoCalls calls_;
};

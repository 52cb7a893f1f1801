#pragma once
// One picture analysed as kelvo-batch analyses each image of a batch (a batch worker of its
// own, never the library's global context), with everything the batch would write of it
// kept in memory.

#include "InputNotes.h"
#include "Settings.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kelvo {

/// The settings cannot be used for a run; the message names the field.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The picture cannot be analysed: unreadable, too small or too large, or refused by the
/// analysis; the message is the program's own.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PictureAnalysis {
    std::string poreTable;   ///< the text of Pores/<image>.csv
    std::string summaryRow;  ///< its row of Summary.csv, without a run id
    std::string overlayPng;  ///< the bytes of Pores/<image>-overlay.png
    cv::Mat overlay;         ///< CV_8UC3, that picture in RGB order (empty when none was drawn)
    cv::Mat labels;          ///< CV_32S, 0 background, 1 ... n the measured pores
    cv::Mat enhanced;        ///< CV_8UC1, the enhanced picture the pores were measured on
    int closestPattern = 0;  ///< 1 ... 15
    InputNotes input;
};

/// @brief The settings as a run takes them, or SettingsError with the message the window
/// and kelvo-batch give for an unusable calibration or class limit.
void checkRunSettings(const Settings& settings);

/// @brief Analyses the picture file `path` under `settings` (as Settings::asShown gives them).
/// Safe to call from several threads at once.
/// @throws SettingsError, PictureError as their descriptions say.
PictureAnalysis analysePicture(const std::filesystem::path& path, const Settings& settings);

}  // namespace kelvo

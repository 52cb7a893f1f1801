#pragma once
// Which part of the workspace picture a run hands to the analysis: today's top-left
// 1280 × 950 cut, or the whole picture, in both cases without the data bar.

#include "GreyImage.h"

#include <QRect>
#include <QString>

#include "DataBar.h"
#include "kelvo/CutSize.h"

/// The run's choices about its input (settings `Advanced`/`WholePicture`, `DataBar`,
/// `ScaleFromFile`; kelvo-batch `--whole-picture`, `--data-bar`, `--scale-from-file`).
struct InputOptions {
    bool wholePicture = false;   ///< analyse the picture at its own size instead of cutting it
    DataBarChoice dataBar;       ///< leave out the data bar
    bool scaleFromFile = false;  ///< take the calibration stored in the file where there is one

    /// Whether the analysis library takes the picture at the size it is given (else it cuts
    /// its top-left 1280 × 950 itself, as it always did).
    bool pictureAsGiven() const { return wholePicture || dataBar.mode != DataBarChoice::Mode::Off; }

    bool operator==(const InputOptions& o) const {
        return wholePicture == o.wholePicture && dataBar == o.dataBar && scaleFromFile == o.scaleFromFile;
    }
};

/// The bounds of the whole-picture analysis (today's cut is kelvo::kCutWidth × kCutHeight).
constexpr int kMinWholeSide = 256;
constexpr int kMaxWholeSide = 8192;

struct AnalysedArea {
    QRect rect;                 ///< analysed part, always at the top left of the picture
    int dataBarRows = 0;        ///< rows below `rect` left out as the data bar
    bool dataBarFound = false;  ///< found in the picture rather than set as a number
    QString refusal;            ///< why the picture cannot be analysed; empty when it can
};

/**
 * @brief The analysed part of `picture` under `options`.
 *
 * Without the whole-picture choice the cut is today's top-left 1280 × 950 (the picture
 * must be at least that large), and a data bar inside it shortens it. With it, the whole
 * picture less the data bar; a picture above 8192 pixels on a side is refused. The analysed
 * area must be 256 to 8192 pixels on each side. A bar of fixed rows is counted from the
 * picture's bottom edge (rows of it below the cut change nothing); a bar to be found is
 * looked for in the rows of the cut, or in all rows of the whole picture.
 * @param fileRows the picture's height in its file where `picture` holds only its top rows
 *        (0: `picture` is whole); refusals give the picture's true size.
 */
AnalysedArea analysedArea(const GreyImage& picture, const InputOptions& options, int fileRows = 0);

/// The picture handed to the analysis: `picture` cut to `area.rect` (a copy of its own).
GreyImage analysedPicture(const GreyImage& picture, const AnalysedArea& area);
/// The same without a copy where the area is the whole picture: `picture` itself, else
/// analysedPicture() kept in `cut`.
const GreyImage& analysedPart(const GreyImage& picture, const AnalysedArea& area, GreyImage& cut);

/**
 * @brief The picture shown after a run: the processed picture of the analysed area with
 * the data bar's rows of `original` below it, so the picture keeps its height and the
 * bar stays visible. Without a data bar the processed picture as it is.
 */
GreyImage withDataBar(GreyImage processed, const GreyImage& original, const AnalysedArea& area);

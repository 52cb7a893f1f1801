#pragma once
// Reading pictures into the image workspace and writing them as 8-bit bitmaps.

#include <optional>

#include <QImage>
#include <QString>

#include "DeepGrey.h"

/// Highest picture the workspace keeps; lower rows are dropped, nothing is scaled.
constexpr int WorkspaceMaxRows = 950;

/// What reading a picture found that goes with the results.
struct PictureNotes {
    int pages = 1;                       ///< pages (images) in the file; only the first is read
    int fileRows = 0;                    ///< rows of the picture in the file, before any cut
    std::optional<GreyRange> greyRange;  ///< the range used for a 16-bit or float picture
};

/**
 * @brief Reads a picture (TIFF, BMP, PNG, ... through Qt's image plugins) as the workspace
 * picture: 8-bit grey (QImage::Format_Grayscale8), at most WorkspaceMaxRows rows (the top
 * ones), width never limited.
 *
 * Grey and palette pictures keep their grey values; colour pixels become
 * (9798 R + 19235 G + 3735 B + 16384) >> 15, the weights and rounding of OpenCV's
 * cvtColor(BGR2GRAY), so a colour file gives the grey the analysis library would read
 * itself; alpha is ignored. 16-bit grey pictures and one-channel 32-bit float TIFFs are
 * scaled by their own robust range (see DeepGrey.h), so the darkest 0.1 % become 0 and the
 * brightest 0.1 % 255. A file of several pages gives its first.
 * @param error receives the reader's message on failure (may be null).
 * @param notes receives the page count, the file's rows and the grey range (may be null).
 * @param maxRows rows kept from the top.
 * @return the picture, or a null QImage when the file is missing or unreadable.
 */
QImage readWorkspaceImage(const QString& path, QString* error, PictureNotes* notes = nullptr,
                          int maxRows = WorkspaceMaxRows);

/**
 * @brief Writes an 8-bit grey picture as an uncompressed 8-bit BMP with a 256-entry grey
 * palette, whatever the extension of `path` (no extension is added).
 * @param image picture in QImage::Format_Grayscale8 (other formats are converted first).
 * @param error receives a message on failure (may be null).
 * @return false when the picture is null or the file cannot be written.
 */
bool writeBmp8(const QImage& image, const QString& path, QString* error);

#pragma once
// Reading pictures into the image workspace and writing them as 8-bit bitmaps.

#include <functional>
#include <optional>

#include <QSize>
#include <QString>

#include "DeepGrey.h"
#include "GreyImage.h"
#include "kelvo/CutSize.h"

/// Highest picture the workspace keeps; lower rows are dropped, nothing is scaled.
constexpr int WorkspaceMaxRows = kelvo::kCutHeight;

/// Most pixels (width × height, as the file declares them) a picture may have: a larger one
/// is refused before it is decoded, so that a small file declaring a huge picture cannot
/// take the machine's memory. 100 megapixels is 10000 × 10000, far above any micrograph.
constexpr qint64 MaxPicturePixels = 100'000'000;

/// Largest 8-bit bitmap file writeBmp8 writes, in bytes (2 GiB − 1).
constexpr qint64 MaxBmp8FileBytes = 0x7FFFFFFF;

/// What reading a picture found that goes with the results.
struct PictureNotes {
    int pages = 1;                       ///< pages (images) in the file; only the first is read
    int fileRows = 0;                    ///< rows of the picture in the file, before any cut
    std::optional<GreyRange> greyRange;  ///< the range used for a 16-bit or float picture
};

/**
 * @brief Reads a picture (TIFF, BMP, PNG, ...) as the workspace picture: 8-bit grey, at most
 * WorkspaceMaxRows rows (the top ones), width never limited.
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
 * A picture that declares more than MaxPicturePixels pixels is refused unread.
 *
 * The kinds of TIFF and BMP a microscope writes (see NativePicture.h) are decoded here with
 * libtiff and our own BMP reader; every other file goes to the reader installed by
 * setPictureFallback (Qt's image plugins, QtPicture.h), which gives the same pixels for the
 * kinds decoded here. Without a fallback such a file is refused with a message.
 * @return the picture, or a null picture when the file is missing, unreadable or too large.
 */
GreyImage readWorkspaceImage(const QString& path, QString* error, PictureNotes* notes = nullptr,
                             int maxRows = WorkspaceMaxRows);

/// The size of the file of an 8-bit bitmap of `width` × `height` pixels (headers, palette
/// and rows padded to four bytes), computed without overflow; -1 for a negative size.
qint64 bmp8FileBytes(qint64 width, qint64 height);

/**
 * @brief Writes an 8-bit grey picture as an uncompressed 8-bit BMP with a 256-entry grey
 * palette, whatever the extension of `path` (no extension is added).
 * @param error receives a message on failure (may be null).
 * @return false when the picture is null, its bitmap would be larger than MaxBmp8FileBytes,
 * or the file cannot be written.
 */
bool writeBmp8(const GreyImage& image, const QString& path, QString* error);

/// The size the picture `path` declares (its first page), read from its header; an invalid
/// size when the file is missing or not a picture that can be read.
QSize pictureSize(const QString& path);

/// The message for a picture that declares more than MaxPicturePixels pixels.
QString tooLargeMessage(const QString& path, qint64 width, qint64 height);

/// What reads the pictures that the workflow does not decode itself.
struct PictureFallback {
    /// Reads as readWorkspaceImage describes (the file exists and could be opened).
    std::function<GreyImage(const QString& path, QString* error, PictureNotes* notes, int maxRows)> read;
    /// The declared size, as pictureSize describes.
    std::function<QSize(const QString& path)> size;
};

/// Installs the fallback for every later read (not while pictures are being read).
void setPictureFallback(PictureFallback fallback);

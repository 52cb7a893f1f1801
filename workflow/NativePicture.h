#pragma once
// The pictures the workflow decodes itself, without Qt Gui: the kinds of TIFF (libtiff) and
// BMP that microscopes and the analysis library write. Each gives exactly the pixels, notes
// and messages that Qt's image plugins and the conversion in readPictureWithQt give; any
// other file, and any file that cannot be decoded here, is left to the fallback. Qt's
// plugins declare a top-down bitmap's height as negative; both paths count its rows against
// MaxPicturePixels.

#include <QSize>
#include <QString>

#include <optional>

#include "GreyImage.h"
#include "ImageIO.h"

enum class NativeRead {
    NotMine,  ///< not a kind decoded here, or damaged: the fallback reads it (and names the fault)
    Read,     ///< `picture` and `notes` are set
    Refused,  ///< declares more than MaxPicturePixels pixels, or a TIFF page far costlier to decode than its
              ///< size can need; `error` says so
};

/// Reads `path` (which exists and can be opened) as readWorkspaceImage describes, when it is
/// a kind decoded here.
NativeRead readNativePicture(const QString& path, int maxRows, GreyImage* picture, PictureNotes* notes, QString* error);

/// The size `path` declares, when it is a kind decoded here; nothing otherwise.
std::optional<QSize> nativePictureSize(const QString& path);

/// Whether `path` is an uncompressed bitmap (of any depth) whose rows end before the file
/// does: Qt's reader would return it with the missing rows left undefined.
bool bitmapCutShort(const QString& path);

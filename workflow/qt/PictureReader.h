#pragma once
// The one way the workflow opens a picture file for reading.

#include <QString>

#include <memory>

class QImageReader;

/// @brief A reader of the picture `path` that reads what QImageReader(path) reads, with the
/// same sizes, pages and error texts, without Qt's probe of every image plugin for a file
/// that the handler of its suffix declines (a damaged, empty or mislabelled picture): that
/// probe loads the SVG plugin and, with it, Qt Widgets into kelvo-batch.
/// @note Such a file is matched by its first bytes against the raster formats that begin
/// with a signature (TIFF, BMP, PNG, JPEG, GIF, WebP, PBM/PGM/PPM, ICO, ICNS, MNG, XPM,
/// XBM) and read as that format; content that may be SVG still goes to Qt's own probe; any
/// other content gets Qt's "Unsupported image format". A TGA or WBMP picture under another
/// suffix (the two formats without a signature) is therefore not recognised. A file that
/// cannot be opened still goes to Qt's reader (which names the error, "File not found",
/// after trying the name with every image suffix).
std::unique_ptr<QImageReader> openPictureReader(const QString& path);

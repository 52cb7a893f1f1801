#pragma once
// Pictures of the window painted at run time: the makers' logo, the three image-type
// examples and the stand-in for a missing pattern thumbnail.

#include <QImage>
#include <QPixmap>
#include <QSize>

namespace artwork {

/// The makers' logo, transparent background, fitted into `size`.
QPixmap logo(const QSize& size);

/// A synthetic membrane micrograph typical of image type 1 (dense small round pores on a
/// surface), 2 (large irregular pores) or 3 (cross-section with finger-like voids under a
/// skin layer); 8-bit grey, `size` pixels, the same every time.
QImage imageTypeExample(int type, const QSize& size);

/// Dark tile with the pattern number, shown when "RefPatterns/PatternNN.tif" is missing.
QImage missingPatternThumbnail(int number, const QSize& size);

}  // namespace artwork

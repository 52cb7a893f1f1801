/*
 * Chooses the top-left part of a picture that is analysed, copies it out, and later puts the data
 * bar back under the result. The other functions take their geometry from the AnalysedArea that
 * analysedArea fills, so refusal has to be checked before rect is used. withDataBar needs the same
 * original the area was computed from, because it reads the bar from the row where rect ends.
 */
#include "AnalysedArea.h"

#include <algorithm>
#include <cstring>

namespace {

QString sizeText(int w, int h) { return QStringLiteral("%1 × %2").arg(w).arg(h); }

}  // namespace

AnalysedArea analysedArea(const GreyImage& picture, const InputOptions& options) {
    AnalysedArea area;
    const int w = picture.width(), h = picture.height();
    if (!options.wholePicture) {
        if (w < kCutWidth || h < kCutHeight) {
            area.refusal = QStringLiteral("it is %1 pixels, and the analysis needs at least %2 pixels "
                                          "(or the whole-picture analysis)")
                               .arg(sizeText(w, h), sizeText(kCutWidth, kCutHeight));
            return area;
        }
        // The bar is measured upwards from the end of these 950 rows, so a bar lying lower in a
        // taller picture does not shorten the cut.
        const GreyImage cut = picture.topRows(kCutHeight);
        area.dataBarRows = dataBarRows(cut, options.dataBar);
        area.dataBarFound = options.dataBar.mode == DataBarChoice::Mode::Auto && area.dataBarRows > 0;
        area.rect = QRect(0, 0, kCutWidth, kCutHeight - area.dataBarRows);
    } else {
        area.dataBarRows = dataBarRows(picture, options.dataBar);
        area.dataBarFound = options.dataBar.mode == DataBarChoice::Mode::Auto && area.dataBarRows > 0;
        area.rect = QRect(0, 0, w, h - area.dataBarRows);
    }
    const int aw = area.rect.width(), ah = area.rect.height();
    // The cut keeps at least one row because dataBarRows stays below the height, so these bounds
    // matter for whole pictures: 1000 × 300 with 60 bar rows leaves 240 and is refused.
    const int least = options.wholePicture ? kMinWholeSide : 1;
    if (aw < least || ah < least || aw > kMaxWholeSide || ah > kMaxWholeSide) {
        area.refusal = QStringLiteral("the analysed area is %1 pixels, and the analysis takes %2 to %3 pixels "
                                      "on each side")
                           .arg(sizeText(aw, ah))
                           .arg(kMinWholeSide)
                           .arg(kMaxWholeSide);
        if (area.dataBarRows > 0)
            area.refusal += QStringLiteral(" (%1 rows of data bar left out)").arg(area.dataBarRows);
    }
    return area;
}

GreyImage analysedPicture(const GreyImage& picture, const AnalysedArea& area) {
    const QRect& r = area.rect;
    return picture.copy(r.x(), r.y(), r.width(), r.height());
}

GreyImage withDataBar(const GreyImage& processed, const GreyImage& original, const AnalysedArea& area) {
    if (area.dataBarRows <= 0 || processed.isNull()) return processed;
    const int top = area.rect.height();
    const int rows = std::min(area.dataBarRows, original.height() - top);
    // With an area of 880 rows and a bar of 70, original rows 880 to 949 are added. A result of
    // another height would not meet them at the seam and is returned unchanged.
    if (rows <= 0 || processed.height() != top) return processed;
    GreyImage out(processed.width(), top + rows);
    const GreyImage& grey = processed;
    const GreyImage& source = original;
    const int width = std::min(out.width(), source.width());
    for (int y = 0; y < top; ++y)
        std::memcpy(out.scanLine(y), grey.constScanLine(y), static_cast<size_t>(out.width()));
    for (int y = 0; y < rows; ++y)
        std::memcpy(out.scanLine(top + y), source.constScanLine(top + y), static_cast<size_t>(width));
    return out;
}

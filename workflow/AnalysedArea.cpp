/*
 * Chooses the top-left rectangle of a picture to analyse, cuts it out, and afterwards puts the
 * left-out bar rows back under the processed result. The same area value has to be used for
 * cutting and for rejoining, since both rely on its rectangle. Callers must test for a refusal
 * before they cut: the rectangle may then be empty or of a size the analysis does not take.
 */
#include "AnalysedArea.h"

#include <algorithm>
#include <cstring>

namespace {

QString sizeText(int w, int h) { return QStringLiteral("%1 × %2").arg(w).arg(h); }

}  // namespace

AnalysedArea analysedArea(const GreyImage& picture, const InputOptions& options, int fileRows) {
    AnalysedArea area;
    // The picture's own size, also where only its top rows were read.
    const int w = picture.width(), h = std::max(fileRows, picture.height());
    const DataBarChoice& bar = options.dataBar;
    if (!options.wholePicture) {
        if (w < kelvo::kCutWidth || h < kelvo::kCutHeight) {
            area.refusal = QStringLiteral(
                               "it is %1 pixels, and the analysis needs at least %2 pixels "
                               "(or the whole-picture analysis)")
                               .arg(sizeText(w, h), sizeText(kelvo::kCutWidth, kelvo::kCutHeight));
            return area;
        }
        if (bar.mode == DataBarChoice::Mode::Rows) {
            // Counted from the picture's bottom edge: bar rows below the cut change nothing.
            const int barTop = h - std::min(bar.rows, h - 1);
            // In a 1000-row picture an 80-row bar starts at row 920, so a 950-row cut loses 30
            // rows; with 1100 rows it starts at 1020 and the clamp gives 0. The upper limit leaves
            // the cut at least one row.
            area.dataBarRows = std::clamp(kelvo::kCutHeight - barTop, 0, kelvo::kCutHeight - 1);
        } else {
            area.dataBarRows = dataBarRows(picture.topRows(kelvo::kCutHeight), bar);
        }
        area.rect = QRect(0, 0, kelvo::kCutWidth, kelvo::kCutHeight - area.dataBarRows);
    } else {
        // Only the upper limit is tested here, before the bar is looked for; a side that is too
        // short is caught by the common check on the final area.
        if (w > kMaxWholeSide || h > kMaxWholeSide) {
            area.refusal = QStringLiteral(
                               "it is %1 pixels, and the whole-picture analysis takes %2 to %3 pixels "
                               "on each side")
                               .arg(sizeText(w, h))
                               .arg(kMinWholeSide)
                               .arg(kMaxWholeSide);
            return area;
        }
        area.dataBarRows = dataBarRows(picture, bar);
        area.rect = QRect(0, 0, w, picture.height() - area.dataBarRows);
    }
    area.dataBarFound = bar.mode == DataBarChoice::Mode::Auto && area.dataBarRows > 0;
    // The library takes a picture handed at its own size from 256 to 8192 pixels a side.
    const int aw = area.rect.width(), ah = area.rect.height();
    // Tested with the bar taken off: a 950-row cut still passes with 694 bar rows (256 left) and
    // is refused with 695.
    if (aw < kMinWholeSide || ah < kMinWholeSide || aw > kMaxWholeSide || ah > kMaxWholeSide) {
        area.refusal = QStringLiteral(
                           "the analysed area is %1 pixels, and the analysis takes %2 to %3 pixels "
                           "on each side")
                           .arg(sizeText(aw, ah))
                           .arg(kMinWholeSide)
                           .arg(kMaxWholeSide);
        if (area.dataBarRows > 0)
            area.refusal += QStringLiteral(" (the picture is %1 pixels; %2 rows of data bar are left out)")
                                .arg(sizeText(w, h))
                                .arg(area.dataBarRows);
    }
    return area;
}

GreyImage analysedPicture(const GreyImage& picture, const AnalysedArea& area) {
    const QRect& r = area.rect;
    return picture.copy(r.x(), r.y(), r.width(), r.height());
}

// The result refers to either `picture` or `cut`, so both must outlive its use; `cut` is left
// untouched when the area covers everything.
const GreyImage& analysedPart(const GreyImage& picture, const AnalysedArea& area, GreyImage& cut) {
    if (area.rect == QRect(0, 0, picture.width(), picture.height())) return picture;
    cut = analysedPicture(picture, area);
    return cut;
}

GreyImage withDataBar(GreyImage processed, const GreyImage& original, const AnalysedArea& area) {
    if (area.dataBarRows <= 0 || processed.isNull()) return processed;
    const int top = area.rect.height();
    // The original may hold fewer rows below the area than the bar has, so the copy stops at its
    // last row.
    const int rows = std::min(area.dataBarRows, original.height() - top);
    // A processed picture of another height does not line up with the bar and is returned as it
    // is.
    if (rows <= 0 || processed.height() != top) return processed;
    GreyImage out(processed.width(), top + rows);
    const GreyImage& grey = processed;
    const GreyImage& source = original;
    const int width = std::min(out.width(), source.width());
    for (int y = 0; y < top; ++y) std::memcpy(out.scanLine(y), grey.constScanLine(y), static_cast<size_t>(out.width()));
    for (int y = 0; y < rows; ++y)
        std::memcpy(out.scanLine(top + y), source.constScanLine(top + y), static_cast<size_t>(width));
    return out;
}

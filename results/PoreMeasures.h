#pragma once
// What the per-pore table says about every pore of a processing call: pure functions over
// the analysis' own pores, in pixels; the tables convert to micrometres. The shape measures
// are ImageJ's (Analyze Particles without "include holes" on the same mask): see PoreShape.h.

#include <optional>
#include <vector>

#include "kelvo/PoreData.h"

namespace kelvo {

/// One pore's measures in pixel units.
struct PoreMeasure {
    int pore = 0;                       ///< its number: position in the per-pore list, from 1
    double x = 0.0;                     ///< centroid column; the first pixel's centre is 0
    double y = 0.0;                     ///< centroid row
    double area = 0.0;                  ///< pixels, the analysis' own area (holes left out)
    double ecd = 0.0;                   ///< equivalent circular diameter sqrt(4 A / pi)
    double perimeter = 0.0;             ///< ImageJ's perimeter of the traced outline (holes left out)
    std::optional<double> circularity;  ///< 4 pi A / P^2, at most 1; none when P is 0
    double feretMax = 0.0;              ///< largest distance between two corners of the outline
    double feretMin = 0.0;              ///< smallest caliper width of the outline's hull
    std::optional<double> aspectRatio;  ///< feretMax / feretMin; none when feretMin is 0
    double convexArea = 0.0;            ///< area of the outline's convex hull polygon
    double solidity = 0.0;              ///< area / convexArea
    double meanGrey = 0.0;              ///< mean of the measured grey over the pore's pixels
    double volume = 0.0;                ///< the analysis' brightness-based volume (voxels)
    int sizeClass = 1;                  ///< 1 ... 8
    bool touchesEdge = false;           ///< a pixel next to or on the frame the segmentation left out, or
                                        ///< next to a pixel outside the analysed mask (image type 3's object)
};

/// The measures of every pore of `data`, in its order (the per-pore list's order).
/// Empty when `data` is not valid.
std::vector<PoreMeasure> measurePoreShapes(const PoreData& data);

}  // namespace kelvo

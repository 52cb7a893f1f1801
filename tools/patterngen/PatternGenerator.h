#pragma once
// Synthetic reference micrographs, one per reference pattern: grey 1280 x 950 pictures of
// the pattern's membrane class whose pores, measured the way the program measures them,
// are distributed over the eight size classes as the pattern's reference row.

#include <opencv2/core.hpp>

#include <array>
#include <vector>

#include "kelvo/CutSize.h"

namespace patterns {

// A pattern is exactly the region the analysis keeps of a picture.
inline constexpr int kWidth = kelvo::kCutWidth;
inline constexpr int kHeight = kelvo::kCutHeight;
inline constexpr int kPatternCount = 15;

/// Percentage of pores per size class (class 1 first) of each reference pattern, and the
/// image type the pattern belongs to (1: patterns 1-10, 2: 11-12, 3: 13-15).
struct ReferenceRow {
    int imageType;
    std::array<double, 8> percent;
};
extern const std::array<ReferenceRow, kPatternCount> kReferenceRows;

/// Pore counts per class for a percentage row: the total N in [minTotal, maxTotal] whose
/// rounded counts come closest to the row (first such N on ties); counts sum to N.
std::array<int, 8> poreCounts(const std::array<double, 8>& percent, int minTotal, int maxTotal);

/// One drawn pore.
struct Pore {
    cv::Point2d centre;
    int sizeClass = 0;  ///< 0 … 7
    int drawnArea = 0;  ///< pixels set in the picture
};

struct Pattern {
    cv::Mat image;  ///< CV_8UC1, kHeight x kWidth
    std::vector<Pore> pores;
    int unfittedPores = 0;  ///< pores the preview still measures outside their class
    int extraObjects = 0;   ///< objects of the preview mask that are no drawn pore
};

/// Draws reference pattern `number` (1 … 15). The same number gives the same pixels on
/// every run. @throws std::out_of_range for another number.
Pattern generatePattern(int number);

}  // namespace patterns

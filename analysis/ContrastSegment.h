#pragma once
// The contrast segmentation: pores are the regions clearly darker than the matrix around
// them, measured against the picture's own noise, with their edge at half the contrast.
//
// 1. The matrix level (background shading) is estimated at an eighth of the resolution:
//    a grey closing of the picture less its quadratic trend gives a first level; three
//    times, on a quarter of the size, the pixels far darker than the level are left out and
//    the rest is averaged with a wide Gaussian (normalised convolution).
// 2. The noise is 1.4826 x the median absolute deviation of the picture minus that level,
//    after clipping what lies far on the dark side: a robust standard deviation of the
//    picture's own grain (texture included) measured on the picture itself.
// 3. Seeds are the regions whose lightly smoothed depth below the matrix exceeds
//    `seedLevel` noise deviations. For each seed the pore's depth is the median depth of
//    its inside and the matrix's the median depth of a ring two to four pixels outside it
//    (at most the level's: a blurred edge may reach past the ring);
//    the pore is the connected set darker than the edge level between the two (see
//    kEdgeShare in the source: halfway to the matrix as the rim lifts it at the edge), and
//    it is kept only when the pore lies at least `significance` noise deviations below
//    its ring. Pores therefore neither grow with the blur nor depend on the shading.
// 4. A second pass finds pores against the matrix right around them, for matrices of
//    relief (grains, shaded slopes) where step 2 measures the relief as noise: the depth
//    below a grey closing of the picture (dark regions up to about 34 px wide filled), seeds
//    and pore-to-ring contrast judged against the grain of the picture's flattest ground
//    (see grainDeviation in the source), and a pore kept only when its ring encloses it,
//    it has a body (not a line), it ends within the box looked at around its seed, and
//    it lies `dipMultiple` times deeper than the median dip of the matrix below that
//    closing. Its edge is placed as in step 3.
// 5. Holes much smaller than their pore are filled; touching pores are cut apart where
//    the outline has a neck (see splitAtNecks).

#include <opencv2/core.hpp>

#include "PrimitiveClock.h"

namespace kelvo {

/// The choices of the contrast segmentation.
struct ContrastOptions {
    double seedLevel = 4.0;           ///< seed threshold, noise deviations of the smoothed depth
    double significance = 5.0;        ///< least pore-to-ring contrast, noise deviations
    double localSeedLevel = 12.0;     ///< second pass: seed threshold, grain deviations
    double localSignificance = 12.0;  ///< second pass: least pore-to-ring contrast, grain deviations
    double dipMultiple = 8.0;         ///< second pass: least contrast over the matrix's median dip
    bool splitTouching = true;        ///< cut touching pores at their necks
    double neckRatio = 0.9;           ///< a neck narrower than this share of the smaller lobe splits
};

/// What the segmentation found beside the mask (for tests and benchmarks).
struct ContrastReport {
    double noise = 0.0;  ///< robust noise deviation of the picture, grey levels
    double grain = 0.0;  ///< grain deviation of its flattest ground (second pass), grey levels
    int seeds = 0;       ///< candidate regions examined
    int accepted = 0;    ///< regions kept as pores (before the neck cuts), both passes
};

/// Robust standard deviation (1.4826 x median absolute deviation) of the CV_32F `values`
/// at the pixels where `use` (CV_8UC1, same size) is not 0; 0 when none is used.
double robustDeviation(const cv::Mat& values, const cv::Mat& use);

/// The matrix level of `grey` (CV_8UC1) as a CV_32F picture of the same size: the local
/// mean grey of the pixels that are not clearly darker than their surroundings.
cv::Mat matrixLevel(const cv::Mat& grey);

/// Cuts the objects of the 0/255 mask `mask` (CV_8UC1) apart where their outline shows a
/// neck: in the Euclidean distance map two lobes whose peaks p1 <= p2 meet at a saddle s
/// stay apart when s < `neckRatio` x p1 and p1 - s >= 1 px. The cut clears the pixels
/// of one lobe that touch another (8-neighbours), so that 8-connected labelling gives the
/// lobes as pores of their own. Pixels are only ever cleared.
void splitAtNecks(cv::Mat& mask, double neckRatio);

/// @brief The contrast segmentation of `grey` (CV_8UC1, at least 16 x 16).
/// @return the pore mask: 0 matrix, 255 pore, same size; no pore on a picture without
///         any region clearly darker than its surroundings.
cv::Mat contrastSegment(const cv::Mat& grey, const ContrastOptions& options = {}, ContrastReport* report = nullptr,
                        PrimitiveClock* clock = nullptr);

}  // namespace kelvo

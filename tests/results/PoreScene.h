#pragma once
// Pores measured from a mask drawn by hand, through the analysis' own labelling, contour
// search and pore record: the known-answer pictures of the per-pore tests.

#include <opencv2/core.hpp>

#include "kelvo/PoreData.h"

namespace kelvo::test {

/// The pores of the 0/255 `mask` (CV_8UC1) over the grey picture `grey` (same size), with
/// the class limits 50, 200, 500, 1000, 1500, 2500, 3000 px and `areaPerPixel`; the
/// analysed area is the whole picture.
PoreData poresOf(const cv::Mat& mask, const cv::Mat& grey, double areaPerPixel = 0.25);

}  // namespace kelvo::test

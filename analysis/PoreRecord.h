#pragma once
// Keeps the pores of a processing call for the callers that describe every pore (the
// per-pore tables, the outline overlay, the Pores view).

#include <vector>

#include <opencv2/core.hpp>

#include "Measure.h"
#include "kelvo/PoreData.h"
#include "kelvo/ProcessParams.h"

namespace kelvo {

/// @brief The pores of `table` with their labels, contours and area classes, in the order
/// of "LastAllSorted.txt" (area, then volume, then label).
/// @param labels the label image `table` was measured from (CV_32S).
/// @param grey the enhanced picture measured (CV_8UC1, same size).
/// @param contours the analysis' outer contours of the mask. A pore that lies in a hole of
/// another pore has none there; its outer contour is traced here and appended.
PoreData recordPores(const PoreTable& table, const cv::Mat& labels, const cv::Mat& grey,
                     const std::vector<std::vector<cv::Point>>& contours, const ProcessParams& params,
                     double referenceArea);

}  // namespace kelvo

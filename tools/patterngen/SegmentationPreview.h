#pragma once
// What the program's analysis will find in a drawing, so that the generator can size its
// pores to land in their classes: the enhancement with the smallest kernel and the pore
// segmentation of each image type, done with the same OpenCV calls, up to the pore mask.

#include <opencv2/core.hpp>

namespace patterns {

/// The enhanced picture: 3 x 3 box filter, min-max stretch, 3 x 3 median.
cv::Mat1b enhance(const cv::Mat1b& picture);

/// The pore mask (255 on pores) that processing the saved `enhanced` picture with
/// `imageType` (1, 2 or 3) gives for the appearance "uniform dark grey levels", before
/// border objects are considered.
cv::Mat1b poreMask(const cv::Mat1b& enhanced, int imageType);

}  // namespace patterns

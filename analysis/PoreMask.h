#pragma once
// The common tail of every segmentation: the white pore mask, the removal of objects cut
// by the picture border, the intermediate images and the pore outlines.

#include <string>

#include <opencv2/core.hpp>

#include "AnalysisContext.h"
#include "FileWriter.h"

namespace kelvo {

/// Removes, from the 0/255 mask `mask` (CV_8UC1, at least 3 x 3), every 4-connected
/// object that reaches the inner frame (rows 1 and rows-2, columns 1 and cols-2) and has
/// fewer than `smallLimit` pixels (when `smallLimit` > 0) or more than `largeLimit`
/// pixels (when `largeLimit` > 0). Objects are labelled in 32 bits, so any number of them
/// is handled. Nothing happens when both limits are 0 or below.
void removeBorderObjects(cv::Mat& mask, int smallLimit, int largeLimit, PrimitiveClock* clock);

/// Removes, from the 0/255 mask `mask` (CV_8UC1), every 8-connected object that reaches
/// the picture's outermost rows or columns and has fewer than `smallLimit` pixels (when
/// `smallLimit` > 0) or more than `largeLimit` pixels (when `largeLimit` > 0).
void removeEdgeObjects(cv::Mat& mask, int smallLimit, int largeLimit);

/// The border rule of the contrast segmentation, in shares of the analysed area so that
/// it means the same at any scale: pores cut by the picture's edge are removed below a
/// thousandth of the area (RemoveSmall: their size is uncertain) and above a sixth of it
/// (RemoveLarge). At 1280 x 950 that is 1216 and 202 666 pixels, close to the legacy
/// limits of 300 and 29 600 square micrometres at the shipped calibration.
constexpr double kEdgeSmallShare = 1.0 / 1000.0;
constexpr double kEdgeLargeShare = 1.0 / 6.0;

/// The pore mask after the border removal and the enhanced picture without outlines, as
/// written to "LastExtractWhite.png" and "LastEnhance.png": measurement works on these.
struct PoreMask {
    cv::Mat mask;
    cv::Mat enhanced;
};

/// Runs the tail on ctx.segmentedImage and ctx.enhancedImage (both 1280 x 950): writes
/// the four intermediate images into ctx.lastRunDir (only "LastEnhance.png", for the 3D
/// view, when ctx.writeLastRunFiles is off and the record asks for the view; nothing else
/// then; with the contrast segmentation the border rule is removeEdgeObjects with the
/// shares above), finds the outer contours of the mask into ctx.contours/hierarchy, draws them
/// (255, 1 px) on enhancedImage and makes workImage share enhancedImage.
/// @param files the writer of the call; without one the images are written before return.
PoreMask extractPores(AnalysisContext& ctx, const ProcessParams& params, FileWriter* files = nullptr);

}  // namespace kelvo

#pragma once
// Pore segmentation: the seeded flood fill (image type 1), the adaptive threshold
// (type 2) and the adaptive threshold restricted to the membrane object (type 3).
// Every method fills accepted pores with 255 in ctx.segmentedImage. Images are CV_8UC1.

#include <opencv2/core.hpp>

#include "AnalysisContext.h"

namespace kelvo {

/// Otsu level of the grey values of `grey` (CV_8UC1) at the pixels where `mask` (CV_8UC1,
/// same size) is not 0, computed exactly as OpenCV's THRESH_OTSU does for 8-bit images.
/// @return the level 0..255; 0 when no level separates two classes or the mask is empty.
double maskedOtsuLevel(const cv::Mat& grey, const cv::Mat& mask);

/// Sets the outermost rows and columns of `mask` to 0.
void clearFrame(cv::Mat& mask);

/// adaptiveThreshold(`src`, `dst`, 255, ADAPTIVE_THRESH_GAUSSIAN_C, THRESH_BINARY_INV,
/// `blockSize`, `delta`), pixel for pixel, with the Gaussian mean computed in `bands`
/// horizontal bands side by side on OpenCV's threads (0: one band per thread). Each band
/// is filtered as a region of the whole picture, so it reads the real rows beyond its
/// edges and the replicated border only at the picture's own edges: every mean is the
/// one the whole picture gives. One band is OpenCV's own call. `src` CV_8UC1.
void adaptiveGaussianInv(const cv::Mat& src, cv::Mat& dst, int blockSize, double delta, int bands = 0);

/// Fills, in `work`, every region 4-connected to an eroded dark seed with 255: seeds are
/// the pixels at or below Otsu level x `factor`, eroded with a 7 x 7 rectangle, scanned
/// column by column; a seed of grey v below 255 fills the greys 0 .. max(`upperLimit`, v),
/// pixel for pixel what floodFill with FLOODFILL_FIXED_RANGE, 4-connectivity, loDiff v and
/// upDiff max(`upperLimit` - v, 0) fills. Needs a CV_8UC1 picture.
void seededFloodFill(cv::Mat& work, double factor, int upperLimit, PrimitiveClock* clock);

/// First flood pass of image type 1: large dark regions, drawn filled into segmentedImage;
/// the work image is restored afterwards. `poreAppearance` 1 or 2 picks the limits.
void floodPass1(AnalysisContext& ctx, int poreAppearance);

/// Second flood pass of image type 1: adds dark regions of at most 800 pixels below 0.6 x
/// the Otsu level of the unfilled rest; leaves workImage sharing segmentedImage.
void floodPass2(AnalysisContext& ctx, int poreAppearance);

/// Adaptive Gaussian threshold (block 121, C 1) of the work image, outer contours drawn
/// filled into segmentedImage; leaves workImage sharing segmentedImage.
void adaptiveMethod(AnalysisContext& ctx);

/// Finds the membrane object in ctx.enhancedImage (edges, corner and centre flood fills),
/// sets ctx.objectArea (the picture's cols x rows unless exactly one outer contour is
/// found) and drops the pores outside it from segmentedImage in place (workImage, sharing
/// it, changes too).
void objectRegion(AnalysisContext& ctx);

/// The contrast segmentation (ContrastSegment.h) of the work image, with
/// ctx.splitTouching: pores filled 255 in segmentedImage, every other pixel at most 254;
/// leaves workImage sharing segmentedImage.
void contrastMethod(AnalysisContext& ctx);

/// Runs the method of `imageType` (1, 2, 3; anything else runs none): with
/// ctx.segmentation Contrast the contrast method for all three (then the object region
/// for type 3).
void segmentPores(AnalysisContext& ctx, int imageType, int poreAppearance);

}  // namespace kelvo

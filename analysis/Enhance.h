#pragma once
// Smoothing and contrast stretch of the work image before segmentation.

#include "AnalysisContext.h"

namespace kelvo {

/// Kernel size of the box and median filters for `poreSize` 1, 2, 3 (3, 5, 7); 0 otherwise.
int enhanceKernelSize(int poreSize);

/// Box filter, min-max stretch to 0..255 and median filter of ctx.workImage in place with
/// the kernel of `poreSize`, then ctx.enhancedImage = deep copy; when the filtered picture
/// reaches 255 the work image is lowered by 1 (saturating) so the saved picture has no 255.
/// Another `poreSize` filters nothing: enhancedImage becomes a copy and no shift is made.
/// @return 0, or -1 (nothing changed) when the work image is empty.
int enhanceImage(AnalysisContext& ctx, int poreSize);

}  // namespace kelvo

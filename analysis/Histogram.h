#pragma once
// Grey-level histogram window and the run-length analysis.

#include <array>
#include <cstdint>

#include <opencv2/core.hpp>

#include "AnalysisContext.h"
#include "kelvo/CutSize.h"

namespace kelvo {

/// Run-length counts indexed by run length in pixels (entry 0 is never counted).
using RunTable = std::array<std::int32_t, kCutWidth>;

/// Draws the 256-bin grey-level histogram of `grey` (CV_8UC1, not empty): a 512 x 400
/// black BGR canvas, the histogram scaled so that the most frequent grey reaches the top,
/// one blue polyline segment of thickness 2 per bin (bin width 2 pixels).
cv::Mat greyHistogramImage(const cv::Mat& grey);

/// Opens a new window "Histogram<n>" (n = ++ctx.histogramWindowCount) with the histogram
/// of ctx.workImage. The count only grows when a window is actually opened (GUI present).
/// @return 0; -1, with nothing opened, when the work image is empty.
int showGreyHistogram(AnalysisContext& ctx);

/// Counts the runs of non-zero pixels along every row of `binary` (CV_8UC1) into entries
/// of `runs` by length; entries 0 ... runs.size()-1 (at most 1280) are cleared first.
/// A run is counted only when a zero precedes it and a zero follows it inside the row,
/// so runs touching the first or the last column are not counted. Runs longer than the
/// used entries (only in pictures wider than 1281 pixels) are not counted either.
/// @param used number of table entries in use: 1280 for rows, 950 for columns.
void countRowRuns(const cv::Mat& binary, RunTable& runs, int used);

/// Draws a run-length table as a `used` x 500 black BGR chart: one blue column per entry,
/// the largest entry reaching y 50.
cv::Mat runLengthChart(const RunTable& runs, int used);

/// Binarises ctx.workImage (grey <= 0.45 x Otsu level becomes 255, the rest 0) and makes
/// that the work image, fills ctx.horizontalRuns (entries 0..1279) and ctx.verticalRuns
/// (entries 0..949) and shows both charts in "Horizontal runs histogram" and
/// "Vertical runs histogram". Pictures of another size than 1280 x 950 are scanned within
/// their own edges. The work image must be a non-empty CV_8UC1 picture.
void runLengthAnalysis(AnalysisContext& ctx);

}  // namespace kelvo

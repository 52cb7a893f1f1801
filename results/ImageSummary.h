#pragma once
// The per-image summary, one row per processed image appended to "OutFiles/Summary.csv":
// porosity, pore density and the distribution of the equivalent diameters.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PoreMeasures.h"

namespace kelvo {

/// The numbers of one image. A value that is not defined (no pore, one pore for the
/// standard deviation, no analysed area) is empty and written as an empty field.
struct ImageSummary {
    int pores = 0;
    double analysedAreaUm2 = 0.0;            ///< the analysis' reference area
    std::optional<double> porosityPct;       ///< pore area / analysed area x 100
    std::optional<double> densityPer100um2;  ///< pores per 100 square micrometres
    double totalPoreAreaUm2 = 0.0;
    std::optional<double> ecdMean, ecdMedian;  ///< micrometres, over the pores
    /// Area-weighted: the smallest diameter d such that the pores of diameter up to d hold
    /// at least 10, 50 or 90 % of the pore area.
    std::optional<double> ecdD10, ecdD50, ecdD90;
    std::optional<double> ecdSd;  ///< sample standard deviation (n - 1)
    /// Over the pores of at least kCircularityMinPixels pixels: below that an outline of a
    /// few pixel corners gives no meaningful perimeter (a single pixel or a pair reads 1).
    std::optional<double> circularityMean;
};

/// The smallest pore, in pixels, whose circularity counts in ImageSummary::circularityMean.
constexpr double kCircularityMinPixels = 20.0;

/// @param referenceArea analysed area in pixels; @param areaPerPixel square micrometres
/// per pixel.
ImageSummary summarizePores(const std::vector<PoreMeasure>& pores, double referenceArea, double areaPerPixel);

/// What a summary row says besides the numbers.
struct SummaryContext {
    std::string image;  ///< path, UTF-8
    std::string runId;
    std::string time;        ///< ISO 8601 with offset
    int patternClass = 0;    ///< class 1 ... 3 of the closest reference pattern
    int closestPattern = 0;  ///< 1 ... 15
    double closestDistance = 0.0;
    double calibration = 0.0;       ///< pixels per 100 micrometres
    std::string calibrationSource;  ///< "settings" (or "file" where the image says it)
};

std::string summaryHeader();
std::string summaryRow(const SummaryContext& context, const ImageSummary& summary);

/// `row` (a line of summaryRow) with its run id replaced by `runId`, all else as it was.
std::string summaryRowWithRunId(const std::string& row, const std::string& runId);

/// Appends `row` to `path`, with the header first when the file is absent or empty.
/// @return false when the file cannot be written.
bool appendSummary(const std::filesystem::path& path, const std::string& row);

}  // namespace kelvo

#pragma once
// Measurement of the pores of a mask: areas, brightness-based volumes, the eight size
// classes, statistics and percentages, and the result files "LastLabelled.png" and
// "LastAllSorted.txt".

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Charts.h"
#include "FileWriter.h"
#include "PrimitiveClock.h"
#include "kelvo/ProcessParams.h"

namespace kelvo {

/// Area (pixels) and volume (voxels) of every pore, in the order of their labels.
struct PoreTable {
    std::vector<double> areas;
    std::vector<double> volumes;
};

/// Labels the 0/255 `mask` (8-connectivity), writes the label image scaled to 0..255 as
/// `labelledPath` (skipped silently on failure; black without pores; not made at all when
/// the path is empty) and measures every pore on `enhanced` (same size, CV_8UC1): area =
/// pixel count, volume = sum of (256 - grey) over its pixels, or its area when all its
/// pixels are 0. When `labelsOut` is given it receives the label image (CV_32S; pore i
/// of the table has label i + 1).
/// @param files the writer of the call; without one the image is written before return.
PoreTable measurePores(const cv::Mat& mask, const cv::Mat& enhanced, const std::string& labelledPath,
                       PrimitiveClock* clock, FileWriter* files = nullptr, cv::Mat* labelsOut = nullptr);

/// Writes one line "p area volume" ("%d %.2lf %.2lf", CR LF) per pore, sorted by area and
/// then by volume, with a decimal point whatever the process locale. Nothing is written
/// when the file cannot be opened. @return success.
bool writePoreList(const std::string& path, const PoreTable& pores);

/// Rounds a percentage to two decimals, halves up: trunc((x + 0.005) * 100) / 100.
double roundPercent(double x);

/// Sorts the pores into the eight area and volume classes of params.binThrPx and writes
/// every out field of `params`: counts, sums, and the percentages of all pores (adjusted
/// in class 8 to a total of 100) and of `referenceArea` pixels (volumes: of 255 times it).
/// Divisions by zero (no pore, reference 0) give 0; n < 2 gives a standard deviation 0.
/// `imageSize` is the analysed picture's, which bounds the statistics.
/// @return the statistics for the charts.
MeasureSummary classifyPores(const PoreTable& pores, double referenceArea, ProcessParams& params,
                             cv::Size imageSize = cv::Size(kCutWidth, kCutHeight));

}  // namespace kelvo

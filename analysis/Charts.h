#pragma once
// The four result bar charts of a processing call.

#include <string>

#include <opencv2/core.hpp>

#include "kelvo/CutSize.h"
#include "FileWriter.h"
#include "kelvo/ProcessParams.h"

namespace kelvo {

/// What measurement hands to the charts besides the out fields of ProcessParams.
/// The charts take the class maxima, the reference area and volume and the limits in
/// square micrometres from ProcessParams and `objectArea` themselves, so that bars,
/// subtitles and limits always agree with the record; the copies here are for callers.
struct MeasureSummary {
    int n = 0;                                                              ///< number of pores
    double areaMin = 0, areaMax = 0, areaMean = 0, areaStdDev = 0;          ///< pixels
    double volumeMin = 0, volumeMax = 0, volumeMean = 0, volumeStdDev = 0;  ///< voxels
    int areaCountMax = 0;                                                   ///< largest class count of the area classes
    double areaSumMax = 0;  ///< largest class sum of the area classes (pixels)
    int volumeCountMax = 0;
    double volumeSumMax = 0;     ///< voxels
    double referenceArea = 0;    ///< R in pixels
    double referenceVolume = 0;  ///< RV = R x 255
    int limitsUm2[7] = {};       ///< T_k, the area limits in square micrometres
    int imageWidth = kCutWidth;  ///< the analysed picture, pixels
    int imageHeight = kCutHeight;
};

/// The four charts, in the order they are drawn, shown and written.
enum class ChartKind { AreaFrequency, AreaSum, VolumeFrequency, VolumeSum };

/// Draws one chart (BGR, white; 880 x 500 for the frequency charts, 880 x 600 for the sum
/// charts) from the out fields of `params` and `summary`. With no pore (summary.n 0) every
/// bar is the two-pixel empty-class line and every pore number reads 0.00. Areas and volumes
/// read in the unit that fits them (AreaText.h), an empty class 0. `limitsUm2` (7 values,
/// may be null) are the class limits as set, shown with their decimals where they agree with
/// params.binThrPx; the others are shown as found from their pixels (limitValue).
cv::Mat drawChart(ChartKind kind, const MeasureSummary& summary, const ProcessParams& params, double objectArea,
                  const double* limitsUm2 = nullptr);

/// Draws the four charts, each once, shows each in its window when params.runMode is 1
/// and the display bit asks for it (bit 0 area charts, bit 1 volume charts), and writes
/// them as "LastAreaFreq%.png", "LastAreaCum%.png", "LastVolumeFreq%.png" and
/// "LastVolumeCum%.png" into `lastRunDir`. With an empty `lastRunDir` nothing is written,
/// and a chart that is not shown either is not drawn. A chart that fails to draw, show or
/// write is skipped silently. `objectArea` (pixels) is the reference area of image type 3.
/// @param files the writer of the call; without one the charts are written before return.
/// Never throws.
void drawCharts(const MeasureSummary& summary, const ProcessParams& params, double objectArea,
                const std::string& lastRunDir, FileWriter* files = nullptr, const double* limitsUm2 = nullptr);

}  // namespace kelvo

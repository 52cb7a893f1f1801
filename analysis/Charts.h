#pragma once
// The four result bar charts of a processing call.

#include <string>

#include "kelvo/ProcessParams.h"

namespace kelvo {

/// What measurement hands to the charts besides the out fields of ProcessParams.
struct MeasureSummary {
    int n = 0;  ///< number of pores
    double areaMin = 0, areaMax = 0, areaMean = 0, areaStdDev = 0;        ///< pixels
    double volumeMin = 0, volumeMax = 0, volumeMean = 0, volumeStdDev = 0;  ///< voxels
    int areaCountMax = 0;      ///< largest class count of the area classes
    double areaSumMax = 0;     ///< largest class sum of the area classes (pixels)
    int volumeCountMax = 0;
    double volumeSumMax = 0;   ///< voxels
    double referenceArea = 0;    ///< R in pixels
    double referenceVolume = 0;  ///< RV = R x 255
    int limitsUm2[7] = {};       ///< T_k, the area limits in square micrometres
};

/// Draws the four charts from `params` (out fields already filled) and `summary`, writes
/// them as PNG files into `lastRunDir` (skipped silently when that fails) and, when
/// params.runMode is 1 and the display bits ask for it, shows them in windows.
/// `objectArea` is the type-3 reference area. Never throws.
void drawCharts(const MeasureSummary& summary, const ProcessParams& params, double objectArea,
                const std::string& lastRunDir);

}  // namespace kelvo

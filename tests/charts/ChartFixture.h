#pragma once
// A hand-filled record and summary with known classes, shared by the chart tests.
// Numbers in micrometres were worked out by hand with areaPerPixel 0.011
// (0.011 x sqrt(0.011) cubic micrometres per voxel).

#include <cstring>

#include "Charts.h"

inline ProcessParams chartParams() {
    ProcessParams p;
    std::memset(&p, 0, sizeof p);
    p.imageType = 1;
    p.runMode = 0;
    p.binMask = 0x85;  // classes 1, 3 and 8 selected
    // T_k 1 3 8 15 33 66 132 um2, in pixels as the workflow converts them (trunc(T / 0.011 + 0.5))
    const int limits[7] = {91, 273, 727, 1364, 3000, 6000, 12000};
    for (int k = 0; k < 7; ++k) p.binThrPx[k] = limits[k];
    p.areaPerPixel = 0.011;

    const int areaCount[8] = {4, 0, 2, 1, 0, 0, 0, 3};
    const double areaCountPct[8] = {40, 0, 20, 10, 0, 0, 0, 30};
    const double areaSum[8] = {2004, 0, 8008, 6006, 0, 0, 0, 16016};
    const double areaSumPct[8] = {0.16, 0, 0.66, 0.49, 0, 0, 0, 1.32};
    const int volumeCount[8] = {1, 5, 0, 2, 0, 0, 2, 0};
    const double volumeCountPct[8] = {10, 50, 0, 20, 0, 0, 20, 0};
    const double volumeSum[8] = {5000, 60000, 0, 20000, 0, 0, 100000, 0};
    const double volumeSumPct[8] = {0.02, 0.19, 0, 0.06, 0, 0, 0.32, 0};
    for (int c = 0; c < 8; ++c) {
        p.areaCount[c] = areaCount[c];
        p.areaCountPct[c] = areaCountPct[c];
        p.areaSum[c] = areaSum[c];
        p.areaSumPct[c] = areaSumPct[c];
        p.volumeCount[c] = volumeCount[c];
        p.volumeCountPct[c] = volumeCountPct[c];
        p.volumeSum[c] = volumeSum[c];
        p.volumeSumPct[c] = volumeSumPct[c];
    }
    return p;
}

inline kelvo::MeasureSummary chartSummary() {
    kelvo::MeasureSummary s;
    s.n = 10;
    s.areaMin = 103;
    s.areaMax = 9001;
    s.areaMean = 1601.6;
    s.areaStdDev = 2500.4;
    s.volumeMin = 55;
    s.volumeMax = 40000;
    s.volumeMean = 18500.5;
    s.volumeStdDev = 12345.6;
    return s;
}

/*
 * Turns the class results of a processing call into four bar charts. drawCharts() goes through the
 * kinds and draws those that are to be shown or written. For each one, drawChart() gathers eight
 * class values into a ChartData, then adds bars, class limits and texts. The gathered values stay
 * in pixels or voxels: bars are scaled against the largest of them, and micro() converts them only
 * when they are printed.
 */
#include "Charts.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DecimalText.h"
#include "Windows.h"

namespace kelvo {

namespace {

constexpr int kClasses = 8;
// A limit separates two neighbouring classes, so there is one fewer than there are classes.
constexpr int kLimits = 7;

// What sets the four charts apart. `displayBit` is a bit position in displayFlags, not a mask;
// `volume` and `sum` together pick which arrays of the record are plotted.
struct ChartInfo {
    const char* file;
    const char* window;
    int displayBit;
    bool volume;
    bool sum;
};

// The enumerator's value is the index, so the rows must stay in the order of ChartKind; a change
// to one needs the same change to the other.
const ChartInfo& infoOf(ChartKind kind) {
    static const ChartInfo infos[] = {
        {"LastAreaFreq%.png", "Frequency of pore areas", 0, false, false},
        {"LastAreaCum%.png", "Total area of pores", 0, false, true},
        {"LastVolumeFreq%.png", "Frequency of pore volumes", 1, true, false},
        {"LastVolumeCum%.png", "Total volume of pores", 1, true, true},
    };
    return infos[static_cast<int>(kind)];
}

std::string percent(double value) { return fixed2(value) + "%"; }

// Replaces NaN and infinity by 0, so that one bad value neither reaches a label nor spoils a
// total.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

void text(cv::Mat& chart, const std::string& s, int x, int y) {
    cv::putText(chart, s, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0), 1,
                cv::LINE_8);
}

// Everything a chart shows, gathered from the record in class order.
struct ChartData {
    double values[kClasses];       // bar values: counts, or sums in pixels / voxels
    double percentages[kClasses];  // stored bar labels
    double toMicro;                // pixels -> um2 or voxels -> um3
    bool noPore;
};

ChartData gather(const ChartInfo& info, const MeasureSummary& summary, const ProcessParams& p) {
    ChartData d{};
    const double app = p.areaPerPixel;
    // A pixel of area app has a side of sqrt(app), so a voxel has the volume app * sqrt(app): 0.25
    // um2 gives 0.25 * 0.5 = 0.125 um3.
    d.toMicro = info.volume ? app * std::sqrt(app) : app;
    d.noPore = summary.n <= 0;
    for (int c = 0; c < kClasses; ++c) {
        if (info.volume) {
            d.values[c] = info.sum ? p.volumeSum[c] : p.volumeCount[c];
            d.percentages[c] = info.sum ? p.volumeSumPct[c] : p.volumeCountPct[c];
        } else {
            d.values[c] = info.sum ? p.areaSum[c] : p.areaCount[c];
            d.percentages[c] = info.sum ? p.areaSumPct[c] : p.areaCountPct[c];
        }
        // Only the percentages are cleared here; drawBars() and micro() test noPore themselves and
        // ignore the values.
        if (d.noPore) d.percentages[c] = 0.0;
    }
    return d;
}

// Pixel or voxel value in micrometres as printed: +0.005 lifts halves up.
std::string micro(const ChartData& d, double value) {
    return d.noPore ? fixed2(0.0) : fixed2(finiteOrZero(value) * d.toMicro + 0.005);
}

void drawBars(cv::Mat& chart, const ChartData& d, std::uint8_t binMask) {
    const double maxValue = *std::max_element(d.values, d.values + kClasses);
    for (int c = 0; c < kClasses; ++c) {
        // No pore leaves the maximum 0: every bar is drawn as an empty class.
        int top = 351;
        // The largest class reaches up to y 70 and an empty one stays at the base line, y 350.
        // Half the maximum gives 0.5 * 280 + 70.5 = 210.5, cut to 210.
        if (!d.noPore && maxValue > 0)
            top = static_cast<int>((1.0 - d.values[c] / maxValue) * 280 + 70 + 0.5);
        // An empty class, or one too small to rise a pixel above the base, is moved to 351. The
        // rectangle then covers rows 350 and 351 and remains visible as a thin line.
        if (top >= 350) top = 351;
        // Bit c of the mask paints class c red, otherwise it is blue (the order is BGR). A mask of
        // 5 marks classes 0 and 2.
        const cv::Scalar colour = (binMask >> c) & 1 ? cv::Scalar(0, 0, 255) : cv::Scalar(255, 0, 0);
        cv::rectangle(chart, cv::Point(100 * c + 50, top), cv::Point(100 * c + 140, 350), colour,
                      cv::FILLED, cv::LINE_AA);
        text(chart, percent(finiteOrZero(d.percentages[c])), 100 * c + 60, top - 5);
    }
}

void drawLimits(cv::Mat& chart, const ProcessParams& p, bool volume) {
    for (int k = 0; k < kLimits; ++k) {
        // The limit is rounded to whole um2 first and the volume limit follows from the rounded
        // number: 100 pixels at 0.25 um2 give 25 um2, and 0.752 * 25 * 5 = 94.00 um3.
        const int limitUm2 = static_cast<int>(p.binThrPx[k] * p.areaPerPixel + 0.5);
        const std::string s = volume ? fixed2(0.752 * limitUm2 * std::sqrt(static_cast<double>(limitUm2)))
                                     : std::to_string(limitUm2);
        // Bar k ends at x 100k + 140 and the next begins at 100k + 150, so each limit is printed
        // under the gap between its two classes.
        text(chart, s, 130 + 100 * k, 370);
    }
    if (volume)
        text(chart, "Volume ranges [um3]", 350, 395);
    else
        text(chart, "Area ranges [um2]", 390, 390);
}

void drawFrequencyTexts(cv::Mat& chart, const ChartInfo& info, const ChartData& d,
                        const MeasureSummary& s) {
    const bool v = info.volume;
    const std::string unit = v ? " um3" : " um2";
    const int y = v ? 440 : 420;  // first statistics row
    text(chart,
         v ? "Relative frequency of pore volumes in 8 volume ranges"
           : "Relative frequency of pore areas in 8 area ranges",
         255, 20);
    text(chart, "Count ...................", 50, y);
    text(chart, std::to_string(d.noPore ? 0 : s.n), 220, y);
    text(chart, "Min .......................", 50, y + 20);
    text(chart, micro(d, v ? s.volumeMin : s.areaMin) + unit, 220, y + 20);
    text(chart, "Max ......................", 50, y + 40);
    text(chart, micro(d, v ? s.volumeMax : s.areaMax) + unit, 220, y + 40);
    text(chart, "Mean ....................", 500, y + 20);
    text(chart, micro(d, v ? s.volumeMean : s.areaMean) + unit, 700, y + 20);
    text(chart, "StdDev .................", 500, y + 40);
    text(chart, micro(d, v ? s.volumeStdDev : s.areaStdDev) + unit, 700, y + 40);
}

void drawSumTexts(cv::Mat& chart, const ChartInfo& info, const ChartData& d, const ProcessParams& p,
                  double objectArea, int imageWidth, int imageHeight) {
    const bool object = p.imageType == 3;
    const double imageArea = static_cast<double>(imageWidth) * imageHeight;
    const double referenceArea = object ? objectArea : imageArea;
    // The volume reference is the area at a depth of 255: 1,216,000 pixels give 310,080,000
    // voxels.
    const double referenceVolume = referenceArea * 255;
    if (info.volume) {
        text(chart,
             object ? "Total volume of pores in 8 volume ranges (in relation to the object volume)"
                    : "Total volume of pores in 8 volume ranges (in relation to the whole image volume)",
             100, 20);
        text(chart,
             std::string(object ? "Object volume = " : "Image volume = ") + fixed2(referenceVolume) +
                 " voxels = " + fixed2(referenceVolume * p.areaPerPixel * std::sqrt(p.areaPerPixel)) +
                 " um3",
             220, 40);
    } else {
        text(chart,
             object ? "Total area of pores in 8 area ranges (in relation to the object area)"
                    : "Total area of pores in 8 area ranges (in relation to the whole image area)",
             150, 20);
        // The cast drops the fraction, unlike the rounded class limits: 1001 pixels at 0.25 um2
        // print as 250.
        const long areaUm2 = static_cast<long>(referenceArea * p.areaPerPixel);
        text(chart,
             object ? "Object area = " + std::to_string(static_cast<long>(objectArea)) + " pixels = " +
                          std::to_string(areaUm2) + " um2"
                    : "Image area = " + std::to_string(imageWidth) + "x" + std::to_string(imageHeight) + " = " +
                          std::to_string(static_cast<long long>(imageArea)) + " pixels = " + std::to_string(areaUm2) +
                          " um2",
             220, 40);
    }

    double totalPercent = 0, total = 0;
    for (int c = 0; c < kClasses; ++c) {
        // Each sum sits 100 to the right of and 20 below the one before, from (60, 420) to (760,
        // 560), so that long numbers of neighbouring classes do not run into each other.
        text(chart, micro(d, d.values[c]), 60 + 100 * c, 420 + 20 * c);
        totalPercent += finiteOrZero(d.percentages[c]);
        // Added up in pixels or voxels and converted once afterwards, so the total is not built
        // from rounded class texts.
        total += finiteOrZero(d.values[c]);
    }
    text(chart,
         info.volume ? "Sum of pore volumes in each range (um3)" : "Sum of pore areas in each range (um2)",
         60, 520);
    text(chart, "Overall:", 60, 580);
    text(chart, percent(totalPercent), 160, 580);
    text(chart, micro(d, total) + (info.volume ? " um3" : " um2"), 260, 580);
}

}  // namespace

cv::Mat drawChart(ChartKind kind, const MeasureSummary& summary, const ProcessParams& params,
                  double objectArea) {
    const ChartInfo& info = infoOf(kind);
    const ChartData data = gather(info, summary, params);
    cv::Mat chart(info.sum ? 600 : 500, 880, CV_8UC3, cv::Scalar(255, 255, 255));
    drawBars(chart, data, params.binMask);
    drawLimits(chart, params, info.volume);
    if (info.sum)
        drawSumTexts(chart, info, data, params, objectArea, summary.imageWidth, summary.imageHeight);
    else
        drawFrequencyTexts(chart, info, data, summary);
    return chart;
}

void drawCharts(const MeasureSummary& summary, const ProcessParams& params, double objectArea,
                const std::string& lastRunDir, FileWriter* files) {
    const bool single = params.runMode == 1;
    const bool write = !lastRunDir.empty();
    for (ChartKind kind : {ChartKind::AreaFrequency, ChartKind::AreaSum, ChartKind::VolumeFrequency,
                           ChartKind::VolumeSum}) {
        const ChartInfo& info = infoOf(kind);
        // Flags of 2 in a single run show the two volume charts and leave the area charts hidden.
        const bool shown = single && ((params.displayFlags >> info.displayBit) & 1);
        if (!shown && !write) continue;
        try {
            // A new picture in every pass: the writer may still be encoding the previous chart
            // from shared pixels, so one canvas must not be reused for all four.
            const cv::Mat chart = drawChart(kind, summary, params, objectArea);
            if (shown) showWindow(info.window, chart);
            if (!write) continue;
            const std::string path = (std::filesystem::path(lastRunDir) / info.file).string();
            if (files)
                files->write(path, chart);
            else
                writeImageQuietly(path, chart, nullptr);
        } catch (const std::exception&) {
            // This chart is skipped; the others and the rest of the call go on.
        }
    }
}

}  // namespace kelvo

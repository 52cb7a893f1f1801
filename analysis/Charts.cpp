/*
 * Draws four bar charts of pore areas and volumes by class, as counts or as sums, from the record
 * that classification has already filled in. For each chart drawCharts decides from the run mode,
 * the display bits and the folder whether it is needed, drawChart builds the image, and the result
 * goes to a window, a file or both. gather first copies the fields of that chart into one
 * ChartData, so that the bar and text code can treat areas and volumes alike. Nothing is measured
 * here: percentages are printed as the record holds them.
 */
#include "Charts.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kelvo/DecimalText.h"
#include "Windows.h"
#include "kelvo/AreaText.h"

namespace kelvo {

namespace {

// Seven limits separate eight classes. Each class gets a column 100 pixels wide, so the chart
// width of 880 and the text positions depend on this count.
constexpr int kClasses = 8;
constexpr int kLimits = 7;

// `volume` selects the record's volume fields, the conversion and the text rows; `sum` selects
// class sums over counts and the taller image. The area charts share one display bit and the
// volume charts the other.
struct ChartInfo {
    const char* file;
    const char* window;
    int displayBit;
    bool volume;
    bool sum;
};

// The enumerator's value is the index into the table, so the rows must stay in the order of
// ChartKind.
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

// Keeps a NaN or infinite record value out of the labels and the running totals, which a single
// such class would otherwise spoil.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// (x, y) is the left end of the baseline, as putText takes it, so the letters rise above row y.
void text(cv::Mat& chart, const std::string& s, int x, int y) {
    cv::putText(chart, s, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0), 1, cv::LINE_8);
}

// Everything a chart shows, gathered from the record in class order.
struct ChartData {
    double values[kClasses];       // bar values: counts, or sums in pixels / voxels
    double percentages[kClasses];  // stored bar labels
    double toMicro;                // pixels -> um2 or voxels -> um3
    int power;                     // 2 for areas, 3 for volumes
    bool noPore;
};

ChartData gather(const ChartInfo& info, const MeasureSummary& summary, const ProcessParams& p) {
    ChartData d{};
    const double app = p.areaPerPixel;
    // A voxel is a cube on the side of a pixel, sqrt(app): with 0.25 um2 per pixel the side is 0.5
    // um and a voxel 0.25 x 0.5 = 0.125 um3.
    d.toMicro = info.volume ? app * std::sqrt(app) : app;
    d.power = info.volume ? 3 : 2;
    d.noPore = summary.n <= 0;
    for (int c = 0; c < kClasses; ++c) {
        if (info.volume) {
            d.values[c] = info.sum ? p.volumeSum[c] : p.volumeCount[c];
            d.percentages[c] = info.sum ? p.volumeSumPct[c] : p.volumeCountPct[c];
        } else {
            d.values[c] = info.sum ? p.areaSum[c] : p.areaCount[c];
            d.percentages[c] = info.sum ? p.areaSumPct[c] : p.areaCountPct[c];
        }
        if (d.noPore) d.percentages[c] = 0.0;
    }
    return d;
}

// Pixel or voxel value as a number in `unit` (in micrometres +0.005 lifts halves up, as the
// charts always printed it); without a pore every number reads 0.00.
std::string micro(const ChartData& d, double value, SizeUnit unit) {
    return d.noPore ? fixed2(0.0) : sizeText(finiteOrZero(value) * d.toMicro, unit, d.power);
}

// The same with the unit that fits the value, named after it.
std::string microWithUnit(const ChartData& d, double value) {
    const SizeUnit unit = d.noPore ? SizeUnit::Micro : unitFor(finiteOrZero(value) * d.toMicro, d.power);
    return micro(d, value, unit) + " " + unitText(unit, d.power);
}

// An analysed area or volume of the subtitle, `micro` square or cubic micrometres: areas of
// 1000 um2 and more as whole square micrometres (as the charts always printed them),
// volumes with two decimals, each in the unit that fits it.
std::string totalWithUnit(double micro, int power) {
    // Large areas are cut to whole numbers, not rounded: 1234.9 um2 reads 1234. From 1e7 um2 on
    // unitFor has already moved to mm2, so such an area takes the last branch.
    SizeUnit unit = unitFor(micro, power);
    std::string number;
    if (power == 2 && unit == SizeUnit::Micro && micro >= 1000.0)
        number = std::to_string(static_cast<long>(micro));
    else if (unit == SizeUnit::Micro)
        number = fixed2(micro);
    else
        number = sizeText(micro, unit, power, false);
    return number + " " + unitText(unit, power);
}

// Bars stand on row 350 and are scaled to the largest class, which reaches row 70. With a largest
// class of 40, a class of 20 starts at (1 - 0.5) x 280 + 70 = row 210.
void drawBars(cv::Mat& chart, const ChartData& d, std::uint8_t binMask) {
    const double maxValue = *std::max_element(d.values, d.values + kClasses);
    for (int c = 0; c < kClasses; ++c) {
        // No pore leaves the maximum 0: every bar is drawn as an empty class.
        int top = 351;
        if (!d.noPore && maxValue > 0) top = static_cast<int>((1.0 - d.values[c] / maxValue) * 280 + 70 + 0.5);
        // An empty class, or one below about 0.18% of the largest, comes out at row 350. Moving
        // its top to 351 gives all of them the same flat line over rows 350 and 351.
        if (top >= 350) top = 351;
        // Scalars are in BGR order: a class whose bit is set in binMask is red, the others blue.
        const cv::Scalar colour = (binMask >> c) & 1 ? cv::Scalar(0, 0, 255) : cv::Scalar(255, 0, 0);
        cv::rectangle(chart, cv::Point(100 * c + 50, top), cv::Point(100 * c + 140, 350), colour, cv::FILLED,
                      cv::LINE_AA);
        text(chart, percent(finiteOrZero(d.percentages[c])), 100 * c + 60, top - 5);
    }
}

void drawLimits(cv::Mat& chart, const ProcessParams& p, const double* givenUm2, bool volume) {
    // A limit keeps the decimals it was given; one unit for all, fitting the largest.
    double limits[kLimits], shown[kLimits];
    for (int k = 0; k < kLimits; ++k) {
        // With -1 in place of a given limit, limitValue searches for the shortest number that fits
        // the pixel limit, as it also does when the given one no longer rounds to binThrPx.
        limits[k] = limitValue(p.binThrPx[k], p.areaPerPixel, givenUm2 ? givenUm2[k] : -1.0);
        // Volume limits are derived from the area limits, since the record's limits are areas in
        // pixels: 4 um2 gives 0.752 x 4 x 2 = 6.016 um3.
        shown[k] = volume ? 0.752 * limits[k] * std::sqrt(limits[k]) : limits[k];
    }
    const int power = volume ? 3 : 2;
    const SizeUnit unit = unitFor(*std::max_element(shown, shown + kLimits), power);
    for (int k = 0; k < kLimits; ++k) {
        const std::string s = !volume                   ? decimalIn(limits[k], unit)
                              : unit == SizeUnit::Micro ? fixed2(shown[k])
                                                        : sizeText(shown[k], unit, power, false);
        // Limit k is written below the gap between bars k and k + 1: bar 0 ends at x 140, bar 1
        // starts at 150, and the first label starts at 130.
        text(chart, s, 130 + 100 * k, 370);
    }
    if (volume)
        text(chart, "Volume ranges [" + unitText(unit, 3) + "]", 350, 395);
    else
        text(chart, "Area ranges [" + unitText(unit, 2) + "]", 390, 390);
}

void drawFrequencyTexts(cv::Mat& chart, const ChartInfo& info, const ChartData& d, const MeasureSummary& s) {
    const bool v = info.volume;
    // The volume chart starts lower because its axis title does too; its last row, y + 40 = 480,
    // still fits the 500 rows of the image.
    const int y = v ? 440 : 420;  // first statistics row
    text(chart,
         v ? "Relative frequency of pore volumes in 8 volume ranges"
           : "Relative frequency of pore areas in 8 area ranges",
         255, 20);
    text(chart, "Count ...................", 50, y);
    text(chart, std::to_string(d.noPore ? 0 : s.n), 220, y);
    text(chart, "Min .......................", 50, y + 20);
    text(chart, microWithUnit(d, v ? s.volumeMin : s.areaMin), 220, y + 20);
    text(chart, "Max ......................", 50, y + 40);
    text(chart, microWithUnit(d, v ? s.volumeMax : s.areaMax), 220, y + 40);
    text(chart, "Mean ....................", 500, y + 20);
    text(chart, microWithUnit(d, v ? s.volumeMean : s.areaMean), 700, y + 20);
    text(chart, "StdDev .................", 500, y + 40);
    text(chart, microWithUnit(d, v ? s.volumeStdDev : s.areaStdDev), 700, y + 40);
}

void drawSumTexts(cv::Mat& chart, const ChartInfo& info, const ChartData& d, const ProcessParams& p, double objectArea,
                  int imageWidth, int imageHeight) {
    const bool object = p.imageType == 3;
    const double imageArea = static_cast<double>(imageWidth) * imageHeight;
    const double referenceArea = object ? objectArea : imageArea;
    // Each pixel counts as 255 voxels: 1280 x 950 = 1216000 pixels make 310080000 voxels. The
    // value serves the subtitle only and does not rescale the percentages.
    const double referenceVolume = referenceArea * 255;
    if (info.volume) {
        text(chart,
             object ? "Total volume of pores in 8 volume ranges (in relation to the object volume)"
                    : "Total volume of pores in 8 volume ranges (in relation to the whole image volume)",
             100, 20);
        text(chart,
             std::string(object ? "Object volume = " : "Image volume = ") + fixed2(referenceVolume) +
                 " voxels = " + totalWithUnit(referenceVolume * p.areaPerPixel * std::sqrt(p.areaPerPixel), 3),
             220, 40);
    } else {
        text(chart,
             object ? "Total area of pores in 8 area ranges (in relation to the object area)"
                    : "Total area of pores in 8 area ranges (in relation to the whole image area)",
             150, 20);
        const std::string area = totalWithUnit(referenceArea * p.areaPerPixel, 2);
        text(chart,
             object ? "Object area = " + std::to_string(static_cast<long>(objectArea)) + " pixels = " + area
                    : "Image area = " + std::to_string(imageWidth) + "x" + std::to_string(imageHeight) + " = " +
                          std::to_string(static_cast<long long>(imageArea)) + " pixels = " + area,
             220, 40);
    }

    // The class sums in one unit, the one of the largest; an empty class reads 0.
    const double largest = *std::max_element(d.values, d.values + kClasses);
    const SizeUnit unit = d.noPore ? SizeUnit::Micro : unitFor(finiteOrZero(largest) * d.toMicro, d.power);
    double totalPercent = 0, total = 0;
    for (int c = 0; c < kClasses; ++c) {
        // A class far smaller than the largest names its own unit rather than read 0.01.
        const SizeUnit own = d.noPore ? unit : unitFor(finiteOrZero(d.values[c]) * d.toMicro, d.power);
        // With a largest class of 2e7 um2 the caption says mm2, and a class of 50 um2 prints its
        // own unit beside the number. The test for 0 is needed because unitFor gives micrometres
        // for zero, which would print an empty class as "0 um2" under that caption. Each class is
        // set 20 rows below the one before, so long numbers do not run into their neighbours.
        text(chart, own == unit || d.values[c] == 0 ? micro(d, d.values[c], unit) : microWithUnit(d, d.values[c]),
             60 + 100 * c, 420 + 20 * c);
        // The overall line adds up every class, whether or not its bit in binMask is set.
        totalPercent += finiteOrZero(d.percentages[c]);
        total += finiteOrZero(d.values[c]);
    }
    text(chart,
         std::string(info.volume ? "Sum of pore volumes in each range (" : "Sum of pore areas in each range (") +
             unitText(unit, d.power) + ")",
         60, 520);
    text(chart, "Overall:", 60, 580);
    text(chart, percent(totalPercent), 160, 580);
    // The total picks its own unit, as a sum can pass a threshold that no class reaches: two
    // classes of 6e6 um2 add up to 12.0 mm2.
    text(chart, microWithUnit(d, total), 260, 580);
}

}  // namespace

cv::Mat drawChart(ChartKind kind, const MeasureSummary& summary, const ProcessParams& params, double objectArea,
                  const double* limitsUm2) {
    const ChartInfo& info = infoOf(kind);
    const ChartData data = gather(info, summary, params);
    // Mat takes rows before columns. The sum charts need the extra 100 rows for the staggered
    // class sums and the overall line at row 580.
    cv::Mat chart(info.sum ? 600 : 500, 880, CV_8UC3, cv::Scalar(255, 255, 255));
    drawBars(chart, data, params.binMask);
    drawLimits(chart, params, limitsUm2, info.volume);
    if (info.sum)
        drawSumTexts(chart, info, data, params, objectArea, summary.imageWidth, summary.imageHeight);
    else
        drawFrequencyTexts(chart, info, data, summary);
    return chart;
}

void drawCharts(const MeasureSummary& summary, const ProcessParams& params, double objectArea,
                const std::string& lastRunDir, FileWriter* files, const double* limitsUm2) {
    const bool single = params.runMode == 1;
    const bool write = !lastRunDir.empty();
    for (ChartKind kind :
         {ChartKind::AreaFrequency, ChartKind::AreaSum, ChartKind::VolumeFrequency, ChartKind::VolumeSum}) {
        const ChartInfo& info = infoOf(kind);
        // Display bits count only in a single run; in any other run mode a chart is drawn for its
        // file alone.
        const bool shown = single && ((params.displayFlags >> info.displayBit) & 1);
        if (!shown && !write) continue;
        // The try block sits inside the loop so that a failure costs one chart and not those after
        // it.
        try {
            const cv::Mat chart = drawChart(kind, summary, params, objectArea, limitsUm2);
            if (shown) showWindow(info.window, chart);
            if (!write) continue;
            const std::string path = (std::filesystem::path(lastRunDir) / info.file).string();
            // Files handed to `files` may be unfinished on return, so the owner of the writer must
            // wait for it before reading them, as the processing call does.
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

/*
 * Turns a pore mask into per-pore numbers and those into class totals, percentages and statistics.
 * The mask is labelled first, and one pass over labels and enhanced picture adds up pixel count
 * and grey sum for each label, from which area and volume follow. The resulting table feeds two
 * independent steps: the sorted text list, and the classification, which reads its seven limits
 * from the parameter record and writes the class results back into the same record. Areas and
 * volumes share one index, the label less 1, so neither may be reordered alone.
 */
#include "Measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kelvo/RowBands.h"
#include "kelvo/DecimalText.h"

namespace kelvo {

namespace {

struct ClassTotals {
    int count[8] = {};
    double sum[8] = {};
};

struct Stats {
    double min, max, mean = 0.0, stdDev = 0.0;
};

// Takes the first limit above the value, so the limits must ascend. A value equal to a limit
// belongs to the class above it: with first limits 10 and 20, 9 gives class 0, 10 gives class 1,
// and anything from the last limit up gives class 7.
int classOf(double value, const double (&limits)[7]) {
    int c = 0;
    while (c < 7 && !(value < limits[c])) ++c;
    return c;
}

// Without values the minimum stays at `minStart` and the maximum at 0, so `minStart` should be no
// smaller than the values can get.
Stats statistics(const std::vector<double>& values, double minStart) {
    Stats s{minStart, 0.0};
    double total = 0.0;
    for (double v : values) {
        if (v < s.min) s.min = v;
        if (v > s.max) s.max = v;
        total += v;
    }
    const size_t n = values.size();
    if (n > 0) s.mean = total / static_cast<double>(n);
    if (n > 1) {
        double squares = 0.0;
        // Sample deviation, divided by n - 1: the values 2 and 4 have mean 3 and squares 2, which
        // gives 1.41.
        for (double v : values) squares += (v - s.mean) * (v - s.mean);
        s.stdDev = std::sqrt(squares / static_cast<double>(n - 1));
    }
    return s;
}

ClassTotals sortIntoClasses(const std::vector<double>& values, const double (&limits)[7]) {
    ClassTotals t;
    for (double v : values) {
        const int c = classOf(v, limits);
        ++t.count[c];
        t.sum[c] += v;
    }
    return t;
}

// Percentages of all pores in class order; the last class takes the rounding difference.
void countPercentages(const ClassTotals& t, size_t n, double (&pct)[8]) {
    if (n == 0) {
        std::fill(std::begin(pct), std::end(pct), 0.0);
        return;
    }
    double total = 0.0;
    for (int c = 0; c < 8; ++c) {
        // Three pores in three of the first seven classes get 33.33 each, 99.99 together, so the
        // last class shows 0.01 though it is empty.
        pct[c] = roundPercent(t.count[c] * 100.0 / static_cast<double>(n));
        total += pct[c];
        if (c == 7 && total != 100.0) pct[c] += 100.0 - total;
    }
}

// No adjustment to 100 here: the reference comes from the caller and need not equal the sum of the
// classes.
void sumPercentages(const ClassTotals& t, double reference, double (&pct)[8]) {
    for (int c = 0; c < 8; ++c) pct[c] = reference != 0.0 ? roundPercent(t.sum[c] * 100.0 / reference) : 0.0;
}

}  // namespace

PoreTable measurePores(const cv::Mat& mask, const cv::Mat& enhanced, const std::string& labelledPath,
                       PrimitiveClock* clock, FileWriter* files, cv::Mat* labelsOut) {
    CV_Assert(mask.type() == CV_8UC1 && enhanced.type() == CV_8UC1 && mask.size() == enhanced.size());
    cv::Mat labels;
    int labelCount = 0;
    {
        ClockScope timed(clock);
        // The count includes the background, label 0, so there is one pore fewer than labels.
        labelCount = cv::connectedComponents(mask, labels, 8, CV_32S);
    }
    if (!labelledPath.empty()) {
        cv::Mat labelled;
        {
            ClockScope timed(clock);
            double largest = 0.0;
            // The highest label becomes 255: three pores get the greys 85, 170 and 255. Beyond 255
            // pores some share a grey.
            cv::minMaxLoc(labels, nullptr, &largest);
            if (largest > 0)
                labels.convertTo(labelled, CV_8U, 255.0 / largest);
            else
                labelled = cv::Mat::zeros(labels.size(), CV_8U);
        }
        if (files)
            files->write(labelledPath, labelled);
        else
            writeImageQuietly(labelledPath, labelled, clock);
    }

    std::vector<int> count(labelCount, 0), greySum(labelCount, 0), level(labelCount, 0);
    // In bands of rows over OpenCV's threads: whole-number sums in 64 bits, and a level that
    // is 255 where any pixel is above 0, come out the same in any order. The sum is cut to
    // the int it was always kept in (as it wrapped when added up in one).
    const int bands = rowBands(labels.size(), 8);
    if (bands > 1 && labelCount > 0) {
        struct Part {
            std::vector<int> count;
            std::vector<long long> greySum;
            std::vector<char> lit;
        };
        std::vector<Part> parts(static_cast<size_t>(bands));
        // Each band writes only to its own Part, so no locking is needed; the parts are added up
        // after all bands are done.
        inPieces(bands, [&](int b) {
            Part& part = parts[static_cast<size_t>(b)];
            part.count.assign(static_cast<size_t>(labelCount), 0);
            part.greySum.assign(static_cast<size_t>(labelCount), 0);
            part.lit.assign(static_cast<size_t>(labelCount), 0);
            // A band ends where the next begins, so no row is missed or counted twice: 10 rows in
            // 3 bands give 0-2, 3-5 and 6-9.
            for (int y = labels.rows * b / bands; y < labels.rows * (b + 1) / bands; ++y) {
                const int* l = labels.ptr<int>(y);
                const uchar* e = enhanced.ptr<uchar>(y);
                for (int x = 0; x < labels.cols; ++x) {
                    const int j = l[x];
                    if (j <= 0) continue;
                    ++part.count[static_cast<size_t>(j)];
                    part.greySum[static_cast<size_t>(j)] += e[x];
                    if (e[x] > 0) part.lit[static_cast<size_t>(j)] = 1;
                }
            }
        });
        for (size_t j = 1; j < static_cast<size_t>(labelCount); ++j) {
            long long sum = 0;
            for (const Part& part : parts) {
                count[j] += part.count[j];
                sum += part.greySum[j];
                if (part.lit[j]) level[j] = 255;
            }
            greySum[j] = static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(sum)));
        }
    } else {
        for (int y = 0; y < labels.rows; ++y) {
            const int* l = labels.ptr<int>(y);
            const uchar* e = enhanced.ptr<uchar>(y);
            for (int x = 0; x < labels.cols; ++x) {
                const int j = l[x];
                if (j <= 0) continue;
                ++count[j];
                greySum[j] += e[x];
                // The level is a flag in effect: 0 until the first pixel above 0, then 255 for
                // good, whatever that pixel's grey.
                if (e[x] > level[j]) level[j] = 255;
            }
        }
    }
    PoreTable pores;
    const int n = std::max(labelCount - 1, 0);
    pores.areas.resize(n);
    pores.volumes.resize(n);
    for (int j = 1; j < labelCount; ++j) {
        pores.areas[j - 1] = count[j];
        // With level 255 this sums 256 - grey: two pixels of grey 100 and 0 give 2 x 256 - 100 =
        // 412. With level 0 the grey sum is 0 too, and the volume equals the area.
        pores.volumes[j - 1] = count[j] * (level[j] + 1) - greySum[j];
    }
    if (labelsOut) *labelsOut = labels;
    return pores;
}

bool writePoreList(const std::string& path, const PoreTable& pores) {
    std::vector<std::pair<double, double>> pairs(pores.areas.size());
    for (size_t i = 0; i < pairs.size(); ++i) pairs[i] = {pores.areas[i], pores.volumes[i]};
    // Pairs compare by area first, then volume. The number written on each line is the rank in
    // this order, not the pore's label.
    std::sort(pairs.begin(), pairs.end());
    // Binary mode, since text mode on Windows would turn the CR LF written below into CR CR LF.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    for (size_t p = 0; p < pairs.size(); ++p) {
        const std::string line =
            std::to_string(p) + ' ' + fixed2(pairs[p].first) + ' ' + fixed2(pairs[p].second) + "\r\n";
        std::fputs(line.c_str(), f);
    }
    return std::fclose(f) == 0;
}

// For example 12.346 becomes 12.351, then 1235.1, cut to 1235, so 12.35. As trunc cuts towards
// zero, this rounds to nearest only from 0 up.
double roundPercent(double x) { return std::trunc((x + 0.005) * 100.0) / 100.0; }

MeasureSummary classifyPores(const PoreTable& pores, double referenceArea, ProcessParams& params, cv::Size imageSize) {
    const double imageArea = static_cast<double>(imageSize.width) * imageSize.height;
    double areaLimits[7], volumeLimits[7];
    for (int k = 0; k < 7; ++k) {
        const double l = params.binThrPx[k];
        areaLimits[k] = l;
        // Grows with the area limit, so ascending area limits give ascending volume limits: 100
        // pixels give 0.752 x 100 x 10 = 752. A pore may still fall into different classes by area
        // and by volume.
        volumeLimits[k] = 0.752 * l * std::sqrt(l);
    }
    const ClassTotals area = sortIntoClasses(pores.areas, areaLimits);
    const ClassTotals volume = sortIntoClasses(pores.volumes, volumeLimits);
    const size_t n = pores.areas.size();

    countPercentages(area, n, params.areaCountPct);
    countPercentages(volume, n, params.volumeCountPct);
    sumPercentages(area, referenceArea, params.areaSumPct);
    sumPercentages(volume, referenceArea * 255.0, params.volumeSumPct);
    for (int c = 0; c < 8; ++c) {
        params.areaCount[c] = area.count[c];
        params.areaSum[c] = area.sum[c];
        params.volumeCount[c] = volume.count[c];
        params.volumeSum[c] = volume.sum[c];
    }

    MeasureSummary s;
    s.n = static_cast<int>(n);
    const Stats a = statistics(pores.areas, imageArea);
    const Stats v = statistics(pores.volumes, 0.752 * imageArea * std::sqrt(imageArea));
    s.areaMin = a.min;
    s.areaMax = a.max;
    s.areaMean = a.mean;
    s.areaStdDev = a.stdDev;
    s.volumeMin = v.min;
    s.volumeMax = v.max;
    s.volumeMean = v.mean;
    s.volumeStdDev = v.stdDev;
    // These four maxima are the largest class totals, not the largest single pores.
    s.areaCountMax = *std::max_element(std::begin(area.count), std::end(area.count));
    s.areaSumMax = *std::max_element(std::begin(area.sum), std::end(area.sum));
    s.volumeCountMax = *std::max_element(std::begin(volume.count), std::end(volume.count));
    s.volumeSumMax = *std::max_element(std::begin(volume.sum), std::end(volume.sum));
    s.referenceArea = referenceArea;
    s.referenceVolume = referenceArea * 255.0;
    s.imageWidth = imageSize.width;
    s.imageHeight = imageSize.height;
    // Pixels to square micrometres, rounded to a whole number by the added half: 50 pixels of 0.25
    // each give 12.5, shown as 13.
    for (int k = 0; k < 7; ++k) s.limitsUm2[k] = static_cast<int>(params.binThrPx[k] * params.areaPerPixel + 0.5);
    return s;
}

}  // namespace kelvo

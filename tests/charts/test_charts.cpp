// The four result charts: every bar and every text at its place, the red/blue rule, the
// empty-class line, no pore, image type 3, and the files written without a GUI.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ChartFixture.h"
#include "Charts.h"
#include "TempDir.h"
#include "Windows.h"

using kelvo::ChartKind;

namespace {

struct Text {
    std::string s;
    int x, y;
};

// What one chart must look like: bar tops (hand-computed from the fixture) and every text.
struct Expected {
    // The width is not stored because render and matches both fix it at 880. In tops, a smaller
    // row number means a taller bar, and 351 marks an empty class.
    int height;
    int tops[8];
    std::vector<Text> texts;
};

const cv::Scalar kRed(0, 0, 255), kBlue(255, 0, 0);

// 0x85 is 1000 0101 in binary, so classes 0, 2 and 7 (counted from 0) are selected. The value must
// stay equal to binMask in chartParams, or render paints the wrong bars red.
bool selected(int c) { return (0x85 >> c) & 1; }

// Puts each label five pixels above its bar, so e.tops must be filled in first. Class 2 with top
// 210 gets its label at (260, 205).
std::vector<Text> barLabels(const Expected& e, const std::vector<std::string>& labels) {
    std::vector<Text> t;
    for (int c = 0; c < 8; ++c) t.push_back({labels[c], 100 * c + 60, e.tops[c] - 5});
    return t;
}

void append(std::vector<Text>& to, const std::vector<Text>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Seven limits separate eight classes, so each stands near the gap between two bars: the first bar
// ends at x 140, the second starts at 150 and the text starts at 130.
std::vector<Text> areaLimits() {
    return {{"1", 130, 370}, {"3", 230, 370}, {"8", 330, 370}, {"15", 430, 370},
            {"33", 530, 370}, {"66", 630, 370}, {"132", 730, 370}, {"Area ranges [um2]", 390, 390}};
}

std::vector<Text> volumeLimits() {
    return {{"0.75", 130, 370},  {"3.91", 230, 370},   {"17.02", 330, 370},
            {"43.69", 430, 370}, {"142.56", 530, 370}, {"403.21", 630, 370},
            {"1140.46", 730, 370}, {"Volume ranges [um3]", 350, 395}};
}

// v holds minimum, maximum, mean and standard deviation in that order. y is the baseline of the
// first row and moves the whole block: the area chart uses 420, the volume chart 440.
std::vector<Text> frequencyStats(int y, const std::string& n, const std::vector<std::string>& v) {
    return {{"Count ...................", 50, y},     {n, 220, y},
            {"Min .......................", 50, y + 20}, {v[0], 220, y + 20},
            {"Max ......................", 50, y + 40},  {v[1], 220, y + 40},
            {"Mean ....................", 500, y + 20},  {v[2], 700, y + 20},
            {"StdDev .................", 500, y + 40},   {v[3], 700, y + 40}};
}

// Each number sits 100 pixels right of and 20 below the one before; class 3 lands at (360, 480).
std::vector<Text> staircase(const std::vector<std::string>& v) {
    std::vector<Text> t;
    for (int c = 0; c < 8; ++c) t.push_back({v[c], 60 + 100 * c, 420 + 20 * c});
    return t;
}

Expected areaFrequency() {
    // A bar's top is 350 - 280 x value / largest value: with 40 as the largest, 20 gives 210 and
    // 10 gives 280. Classes with 0 get 351, one row below the base line.
    Expected e{500, {70, 351, 210, 280, 351, 351, 351, 140}, {}};
    e.texts = {{"Relative frequency of pore areas in 8 area ranges", 255, 20}};
    append(e.texts, barLabels(e, {"40.00%", "0.00%", "20.00%", "10.00%", "0.00%", "0.00%", "0.00%", "30.00%"}));
    append(e.texts, areaLimits());
    // The expected figures fit value x areaPerPixel + 0.005, printed with two decimals: the
    // minimum of 103 pixels is 1.133 + 0.005 = 1.138, shown as 1.14.
    append(e.texts, frequencyStats(420, "10", {"1.14 um2", "99.02 um2", "17.62 um2", "27.51 um2"}));
    return e;
}

Expected areaSum() {
    // The heights follow areaSum and not the rounded percentages: 6006 / 16016 x 280 = 105 gives
    // 245, while 0.49 / 1.32 would give 246.
    Expected e{600, {315, 351, 210, 245, 351, 351, 351, 70}, {}};
    e.texts = {{"Total area of pores in 8 area ranges (in relation to the whole image area)", 150, 20},
               {"Image area = 1280x950 = 1216000 pixels = 13376 um2", 220, 40}};
    append(e.texts, barLabels(e, {"0.16%", "0.00%", "0.66%", "0.49%", "0.00%", "0.00%", "0.00%", "1.32%"}));
    append(e.texts, areaLimits());
    // 2004 pixels are 22.044 um2 and, with 0.005 added before rounding, read 22.05; for the same
    // reason an empty class reads 0.01 as long as there are pores.
    append(e.texts, staircase({"22.05", "0.01", "88.09", "66.07", "0.01", "0.01", "0.01", "176.18"}));
    append(e.texts, {{"Sum of pore areas in each range (um2)", 60, 520},
                     {"Overall:", 60, 580},
                     {"2.63%", 160, 580},
                     {"352.38 um2", 260, 580}});
    return e;
}

Expected volumeFrequency() {
    Expected e{500, {294, 70, 351, 238, 351, 351, 238, 351}, {}};
    e.texts = {{"Relative frequency of pore volumes in 8 volume ranges", 255, 20}};
    append(e.texts, barLabels(e, {"10.00%", "50.00%", "0.00%", "20.00%", "0.00%", "0.00%", "20.00%", "0.00%"}));
    append(e.texts, volumeLimits());
    append(e.texts, frequencyStats(440, "10", {"0.07 um3", "46.15 um3", "21.35 um3", "14.25 um3"}));
    return e;
}

Expected volumeSum() {
    Expected e{600, {336, 182, 351, 294, 351, 351, 70, 351}, {}};
    // The image volume is 1280 x 950 x 255 = 310080000 voxels, which times 0.011 x sqrt(0.011)
    // gives 357736.11 um3.
    e.texts = {{"Total volume of pores in 8 volume ranges (in relation to the whole image volume)", 100, 20},
               {"Image volume = 310080000.00 voxels = 357736.11 um3", 220, 40}};
    append(e.texts, barLabels(e, {"0.02%", "0.19%", "0.00%", "0.06%", "0.00%", "0.00%", "0.32%", "0.00%"}));
    append(e.texts, volumeLimits());
    append(e.texts, staircase({"5.77", "69.23", "0.01", "23.08", "0.01", "0.01", "115.37", "0.01"}));
    // The overall percentage is the sum of the record's own eight percentages, 0.02 + 0.19 + 0.06
    // + 0.32 = 0.59, whereas 213.44 comes from the 185000 voxels of volumeSum.
    append(e.texts, {{"Sum of pore volumes in each range (um3)", 60, 520},
                     {"Overall:", 60, 580},
                     {"0.59%", 160, 580},
                     {"213.44 um3", 260, 580}});
    return e;
}

// The chart as it must be, drawn from the literal table with the drawing calls the chart
// uses (filled LINE_AA bars, Hershey simplex 0.5 black texts).
cv::Mat render(const Expected& e) {
    cv::Mat img(e.height, 880, CV_8UC3, cv::Scalar(255, 255, 255));
    // For an empty class the first corner, at row 351, lies below the second at 350; cv::rectangle
    // takes corners in either order and fills those two rows.
    for (int c = 0; c < 8; ++c)
        cv::rectangle(img, {100 * c + 50, e.tops[c]}, {100 * c + 140, 350}, selected(c) ? kRed : kBlue,
                      cv::FILLED, cv::LINE_AA);
    for (const Text& t : e.texts)
        cv::putText(img, t.s, {t.x, t.y}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0), 1, cv::LINE_8);
    return img;
}

// Equal images; otherwise names the expected texts near the differing pixels.
::testing::AssertionResult matches(const cv::Mat& actual, const Expected& e) {
    // Must come before cv::absdiff, which throws on pictures of different size or type.
    if (actual.size() != cv::Size(880, e.height) || actual.type() != CV_8UC3)
        return ::testing::AssertionFailure() << "chart is " << actual.cols << " x " << actual.rows
                                             << " of type " << actual.type();
    cv::Mat diff;
    cv::absdiff(actual, render(e), diff);
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point> bad;
    cv::findNonZero(diff, bad);
    if (bad.empty()) return ::testing::AssertionSuccess();
    const cv::Rect box = cv::boundingRect(bad);
    auto failure = ::testing::AssertionFailure();
    failure << bad.size() << " pixels differ within x " << box.x << ".." << box.br().x << ", y " << box.y
            << ".." << box.br().y << "; texts there:";
    for (const Text& t : e.texts) {
        // A rough box around the text, 10 pixels per character and 14 above the baseline to 6
        // below. It only chooses which texts the message names and has no say in the result.
        const cv::Rect r(t.x, t.y - 14, 10 * static_cast<int>(t.s.size()), 20);
        if ((r & box).area() > 0) failure << " \"" << t.s << "\"@(" << t.x << "," << t.y << ")";
    }
    return failure;
}

cv::Vec3b bgr(const cv::Scalar& s) {
    return cv::Vec3b(static_cast<uchar>(s[0]), static_cast<uchar>(s[1]), static_cast<uchar>(s[2]));
}

const cv::Vec3b kWhite(255, 255, 255);

}  // namespace

TEST(Charts, EveryBarAndTextOfTheFourCharts) {
    const ProcessParams p = chartParams();
    const kelvo::MeasureSummary s = chartSummary();
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::AreaFrequency, s, p, 0), areaFrequency()));
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::AreaSum, s, p, 0), areaSum()));
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::VolumeFrequency, s, p, 0), volumeFrequency()));
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::VolumeSum, s, p, 0), volumeSum()));
}

// Checked on the pixels alone, without the drawing calls: tops, colours, the empty line.
TEST(Charts, BarTopsColoursAndEmptyClassLine) {
    const ProcessParams p = chartParams();
    const kelvo::MeasureSummary s = chartSummary();
    const std::pair<ChartKind, Expected> charts[] = {{ChartKind::AreaFrequency, areaFrequency()},
                                                     {ChartKind::AreaSum, areaSum()},
                                                     {ChartKind::VolumeFrequency, volumeFrequency()},
                                                     {ChartKind::VolumeSum, volumeSum()}};
    for (const auto& [kind, e] : charts) {
        const cv::Mat chart = kelvo::drawChart(kind, s, p, 0);
        for (int c = 0; c < 8; ++c) {
            SCOPED_TRACE("chart " + std::to_string(static_cast<int>(kind)) + " class " + std::to_string(c));
            const cv::Vec3b colour = bgr(selected(c) ? kRed : kBlue);
            // The middle column of the bar. An empty class has its top at 351, below 350, so min
            // and max are needed to find the upper and lower row: 350 and 351 there, 70 and 350
            // for a top of 70.
            const int x = 100 * c + 95, top = e.tops[c];
            // Full colour from the top row to 350 (or 350 and 351), columns 100c+50 to
            // 100c+140; LINE_AA leaves a one-pixel pale fringe around it.
            EXPECT_EQ(chart.at<cv::Vec3b>(std::min(top, 350), x), colour);
            EXPECT_EQ(chart.at<cv::Vec3b>(std::max(top, 350), x), colour);
            EXPECT_EQ(chart.at<cv::Vec3b>(350, 100 * c + 50), colour);
            EXPECT_EQ(chart.at<cv::Vec3b>(350, 100 * c + 140), colour);
            // These two rows may hold the pale fringe, so they only must differ from the full
            // colour; the rows one further out must be white.
            const int above = std::min(top, 350) - 1, below = std::max(top, 350) + 1;
            EXPECT_NE(chart.at<cv::Vec3b>(above, x), colour);
            EXPECT_NE(chart.at<cv::Vec3b>(below, x), colour);
            EXPECT_EQ(chart.at<cv::Vec3b>(above - 1, x), kWhite);
            EXPECT_EQ(chart.at<cv::Vec3b>(below + 1, x), kWhite);
            EXPECT_EQ(chart.at<cv::Vec3b>(345, 100 * c + 145), kWhite);  // gap between bars
        }
    }
}

TEST(Charts, ObjectAreaTextsForImageTypeThree) {
    ProcessParams p = chartParams();
    const kelvo::MeasureSummary s = chartSummary();
    p.imageType = 3;
    // Only title and subtitle change with the image type; bars, labels and sums are taken over
    // from the whole-image table.
    Expected area = areaSum();
    area.texts[0] = {"Total area of pores in 8 area ranges (in relation to the object area)", 150, 20};
    // The fraction of 600000.7 is cut off here, while the volume below keeps it: 600000.7 x 255 =
    // 153000178.50.
    area.texts[1] = {"Object area = 600000 pixels = 6600 um2", 220, 40};
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::AreaSum, s, p, 600000.7), area));
    Expected volume = volumeSum();
    volume.texts[0] = {"Total volume of pores in 8 volume ranges (in relation to the object volume)", 100, 20};
    volume.texts[1] = {"Object volume = 153000178.50 voxels = 176514.74 um3", 220, 40};
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::VolumeSum, s, p, 600000.7), volume));

    // Types 1 and 2 show the whole image whatever objectArea holds.
    p.imageType = 2;
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::AreaSum, s, p, 600000.7), areaSum()));
}

// No pore: the maxima are 0. Every bar is the empty line and every pore number 0.00, even
// when the record holds leftovers or values of a division by zero.
TEST(Charts, NoPoreDrawsEmptyLinesAndZeros) {
    ProcessParams p = chartParams();
    for (int c = 0; c < 8; ++c) {
        p.areaCount[c] = p.volumeCount[c] = 0;
        p.areaSum[c] = p.volumeSum[c] = 0;
        // NaN is what 0 / 0 leaves behind, and the 100 in class 7 plays the leftover; neither may
        // show in a bar or label.
        p.areaCountPct[c] = p.volumeCountPct[c] = std::nan("");
        p.areaSumPct[c] = p.volumeSumPct[c] = 0;
    }
    p.areaCountPct[7] = 100;
    kelvo::MeasureSummary s;
    s.areaMin = 1216000;
    s.areaMean = std::nan("");

    const std::vector<std::string> zeros(8, "0.00%");
    Expected freq{500, {351, 351, 351, 351, 351, 351, 351, 351}, {}};
    freq.texts = {{"Relative frequency of pore areas in 8 area ranges", 255, 20}};
    append(freq.texts, barLabels(freq, zeros));
    append(freq.texts, areaLimits());
    append(freq.texts, frequencyStats(420, "0", {"0.00 um2", "0.00 um2", "0.00 um2", "0.00 um2"}));
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::AreaFrequency, s, p, 0), freq));

    Expected sum{600, {351, 351, 351, 351, 351, 351, 351, 351}, {}};
    sum.texts = areaSum().texts;
    sum.texts.resize(2);  // title and subtitle stay
    append(sum.texts, barLabels(sum, zeros));
    append(sum.texts, areaLimits());
    append(sum.texts, staircase(std::vector<std::string>(8, "0.00")));
    append(sum.texts, {{"Sum of pore areas in each range (um2)", 60, 520},
                       {"Overall:", 60, 580},
                       {"0.00%", 160, 580},
                       {"0.00 um2", 260, 580}});
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::AreaSum, s, p, 0), sum));

    // The volume charts are checked on pixels alone: row 348 white, rows 350 and 351 coloured. Row
    // 349 is left out since the fringe may lie there.
    for (ChartKind kind : {ChartKind::VolumeFrequency, ChartKind::VolumeSum}) {
        const cv::Mat chart = kelvo::drawChart(kind, s, p, 0);
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(chart.at<cv::Vec3b>(348, 100 * c + 95), kWhite);
            EXPECT_EQ(chart.at<cv::Vec3b>(350, 100 * c + 95), bgr(selected(c) ? kRed : kBlue));
            EXPECT_EQ(chart.at<cv::Vec3b>(351, 100 * c + 95), bgr(selected(c) ? kRed : kBlue));
        }
    }
}

// Without a QApplication: all four files, no window, and highgui must not have made an
// application object of its own.
TEST(Charts, WritesTheFourFilesWithoutGui) {
    TempDir dir;
    ProcessParams p = chartParams();
    // Mode and flags ask for windows, so the files-only result is due to the missing QApplication.
    p.runMode = 1;
    p.displayFlags = 7;
    kelvo::drawCharts(chartSummary(), p, 0, dir.path().string());
    EXPECT_FALSE(kelvo::guiAvailable());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);

    const std::pair<const char*, Expected> files[] = {{"LastAreaFreq%.png", areaFrequency()},
                                                      {"LastAreaCum%.png", areaSum()},
                                                      {"LastVolumeFreq%.png", volumeFrequency()},
                                                      {"LastVolumeCum%.png", volumeSum()}};
    for (const auto& [name, e] : files) {
        SCOPED_TRACE(name);
        const cv::Mat png = cv::imread(dir.file(name), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(png.empty());
        EXPECT_TRUE(matches(png, e));
    }
}

// drawCharts must neither throw on a folder that is absent nor create it.
TEST(Charts, MissingFolderIsSkippedSilently) {
    TempDir dir;
    const std::string missing = dir.file("no/such/folder");
    EXPECT_NO_THROW(kelvo::drawCharts(chartSummary(), chartParams(), 0, missing));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

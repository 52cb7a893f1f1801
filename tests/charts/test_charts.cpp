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
#include "kelvo/AreaText.h"

using kelvo::ChartKind;

namespace {

// One text of a chart: the string and the point handed to cv::putText, which is the left end of
// the baseline and not the top corner. matches() relies on this when it works out where a text
// lies.
struct Text {
    std::string s;
    int x, y;
};

// What one chart must look like: bar tops (hand-computed from the fixture) and every text.
struct Expected {
    // The width is 880 for every chart, so the table holds just the height: 500 for the frequency
    // charts, 600 for the sum charts, which need room for the staircase and the overall line.
    int height;
    // Top row of each bar over the base row 350. The largest class reaches row 70, a height of
    // 280, and the others scale to it; 351, one row below the base, stands for an empty class.
    int tops[8];
    std::vector<Text> texts;
};

// OpenCV stores colours as blue, green, red, so (0, 0, 255) is red.
const cv::Scalar kRed(0, 0, 255), kBlue(255, 0, 0);

// Repeats binMask of chartParams(): 0x85 is binary 10000101, so the indexes 0, 2 and 7 are red and
// the other five blue. If the mask in the fixture changes, this literal has to change with it.
bool selected(int c) { return (0x85 >> c) & 1; }

// Percentage above each bar, 10 columns in from its left edge and 5 rows above its top. A bar with
// top 70 gets its label at y 65, an empty class at 346. The tops of e must be filled in before the
// call.
std::vector<Text> barLabels(const Expected& e, const std::vector<std::string>& labels) {
    std::vector<Text> t;
    for (int c = 0; c < 8; ++c) t.push_back({labels[c], 100 * c + 60, e.tops[c] - 5});
    return t;
}

// Adds to the end, and that order matters: title and subtitle stay at indexes 0 and 1, where other
// tests replace them, and the limits and statistics stay last, where one test cuts them off by
// count.
void append(std::vector<Text>& to, const std::vector<Text>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Seven limits separate eight classes, so each number stands between two bars: the first at x 130,
// near the right edge of bar 0 (column 140). These are the um2 values behind the pixel limits of
// chartParams(), for example 91 x 0.011 = 1.001, shown as 1.
std::vector<Text> areaLimits() {
    return {{"1", 130, 370},  {"3", 230, 370},  {"8", 330, 370},   {"15", 430, 370},
            {"33", 530, 370}, {"66", 630, 370}, {"132", 730, 370}, {"Area ranges [um2]", 390, 390}};
}

// Each volume limit is 0.752 T sqrt(T) of the area limit T, in plain two-decimal rounding: T = 1
// gives 0.75, and T = 3 gives 0.752 x 3 x 1.732 = 3.91. The axis title sits 5 rows lower than on
// the area charts.
std::vector<Text> volumeLimits() {
    return {{"0.75", 130, 370},   {"3.91", 230, 370},   {"17.02", 330, 370},   {"43.69", 430, 370},
            {"142.56", 530, 370}, {"403.21", 630, 370}, {"1140.46", 730, 370}, {"Volume ranges [um3]", 350, 395}};
}

// The statistics block, with y as the baseline of its first line. v holds minimum, maximum, mean
// and deviation in that order, each with its unit already in the text; n is the pore count.
std::vector<Text> frequencyStats(int y, const std::string& n, const std::vector<std::string>& v) {
    return {{"Count ...................", 50, y},        {n, 220, y},
            {"Min .......................", 50, y + 20}, {v[0], 220, y + 20},
            {"Max ......................", 50, y + 40},  {v[1], 220, y + 40},
            {"Mean ....................", 500, y + 20},  {v[2], 700, y + 20},
            {"StdDev .................", 500, y + 40},   {v[3], 700, y + 40}};
}

// Each class total sits 100 columns right of and 20 rows below the one before, so that long
// numbers do not run into each other. The last lands at (760, 560), still above the overall line
// at 580.
std::vector<Text> staircase(const std::vector<std::string>& v) {
    std::vector<Text> t;
    for (int c = 0; c < 8; ++c) t.push_back({v[c], 60 + 100 * c, 420 + 20 * c});
    return t;
}

// Heights are 280 x percentage / largest percentage: 40 is the largest and reaches row 70, 20
// gives 140 and row 210, 10 gives 70 and row 280. Pore sizes read slightly above plain rounding:
// the minimum 103 x 0.011 = 1.133 is expected as 1.14.
Expected areaFrequency() {
    Expected e{500, {70, 351, 210, 280, 351, 351, 351, 140}, {}};
    e.texts = {{"Relative frequency of pore areas in 8 area ranges", 255, 20}};
    append(e.texts, barLabels(e, {"40.00%", "0.00%", "20.00%", "10.00%", "0.00%", "0.00%", "0.00%", "30.00%"}));
    append(e.texts, areaLimits());
    append(e.texts, frequencyStats(420, "10", {"1.14 um2", "99.02 um2", "17.62 um2", "27.51 um2"}));
    return e;
}

// The bars scale with the summed pixels and not with the rounded percentages: 2004 / 16016 x 280 =
// 35, hence row 315, while 0.16 / 1.32 would give 34. The overall line adds up all classes, 32034
// x 0.011 = 352.374, expected as 352.38.
Expected areaSum() {
    Expected e{600, {315, 351, 210, 245, 351, 351, 351, 70}, {}};
    e.texts = {{"Total area of pores in 8 area ranges (in relation to the whole image area)", 150, 20},
               {"Image area = 1280x950 = 1216000 pixels = 13376 um2", 220, 40}};
    append(e.texts, barLabels(e, {"0.16%", "0.00%", "0.66%", "0.49%", "0.00%", "0.00%", "0.00%", "1.32%"}));
    append(e.texts, areaLimits());
    append(e.texts, staircase({"22.05", "0", "88.09", "66.07", "0", "0", "0", "176.18"}));  // an empty class reads 0
    append(e.texts, {{"Sum of pore areas in each range (um2)", 60, 520},
                     {"Overall:", 60, 580},
                     {"2.63%", 160, 580},
                     {"352.38 um2", 260, 580}});
    return e;
}

// Here 50 percent is the largest, so 20 gives 112 and row 238, and 10 gives 56 and row 294. The
// statistics start at 440 instead of 420. The minimum is 55 voxels x 0.0011537 = 0.063, expected
// as 0.07.
Expected volumeFrequency() {
    Expected e{500, {294, 70, 351, 238, 351, 351, 238, 351}, {}};
    e.texts = {{"Relative frequency of pore volumes in 8 volume ranges", 255, 20}};
    append(e.texts, barLabels(e, {"10.00%", "50.00%", "0.00%", "20.00%", "0.00%", "0.00%", "20.00%", "0.00%"}));
    append(e.texts, volumeLimits());
    append(e.texts, frequencyStats(440, "10", {"0.07 um3", "46.15 um3", "21.35 um3", "14.25 um3"}));
    return e;
}

// The image volume is 1216000 pixels x 255 = 310080000 voxels. Bars scale to the largest sum:
// 60000 / 100000 x 280 = 168, hence row 182. Overall, 185000 voxels x 0.0011537 = 213.433,
// expected as 213.44.
Expected volumeSum() {
    Expected e{600, {336, 182, 351, 294, 351, 351, 70, 351}, {}};
    e.texts = {{"Total volume of pores in 8 volume ranges (in relation to the whole image volume)", 100, 20},
               {"Image volume = 310080000.00 voxels = 357736.11 um3", 220, 40}};
    append(e.texts, barLabels(e, {"0.02%", "0.19%", "0.00%", "0.06%", "0.00%", "0.00%", "0.32%", "0.00%"}));
    append(e.texts, volumeLimits());
    append(e.texts, staircase({"5.77", "69.23", "0", "23.08", "0", "0", "115.37", "0"}));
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
    // An empty class has top 351 and base 350, so the rectangle's corners are swapped in height
    // and it fills the two rows 350 and 351. Bars come before texts, as a text drawn first could
    // be painted over.
    for (int c = 0; c < 8; ++c)
        cv::rectangle(img, {100 * c + 50, e.tops[c]}, {100 * c + 140, 350}, selected(c) ? kRed : kBlue, cv::FILLED,
                      cv::LINE_AA);
    for (const Text& t : e.texts)
        cv::putText(img, t.s, {t.x, t.y}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0), 1, cv::LINE_8);
    return img;
}

// Equal images; otherwise names the expected texts near the differing pixels.
::testing::AssertionResult matches(const cv::Mat& actual, const Expected& e) {
    // Size and type are checked first because cv::absdiff throws on images that do not match,
    // which would hide the useful message.
    if (actual.size() != cv::Size(880, e.height) || actual.type() != CV_8UC3)
        return ::testing::AssertionFailure()
               << "chart is " << actual.cols << " x " << actual.rows << " of type " << actual.type();
    cv::Mat diff;
    cv::absdiff(actual, render(e), diff);
    // cv::findNonZero takes a single channel, so the three colour differences are merged into one
    // value per pixel.
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point> bad;
    cv::findNonZero(diff, bad);
    if (bad.empty()) return ::testing::AssertionSuccess();
    const cv::Rect box = cv::boundingRect(bad);
    auto failure = ::testing::AssertionFailure();
    failure << bad.size() << " pixels differ within x " << box.x << ".." << box.br().x << ", y " << box.y << ".."
            << box.br().y << "; texts there:";
    for (const Text& t : e.texts) {
        // Rough box of a text, for the message alone: 14 rows above the baseline, 6 below and 10
        // columns per character. An 11-character text at (220, 440) covers columns 220 to 329 and
        // rows 426 to 445.
        const cv::Rect r(t.x, t.y - 14, 10 * static_cast<int>(t.s.size()), 20);
        if ((r & box).area() > 0) failure << " \"" << t.s << "\"@(" << t.x << "," << t.y << ")";
    }
    return failure;
}

// Turns a drawing colour, held as four doubles, into the three bytes that Mat::at returns, so that
// the two can be compared directly.
cv::Vec3b bgr(const cv::Scalar& s) {
    return cv::Vec3b(static_cast<uchar>(s[0]), static_cast<uchar>(s[1]), static_cast<uchar>(s[2]));
}

const cv::Vec3b kWhite(255, 255, 255);

}  // namespace

// Summary and record feed different parts: the statistics come from chartSummary(), the bars and
// class texts from chartParams(). The last argument is the object area, which image type 1 does
// not use.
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
            // Middle column of the bar, which spans 100c + 50 to 100c + 140.
            const int x = 100 * c + 95, top = e.tops[c];
            // Full colour from the top row to 350 (or 350 and 351), columns 100c+50 to
            // 100c+140; LINE_AA leaves a one-pixel pale fringe around it.
            EXPECT_EQ(chart.at<cv::Vec3b>(std::min(top, 350), x), colour);
            // For a filled class this is the base row 350 again; for an empty one it is row 351,
            // the second row of its line.
            EXPECT_EQ(chart.at<cv::Vec3b>(std::max(top, 350), x), colour);
            EXPECT_EQ(chart.at<cv::Vec3b>(350, 100 * c + 50), colour);
            EXPECT_EQ(chart.at<cv::Vec3b>(350, 100 * c + 140), colour);
            // First rows outside the bar. A top of 70 gives 69 and 351; an empty class gives 349
            // and 352. They may be tinted by the smoothing, so they just have to differ from the
            // full colour, and the rows beyond them must be white.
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
    // Just the first two texts change. The bars and percentages stay those of the record, since
    // the object area passed in does not alter them.
    Expected area = areaSum();
    area.texts[0] = {"Total area of pores in 8 area ranges (in relation to the object area)", 150, 20};
    // The fraction of 600000.7 is dropped in this text: 600000 x 0.011 = 6600.
    area.texts[1] = {"Object area = 600000 pixels = 6600 um2", 220, 40};
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::AreaSum, s, p, 600000.7), area));
    Expected volume = volumeSum();
    volume.texts[0] = {"Total volume of pores in 8 volume ranges (in relation to the object volume)", 100, 20};
    // The volume keeps the fraction that the area text drops: 600000.7 x 255 = 153000178.5 voxels.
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
        // NaN is what 0 / 0 leaves behind. It compares false with everything, so a chart that
        // scaled by the largest percentage without looking at the maxima first could end up with
        // meaningless bar heights.
        p.areaCountPct[c] = p.volumeCountPct[c] = std::nan("");
        p.areaSumPct[c] = p.volumeSumPct[c] = 0;
    }
    // A leftover that would draw a full bar in the last class if the percentages were trusted.
    p.areaCountPct[7] = 100;
    kelvo::MeasureSummary s;
    // Also a leftover: 1216000 pixels would read 13376 um2, but 0.00 is expected.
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
    // With no pore at all the totals read 0.00, unlike the bare 0 of an empty class in a chart
    // that has pores.
    append(sum.texts, staircase(std::vector<std::string>(8, "0.00")));
    append(sum.texts, {{"Sum of pore areas in each range (um2)", 60, 520},
                       {"Overall:", 60, 580},
                       {"0.00%", 160, 580},
                       {"0.00 um2", 260, 580}});
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::AreaSum, s, p, 0), sum));

    for (ChartKind kind : {ChartKind::VolumeFrequency, ChartKind::VolumeSum}) {
        const cv::Mat chart = kelvo::drawChart(kind, s, p, 0);
        for (int c = 0; c < 8; ++c) {
            // The volume charts are checked on pixels alone: white two rows above the base, and
            // the class colour in the two rows of the empty line.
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
    // These settings ask for chart windows, so the test shows that a missing application object is
    // enough to suppress them while the files are still written.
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
        // PNG is lossless and the flag keeps the stored format, so the file can be held against
        // the same table as the picture in memory.
        const cv::Mat png = cv::imread(dir.file(name), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(png.empty());
        EXPECT_TRUE(matches(png, e));
    }
}

// The folder must not be created on the way either, which is why its absence is checked after the
// call.
TEST(Charts, MissingFolderIsSkippedSilently) {
    TempDir dir;
    const std::string missing = dir.file("no/such/folder");
    EXPECT_NO_THROW(kelvo::drawCharts(chartSummary(), chartParams(), 0, missing));
    EXPECT_FALSE(std::filesystem::exists(missing));
}

namespace {

// The part of a chart from the bars' base to above the statistics: the limits and the axis
// title, compared with those texts drawn alone.
::testing::AssertionResult limitsRowIs(const cv::Mat& chart, const std::vector<std::string>& limits,
                                       const std::string& axis, cv::Point axisAt) {
    // Takes the size of the chart, so one helper serves both the 500-row and the 600-row charts.
    cv::Mat want(chart.size(), CV_8UC3, cv::Scalar(255, 255, 255));
    for (int k = 0; k < 7; ++k)
        cv::putText(want, limits[static_cast<size_t>(k)], {130 + 100 * k, 370}, cv::FONT_HERSHEY_SIMPLEX, 0.5,
                    cv::Scalar(0, 0, 0), 1, cv::LINE_8);
    cv::putText(want, axis, axisAt, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0), 1, cv::LINE_8);
    // Rows 353 to 397: below the pale fringe of the bars, which ends at row 352, and above the
    // statistics, whose first baseline is 420.
    const cv::Rect row(0, 353, chart.cols, 45);
    // cv::abs of a difference is evaluated as an absolute difference, so negative values are not
    // clipped to 0. The reshape to one channel is needed by cv::countNonZero; a black pixel
    // against a white one therefore counts as three.
    const int differ = cv::countNonZero(cv::Mat(cv::abs(chart(row) - want(row))).reshape(1));
    if (differ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " values differ in the limits row";
}

// Builds a record for a given scale. 258 pixels per 100 um means 2.58 x 2.58 = 6.6564 pixels per
// um2, so a limit of 0.5 um2 becomes trunc(3.328 + 0.5) = 3 pixels. The array reference makes the
// compiler insist on exactly seven limits.
ProcessParams calibrated(double pixelsPer100um, const double (&limitsUm2)[7]) {
    ProcessParams p = chartParams();
    const double m = pixelsPer100um * pixelsPer100um * 0.0001;
    p.areaPerPixel = 1.0 / m;
    for (int k = 0; k < 7; ++k) p.binThrPx[k] = static_cast<int>(std::trunc(limitsUm2[k] * m + 0.5));
    return p;
}

}  // namespace

// Limits with decimals keep them: as set where the record's pixels agree, else the fewest
// decimals that give the same pixels; whole-number limits read as they always did.
TEST(Charts, ClassLimitsKeepTheirDecimals) {
    const double limits[7] = {0.5, 2.9, 8, 20.25, 100.4, 150, 250.5};
    const ProcessParams p = calibrated(258, limits);
    const kelvo::MeasureSummary s = chartSummary();
    const std::vector<std::string> asSet = {"0.5", "2.9", "8", "20.25", "100.4", "150", "250.5"};
    EXPECT_TRUE(limitsRowIs(kelvo::drawChart(ChartKind::AreaFrequency, s, p, 0, limits), asSet, "Area ranges [um2]",
                            {390, 390}));
    // Volume limits 0.752 T sqrt(T) of the limits as set.
    std::vector<std::string> volumes;
    for (double t : limits)
        volumes.push_back(kelvo::sizeText(0.752 * t * std::sqrt(t), kelvo::SizeUnit::Micro, 3, false));
    EXPECT_EQ(volumes.front(), "0.27");
    EXPECT_TRUE(limitsRowIs(kelvo::drawChart(ChartKind::VolumeSum, s, p, 0, limits), volumes, "Volume ranges [um3]",
                            {350, 395}));

    // Without the limits as set (a caller of the plain record): found from the pixels.
    for (int k = 0; k < 7; ++k) {
        // Whatever value is chosen for display, converting it back has to land on the pixel count
        // in the record; otherwise the chart would name a limit that sorts pores differently.
        const double shown = kelvo::limitValue(p.binThrPx[k], p.areaPerPixel);
        EXPECT_EQ(std::trunc(shown / p.areaPerPixel + 0.5), p.binThrPx[k]) << k;
    }
    // 3 pixels are 0.4507 um2. No whole number converts to 3 pixels (0 gives 0, 1 gives 7), so one
    // decimal is needed, and 0.5 converts back to 3.
    EXPECT_EQ(kelvo::decimalIn(kelvo::limitValue(p.binThrPx[0], p.areaPerPixel), kelvo::SizeUnit::Micro), "0.5");
    // A limit that gives other pixels than the record's is not shown.
    double stale[7];
    std::copy(std::begin(limits), std::end(limits), stale);
    // 260 um2 would be 1731 pixels, while the record holds 1667 from 250.5. The chart then falls
    // back to a value found from the pixels, and that need not be 250.5, because 250.4 gives 1667
    // as well.
    stale[6] = 260;
    EXPECT_FALSE(limitsRowIs(kelvo::drawChart(ChartKind::AreaFrequency, s, p, 0, stale), asSet, "Area ranges [um2]",
                             {390, 390}));
    EXPECT_EQ(kelvo::limitValue(p.binThrPx[6], p.areaPerPixel, 260), kelvo::limitValue(p.binThrPx[6], p.areaPerPixel));

    // The shipped limits at the shipped calibration: as set or from the pixels, the same bytes.
    const double shipped[7] = {3, 8, 20, 80, 100, 150, 300};
    const ProcessParams q = calibrated(258, shipped);
    for (ChartKind kind :
         {ChartKind::AreaFrequency, ChartKind::AreaSum, ChartKind::VolumeFrequency, ChartKind::VolumeSum})
        EXPECT_EQ(cv::norm(kelvo::drawChart(kind, s, q, 0, shipped), kelvo::drawChart(kind, s, q, 0), cv::NORM_INF),
                  0.0);
    EXPECT_TRUE(limitsRowIs(kelvo::drawChart(ChartKind::AreaSum, s, q, 0), {"3", "8", "20", "80", "100", "150", "300"},
                            "Area ranges [um2]", {390, 390}));
}

// 2.5 nm a pixel (6.25 nm2): areas read in nm2 where two decimals of um2 would say 0.01 or
// 0.00, an empty class and a deviation of 0 read 0, and the picture's area is not 0 um2.
TEST(Charts, NanometreScaleAreasReadInTheUnitThatFits) {
    const double limits[7] = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01};
    // 40000 pixels per 100 um gives 160000 pixels per um2, so the limits become 16, 40, 80, 160,
    // 400, 800 and 1600 pixels.
    ProcessParams p = calibrated(40000, limits);
    const double sums[8] = {100, 0, 0, 0, 0, 0, 0, 20000};
    for (int c = 0; c < 8; ++c) p.areaSum[c] = sums[c];
    kelvo::MeasureSummary s = chartSummary();
    s.areaMin = 1;      // 6.25 nm2
    s.areaMax = 20000;  // 0.125 um2
    s.areaMean = 33;    // 206.25 nm2
    s.areaStdDev = 0;

    const cv::Mat freq = kelvo::drawChart(ChartKind::AreaFrequency, s, p, 0, limits);
    EXPECT_TRUE(
        limitsRowIs(freq, {"100", "250", "500", "1000", "2500", "5000", "10000"}, "Area ranges [nm2]", {390, 390}));
    Expected e = areaFrequency();
    // 18 is the 8 texts of areaLimits() plus the 10 of frequencyStats(). A text added to either
    // helper changes this number.
    e.texts.erase(e.texts.end() - 18, e.texts.end());  // limits and statistics, drawn anew below
    append(e.texts, {{"100", 130, 370},
                     {"250", 230, 370},
                     {"500", 330, 370},
                     {"1000", 430, 370},
                     {"2500", 530, 370},
                     {"5000", 630, 370},
                     {"10000", 730, 370},
                     {"Area ranges [nm2]", 390, 390}});
    append(e.texts, frequencyStats(420, "10", {"6.25 nm2", "0.13 um2", "206 nm2", "0 um2"}));
    EXPECT_TRUE(matches(freq, e));

    // The smallest bar is 100 / 20000 x 280 = 1.4 rows high, which puts its top at 349.
    Expected sum{600, {349, 351, 351, 351, 351, 351, 351, 70}, {}};  // the bars follow the record's sums
    sum.texts = {areaSum().texts[0], {"Image area = 1280x950 = 1216000 pixels = 7.60 um2", 220, 40}};
    // The labels come from the percentage fields, which still hold the fixture's values. So 0.66%
    // stands over an empty line here, and that is expected.
    append(sum.texts, barLabels(sum, {"0.16%", "0.00%", "0.66%", "0.49%", "0.00%", "0.00%", "0.00%", "1.32%"}));
    append(sum.texts, {{"100", 130, 370},
                       {"250", 230, 370},
                       {"500", 330, 370},
                       {"1000", 430, 370},
                       {"2500", 530, 370},
                       {"5000", 630, 370},
                       {"10000", 730, 370},
                       {"Area ranges [nm2]", 390, 390}});
    // The caption below keeps um2, so a total in another unit carries its own: 100 x 6.25 = 625
    // nm2, but 20000 pixels are a bare 0.13.
    append(sum.texts, staircase({"625 nm2", "0", "0", "0", "0", "0", "0", "0.13"}));
    append(sum.texts, {{"Sum of pore areas in each range (um2)", 60, 520},
                       {"Overall:", 60, 580},
                       {"2.63%", 160, 580},
                       {"0.13 um2", 260, 580}});
    EXPECT_TRUE(matches(kelvo::drawChart(ChartKind::AreaSum, s, p, 0, limits), sum));
}

TEST(Charts, SizesInTheUnitThatFitsThem) {
    using kelvo::SizeUnit;
    // A size in um2 or um3, the power that tells area (2) from volume (3), and the expected text.
    // The power sets the unit steps: 1 um2 is a million nm2, 1 um3 a thousand million nm3.
    struct Case {
        double micro;
        int power;
        const char* text;
    };
    const Case cases[] = {
        {0.0, 2, "0 um2"},          {0.15023, 2, "0.16 um2"}, {0.0999, 2, "99900 nm2"},       {2.9e-7, 2, "0.290 nm2"},
        {0.0033, 2, "3300 nm2"},    {12.5e6, 2, "12.5 mm2"},  {182650.0, 2, "182650.01 um2"}, {0.058, 3, "0.06 um3"},
        {0.0042, 3, "4200000 nm3"}, {2.5e9, 3, "2.50 mm3"},
    };
    for (const Case& c : cases) {
        const SizeUnit unit = kelvo::unitFor(c.micro, c.power);
        EXPECT_EQ(kelvo::sizeText(c.micro, unit, c.power) + " " + kelvo::unitText(unit, c.power), c.text) << c.micro;
    }
    // Limits are areas, so nano means a factor of a million: 0.0025 um2 is 2500 nm2.
    EXPECT_EQ(kelvo::decimalIn(0.0025, SizeUnit::Nano), "2500");
    EXPECT_EQ(kelvo::decimalIn(250.5, SizeUnit::Micro), "250.5");
    // In binary the sum is 0.30000000000000004; that noise must not reach the text.
    EXPECT_EQ(kelvo::decimalIn(0.1 + 0.2, SizeUnit::Micro), "0.3");
}

// Run-length analysis and the grey-level histogram image.

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "Histogram.h"

namespace {

struct RowCase {
    const char* name;
    std::vector<std::pair<int, int>> runs;      // [first, last] columns set to 255
    std::vector<std::pair<int, int>> expected;  // (length, count)
};

cv::Mat rowWith(const std::vector<std::pair<int, int>>& runs, int width = 1280) {
    cv::Mat row(1, width, CV_8UC1, cv::Scalar(0));
    for (auto [a, b] : runs) row.colRange(a, b + 1).setTo(255);
    return row;
}

}  // namespace

TEST(RunLength, RowRules) {
    const RowCase cases[] = {
        {"run of 3 at columns 2..4", {{2, 4}}, {{3, 1}}},
        {"run starting in column 0", {{0, 5}}, {}},
        {"run ending in column 1279", {{1270, 1279}}, {}},
        {"run from column 1 to 1278", {{1, 1278}}, {{1278, 1}}},
        {"single pixels and two runs of 2", {{3, 3}, {10, 11}, {20, 21}, {1278, 1278}}, {{1, 2}, {2, 2}}},
        {"edge runs do not hide inner ones", {{0, 2}, {5, 7}, {1275, 1279}}, {{3, 1}}},
        {"whole row", {{0, 1279}}, {}},
    };
    for (const RowCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        kelvo::RunTable runs;
        runs.fill(-7);  // cleared by the scan
        kelvo::countRowRuns(rowWith(rc.runs), runs, 1280);
        kelvo::RunTable expected{};
        for (auto [length, count] : rc.expected) expected[length] = count;
        EXPECT_EQ(runs, expected);
    }
}

TEST(RunLength, TableUseAndOtherSizes) {
    // Only the used entries are cleared; the rest is left alone.
    kelvo::RunTable runs;
    runs.fill(-7);
    cv::Mat column = rowWith({{1, 3}}, 950);
    kelvo::countRowRuns(column, runs, 950);
    EXPECT_EQ(runs[3], 1);
    EXPECT_EQ(runs[0], 0);
    EXPECT_EQ(runs[949], 0);
    EXPECT_EQ(runs[950], -7);

    // A wider picture: a run longer than the table is not counted, nothing is overrun.
    runs.fill(0);
    kelvo::countRowRuns(rowWith({{1, 1500}, {1600, 1604}}, 2000), runs, 1280);
    kelvo::RunTable expected{};
    expected[5] = 1;
    EXPECT_EQ(runs, expected);

    // Tiny pictures have no inner run.
    EXPECT_NO_THROW(kelvo::countRowRuns(cv::Mat(3, 1, CV_8UC1, cv::Scalar(255)), runs, 1280));
    EXPECT_EQ(runs, kelvo::RunTable{});
}

// Background 200, runs of grey 0 and a block of grey 60. Otsu puts 0 and 60 together
// (level 60, pinned by the first assertion), so T = trunc(60 x 0.45) = 27: only the
// grey-0 pixels are pore-like.
TEST(RunLength, BinarisesWithFortyFivePercentOfOtsuAndFillsBothTables) {
    kelvo::AnalysisContext ctx;
    ctx.workImage = cv::Mat(950, 1280, CV_8UC1, cv::Scalar(200));
    ctx.workImage(cv::Rect(100, 10, 3, 1)).setTo(0);       // horizontal run of 3
    ctx.workImage(cv::Rect(500, 20, 7, 1)).setTo(0);       // horizontal run of 7
    ctx.workImage(cv::Rect(0, 30, 4, 1)).setTo(0);         // touches column 0: not counted
    ctx.workImage(cv::Rect(900, 100, 1, 5)).setTo(0);      // vertical run of 5
    ctx.workImage(cv::Rect(700, 945, 1, 5)).setTo(0);      // touches row 949: not counted
    ctx.workImage(cv::Rect(200, 400, 400, 60)).setTo(60);  // mid grey: not pore-like at T 27
    cv::Mat otsuCheck;
    ASSERT_EQ(cv::threshold(ctx.workImage, otsuCheck, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU), 60);
    ctx.horizontalRuns.fill(-1);
    ctx.verticalRuns.fill(-1);

    kelvo::runLengthAnalysis(ctx);

    cv::Mat expected(950, 1280, CV_8UC1, cv::Scalar(0));
    expected(cv::Rect(100, 10, 3, 1)).setTo(255);
    expected(cv::Rect(500, 20, 7, 1)).setTo(255);
    expected(cv::Rect(0, 30, 4, 1)).setTo(255);
    expected(cv::Rect(900, 100, 1, 5)).setTo(255);
    expected(cv::Rect(700, 945, 1, 5)).setTo(255);
    ASSERT_EQ(ctx.workImage.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(ctx.workImage != expected), 0);

    kelvo::RunTable h{}, v{};
    h[3] = 1;  // rows: the runs of 3 and 7 ...
    h[7] = 1;
    h[1] = 5 + 5;      // ... and the one-pixel slices of both vertical runs
    v[1] = 3 + 7 + 4;  // columns: one-pixel slices of the horizontal runs, column 0 included
    v[5] = 1;
    for (int i = 950; i < 1280; ++i) v[i] = -1;  // beyond the used part: untouched
    EXPECT_EQ(ctx.horizontalRuns, h);
    EXPECT_EQ(ctx.verticalRuns, v);
}

TEST(RunLength, ChartColumnsScaleToTheLargestEntry) {
    kelvo::RunTable runs{};
    runs[3] = 10;
    runs[7] = 5;
    runs[1279] = 1;
    const cv::Mat chart = kelvo::runLengthChart(runs, 1280);
    ASSERT_EQ(chart.size(), cv::Size(1280, 500));
    const cv::Vec3b blue(255, 0, 0), black(0, 0, 0);
    EXPECT_EQ(chart.at<cv::Vec3b>(49, 3), black);
    EXPECT_EQ(chart.at<cv::Vec3b>(50, 3), blue);
    EXPECT_EQ(chart.at<cv::Vec3b>(499, 3), blue);
    EXPECT_EQ(chart.at<cv::Vec3b>(274, 7), black);  // (1 - 5/10) x 450 + 50 = 275
    EXPECT_EQ(chart.at<cv::Vec3b>(275, 7), blue);
    EXPECT_EQ(chart.at<cv::Vec3b>(454, 1279), black);  // (1 - 1/10) x 450 + 50 = 455
    EXPECT_EQ(chart.at<cv::Vec3b>(455, 1279), blue);
    EXPECT_EQ(cv::countNonZero(chart.col(4).reshape(1)), 0);  // an entry of 0 draws nothing

    // The vertical chart uses 950 entries; an all-zero table draws a black canvas.
    const cv::Mat empty = kelvo::runLengthChart(kelvo::RunTable{}, 950);
    EXPECT_EQ(empty.size(), cv::Size(950, 500));
    EXPECT_EQ(cv::countNonZero(empty.reshape(1)), 0);
}

TEST(GreyHistogram, SingleSpikeAtZeroReachesTheTop) {
    cv::Mat grey(950, 1280, CV_8UC1, cv::Scalar(0));
    grey.at<uchar>(5, 5) = 255;
    const cv::Mat h = kelvo::greyHistogramImage(grey);
    ASSERT_EQ(h.size(), cv::Size(512, 400));
    ASSERT_EQ(h.type(), CV_8UC3);
    const cv::Vec3b blue(255, 0, 0), black(0, 0, 0);
    // The first segment falls from (0, 0) to (2, 400); the rest lies on the bottom edge.
    EXPECT_EQ(h.at<cv::Vec3b>(0, 0), blue);
    EXPECT_EQ(h.at<cv::Vec3b>(200, 1), blue);
    EXPECT_EQ(h.at<cv::Vec3b>(399, 300), blue);
    EXPECT_EQ(h.at<cv::Vec3b>(200, 100), black);
    EXPECT_EQ(h.at<cv::Vec3b>(0, 20), black);
}

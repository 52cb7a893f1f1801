// Whole processing calls on synthetic membranes and a real micrograph.

#include <cstring>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "AnalysisContext.h"
#include "Alerts.h"
#include "Scratch.h"
#include "kelvo/KelvoLibrary.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

const char* const kLastRunFiles[] = {"LastEnhance.png",     "LastAfterProc.png", "LastExtractWhite.png",
                                     "LastExtractGray.png", "LastLabelled.png",  "LastAllSorted.txt"};

// Dark (0) square pores on a bright (200) membrane; two of them cut by the border.
cv::Mat uniformMembrane() {
    cv::Mat img = plainPicture(200);
    const int pores[][3] = {{5, 100, 100},  {10, 300, 100}, {20, 500, 100}, {29, 700, 100},
                            {30, 900, 100}, {45, 300, 500}, {60, 700, 500}};
    for (const auto& p : pores) paintSquare(img, p[1], p[2], p[0], 0);
    paintSquare(img, 0, 300, 12, 0);   // cut by column 0
    paintSquare(img, 1100, 0, 40, 0);  // cut by row 0
    return img;
}

// A bright membrane band (rows 150..799) between darker surrounds, three pores inside
// and one outside.
cv::Mat objectMembrane() {
    cv::Mat img = plainPicture(50);
    img(cv::Rect(0, 150, 1280, 650)).setTo(200);
    paintSquare(img, 300, 300, 10, 0);
    paintSquare(img, 500, 300, 20, 0);
    paintSquare(img, 800, 600, 40, 0);
    paintSquare(img, 60, 60, 20, 0);
    return img;
}

void expectCounts(const ProcessParams& p, const int (&counts)[8], const double (&sums)[8]) {
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(p.areaCount[c], counts[c]);
        EXPECT_EQ(p.areaSum[c], sums[c]);
    }
}

class Process : public ScratchTest {};

// One processing call on `picture` (no enhancement made) with `removeFlags`.
ProcessParams processed(AnalysisContext& ctx, const cv::Mat& picture, int imageType, int removeFlags,
                        int poreAppearance) {
    ctx.workImage = picture;
    ProcessParams p = testParams(imageType, removeFlags);
    EXPECT_EQ(ctx.process(poreAppearance, p), 0);
    return p;
}

TEST_F(Process, FloodFillMembrane) {
    AnalysisContext ctx;
    const ProcessParams p = processed(ctx, uniformMembrane(), 1, 1, 1);
    // Hand-counted: sides up to 29 are filled whole by pass 2 (contour area (s-1)^2 <= 800),
    // larger ones keep pass 1's eroded (s-2)^2; both border pores are below 3000 px.
    const int counts[8] = {1, 1, 1, 2, 0, 1, 0, 1};
    const double sums[8] = {25, 100, 400, 841 + 784, 0, 1849, 0, 3364};
    expectCounts(p, counts, sums);
    const double pct[8] = {14.29, 14.29, 14.29, 28.57, 0, 14.29, 0, 14.27};
    for (int c = 0; c < 8; ++c) EXPECT_NEAR(p.areaCountPct[c], pct[c], 1e-9);
    EXPECT_EQ(p.areaSumPct[7], 0.28);  // 3364 / 1216000
    // No enhancement was made: the picture's black pores give volume = area.
    const int volumeCounts[8] = {2, 4, 1, 0, 0, 0, 0, 0};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(p.volumeCount[c], volumeCounts[c]);
    EXPECT_EQ(p.volumeSum[2], 3364);
    EXPECT_EQ(readFile(lastRun() / "LastAllSorted.txt"),
              "0 25.00 25.00\r\n1 100.00 100.00\r\n2 400.00 400.00\r\n3 784.00 784.00\r\n"
              "4 841.00 841.00\r\n5 1849.00 1849.00\r\n6 3364.00 3364.00\r\n");
    for (const char* f : kLastRunFiles) EXPECT_TRUE(fs::exists(lastRun() / f)) << f;
    // The saved picture is the (stand-in) enhanced picture with white outlines.
    EXPECT_EQ(ctx.workImage.data, ctx.enhancedImage.data);
    EXPECT_EQ(ctx.workImage.at<uchar>(100, 100), 255);
    EXPECT_EQ(ctx.workImage.at<uchar>(102, 102), 0);
    EXPECT_EQ(ctx.workImage.at<uchar>(305, 5), 0);  // removed border pore: no outline
    // Every pore has its outline, not only the first contour of the list: one-pixel
    // outlines of the seven squares left, 4 (s - 1) pixels each.
    EXPECT_EQ(cv::countNonZero(ctx.workImage == 255), 4 * (4 + 9 + 19 + 28 + 27 + 42 + 57));
}

TEST_F(Process, AdaptiveMembraneKeepsBorderPoresWithoutFlags) {
    AnalysisContext ctx;
    const ProcessParams p = processed(ctx, uniformMembrane(), 2, 0, 2);
    // Exact squares; the border pores lose their frame row or column: 12 x 11 and 40 x 39.
    const int counts[8] = {1, 2, 1, 2, 0, 2, 0, 1};
    const double sums[8] = {25, 100 + 132, 400, 841 + 900, 0, 1560 + 2025, 0, 3600};
    expectCounts(p, counts, sums);
    EXPECT_NEAR(total(p.areaCountPct), 100, 1e-9);
    EXPECT_EQ(p.areaCountPct[1], 22.22);
}

TEST_F(Process, ObjectMembraneMeasuresAgainstTheObject) {
    AnalysisContext ctx;
    const ProcessParams p = processed(ctx, objectMembrane(), 3, 3, 1);
    // Edges at rows 149 and 799, dilated by 2, eroded by 4: rows 151..797 over the full
    // width, a contour of 1279 x 646.
    EXPECT_EQ(ctx.objectArea, 1279.0 * 646);
    const int counts[8] = {0, 1, 1, 0, 0, 1, 0, 0};
    const double sums[8] = {0, 100, 400, 0, 0, 1600, 0, 0};
    expectCounts(p, counts, sums);
    EXPECT_EQ(p.areaSumPct[1], 0.01);
    EXPECT_EQ(p.areaSumPct[2], 0.05);
    EXPECT_EQ(p.areaSumPct[5], 0.19);  // 1600 of 826234, not of 1216000 (0.13)
}

TEST_F(Process, OtherAppearanceOrUnknownTypeWritesNoOutField) {
    AnalysisContext ctx;
    ctx.workImage = uniformMembrane();
    ProcessParams p = testParams(2, 0);
    std::memset(p.areaCountPct, 0x7F, sizeof p.areaCountPct + sizeof p.areaSumPct);
    const ProcessParams before = p;
    EXPECT_EQ(ctx.process(0, p), 0);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);

    p.imageType = 7;  // nothing segmented yet: nothing to measure
    const ProcessParams unknownType = p;
    EXPECT_EQ(ctx.process(1, p), -1);
    EXPECT_EQ(std::memcmp(&p, &unknownType, sizeof p), 0);
    EXPECT_TRUE(fs::is_empty(lastRun()));

    p.imageType = 2;
    ASSERT_EQ(ctx.process(1, p), 0);
    ProcessParams again = p;
    again.imageType = 7;  // reuses the last segmentation
    ctx.workImage = uniformMembrane();
    EXPECT_EQ(ctx.process(1, again), 0);
    EXPECT_EQ(total(again.areaCount), total(p.areaCount));
}

TEST_F(Process, EmptyOrOddWorkImageFails) {
    AnalysisContext ctx;
    ProcessParams p = testParams(1, 0);
    EXPECT_EQ(ctx.process(1, p), -1);
    ctx.workImage = cv::Mat(100, 100, CV_8UC1, cv::Scalar(3));
    EXPECT_EQ(ctx.process(1, p), -1);
    EXPECT_TRUE(fs::is_empty(lastRun()));
}

TEST_F(Process, MissingLastRunFolderStillMeasures) {
    fs::remove_all(lastRun());
    AnalysisContext ctx;
    EXPECT_EQ(total(processed(ctx, uniformMembrane(), 2, 1, 1).areaCount), 7);
    EXPECT_FALSE(fs::exists(lastRun()));
}

TEST_F(Process, ExportsRunTheWholeExchange) {
    ASSERT_TRUE(cv::imwrite("tmp.bmp", uniformMembrane()));
    ASSERT_EQ(kelvoStartup(), 0);
    ProcessParams p = testParams(2, 1);
    EXPECT_EQ(kelvoLoadImage("tmp.bmp"), 0);
    EXPECT_EQ(kelvoEnhanceImage(1), 0);
    EXPECT_EQ(kelvoSaveImage("tmp.bmp"), 0);
    EXPECT_EQ(kelvoLoadImage("tmp.bmp"), 0);
    EXPECT_EQ(kelvoProcessImage(1, &p), 0);
    EXPECT_EQ(kelvoSaveImage("tmp.bmp"), 0);
    EXPECT_EQ(kelvoShutdown(), 0);

    EXPECT_EQ(total(p.areaCount), 7);  // the border pores removed, the rest survive smoothing
    EXPECT_NEAR(total(p.areaCountPct), 100, 1e-9);
    const cv::Mat saved = cv::imread("tmp.bmp", cv::IMREAD_UNCHANGED);
    const cv::Mat enhanced = cv::imread((lastRun() / "LastEnhance.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(saved.empty() || enhanced.empty());
    // Saved = enhanced picture plus white outlines.
    EXPECT_EQ(cv::countNonZero((saved != enhanced) & (saved != 255)), 0);
    EXPECT_GT(cv::countNonZero(saved == 255), 0);
}

TEST_F(Process, RealMicrographGivesPlausibleNumbers) {
    const fs::path source = fs::path(KELVO_REAL_TESTDATA) / "test_pore1.bmp";
    ASSERT_TRUE(fs::exists(source)) << source;
    cv::Mat picture = cv::imread(source.string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(picture.empty());
    ASSERT_TRUE(cv::imwrite("tmp.bmp", picture(cv::Rect(0, 0, 1280, 950))));
    for (int type = 1; type <= 3; ++type) {
        SCOPED_TRACE(type);
        AnalysisContext ctx;
        ASSERT_EQ(ctx.load("tmp.bmp"), 0);
        ASSERT_EQ(ctx.enhance(1), 0);
        ProcessParams p = testParams(type, 3);
        ASSERT_EQ(ctx.process(2, p), 0);
        const int n = total(p.areaCount);
        EXPECT_GT(n, 20);
        EXPECT_LT(n, 20000);
        EXPECT_NEAR(total(p.areaCountPct), 100, 1e-9);
        EXPECT_NEAR(total(p.volumeCountPct), 100, 1e-9);
        EXPECT_GT(total(p.areaSumPct), 0.1);
        EXPECT_LT(total(p.areaSumPct), 100);
        EXPECT_EQ(total(p.volumeCount), n);
        const std::string list = readFile(lastRun() / "LastAllSorted.txt");
        EXPECT_EQ(static_cast<int>(std::count(list.begin(), list.end(), '\n')), n);
        if (type == 3) {
            EXPECT_GT(ctx.objectArea, 0);
            EXPECT_LE(ctx.objectArea, 1216000);
        }
    }
}

TEST(Alerts, WithoutGuiGoToStandardError) {
    testing::internal::CaptureStderr();
    showAlert("12", "loDiff");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "loDiff: 12\n");
}

}  // namespace
}  // namespace kelvo::test

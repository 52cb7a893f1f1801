// Border-object removal and the common tail of the segmentation.

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "PoreMask.h"
#include "Scratch.h"

namespace kelvo::test {
namespace {

// The removal as first designed: 8-bit labels written into the mask, sizes from a
// 256-bin histogram. Valid for at most 254 objects on the inner frame.
void removeBorderObjects8Bit(cv::Mat& w, int s, int l) {
    // Zero switches a limit off, so with both at zero there is nothing to test and the mask stays
    // as it is.
    if (s == 0 && l == 0) return;
    // A dummy entry at index 0 keeps seeds[k] in step with label k, since labels start at 1 and 0
    // is the background.
    std::vector<cv::Point> seeds(1);
    int j = 1;
    auto visit = [&](int x, int y) {
        // A filled object no longer holds 255, so its other frame pixels are skipped and it gets
        // one label and one seed. This needs labels below 255, hence the limit of 254 objects.
        if (w.at<uchar>(y, x) != 255) return;
        seeds.push_back({x, y});
        cv::floodFill(w, cv::Point(x, y), cv::Scalar(j), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
        ++j;
    };
    // The scan runs one pixel inside the picture edge: rows 1 and 948, columns 1 and 1278 of 1280
    // x 950. An object lying wholly in row 0 is not found, while one that reaches only row 1 is.
    for (int x = 1; x <= 1278; ++x) visit(x, 1);
    for (int x = 1; x <= 1278; ++x) visit(x, 948);
    for (int y = 1; y <= 948; ++y) visit(1, y);
    for (int y = 1; y <= 948; ++y) visit(1278, y);
    cv::Mat hist;
    const int channels[] = {0};
    const int bins[] = {256};
    // The upper bound is exclusive, so 256 gives each grey its own bin and bin k holds the pixel
    // count of object k.
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(&w, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    for (int k = 1; k < j; ++k) {
        const int size = static_cast<int>(hist.at<float>(k));
        int value = 255;
        // Both comparisons are strict, so an object exactly as large as a limit stays. With s 100
        // and l 6300, sizes 100 and 6300 both survive.
        if (s > 0 && size < s)
            value = 0;
        else if (l > 0 && size > l)
            value = 0;
        // Refilling from the seed turns the label back into 255 or erases the object. Zero
        // tolerance keeps the fill within that one label.
        cv::floodFill(w, seeds[k], cv::Scalar(value), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
    }
}

cv::Mat randomBlobs(cv::RNG& rng, int count) {
    cv::Mat w = cv::Mat::zeros(950, 1280, CV_8UC1);
    for (int i = 0; i < count; ++i) {
        const int side = rng.uniform(1, 40);
        const int x = rng.uniform(-10, 1280), y = rng.uniform(-10, 950);
        // Positions start at -10, so the rectangle is clipped to the picture before it is used as
        // a region; blobs cut by the edge are wanted here.
        cv::Rect r = cv::Rect(x, y, side, rng.uniform(1, 40)) & cv::Rect(0, 0, 1280, 950);
        if (rng.uniform(0, 2))
            w(r).setTo(255);
        else
            cv::circle(w, {x, y}, side / 2, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    }
    return w;
}

TEST(BorderRemoval, SameResultAsEightBitLabels) {
    // The fixed seed makes every run test the same masks and limits.
    cv::RNG rng(7);
    for (int round = 0; round < 12; ++round) {
        const cv::Mat w = randomBlobs(rng, 300);
        // Rounds cycle through both limits, lower limit only (l is 0) and upper limit only (s is
        // 0). The lower limit may exceed the upper one, and then every frame object goes.
        const int s = round % 3 == 2 ? 0 : rng.uniform(1, 900);
        const int l = round % 3 == 1 ? 0 : rng.uniform(200, 1200);
        cv::Mat mine = w.clone(), reference = w.clone();
        removeBorderObjects(mine, s, l, nullptr);
        removeBorderObjects8Bit(reference, s, l);
        SCOPED_TRACE(testing::Message() << "round " << round << " S " << s << " L " << l);
        EXPECT_EQ(cv::norm(mine, reference, cv::NORM_INF), 0);
    }
}

TEST(BorderRemoval, ByFlagAndSize) {
    cv::Mat w = cv::Mat::zeros(950, 1280, CV_8UC1);
    paintSquare(w, 0, 100, 10, 255);           // border, 100 px (small)
    paintSquare(w, 1240, 500, 40, 255);        // border, 1600 px
    w(cv::Rect(600, 880, 90, 70)).setTo(255);  // border, 6300 px (too large)
    paintSquare(w, 400, 400, 3, 255);          // interior, tiny: never examined
    paintSquare(w, 600, 300, 90, 255);         // interior, huge: never examined
    struct Case {
        int s, l;
        bool small, medium, large;
    };
    for (const Case c :
         {Case{0, 0, true, true, true}, Case{500, 0, false, true, true}, Case{0, 5000, true, true, false},
          Case{2000, 5000, false, false, false}, Case{100, 6300, true, true, true}}) {
        // The trace names the limits of the failing case, as all five share the same checks.
        SCOPED_TRACE(testing::Message() << "S " << c.s << " L " << c.l);
        cv::Mat m = w.clone();
        removeBorderObjects(m, c.s, c.l, nullptr);
        // Pixels are addressed as row, column, so (105, 5) lies in the square painted at x 0, y
        // 100.
        EXPECT_EQ(m.at<uchar>(105, 5) == 255, c.small);
        EXPECT_EQ(m.at<uchar>(520, 1260) == 255, c.medium);
        EXPECT_EQ(m.at<uchar>(900, 650) == 255, c.large);
        // With S 500 the 9 pixels would fail the lower limit, and with L 5000 the 8100 pixels
        // below would fail the upper one; both must stay because they do not touch the frame.
        EXPECT_EQ(cv::countNonZero(m(cv::Rect(400, 400, 3, 3))), 9);
        EXPECT_EQ(cv::countNonZero(m(cv::Rect(600, 300, 90, 90))), 8100);
    }
}

TEST(BorderRemoval, ManyFrameObjectsDoNotCorruptTheMask) {
    cv::Mat w = cv::Mat::zeros(950, 1280, CV_8UC1);
    // Every second pixel stays black, so the objects do not touch, and their number is far beyond
    // what 8-bit labels can tell apart.
    for (int x = 1; x < 1279; x += 2) w.at<uchar>(1, x) = 255;  // 639 one-pixel objects
    paintSquare(w, 500, 500, 20, 255);
    // A lower limit of 2 is the smallest that removes one-pixel objects.
    removeBorderObjects(w, 2, 0, nullptr);
    EXPECT_EQ(cv::countNonZero(w.row(1)), 0);
    EXPECT_EQ(cv::countNonZero(w), 400);
}

class Tail : public ScratchTest {};

TEST_F(Tail, WritesTheFourImagesAndDrawsOutlines) {
    AnalysisContext ctx;
    ctx.workImage = plainPicture(120);
    ctx.enhancedImage = plainPicture(120);
    // The grey 40 sits exactly where the segmentation has its pore, so the grey extract can be
    // told from a plain mask.
    paintSquare(ctx.enhancedImage, 300, 300, 10, 40);
    ctx.segmentedImage = plainPicture(120);
    paintSquare(ctx.segmentedImage, 300, 300, 10, 255);  // a pore
    paintSquare(ctx.segmentedImage, 0, 0, 5, 255);       // a small border pore
    ProcessParams p = testParams(2, 1);
    const PoreMask out = extractPores(ctx, p);

    const cv::Mat white = cv::imread("OutFiles/LastRun/LastExtractWhite.png", cv::IMREAD_UNCHANGED);
    const cv::Mat gray = cv::imread("OutFiles/LastRun/LastExtractGray.png", cv::IMREAD_UNCHANGED);
    const cv::Mat enh = cv::imread("OutFiles/LastRun/LastEnhance.png", cv::IMREAD_UNCHANGED);
    const cv::Mat after = cv::imread("OutFiles/LastRun/LastAfterProc.png", cv::IMREAD_UNCHANGED);
    // imread returns an empty picture on failure; stopping here keeps the pixel reads below from
    // touching missing data.
    ASSERT_FALSE(white.empty() || gray.empty() || enh.empty() || after.empty());
    EXPECT_EQ(cv::norm(white, out.mask, cv::NORM_INF), 0);
    EXPECT_EQ(cv::countNonZero(white), 100);  // the border pore is gone (5 x 5 < 3000)
    EXPECT_EQ(gray.at<uchar>(305, 305), 40);  // pores keep their enhanced grey
    EXPECT_EQ(gray.at<uchar>(100, 100), 255);
    EXPECT_EQ(cv::countNonZero(gray != 255), 100);
    EXPECT_EQ(cv::norm(enh, out.enhanced, cv::NORM_INF), 0);  // written before the outlines
    // This pixel belongs to the border pore that the white extract lacks, so this picture must
    // show the segmentation before the removal.
    EXPECT_EQ(after.at<uchar>(2, 2), 255);

    ASSERT_EQ(ctx.contours.size(), 1u);
    EXPECT_EQ(ctx.enhancedImage.at<uchar>(300, 300), 255);  // outline
    EXPECT_EQ(ctx.enhancedImage.at<uchar>(305, 305), 40);   // inside untouched
    // A one-pixel outline of a 10 x 10 square has 4 x 9 = 36 pixels; a higher count would mean the
    // removed border pore was outlined too.
    EXPECT_EQ(cv::countNonZero(ctx.enhancedImage == 255), 36);
    // Equal data pointers mean that both images share one buffer, so the work image shows the
    // outlines as well.
    EXPECT_EQ(ctx.workImage.data, ctx.enhancedImage.data);
}

TEST_F(Tail, BothRemoveFlagsClearLeaveTheThresholdedSegmentation) {
    AnalysisContext ctx;
    ctx.workImage = plainPicture(0);
    ctx.enhancedImage = plainPicture(0);
    // Grey 254 is the highest value that must still count as background: the threshold keeps only
    // what is above 254.
    ctx.segmentedImage = plainPicture(254);
    paintSquare(ctx.segmentedImage, 0, 0, 5, 255);
    const PoreMask out = extractPores(ctx, testParams(2, 0));
    cv::Mat expected;
    cv::threshold(ctx.segmentedImage, expected, 254, 255, cv::THRESH_BINARY);
    EXPECT_EQ(cv::norm(out.mask, expected, cv::NORM_INF), 0);
}

TEST_F(Tail, MissingFolderIsSkippedSilently) {
    AnalysisContext ctx;
    ctx.lastRunDir = "no/such/folder";
    ctx.workImage = plainPicture(0);
    ctx.enhancedImage = plainPicture(0);
    ctx.segmentedImage = plainPicture(0);
    paintSquare(ctx.segmentedImage, 50, 50, 4, 255);
    const PoreMask out = extractPores(ctx, testParams(1, 0));
    // The 4 x 4 pore must still be returned although no picture can be written.
    EXPECT_EQ(cv::countNonZero(out.mask), 16);
    // Checking the topmost folder shows that no part of the path was created.
    EXPECT_FALSE(std::filesystem::exists("no"));
}

}  // namespace
}  // namespace kelvo::test

// The segmentation methods: seeded flood fill (type 1), adaptive (type 2), object region.

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "Scratch.h"
#include "Segment.h"

namespace kelvo::test {
namespace {

double opencvOtsu(const cv::Mat& grey) {
    cv::Mat unused;
    return cv::threshold(grey, unused, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

TEST(MaskedOtsu, EqualsOpenCvOnTheSelectedPixels) {
    cv::RNG rng(12345);
    for (int round = 0; round < 40; ++round) {
        cv::Mat grey(60, 70, CV_8UC1), mask(60, 70, CV_8UC1);
        // Mixtures of two or three bands, sometimes a single grey.
        for (int y = 0; y < grey.rows; ++y)
            for (int x = 0; x < grey.cols; ++x) {
                const int band = rng.uniform(0, round % 4 == 0 ? 1 : 3);
                grey.at<uchar>(y, x) = cv::saturate_cast<uchar>(40 + band * 70 + rng.gaussian(12));
                mask.at<uchar>(y, x) = rng.uniform(0, 3) ? 255 : 0;
            }
        SCOPED_TRACE(round);
        EXPECT_EQ(maskedOtsuLevel(grey, cv::Mat(grey.size(), CV_8UC1, cv::Scalar(1))), opencvOtsu(grey));
        std::vector<uchar> selected;
        for (int y = 0; y < grey.rows; ++y)
            for (int x = 0; x < grey.cols; ++x)
                if (mask.at<uchar>(y, x)) selected.push_back(grey.at<uchar>(y, x));
        EXPECT_EQ(maskedOtsuLevel(grey, mask), opencvOtsu(cv::Mat(selected, true)));
    }
}

TEST(MaskedOtsu, NoPixelOrOneGreyGivesZero) {
    const cv::Mat grey = plainPicture(90);
    EXPECT_EQ(maskedOtsuLevel(grey, cv::Mat::zeros(grey.size(), CV_8UC1)), 0);
    EXPECT_EQ(maskedOtsuLevel(grey, cv::Mat(grey.size(), CV_8UC1, cv::Scalar(255))), 0);
}

// Picture: bg 200, a square of `core` grey surrounded by rings of `ring1` then `ring2`.
cv::Mat ringedSquare(int core, int ring1, int ring2) {
    cv::Mat img = plainPicture(200);
    paintSquare(img, 294, 294, 32, ring2);
    paintSquare(img, 297, 297, 26, ring1);
    paintSquare(img, 300, 300, 20, core);
    return img;
}

TEST(SeededFloodFill, FillRangeIsZeroToTheLargerOfLimitAndSeed) {
    struct Case {
        int core, ring1, ring2;
        int seedLevel;   // wanted seed limit T
        int filledSide;  // side of the filled square (centred)
    };
    // Seed 5 below the limit 40: core and the 35 ring fill, the 45 ring does not.
    // Seed 50 above the limit: it fills up to its own grey, so the 48 ring too, not 60.
    for (const Case c : {Case{5, 35, 45, 10, 26}, Case{50, 48, 60, 52, 26}, Case{30, 41, 42, 35, 20}}) {
        SCOPED_TRACE(c.core);
        cv::Mat img = ringedSquare(c.core, c.ring1, c.ring2);
        const double factor = (c.seedLevel + 0.5) / opencvOtsu(img);
        seededFloodFill(img, factor, 40, nullptr);
        cv::Mat expected = ringedSquare(c.core, c.ring1, c.ring2);
        const int off = 300 - (c.filledSide - 20) / 2;
        paintSquare(expected, off, off, c.filledSide, 255);
        EXPECT_EQ(cv::norm(img, expected, cv::NORM_INF), 0);
    }
}

TEST(FloodPass1, NoDarkPixelMeansNoSeedAndNoChange) {
    AnalysisContext ctx;
    ctx.workImage = plainPicture(200);
    paintSquare(ctx.workImage, 100, 100, 50, 120);  // Otsu 120, limit 54: nothing at or below
    const cv::Mat original = ctx.workImage.clone();
    floodPass1(ctx, 1);
    EXPECT_EQ(cv::norm(ctx.segmentedImage, original, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(ctx.workImage, original, cv::NORM_INF), 0);  // fills undone
    EXPECT_TRUE(ctx.contours.empty());
}

TEST(FloodPasses, SecondPassAddsOnlyRegionsUpTo800Pixels) {
    AnalysisContext ctx;
    ctx.workImage = plainPicture(200);
    // Bars 6 px wide have no seed after the 7 x 7 erosion: only pass 2 finds them.
    ctx.workImage(cv::Rect(100, 100, 6, 100)).setTo(0);  // contour area 5 x 99 = 495
    ctx.workImage(cv::Rect(300, 100, 6, 200)).setTo(0);  // contour area 5 x 199 = 995
    paintSquare(ctx.workImage, 500, 100, 29, 0);         // pass 1 inner 27 x 27, pass 2 adds all
    paintSquare(ctx.workImage, 700, 100, 30, 0);         // contour area 29 x 29 > 800: inner only
    segmentPores(ctx, 1, 1);
    const cv::Mat& seg = ctx.segmentedImage;
    EXPECT_EQ(cv::countNonZero(seg(cv::Rect(100, 100, 6, 100)) == 255), 600);
    EXPECT_EQ(cv::countNonZero(seg(cv::Rect(300, 100, 6, 200)) == 255), 0);
    EXPECT_EQ(cv::countNonZero(seg(cv::Rect(500, 100, 29, 29)) == 255), 29 * 29);
    EXPECT_EQ(cv::countNonZero(seg(cv::Rect(700, 100, 30, 30)) == 255), 28 * 28);
    EXPECT_EQ(cv::countNonZero(seg == 255), 600 + 29 * 29 + 28 * 28);
    EXPECT_EQ(ctx.workImage.data, ctx.segmentedImage.data);  // shared after pass 2
}

TEST(Adaptive, FillsDarkPoresExactlyAndClearsTheFrame) {
    AnalysisContext ctx;
    ctx.workImage = plainPicture(200);
    paintSquare(ctx.workImage, 400, 400, 60, 0);
    paintSquare(ctx.workImage, 0, 100, 10, 0);   // touches column 0
    paintSquare(ctx.workImage, 800, 800, 1, 0);  // one pixel: contour of area 0
    adaptiveMethod(ctx);
    const cv::Mat& seg = ctx.segmentedImage;
    EXPECT_EQ(cv::countNonZero(seg(cv::Rect(400, 400, 60, 60)) == 255), 3600);
    EXPECT_EQ(cv::countNonZero(seg.col(0) == 255), 0);
    EXPECT_EQ(cv::countNonZero(seg(cv::Rect(1, 100, 9, 10)) == 255), 90);
    EXPECT_EQ(seg.at<uchar>(800, 800), 0);
    EXPECT_EQ(cv::countNonZero(seg == 255), 3690);
    EXPECT_EQ(ctx.contours.size(), 3u);
    EXPECT_EQ(ctx.workImage.data, seg.data);
}

// A bright object (200) on a dark surround (50); pores of 0 inside and one outside.
cv::Mat membraneObject() {
    cv::Mat img = plainPicture(50);
    img(cv::Rect(200, 150, 880, 650)).setTo(200);
    return img;
}

TEST(ObjectRegion, OneObjectGivesItsAreaAndDropsOutsidePores) {
    AnalysisContext ctx;
    ctx.workImage = membraneObject();
    paintSquare(ctx.workImage, 300, 300, 20, 0);
    paintSquare(ctx.workImage, 60, 60, 20, 0);  // outside the object
    ctx.enhancedImage = ctx.workImage.clone();
    segmentPores(ctx, 3, 1);
    // Edges at x 199 and 1079, y 149 and 799, dilated by 2 and eroded by 4: the region is
    // x 201..1077, y 151..797, a contour of 876 x 646 less a few corner pixels.
    EXPECT_LE(ctx.objectArea, 876.0 * 646.0);
    EXPECT_GT(ctx.objectArea, 876.0 * 646.0 - 40);
    const cv::Mat& seg = ctx.segmentedImage;
    EXPECT_EQ(cv::countNonZero(seg(cv::Rect(300, 300, 20, 20)) == 255), 400);
    // The dark band just outside the object closes a ring whose filled contour covers the
    // object; the region keeps only the object's part of it. The outside pore is dropped.
    EXPECT_EQ(seg.at<uchar>(70, 70), 0);
    EXPECT_EQ(seg.at<uchar>(400, 190), 0);
    EXPECT_EQ(cv::countNonZero(seg(cv::Rect(0, 0, 1280, 151)) == 255), 0);
    EXPECT_EQ(ctx.workImage.data, seg.data);
}

TEST(ObjectRegion, TwoOuterContoursGiveTheWholePicture) {
    AnalysisContext ctx;
    ctx.workImage = plainPicture(50);
    // Two bright blocks joined by a 2 px bridge through the centre: after the erosions the
    // bridge is gone and two contours remain.
    ctx.workImage(cv::Rect(200, 150, 400, 650)).setTo(200);
    ctx.workImage(cv::Rect(680, 150, 400, 650)).setTo(200);
    ctx.workImage(cv::Rect(600, 473, 80, 2)).setTo(200);
    ctx.enhancedImage = ctx.workImage.clone();
    ctx.objectArea = 5.0;
    segmentPores(ctx, 3, 2);
    EXPECT_EQ(ctx.objectArea, 1216000.0);
}

}  // namespace
}  // namespace kelvo::test

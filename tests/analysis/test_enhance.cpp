// Smoothing, stretch and the 255 shift of the enhancement.

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "Scratch.h"

namespace kelvo::test {
namespace {

// Mean absolute difference between horizontal neighbours: the picture without its first column
// against the picture without its last, so 1280 columns give 1279 differences per row. Smoothing
// lowers the value.
double meanNeighbourStep(const cv::Mat& img) {
    cv::Mat diff;
    cv::absdiff(img.colRange(1, img.cols), img.colRange(0, img.cols - 1), diff);
    return cv::mean(diff)[0];
}

TEST(Enhance, BrightRegionStays255InTheCopyButNotInTheSavedPicture) {
    AnalysisContext ctx;
    ctx.workImage = plainPicture(100);
    paintSquare(ctx.workImage, 500, 400, 40, 180);  // brighter than the median window
    paintSquare(ctx.workImage, 100, 100, 40, 20);
    ASSERT_EQ(ctx.enhance(2), 0);
    double lo, hi;
    cv::minMaxLoc(ctx.enhancedImage, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 255);
    // Mat::at takes the row first: row 420, column 520 lies in the middle of the bright square,
    // away from edges that a filter could change.
    EXPECT_EQ(ctx.enhancedImage.at<uchar>(420, 520), 255);
    cv::minMaxLoc(ctx.workImage, &lo, &hi);
    EXPECT_EQ(hi, 254);
    cv::Mat shifted;
    // Subtraction on 8-bit pixels saturates, so 255 becomes 254 while 0 cannot wrap round to 255.
    // The work image must equal the enhanced copy lowered this way at every pixel.
    cv::subtract(ctx.enhancedImage, cv::Scalar(1), shifted);
    EXPECT_EQ(cv::norm(shifted, ctx.workImage, cv::NORM_INF), 0);  // 0 stays 0
    EXPECT_NE(ctx.enhancedImage.data, ctx.workImage.data);         // a deep copy
}

// A flat picture has no grey range to stretch: 77 must end as 0 in both images.
TEST(Enhance, OneGreyLevelBecomesBlackWithoutShift) {
    AnalysisContext ctx;
    ctx.workImage = plainPicture(77);
    ASSERT_EQ(ctx.enhance(1), 0);
    EXPECT_EQ(cv::countNonZero(ctx.workImage), 0);
    EXPECT_EQ(cv::countNonZero(ctx.enhancedImage), 0);
}

TEST(Enhance, LargerPoresSmoothMore) {
    cv::Mat noise(950, 1280, CV_8UC1);
    cv::randu(noise, 0, 256);
    // Indexed by pore size directly, so element 0 stays unused.
    double step[4] = {};
    for (int size = 1; size <= 3; ++size) {
        AnalysisContext ctx;
        // enhance changes the work image in place, so without the clone the second size would
        // filter noise that the first had already smoothed.
        ctx.workImage = noise.clone();
        ASSERT_EQ(ctx.enhance(size), 0);
        step[size] = meanNeighbourStep(ctx.enhancedImage);
    }
    EXPECT_GT(step[1], step[2]);
    EXPECT_GT(step[2], step[3]);
}

TEST(Enhance, EmptyPictureChangesNothing) {
    AnalysisContext ctx;
    ctx.enhancedImage = plainPicture(5);
    // The same data pointer afterwards shows that the earlier enhancement was not replaced by a
    // new buffer.
    const uchar* before = ctx.enhancedImage.data;
    EXPECT_EQ(ctx.enhance(2), -1);
    EXPECT_EQ(ctx.enhancedImage.data, before);
    EXPECT_TRUE(ctx.workImage.empty());
}

TEST(Enhance, UnknownPoreSizeOnlyCopies) {
    AnalysisContext ctx;
    // A background of 255 would drop to 254 if the shift ran, so the comparison below would notice
    // it.
    ctx.workImage = plainPicture(255);
    paintSquare(ctx.workImage, 10, 10, 5, 3);
    const cv::Mat original = ctx.workImage.clone();
    for (int size : {0, 4, -1}) {
        ASSERT_EQ(ctx.enhance(size), 0);
        EXPECT_EQ(cv::norm(ctx.workImage, original, cv::NORM_INF), 0);  // no filter, no shift
        EXPECT_EQ(cv::norm(ctx.enhancedImage, original, cv::NORM_INF), 0);
        EXPECT_NE(ctx.enhancedImage.data, ctx.workImage.data);
    }
}

}  // namespace
}  // namespace kelvo::test

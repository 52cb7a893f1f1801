// Loading, cropping and saving of the work image.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "Scratch.h"

namespace kelvo::test {
namespace {

class LoadSave : public ScratchTest {};

// The upper bound of randu is exclusive, so the greys cover 0 to 255. Each call continues OpenCV's
// random sequence, so successive pictures differ.
cv::Mat noise(int rows, int cols) {
    cv::Mat m(rows, cols, CV_8UC1);
    cv::randu(m, 0, 256);
    return m;
}

TEST_F(LoadSave, CropsToTheTopLeft1280x950OrFails) {
    struct Case {
        int cols, rows;
        int rc;
    };
    // The last two cases miss the required size by a single column or row, while the first has
    // exactly that size and must pass.
    for (const Case c : {Case{1280, 950, 0}, Case{1280, 1024, 0}, Case{1500, 960, 0}, Case{1024, 768, -1},
                         Case{1279, 950, -1}, Case{1280, 949, -1}}) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
        const cv::Mat picture = noise(c.rows, c.cols);
        ASSERT_TRUE(cv::imwrite("in.bmp", picture));
        AnalysisContext ctx;
        ASSERT_EQ(ctx.load("in.bmp"), c.rc);
        if (c.rc != 0) {
            EXPECT_TRUE(ctx.workImage.empty());  // a failed load leaves nothing to work on
            continue;
        }
        ASSERT_EQ(ctx.workImage.size(), cv::Size(1280, 950));
        ASSERT_EQ(ctx.workImage.type(), CV_8UC1);
        EXPECT_TRUE(ctx.workImage.isContinuous());
        // In noise, a cut shifted by even one pixel would differ; the bitmap format itself loses
        // nothing.
        EXPECT_EQ(cv::norm(ctx.workImage, picture(cv::Rect(0, 0, 1280, 950)), cv::NORM_INF), 0);
    }
}

TEST_F(LoadSave, WholePictureKeepsItsSizeWithinTheBounds) {
    struct Case {
        int cols, rows;
        int rc;
    };
    // The cases sit on both sides of the bounds: sides of 256 and a width of 8192 are accepted,
    // 255 and 8193 refused.
    for (const Case c : {Case{1024, 768, 0}, Case{256, 256, 0}, Case{1536, 1103, 0}, Case{8192, 300, 0},
                         Case{255, 300, -1}, Case{300, 255, -1}, Case{8193, 300, -1}}) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
        const cv::Mat picture = noise(c.rows, c.cols);
        ASSERT_TRUE(cv::imwrite("in.bmp", picture));
        AnalysisContext ctx;
        ctx.wholePicture = true;
        ASSERT_EQ(ctx.load("in.bmp"), c.rc);
        if (c.rc != 0) {
            EXPECT_TRUE(ctx.workImage.empty());
            continue;
        }
        EXPECT_EQ(cv::norm(ctx.workImage, picture, cv::NORM_INF), 0);
        // Switched off again, the next load cuts as always.
        ctx.wholePicture = false;
        // The same file is loaded again into the same context. Only 1536 x 1103 is large enough
        // for the cut; 8192 x 300 has the width but not the height.
        EXPECT_EQ(ctx.load("in.bmp"), c.cols >= 1280 && c.rows >= 950 ? 0 : -1);
    }
}

// OpenCV filters applied to a view read the pixels of the parent picture beyond its edge. If the
// load kept such a view, the right and lower edges of wide.bmp would be filtered with pixels that
// exact.bmp does not have.
TEST_F(LoadSave, ACroppedPictureIsFilteredWithoutItsCutOffPixels) {
    cv::Mat wide = noise(1000, 1400);
    ASSERT_TRUE(cv::imwrite("wide.bmp", wide));
    ASSERT_TRUE(cv::imwrite("exact.bmp", wide(cv::Rect(0, 0, 1280, 950))));
    AnalysisContext a, b;
    ASSERT_EQ(a.load("wide.bmp"), 0);
    ASSERT_EQ(b.load("exact.bmp"), 0);
    ASSERT_EQ(a.enhance(3), 0);
    ASSERT_EQ(b.enhance(3), 0);
    EXPECT_EQ(cv::norm(a.workImage, b.workImage, cv::NORM_INF), 0);
}

TEST_F(LoadSave, AColourFileLoadsAsGrey) {
    // OpenCV orders the channels blue, green, red. Mistaking red for blue would give 0.114 x 255 =
    // 29 instead of 76.
    cv::Mat colour(950, 1280, CV_8UC3, cv::Scalar(0, 0, 255));  // pure red
    ASSERT_TRUE(cv::imwrite("colour.bmp", colour));
    AnalysisContext ctx;
    ASSERT_EQ(ctx.load("colour.bmp"), 0);
    ASSERT_EQ(ctx.workImage.type(), CV_8UC1);
    EXPECT_EQ(ctx.workImage.at<uchar>(0, 0), 76);  // 0.299 x 255
    EXPECT_EQ(cv::countNonZero(ctx.workImage != 76), 0);
}

TEST_F(LoadSave, MissingOrUnreadableFilesFail) {
    {
        // The inner block closes the stream, so the bytes are on disk before the load reads them.
        std::ofstream garbage("garbage.bmp", std::ios::binary);
        garbage << "BM this is not a bitmap";
    }
    AnalysisContext ctx;
    // A picture is put in place first, so the check after the load shows that a failure clears it.
    ctx.workImage = plainPicture(9);
    EXPECT_EQ(ctx.load("garbage.bmp"), -1);
    EXPECT_TRUE(ctx.workImage.empty());
    EXPECT_EQ(ctx.load("missing.bmp"), -1);
    EXPECT_EQ(ctx.load(""), -1);
}

TEST_F(LoadSave, SaveWritesTheWorkImageAndNothingWhenEmpty) {
    AnalysisContext ctx;
    EXPECT_EQ(ctx.save("out.bmp"), -1);
    EXPECT_FALSE(std::filesystem::exists("out.bmp"));

    ctx.workImage = noise(950, 1280);
    ASSERT_EQ(ctx.save("out.bmp"), 0);
    // Reading unchanged keeps the stored type; the default mode would convert to three channels
    // and hide what was saved.
    const cv::Mat back = cv::imread("out.bmp", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC1);  // an 8-bit grey bitmap
    EXPECT_EQ(cv::norm(back, ctx.workImage, cv::NORM_INF), 0);

    // OpenCV's imwrite returns false for a missing folder but throws for an unknown extension;
    // callers must get -1 in both cases.
    EXPECT_EQ(ctx.save("no/such/folder/out.bmp"), -1);
    EXPECT_EQ(ctx.save("out.unknownformat"), -1);
}

}  // namespace
}  // namespace kelvo::test

// A processing call without its last-run files, and pictures handed over in memory:
// the record and the work image are those of the ordinary call.

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "Scratch.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// Background greys run from 150 to 209 and disks from 0 to 59, since the upper bounds are
// exclusive, so pores and background never share a grey. Centres may lie up to 10 pixels outside,
// which lets the border cut some disks. The same seed repeats the same picture.
cv::Mat membrane(unsigned seed) {
    cv::RNG rng(seed);
    cv::Mat img(950, 1280, CV_8UC1);
    rng.fill(img, cv::RNG::UNIFORM, 150, 210);
    for (int i = 0; i < 300; ++i)
        cv::circle(img, {rng.uniform(-10, 1290), rng.uniform(-10, 960)}, rng.uniform(1, 25),
                   cv::Scalar(rng.uniform(0, 60)), cv::FILLED, cv::LINE_8);
    return img;
}

int filesIn(const fs::path& dir) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.is_regular_file();
    return n;
}

class LastRunOutput : public ScratchTest {};

TEST_F(LastRunOutput, WithoutFilesTheRecordAndPictureAreTheSame) {
    for (int imageType = 1; imageType <= 3; ++imageType)
        for (int appearance = 1; appearance <= 2; ++appearance) {
            SCOPED_TRACE(testing::Message() << "type " << imageType << " appearance " << appearance);
            // The seed differs for each combination, from 11 to 32, so each of the six runs on its
            // own picture.
            const cv::Mat picture = membrane(10 * imageType + appearance);
            // Both records start out equal, so a difference found after the runs comes from the
            // processing.
            ProcessParams with = testParams(imageType, 3), without = with;
            with.runMode = without.runMode = 2;
            AnalysisContext a, b;
            b.writeLastRunFiles = false;
            // Each context gets its own clone; a plain assignment would share the pixels, and one
            // run could alter the input of the other.
            a.workImage = picture.clone();
            b.workImage = picture.clone();
            a.enhance(2);
            b.enhance(2);
            ASSERT_EQ(a.process(appearance, with), 0);
            EXPECT_EQ(filesIn(lastRun()), 10);  // six pictures and lists, four charts
            // The files of the first run must go before the second starts, or the count of 0 below
            // would include them.
            fs::remove_all(lastRun());
            fs::create_directories(lastRun());
            ASSERT_EQ(b.process(appearance, without), 0);
            EXPECT_EQ(filesIn(lastRun()), 0);
            EXPECT_EQ(std::memcmp(&with, &without, sizeof with), 0);
            EXPECT_EQ(cv::norm(a.workImage, b.workImage, cv::NORM_INF), 0);
            EXPECT_EQ(a.objectArea, b.objectArea);
        }
}

TEST_F(LastRunOutput, TheReliefStillGetsItsPicture) {
    AnalysisContext ctx;
    ctx.writeLastRunFiles = false;
    ctx.workImage = membrane(3);
    ctx.enhance(1);
    // Cloned before the call because processing draws the pore outlines into enhancedImage; a
    // shared header would show them too.
    const cv::Mat enhanced = ctx.enhancedImage.clone();
    ProcessParams p = testParams(2, 0);
    p.runMode = 1;
    p.displayFlags = 4;
    ASSERT_EQ(ctx.process(1, p), 0);
    // Even with the last-run files switched off, this combination of run mode and display flags
    // writes one picture.
    EXPECT_EQ(filesIn(lastRun()), 1);
    const cv::Mat written = cv::imread((lastRun() / "LastEnhance.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(cv::norm(written, enhanced, cv::NORM_INF), 0);  // without the outlines
}

TEST_F(LastRunOutput, APictureInMemoryLoadsAsItsFile) {
    const cv::Mat wide = membrane(5);
    // The margin of grey 17 right of and below the membrane shows up in the comparison if the cut
    // is misplaced.
    cv::Mat big(1024, 1400, CV_8UC1, cv::Scalar(17));
    wide.copyTo(big(cv::Rect(0, 0, 1280, 950)));
    ASSERT_TRUE(cv::imwrite("big.bmp", big));
    AnalysisContext fromFile, fromMemory;
    ASSERT_EQ(fromFile.load("big.bmp"), 0);
    ASSERT_EQ(fromMemory.loadPicture(big), 0);
    EXPECT_EQ(cv::norm(fromFile.workImage, fromMemory.workImage, cv::NORM_INF), 0);
    // A mere view into the larger picture would step 1400 bytes for each row of 1280 pixels and so
    // would not be continuous.
    EXPECT_TRUE(fromMemory.workImage.isContinuous());  // an image of its own
    EXPECT_NE(fromMemory.workImage.data, big.data);

    // Smaller, empty or colour pictures are refused and leave no work image.
    for (const cv::Mat& bad :
         {cv::Mat(949, 1280, CV_8UC1, cv::Scalar(1)), cv::Mat(), cv::Mat(950, 1280, CV_8UC3, cv::Scalar(1, 2, 3)),
          cv::Mat(950, 1280, CV_16UC1, cv::Scalar(1))}) {
        // The first refusal meets the picture loaded above and has to drop it.
        EXPECT_EQ(fromMemory.loadPicture(bad), -1);
        EXPECT_TRUE(fromMemory.workImage.empty());
    }
}

}  // namespace
}  // namespace kelvo::test

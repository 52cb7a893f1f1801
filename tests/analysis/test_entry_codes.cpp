// Return codes of the C exports in every state: no context, nothing loaded, a failed load,
// the entries that do nothing.

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "Scratch.h"
#include "kelvo/KelvoLibrary.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// Every file below the current folder with its bytes.
std::map<std::string, std::string> folderContents() {
    // Paths are the keys, so comparing two of these maps reveals a file that was added, removed or
    // changed. Only regular files are entered; a new empty folder would go unnoticed.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator("."))
        if (entry.is_regular_file()) files[entry.path().string()] = readFile(entry.path());
    return files;
}

class EntryCodes : public ScratchTest {
protected:
    void TearDown() override {
        // The exports take no handle, so a context left open here would still be there for the
        // next test in the same process.
        kelvoShutdown();
        ScratchTest::TearDown();
    }
};

TEST_F(EntryCodes, WithoutAContextEveryCallFailsAndShutdownSucceeds) {
    // A readable picture, so that the failing load below can only be due to the lack of a context.
    ASSERT_TRUE(cv::imwrite("tmp.bmp", plainPicture(120)));
    ProcessParams p = testParams(2, 0);
    // Drops whatever context may exist; the call whose result counts is the second one, made when
    // there surely is none.
    kelvoShutdown();
    // Taken after tmp.bmp is written, so the comparison at the end shows that no refused call left
    // a file behind.
    const auto before = folderContents();
    EXPECT_EQ(kelvoShutdown(), 0);
    EXPECT_EQ(kelvoLoadImage("tmp.bmp"), -1);
    EXPECT_EQ(kelvoSaveImage("out.bmp"), -1);
    EXPECT_EQ(kelvoCorrectImage(0), -1);
    EXPECT_EQ(kelvoEnhanceImage(1), -1);
    EXPECT_EQ(kelvoProcessImage(1, &p), -1);
    EXPECT_EQ(kelvoShowHistogram(), -1);
    EXPECT_EQ(kelvoMeasureContours(0), -1);
    EXPECT_EQ(kelvoStatData(0), -1);
    EXPECT_EQ(kelvoSetWholePicture(1), -1);
    EXPECT_EQ(kelvoSetClassLimits(nullptr), -1);
    EXPECT_EQ(folderContents(), before);
}

TEST_F(EntryCodes, NothingLoadedOrAFailedLoadLeavesNothingToWorkOn) {
    ASSERT_TRUE(cv::imwrite("tmp.bmp", plainPicture(120)));
    ASSERT_TRUE(cv::imwrite("small.bmp", cv::Mat(768, 1024, CV_8UC1, cv::Scalar(9))));
    ProcessParams p = testParams(2, 0);
    const ProcessParams untouched = p;
    ASSERT_EQ(kelvoStartup(), 0);
    for (const char* failing : {"", "missing.bmp", "small.bmp"}) {
        SCOPED_TRACE(failing);
        // An empty name tries no file; the other names first load a good picture, so the refusals
        // below prove that the failed load discarded it.
        if (*failing) {
            ASSERT_EQ(kelvoLoadImage("tmp.bmp"), 0);  // a picture that the failure must drop
            EXPECT_EQ(kelvoLoadImage(failing), -1);
        }
        EXPECT_EQ(kelvoLoadImage(nullptr), -1);
        EXPECT_EQ(kelvoSaveImage("out.bmp"), -1);
        EXPECT_EQ(kelvoEnhanceImage(2), -1);
        EXPECT_EQ(kelvoProcessImage(1, &p), -1);
        EXPECT_EQ(kelvoProcessImage(0, &p), -1);
        EXPECT_FALSE(fs::exists("out.bmp"));
        EXPECT_TRUE(fs::is_empty(lastRun()));
        // A refused call must not write even part of its results into the caller's record.
        EXPECT_EQ(std::memcmp(&p, &untouched, sizeof p), 0);
    }
    // With a good picture loaded again, the two refusals below can only come from the null
    // arguments.
    EXPECT_EQ(kelvoLoadImage("tmp.bmp"), 0);
    EXPECT_EQ(kelvoSaveImage(nullptr), -1);
    EXPECT_EQ(kelvoProcessImage(1, nullptr), -1);
}

TEST_F(EntryCodes, CorrectMeasureAndStatisticsDoNothing) {
    cv::Mat picture = plainPicture(120);
    paintSquare(picture, 300, 300, 40, 10);
    ASSERT_TRUE(cv::imwrite("tmp.bmp", picture));
    ASSERT_EQ(kelvoStartup(), 0);
    // The first pass runs before any load: unlike enhancing and processing, these three calls
    // return 0 even without a picture.
    for (int loaded : {0, 1}) {
        SCOPED_TRACE(loaded);
        if (loaded) {
            ASSERT_EQ(kelvoLoadImage("tmp.bmp"), 0);
        }
        const auto before = folderContents();
        for (int arg : {0, 1, -5}) {
            EXPECT_EQ(kelvoCorrectImage(arg), 0);
            EXPECT_EQ(kelvoMeasureContours(arg), 0);
            EXPECT_EQ(kelvoStatData(arg), 0);
        }
        EXPECT_EQ(folderContents(), before);
    }
    // The folder comparison cannot see the picture in memory, so it is written out and compared
    // with the original; a maximum difference of 0 means that no pixel moved.
    ASSERT_EQ(kelvoSaveImage("after.bmp"), 0);
    EXPECT_EQ(cv::norm(cv::imread("after.bmp", cv::IMREAD_UNCHANGED), picture, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace kelvo::test

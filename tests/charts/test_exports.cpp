// Charts, histograms and run-length windows through the library's exports, in a
// QApplication (offscreen platform), in a working folder of its own.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "TempDir.h"
#include "Windows.h"
#include "ProcessingFixture.h"
#include "kelvo/KelvoLibrary.h"

namespace fs = std::filesystem;

namespace {

// The percent sign is a literal part of each name. The same list serves to delete old files, to
// check new ones and to prove that none were written.
const char* const kChartFiles[] = {"LastAreaFreq%.png", "LastAreaCum%.png", "LastVolumeFreq%.png",
                                   "LastVolumeCum%.png"};

// Runs in a fresh program-like folder with OutFiles/LastRun and "tmp.bmp": dark discs of
// several sizes on a bright, slightly noisy background.
class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored before anything can fail, because TearDown() also runs after a failed assertion
        // in here and needs the path to go back to.
        previous_ = fs::current_path();
        // Has to exist before processing, since charts for a missing folder are skipped without an
        // error.
        fs::create_directories(dir_.path() / "OutFiles" / "LastRun");
        fs::current_path(dir_.path());
        cv::Mat picture(950, 1280, CV_8UC1);
        // The fixed seed gives the same noise, 180 to 219, in every run.
        cv::RNG rng(7);
        rng.fill(picture, cv::RNG::UNIFORM, 180, 220);
        // Ten columns by six rows of discs, with radii cycling through 3, 7, 11 and so on to 27,
        // so that the pores fall into several size classes.
        for (int i = 0; i < 60; ++i)
            cv::circle(picture, {60 + (i % 10) * 120, 80 + (i / 10) * 140}, 3 + (i % 7) * 4, cv::Scalar(25),
                       cv::FILLED);
        ASSERT_TRUE(cv::imwrite("tmp.bmp", picture));
        ASSERT_EQ(kelvoStartup(), 0);
        kelvo::closeAllWindows();
    }
    void TearDown() override {
        kelvoCloseWindows();
        kelvoShutdown();
        // Leaves the temporary folder before dir_ is destroyed, which happens after this method.
        fs::current_path(previous_);
    }

    // The mask 0x0f selects the first four classes.
    static ProcessParams params(int runMode, int displayFlags) { return processingParams(runMode, displayFlags, 0x0f); }

    // Load, enhance and process as the main program does it.
    static int run(int poreAppearance, ProcessParams& p) {
        // -2 sets a failed load or enhancement apart from the codes of kelvoProcessImage, which
        // returns -1 on failure in the tests below.
        if (kelvoLoadImage("tmp.bmp") != 0 || kelvoEnhanceImage(2) != 0) return -2;
        return kelvoProcessImage(poreAppearance, &p);
    }

    TempDir dir_;
    fs::path previous_;
};

const std::string kAreaFreq = "Frequency of pore areas", kAreaSum = "Total area of pores",
                  kVolumeFreq = "Frequency of pore volumes", kVolumeSum = "Total volume of pores";

}  // namespace

TEST_F(Exports, ProcessingClosesEarlierWindowsAlsoWhenItFails) {
    ASSERT_EQ(kelvoLoadImage("tmp.bmp"), 0);
    EXPECT_EQ(kelvoShowHistogram(), 0);
    EXPECT_EQ(kelvoShowHistogram(), 0);
    // The windows are numbered, so a second call adds a window instead of replacing the first.
    EXPECT_EQ(visibleWindows("CvWindow"), (std::set<std::string>{"Histogram1", "Histogram2"}));
    ProcessParams p = params(0, 0);
    // Display flags of 0 ask for no chart, so an empty set afterwards means that the histograms
    // were closed.
    EXPECT_EQ(kelvoProcessImage(1, &p), 0);
    EXPECT_TRUE(visibleWindows("CvWindow").empty());

    // A fresh context has no picture: processing fails, but closes the windows first. The
    // window count belongs to the library, not to the context.
    ASSERT_EQ(kelvoLoadImage("tmp.bmp"), 0);
    EXPECT_EQ(kelvoShowHistogram(), 0);
    // The count goes on after the windows are closed: 3, not 1.
    EXPECT_EQ(visibleWindows("CvWindow"), (std::set<std::string>{"Histogram3"}));
    // Shutdown leaves Histogram3 open, so the failing call below still has a window to close.
    kelvoShutdown();
    ASSERT_EQ(kelvoStartup(), 0);
    EXPECT_EQ(kelvoShowHistogram(), -1);
    EXPECT_EQ(kelvoProcessImage(1, &p), -1);
    EXPECT_TRUE(visibleWindows("CvWindow").empty());

    ASSERT_EQ(kelvoLoadImage("tmp.bmp"), 0);
    EXPECT_EQ(kelvoShowHistogram(), 0);
    // The picture is loaded here, so the missing record is the sole reason for the failure.
    EXPECT_EQ(kelvoProcessImage(1, nullptr), -1);  // no record
    EXPECT_TRUE(visibleWindows("CvWindow").empty());
}

TEST_F(Exports, ChartWindowsPerRunModeAndDisplayBitsFilesAlways) {
    struct Case {
        int runMode, displayFlags;
        std::set<std::string> expected;
    };
    // Bit 0 of the flags asks for the two area charts and bit 1 for the two volume charts, and
    // just run mode 1 opens them. The files are expected in each case.
    const Case cases[] = {
        {1, 1, {kAreaFreq, kAreaSum}},
        {1, 3, {kAreaFreq, kAreaSum, kVolumeFreq, kVolumeSum}},
        {0, 3, {}},
        {2, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("runMode " + std::to_string(c.runMode) + " displayFlags " + std::to_string(c.displayFlags));
        // Removes the files of the previous case, which would otherwise satisfy the checks below.
        for (const char* f : kChartFiles) fs::remove(fs::path("OutFiles/LastRun") / f);
        ProcessParams p = params(c.runMode, c.displayFlags);
        // The second pass would show leftover windows if the first pass's were not closed.
        for (int poreAppearance : {1, 2}) {
            ASSERT_EQ(run(poreAppearance, p), 0);
            EXPECT_EQ(visibleWindows("CvWindow"), c.expected);
        }
        // Makes sure that pores were counted, so that the charts do not come from an empty result.
        EXPECT_GT(p.areaCount[0] + p.areaCount[1] + p.areaCount[2] + p.areaCount[3] + p.areaCount[4] + p.areaCount[5] +
                      p.areaCount[6] + p.areaCount[7],
                  0);
        for (const char* f : kChartFiles) {
            const cv::Mat png = cv::imread((fs::path("OutFiles/LastRun") / f).string(), cv::IMREAD_UNCHANGED);
            ASSERT_FALSE(png.empty()) << f;
            EXPECT_EQ(png.cols, 880);
            EXPECT_EQ(png.type(), CV_8UC3);
        }
    }
}

TEST_F(Exports, AppearanceZeroShowsRunChartsAndLeavesTheRecordAlone) {
    ProcessParams p = params(1, 3);
    // Fills everything from areaCountPct to the end of the record with a pattern, so that even a
    // zero written there would show. The fields in front of it keep the settings the run needs.
    std::memset(reinterpret_cast<unsigned char*>(&p) + offsetof(ProcessParams, areaCountPct), 0x5a,
                sizeof p - offsetof(ProcessParams, areaCountPct));
    const ProcessParams before = p;
    ASSERT_EQ(run(0, p), 0);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    EXPECT_EQ(visibleWindows("CvWindow"),
              (std::set<std::string>{"Horizontal runs histogram", "Vertical runs histogram"}));
    // The working folder is new for each test, so a file found here could come from no other run.
    for (const char* f : kChartFiles) EXPECT_FALSE(fs::exists(fs::path("OutFiles/LastRun") / f)) << f;

    // The next save writes the black-and-white picture: the discs white, the rest black.
    ASSERT_EQ(kelvoSaveImage("bw.bmp"), 0);
    const cv::Mat bw = cv::imread("bw.bmp", cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(bw.size(), cv::Size(1280, 950));
    EXPECT_EQ(cv::countNonZero(bw) + cv::countNonZero(bw == 0), 1280 * 950);
    // Disc 6 has its centre at x 780, y 80 and the largest radius, 27. Mat::at takes the row
    // first.
    EXPECT_EQ(bw.at<uchar>(80, 60 + 6 * 120), 255);  // centre of a disc
    EXPECT_EQ(bw.at<uchar>(10, 10), 0);
}

// Windows outlive the context: one is still visible after shutdown, and closing it must succeed
// without a new startup.
TEST_F(Exports, CloseWindowsExportNeedsNoContext) {
    ASSERT_EQ(kelvoLoadImage("tmp.bmp"), 0);
    kelvoShowHistogram();
    kelvoShutdown();
    EXPECT_EQ(visibleWindows("CvWindow").size(), 1u);
    EXPECT_EQ(kelvoCloseWindows(), 0);
    EXPECT_TRUE(visibleWindows("CvWindow").empty());
}

// An own main is needed because the windows require a QApplication that exists before the first
// test and until the last window is closed.
int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform when it is constructed. A
    // value already set in the environment is kept, so the tests can also be watched on a real
    // screen.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    kelvoCloseWindows();  // while the application object still exists
    return rc;
}

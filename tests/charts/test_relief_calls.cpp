// The 3D relief calls of a processing call, on the real X display (the relief is GL).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ProcessingFixture.h"
#include "TempDir.h"
#include "Windows.h"
#include "kelvo/KelvoLibrary.h"

namespace fs = std::filesystem;

namespace {

// The tests use relative names such as tmp.bmp, so each one runs inside its own temporary
// directory, with the picture and the OutFiles/LastRun folders in place before the library starts.
class ReliefCalls : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::create_directories(dir_.path() / "OutFiles" / "LastRun");
        fs::current_path(dir_.path());
        // Twelve dark discs of radius 5 to 27 lie on a light ground of 200. The last, i = 11, is
        // centred at (1090, 600), so none is cut by the picture edge.
        cv::Mat picture(950, 1280, CV_8UC1, cv::Scalar(200));
        for (int i = 0; i < 12; ++i)
            cv::circle(picture, {100 + i * 90, 300 + (i % 3) * 150}, 5 + i * 2, cv::Scalar(20), cv::FILLED);
        ASSERT_TRUE(cv::imwrite("tmp.bmp", picture));
        ASSERT_EQ(kelvoStartup(), 0);
    }
    void TearDown() override {
        // The windows go before the library shuts down. The old directory is restored while dir_
        // still exists, since members are destroyed only after TearDown.
        kelvoCloseWindows();
        kelvoShutdown();
        fs::current_path(previous_);
    }

    static ProcessParams params(int runMode, int displayFlags) { return processingParams(runMode, displayFlags, 0); }

    TempDir dir_;
    fs::path previous_;
};

}  // namespace

// Each row follows the one before: a relief left open must be closed by the next call.
TEST_F(ReliefCalls, OpensOnlyForBitTwoInASingleRunAndEveryCallClosesItFirst) {
    struct Case {
        int runMode, displayFlags, poreAppearance;
        int expected;
    };
    // displayFlags is a bit mask and the relief is the bit of value 4: 3 = 1 + 2 lacks it, 7 has
    // it. A row with 7 still expects 0 when runMode is 0 or 2 or the appearance is 0. Every row
    // that expects 0 follows one that expects 1, so a window left behind would be counted.
    const Case cases[] = {
        {1, 4, 1, 1}, {1, 4, 2, 1}, {1, 3, 1, 0}, {1, 4, 1, 1}, {0, 7, 1, 0},
        {1, 4, 1, 1}, {2, 7, 2, 0}, {1, 4, 1, 1}, {1, 7, 0, 0}, {1, 7, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "runMode " << c.runMode << " displayFlags " << c.displayFlags
                                        << " appearance " << c.poreAppearance);
        ASSERT_EQ(kelvoLoadImage("tmp.bmp"), 0);
        ASSERT_EQ(kelvoEnhanceImage(1), 0);
        ProcessParams p = params(c.runMode, c.displayFlags);
        ASSERT_EQ(kelvoProcessImage(c.poreAppearance, &p), 0);
        EXPECT_EQ(static_cast<int>(visibleWindows("CPlotimDialog").size()), c.expected);
    }
}

TEST_F(ReliefCalls, AFailingCallClosesTheReliefToo) {
    ASSERT_EQ(kelvoLoadImage("tmp.bmp"), 0);
    ASSERT_EQ(kelvoEnhanceImage(1), 0);
    ProcessParams p = params(1, 4);
    ASSERT_EQ(kelvoProcessImage(1, &p), 0);
    ASSERT_EQ(static_cast<int>(visibleWindows("CPlotimDialog").size()), 1);
    // The load fails and so does the processing call after it, yet that call must still take down
    // the window opened above.
    EXPECT_EQ(kelvoLoadImage("missing.bmp"), -1);
    EXPECT_EQ(kelvoProcessImage(1, &p), -1);
    EXPECT_EQ(static_cast<int>(visibleWindows("CPlotimDialog").size()), 0);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // discovery needs no display
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "These tests need an X display (run them through ./do test).\n");
        return 1;
    }
    QApplication app(argc, argv);
    const int rc = RUN_ALL_TESTS();
    kelvoCloseWindows();  // while the application object still exists
    return rc;
}

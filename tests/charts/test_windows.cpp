// The library's highgui windows inside a real QApplication (offscreen platform).

#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "ChartFixture.h"
#include "Charts.h"
#include "Histogram.h"
#include "ProcessingFixture.h"
#include "TempDir.h"
#include "Windows.h"

namespace {

// Finds a highgui window by the class name Qt reports, as the widget type is internal to OpenCV,
// and by its object name. Hidden windows are searched too, and the result is null when nothing
// matches, so check it before use.
QWidget* windowNamed(const std::string& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (std::string(w->metaObject()->className()) == "CvWindow" && w->objectName().toStdString() == name) return w;
    return nullptr;
}

// Windows belong to the whole process, not to a test, so each test starts by closing what may be
// left. TearDown also checks that closing really leaves no highgui window visible.
class Windows : public ::testing::Test {
protected:
    void SetUp() override { kelvo::closeAllWindows(); }
    void TearDown() override {
        kelvo::closeAllWindows();
        EXPECT_TRUE(visibleWindows("CvWindow").empty());
    }
};

const std::string kAreaFreq = "Frequency of pore areas", kAreaSum = "Total area of pores",
                  kVolumeFreq = "Frequency of pore volumes", kVolumeSum = "Total volume of pores";

}  // namespace

TEST_F(Windows, ChartWindowsOnlyInSingleRunAndAsAsked) {
    struct Case {
        int runMode, displayFlags;
        std::set<std::string> expected;
    };
    // Bit 1 asks for the two area charts and bit 2 for the two volume charts, so 7 = 1 + 2 + 4
    // opens all four and 4 alone opens none. With runMode 0 or 2 the same bits open nothing.
    const Case cases[] = {
        {1, 1, {kAreaFreq, kAreaSum}},
        {1, 2, {kVolumeFreq, kVolumeSum}},
        {1, 7, {kAreaFreq, kAreaSum, kVolumeFreq, kVolumeSum}},
        {1, 4, {}},
        {0, 3, {}},
        {2, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("runMode " + std::to_string(c.runMode) + " displayFlags " + std::to_string(c.displayFlags));
        TempDir dir;
        ProcessParams p = chartParams();
        p.runMode = c.runMode;
        p.displayFlags = c.displayFlags;
        kelvo::drawCharts(chartSummary(), p, 0, dir.path().string());
        EXPECT_EQ(visibleWindows("CvWindow"), c.expected);
        // The four picture files are expected in every case, also where no window opens: neither
        // runMode nor displayFlags may suppress them.
        for (const char* file : {"LastAreaFreq%.png", "LastAreaCum%.png", "LastVolumeFreq%.png", "LastVolumeCum%.png"})
            EXPECT_TRUE(std::filesystem::exists(dir.file(file))) << file;
        kelvo::closeAllWindows();
        EXPECT_TRUE(visibleWindows("CvWindow").empty());
    }
}

TEST_F(Windows, WindowsShowTheChartPixelForPixel) {
    TempDir dir;
    ProcessParams p = chartParams();
    p.runMode = 1;
    p.displayFlags = 3;
    kelvo::drawCharts(chartSummary(), p, 0, dir.path().string());
    QApplication::processEvents();
    const std::pair<std::string, kelvo::ChartKind> windows[] = {{kAreaFreq, kelvo::ChartKind::AreaFrequency},
                                                                {kAreaSum, kelvo::ChartKind::AreaSum},
                                                                {kVolumeFreq, kelvo::ChartKind::VolumeFrequency},
                                                                {kVolumeSum, kelvo::ChartKind::VolumeSum}};
    for (const auto& [name, kind] : windows) {
        SCOPED_TRACE(name);
        QWidget* w = windowNamed(name);
        ASSERT_NE(w, nullptr);
        // The reference is drawn afresh from the same summary and parameters as the window, so
        // this comparison also relies on drawChart giving the same pixels each time.
        const cv::Mat chart = kelvo::drawChart(kind, chartSummary(), p, 0);
        EXPECT_EQ(w->size(), QSize(chart.cols, chart.rows));
        EXPECT_EQ(w->windowTitle().toStdString(), name);
        // What the window paints is the chart, pixel for pixel.
        const QImage shown = w->grab().toImage().convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(shown.size(), w->size());
        // This matrix borrows the pixels of shown and copies nothing, so shown must outlive it.
        // QImage pads its rows to a multiple of four bytes, so the row stride has to be passed;
        // without it a width not divisible by four would come out skewed. The const_cast is only
        // for the constructor, as the pixels are just read.
        cv::Mat rgb(shown.height(), shown.width(), CV_8UC3, const_cast<uchar*>(shown.bits()),
                    static_cast<size_t>(shown.bytesPerLine()));
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        // The infinity norm is the largest difference in any channel of any pixel, so 0 means the
        // pictures are identical.
        EXPECT_EQ(cv::norm(bgr, chart, cv::NORM_INF), 0);
    }
}

TEST_F(Windows, HistogramWindowsAreNumberedAndAnEmptyPictureOpensNone) {
    kelvo::AnalysisContext ctx;
    // The context has no picture yet. The refused call must not use up a number, or the first real
    // window below would not be Histogram1.
    EXPECT_EQ(kelvo::showGreyHistogram(ctx), -1);
    EXPECT_EQ(ctx.histogramWindowCount, 0);
    EXPECT_TRUE(visibleWindows("CvWindow").empty());

    ctx.workImage = cv::Mat(950, 1280, CV_8UC1, cv::Scalar(90));
    EXPECT_EQ(kelvo::showGreyHistogram(ctx), 0);
    EXPECT_EQ(kelvo::showGreyHistogram(ctx), 0);
    EXPECT_EQ(ctx.histogramWindowCount, 2);
    EXPECT_EQ(visibleWindows("CvWindow"), (std::set<std::string>{"Histogram1", "Histogram2"}));
    QApplication::processEvents();
    EXPECT_EQ(windowNamed("Histogram2")->size(), QSize(512, 400));

    // The count outlives closing: the next window after a close is Histogram3.
    kelvo::closeAllWindows();
    EXPECT_EQ(kelvo::showGreyHistogram(ctx), 0);
    EXPECT_EQ(visibleWindows("CvWindow"), (std::set<std::string>{"Histogram3"}));
}

TEST_F(Windows, EscapeClosesTheWindowThatHasTheKeyboard) {
    kelvo::AnalysisContext ctx;
    ctx.workImage = cv::Mat(950, 1280, CV_8UC1, cv::Scalar(90));
    ASSERT_EQ(kelvo::showGreyHistogram(ctx), 0);
    ASSERT_EQ(kelvo::showGreyHistogram(ctx), 0);  // Histogram2, on top
    TempDir dir;
    ProcessParams p = chartParams();
    p.runMode = 1;
    p.displayFlags = 1;
    kelvo::drawCharts(chartSummary(), p, 0, dir.path().string());
    // Drawing again must reuse the windows of the same name: the set checked at the end has only
    // names, and one Escape must be enough to make a name vanish from it.
    kelvo::drawCharts(chartSummary(), p, 0, dir.path().string());  // the same windows, shown again
    QApplication::processEvents();
    for (const std::string& name : {std::string("Histogram2"), kAreaSum}) {
        SCOPED_TRACE(name);
        QWidget* w = windowNamed(name);
        ASSERT_NE(w, nullptr);
        // Escape is meant for the window with the keyboard, so the window is made active before
        // keys are sent to it.
        QApplication::setActiveWindow(w);
        QTest::keyClick(w, Qt::Key_A);  // other keys leave it open
        EXPECT_TRUE(w->isVisible());
        QTest::keyClick(w, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(visibleWindows("CvWindow").count(name), 0u);
    }
    // One window of each kind was closed and its sibling must survive, which shows that Escape
    // closes a single window and not all of them.
    EXPECT_EQ(visibleWindows("CvWindow"), (std::set<std::string>{"Histogram1", kAreaFreq}));
}

TEST_F(Windows, RunLengthAnalysisShowsBothCharts) {
    kelvo::AnalysisContext ctx;
    ctx.workImage = cv::Mat(950, 1280, CV_8UC1, cv::Scalar(200));
    // The dark block touches no edge, so its runs count in both directions: 30 rows and 30 columns
    // each hold one run of length 30.
    ctx.workImage(cv::Rect(10, 10, 30, 30)).setTo(0);
    kelvo::runLengthAnalysis(ctx);
    EXPECT_EQ(visibleWindows("CvWindow"),
              (std::set<std::string>{"Horizontal runs histogram", "Vertical runs histogram"}));
    QApplication::processEvents();
    // A chart has one pixel column per possible run length, so its width follows the picture: 1280
    // for rows, 950 for columns.
    EXPECT_EQ(windowNamed("Horizontal runs histogram")->size(), QSize(1280, 500));
    EXPECT_EQ(windowNamed("Vertical runs histogram")->size(), QSize(950, 500));
}

TEST_F(Windows, CloseExportClosesEveryLibraryWindowButNoOther) {
    // A plain widget plays the host's main window. It is not of class CvWindow, so the counts
    // below leave it out, and it must stay visible after the close call.
    QWidget own;
    own.setObjectName("FormMain");  // a window of the host
    own.show();
    kelvo::AnalysisContext ctx;
    ctx.workImage = cv::Mat(950, 1280, CV_8UC1, cv::Scalar(90));
    kelvo::showGreyHistogram(ctx);
    kelvo::showWindow("Frequency of pore areas", cv::Mat(500, 880, CV_8UC3, cv::Scalar(255, 255, 255)));
    EXPECT_EQ(visibleWindows("CvWindow").size(), 2u);
    EXPECT_EQ(kelvoCloseWindows(), 0);
    EXPECT_TRUE(visibleWindows("CvWindow").empty());
    EXPECT_TRUE(own.isVisible());
}

// Off the GUI thread highgui would switch to a mode whose "close all" closes the host's
// windows too; the library opens nothing there.
TEST_F(Windows, NothingOpensOffTheGuiThread) {
    // Both start as true, so the false expected below can only come from the worker. They are read
    // after join(), when the worker can no longer write them.
    bool available = true, shown = true;
    std::thread worker([&] {
        available = kelvo::guiAvailable();
        shown = kelvo::showWindow("Histogram99", cv::Mat(10, 10, CV_8UC3));
        kelvo::closeAllWindows();
    });
    worker.join();
    EXPECT_TRUE(kelvo::guiAvailable());
    EXPECT_FALSE(available);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(visibleWindows("CvWindow").empty());
}

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is built, so the variable must be set
    // before that. A value already in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    kelvo::closeAllWindows();  // while the application object still exists
    return rc;
}

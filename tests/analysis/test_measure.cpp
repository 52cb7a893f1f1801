// Pore areas and volumes, the per-pore list, classes, statistics and percentages.

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Measure.h"
#include "Scratch.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// Gives the tests that write label images and lists their scratch folder; the Classify tests work
// on numbers alone and do without it.
class Measure : public ScratchTest {};

// Areas and volumes are parallel lists: one index means one pore in both. The tenfold volume is
// just a filler for tests that look at areas.
PoreTable poresOfAreas(std::initializer_list<double> areas) {
    PoreTable t;
    for (double a : areas) {
        t.areas.push_back(a);
        t.volumes.push_back(a * 10);
    }
    return t;
}

TEST_F(Measure, AreasVolumesAndTheLabelImage) {
    cv::Mat mask = cv::Mat::zeros(950, 1280, CV_8UC1);
    cv::Mat enhanced = plainPicture(200);
    paintSquare(mask, 10, 10, 4, 255);  // label 1: all black in the enhanced picture
    paintSquare(enhanced, 10, 10, 4, 0);
    paintSquare(mask, 100, 10, 3, 255);  // label 2: greys 6 and 0
    paintSquare(enhanced, 100, 10, 3, 6);
    // The arguments of at are row, then column, so this is the top left corner of the second
    // square, whose other eight pixels keep grey 6.
    enhanced.at<uchar>(10, 100) = 0;
    paintSquare(mask, 20, 500, 2, 255);  // label 3: 8-connected diagonal pair + one
    mask.at<uchar>(502, 22) = 255;
    const PoreTable t = measurePores(mask, enhanced, "OutFiles/LastRun/LastLabelled.png", nullptr);
    ASSERT_EQ(t.areas.size(), 3u);
    EXPECT_EQ(t.areas[0], 16);
    EXPECT_EQ(t.volumes[0], 16);  // all pixels 0: volume = area
    EXPECT_EQ(t.areas[1], 9);
    // A pixel of grey g adds 256 - g, so this pore has 8 x 250 + 256 = 2256. A black pixel counts
    // 256 here but only 1 in the pore above, where every pixel is black.
    EXPECT_EQ(t.volumes[1], 8 * (256 - 6) + 256);
    EXPECT_EQ(t.areas[2], 5);
    // The diagonal pixel joins the 2 x 2 square only under 8-connectivity; with 4-connectivity
    // there would be four pores.
    EXPECT_EQ(t.volumes[2], 5 * (256 - 200));

    const cv::Mat labelled = cv::imread("OutFiles/LastRun/LastLabelled.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(labelled.type(), CV_8UC1);
    EXPECT_EQ(labelled.at<uchar>(11, 11), 85);    // round(1 x 255 / 3)
    EXPECT_EQ(labelled.at<uchar>(11, 101), 170);  // round(2 x 255 / 3)
    EXPECT_EQ(labelled.at<uchar>(502, 22), 255);
    // The areas 16 + 9 + 5 make 30, so each pore pixel has a visible grey and the background stays
    // 0.
    EXPECT_EQ(cv::countNonZero(labelled), 30);
}

TEST_F(Measure, NoPoreGivesABlackLabelImageAndAnEmptyList) {
    const cv::Mat none = cv::Mat::zeros(950, 1280, CV_8UC1);
    // With no label there is no count to spread the 255 greys over, yet the picture must still be
    // written.
    const PoreTable t = measurePores(none, none, "OutFiles/LastRun/LastLabelled.png", nullptr);
    EXPECT_TRUE(t.areas.empty());
    const cv::Mat labelled = cv::imread("OutFiles/LastRun/LastLabelled.png", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(labelled.empty());
    EXPECT_EQ(cv::countNonZero(labelled), 0);
    // An empty table is a success that leaves an empty file, not a failure.
    ASSERT_TRUE(writePoreList("OutFiles/LastRun/LastAllSorted.txt", t));
    EXPECT_EQ(readFile("OutFiles/LastRun/LastAllSorted.txt"), "");
}

TEST_F(Measure, ListIsSortedByAreaThenVolumeWithCrLf) {
    PoreTable t;
    // The rows are out of order on purpose, with two areas of 12 that only their volumes can
    // separate. Numbers are given after sorting, from 0, and each volume has to travel with its
    // area.
    t.areas = {30, 12, 12, 7};
    t.volumes = {100.5, 2048, 900, 7};
    ASSERT_TRUE(writePoreList("list.txt", t));
    EXPECT_EQ(readFile("list.txt"), "0 7.00 7.00\r\n1 12.00 900.00\r\n2 12.00 2048.00\r\n3 30.00 100.50\r\n");
    EXPECT_FALSE(writePoreList("no/such/dir/list.txt", t));
}

// A Qt application runs under the user's LC_NUMERIC; the list keeps its decimal point.
TEST_F(Measure, ListUsesADecimalPointUnderACommaLocale) {
    // The test builds its own locale, so it does not depend on those installed on the machine.
    const std::string locales = (dir_ / "locales").string();
    const std::string build = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
    fs::create_directories(locales);
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "cannot build a de_DE locale";
    // The C library looks for locales in LOCPATH when setlocale is called, so the variable must be
    // set first.
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[16];
    // Without this probe the test would also pass if the comma locale had no effect.
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    EXPECT_STREQ(probe, "1,50");  // the locale is in force

    PoreTable t;
    t.areas = {12, 3};
    t.volumes = {2048.5, 3};
    // The result is kept and asserted only after the locale is restored: a failing ASSERT leaves
    // the function at once and would hand the comma locale on to later tests.
    const bool written = writePoreList("list.txt", t);
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(written);
    EXPECT_EQ(readFile("list.txt"), "0 3.00 3.00\r\n1 12.00 2048.50\r\n");
}

TEST(Classify, OnePoreIsAHundredPercentAndFinite) {
    ProcessParams p = testParams(1, 0);
    // The reference 1216000 is 1280 x 950, the pixel count of a cut picture.
    const MeasureSummary s = classifyPores(poresOfAreas({500}), 1216000, p);
    EXPECT_EQ(s.n, 1);
    EXPECT_EQ(s.areaMin, 500);
    EXPECT_EQ(s.areaMax, 500);
    EXPECT_EQ(s.areaMean, 500);
    EXPECT_EQ(s.areaStdDev, 0);    // undefined for one pore: 0
    EXPECT_EQ(p.areaCount[3], 1);  // 500 = L_2 goes to the higher class
    EXPECT_EQ(p.areaCountPct[3], 100);
    EXPECT_EQ(total(p.areaCountPct), 100);
    EXPECT_EQ(p.areaSum[3], 500);
    EXPECT_EQ(p.areaSumPct[3], 0.04);  // 500 x 100 / 1216000 = 0.0411
}

TEST(Classify, NoPoreGivesZerosAndTheStartValues) {
    ProcessParams p = testParams(1, 0);
    // Filled with a value that cannot be right, so the zeros below must have been written by the
    // call and not merely left over.
    std::fill(std::begin(p.areaCountPct), std::end(p.areaCountPct), 7.0);
    const MeasureSummary s = classifyPores(PoreTable{}, 1216000, p);
    EXPECT_EQ(s.n, 0);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(p.areaCountPct[c], 0);
        EXPECT_EQ(p.volumeCountPct[c], 0);
        EXPECT_EQ(p.areaSumPct[c], 0);
        EXPECT_EQ(p.areaCount[c], 0);
    }
    // With no pore to lower them, the minima keep their start values, the reference area A and
    // 0.752 A sqrt(A), while the maxima stay at 0.
    EXPECT_EQ(s.areaMin, 1216000);
    EXPECT_EQ(s.volumeMin, 0.752 * 1216000 * std::sqrt(1216000.0));
    EXPECT_EQ(s.areaMax, 0);
    EXPECT_EQ(s.areaMean, 0);
    EXPECT_EQ(s.areaStdDev, 0);
    // A reference of 0 pixels cannot divide either.
    classifyPores(poresOfAreas({20}), 0, p);
    EXPECT_EQ(total(p.areaSumPct), 0);
    EXPECT_EQ(total(p.volumeSumPct), 0);
}

TEST(Classify, CountPercentagesRoundAndTheLastClassTakesTheDifference) {
    struct Case {
        std::initializer_list<double> areas;
        double pct[8];
    };
    // In the second case three times 33.33 make 99.99, so the last class shows 0.01 although it
    // holds no pore.
    const Case cases[] = {
        {{10, 20, 30}, {100, 0, 0, 0, 0, 0, 0, 0}},
        {{10, 60, 300}, {33.33, 33.33, 33.33, 0, 0, 0, 0, 0.01}},
        // 1/7 = 14.2857 -> 14.29; five of them and 28.57 make 100.02, class 8 gives 0.02 back.
        {{25, 100, 400, 841, 784, 1849, 3364}, {14.29, 14.29, 14.29, 28.57, 0, 14.29, 0, 14.27}},
        {{5000, 6000}, {0, 0, 0, 0, 0, 0, 0, 100}},
    };
    for (const Case& c : cases) {
        ProcessParams p = testParams(1, 0);
        classifyPores(poresOfAreas(c.areas), 1216000, p);
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(k);
            // The last class is found by subtraction, which leaves tiny floating-point errors,
            // hence a tolerance in place of equality.
            EXPECT_NEAR(p.areaCountPct[k], c.pct[k], 1e-9);
        }
        EXPECT_NEAR(total(p.areaCountPct), 100, 1e-9);
    }
}

TEST(Classify, SumsAndPercentagesOfTheReference) {
    ProcessParams p = testParams(3, 0);
    PoreTable t;
    t.areas = {1200, 1300, 1400, 1100, 1000};  // 6000 px, all in class 4 (1000 .. 1500)
    t.volumes = t.areas;
    const MeasureSummary s = classifyPores(t, 600000, p);
    EXPECT_EQ(p.areaCount[4], 5);
    EXPECT_EQ(p.areaSum[4], 6000);
    // The share is 6000 x 100 / 600000 = 1, taken of the reference passed in and not of the sum of
    // all pores.
    EXPECT_EQ(p.areaSumPct[4], 1.00);  // of an object of 600000 px
    EXPECT_EQ(s.referenceArea, 600000.0);
    EXPECT_EQ(s.referenceVolume, 600000.0 * 255);

    // Volumes: limits 0.752 L sqrt(L); a volume at a limit goes up as well.
    PoreTable v;
    // These areas only keep the two lists equally long; the volumes are what is tested.
    v.areas = {1, 1, 1};
    const double vl1 = 0.752 * 200 * std::sqrt(200.0);
    // The second volume is the largest double below the limit, about 2126.98, so the pair tells a
    // limit that belongs to the higher class from one that does not.
    v.volumes = {vl1, std::nextafter(vl1, 0), 1e9};
    classifyPores(v, 1000, p);
    EXPECT_EQ(p.volumeCount[2], 1);
    EXPECT_EQ(p.volumeCount[1], 1);
    EXPECT_EQ(p.volumeCount[7], 1);
    EXPECT_EQ(p.volumeSum[7], 1e9);
    // Here 1e9 x 100 / 255000 gives 392156.86: a share above 100 is reported as it is, not capped.
    EXPECT_EQ(p.volumeSumPct[7], roundPercent(1e9 * 100 / (1000 * 255.0)));
}

TEST(Classify, StatisticsAndLimitsForTheCharts) {
    ProcessParams p = testParams(1, 0);
    p.areaPerPixel = 0.3;
    PoreTable t;
    t.areas = {2, 4, 4, 4, 5, 5, 7, 9};
    t.volumes = {8, 8, 8, 8, 8, 8, 8, 8};
    const MeasureSummary s = classifyPores(t, 1216000, p);
    EXPECT_EQ(s.areaMean, 5);
    // The squared deviations from 5 are 9 + 1 + 1 + 1 + 0 + 0 + 4 + 16 = 32, divided by n - 1 = 7.
    EXPECT_DOUBLE_EQ(s.areaStdDev, std::sqrt(32.0 / 7));  // sample deviation
    EXPECT_EQ(s.volumeStdDev, 0);
    // All eight areas fall into the lowest class, so the largest class count is 8 and the largest
    // class sum is the whole 40.
    EXPECT_EQ(s.areaCountMax, 8);
    EXPECT_EQ(s.areaSumMax, 40);
    // For example, the limit of 500 pixels gives 500 x 0.3 + 0.5 = 150.5, cut to 150.
    const int expected[7] = {15, 60, 150, 300, 450, 750, 900};  // trunc(L x 0.3 + 0.5)
    for (int k = 0; k < 7; ++k) EXPECT_EQ(s.limitsUm2[k], expected[k]);
}

TEST(Classify, RoundPercentHalvesUp) {
    EXPECT_EQ(roundPercent(33.333333), 33.33);
    // Two decimals are kept: 0.004 is less than half a hundredth and drops to 0, while 99.999
    // rises to 100.
    EXPECT_EQ(roundPercent(0.004), 0.0);
    EXPECT_EQ(roundPercent(99.999), 100.0);
}

}  // namespace
}  // namespace kelvo::test

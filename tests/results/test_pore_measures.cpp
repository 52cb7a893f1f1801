// Per-pore measures and the per-image summary on masks whose answers are known by hand.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "Csv.h"
#include "ImageSummary.h"
#include "PoreMeasures.h"
#include "PoreScene.h"

namespace kelvo::test {
namespace {

constexpr double kAreaPerPixel = 0.25;  // 2 pixels per micrometre
// The pixels of the picture blank() makes, 1216000, passed as the analysed area; the two sizes
// must change together.
constexpr double kPicture = 1280.0 * 950.0;

cv::Mat blank(int value = 0) { return cv::Mat(950, 1280, CV_8UC1, cv::Scalar(value)); }

// 4 x 5 equal discs of radius 8, centred on whole pixels, grey 50.
TEST(PoreMeasures, GridOfEqualDiscs) {
    cv::Mat mask = blank(), grey = blank(180);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col) {
            const cv::Point centre(100 + 200 * col, 100 + 200 * row);
            cv::circle(mask, centre, 8, 255, cv::FILLED);
            cv::circle(grey, centre, 8, 50, cv::FILLED);
        }
    const double area = cv::countNonZero(mask) / 20.0;
    const PoreData data = poresOf(mask, grey, kAreaPerPixel);
    const std::vector<PoreMeasure> m = measurePoreShapes(data);
    ASSERT_EQ(m.size(), 20u);
    for (size_t i = 0; i < m.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[i].pore, static_cast<int>(i + 1));
        EXPECT_EQ(m[i].area, area);
        // A disc drawn about a whole pixel is symmetric: its centroid is that pixel.
        EXPECT_NEAR(std::fmod(m[i].x - 100.0, 200.0), 0.0, 1e-9);
        EXPECT_NEAR(std::fmod(m[i].y - 100.0, 200.0), 0.0, 1e-9);
        EXPECT_DOUBLE_EQ(m[i].ecd, std::sqrt(4.0 * area / M_PI));
        EXPECT_EQ(m[i].feretMax, m[0].feretMax);
        EXPECT_EQ(m[i].perimeter, m[0].perimeter);
        EXPECT_GE(m[i].feretMax, 17.0);  // a diameter of 17 pixels, edge to edge
        EXPECT_LE(m[i].feretMax, 17.0 * std::sqrt(2.0));
        EXPECT_LE(m[i].feretMin, m[i].feretMax);
        ASSERT_TRUE(m[i].circularity);
        EXPECT_GT(*m[i].circularity, 0.8);
        EXPECT_LE(*m[i].circularity, 1.0);
        EXPECT_GT(m[i].solidity, 0.85);  // the hull runs over the pixels' corners
        EXPECT_LE(m[i].solidity, 1.0);
        EXPECT_EQ(m[i].meanGrey, 50.0);
        EXPECT_EQ(m[i].volume, area * (256 - 50));
        EXPECT_EQ(m[i].sizeClass, area < 200 ? 2 : 3);
        EXPECT_FALSE(m[i].touchesEdge);
    }

    const ImageSummary s = summarizePores(m, kPicture, kAreaPerPixel);
    const double ecdUm = std::sqrt(4.0 * area / M_PI) * 0.5;
    EXPECT_EQ(s.pores, 20);
    EXPECT_DOUBLE_EQ(s.analysedAreaUm2, kPicture * kAreaPerPixel);
    EXPECT_DOUBLE_EQ(*s.porosityPct, 20.0 * area / kPicture * 100.0);
    EXPECT_DOUBLE_EQ(*s.densityPer100um2, 20.0 / (kPicture * kAreaPerPixel) * 100.0);
    EXPECT_DOUBLE_EQ(s.totalPoreAreaUm2, 20.0 * area * kAreaPerPixel);
    for (const auto& v : {s.ecdMean, s.ecdMedian, s.ecdD10, s.ecdD50, s.ecdD90}) EXPECT_DOUBLE_EQ(*v, ecdUm);
    EXPECT_NEAR(*s.ecdSd, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(*s.circularityMean, *m[0].circularity);
}

TEST(PoreMeasures, OneSquarePoreInTheCorner) {
    cv::Mat mask = blank(), grey = blank(0);
    mask(cv::Rect(0, 0, 10, 10)).setTo(255);
    const std::vector<PoreMeasure> m = measurePoreShapes(poresOf(mask, grey, kAreaPerPixel));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_DOUBLE_EQ(m[0].x, 4.5);
    EXPECT_DOUBLE_EQ(m[0].y, 4.5);
    const double perimeter = 40.0 - 4.0 * (2.0 - std::sqrt(2.0));  // ImageJ cuts the four corners
    EXPECT_DOUBLE_EQ(m[0].perimeter, perimeter);
    EXPECT_DOUBLE_EQ(*m[0].circularity, 4.0 * M_PI * 100.0 / (perimeter * perimeter));
    EXPECT_DOUBLE_EQ(m[0].feretMax, std::sqrt(200.0));  // corner to corner
    EXPECT_DOUBLE_EQ(m[0].feretMin, 10.0);
    EXPECT_DOUBLE_EQ(*m[0].aspectRatio, std::sqrt(2.0));
    EXPECT_EQ(m[0].solidity, 1.0);
    EXPECT_EQ(m[0].volume, 100.0);  // all black: volume = area
    EXPECT_EQ(m[0].sizeClass, 2);
    EXPECT_TRUE(m[0].touchesEdge);

    const ImageSummary s = summarizePores(m, kPicture, kAreaPerPixel);
    EXPECT_FALSE(s.ecdSd);  // one pore: no spread
    EXPECT_DOUBLE_EQ(*s.ecdMedian, *s.ecdMean);
}

// ImageJ's perimeter of a pixel is 2 sqrt 2, its circularity pi / 2 clamped at 1.
TEST(PoreMeasures, SinglePixelAsImageJMeasuresIt) {
    cv::Mat mask = blank(), grey = blank(100);
    mask.at<uchar>(500, 600) = 255;
    const std::vector<PoreMeasure> m = measurePoreShapes(poresOf(mask, grey));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_DOUBLE_EQ(m[0].perimeter, 2.0 * std::sqrt(2.0));
    ASSERT_TRUE(m[0].circularity);
    EXPECT_EQ(*m[0].circularity, 1.0);
    EXPECT_DOUBLE_EQ(m[0].feretMax, std::sqrt(2.0));
    EXPECT_EQ(m[0].feretMin, 1.0);
    EXPECT_DOUBLE_EQ(*m[0].aspectRatio, std::sqrt(2.0));
    EXPECT_EQ(m[0].solidity, 1.0);
}

// The segmentation clears the mask's outermost rows and columns: a pore reaching the row or
// column next to them reaches the border of the analysed area (also the row above a data
// bar, the analysed picture's last row). A mask that covers the frame says so.
TEST(PoreMeasures, TouchesEdgeAtTheFrameTheSegmentationLeavesOut) {
    struct Case {
        const char* name;
        cv::Rect pore;
        int frame;
        bool touches;
    };
    const Case cases[] = {
        {"next to the left frame", {1, 400, 3, 3}, 1, true},
        {"next to the top frame", {600, 1, 3, 3}, 1, true},
        {"next to the right frame", {1276, 400, 3, 3}, 1, true},
        {"next to the bottom frame", {600, 946, 3, 3}, 1, true},
        {"in the outermost row", {600, 0, 3, 3}, 1, true},
        {"one pixel in from the frame", {2, 400, 3, 3}, 1, false},
        {"one pixel in from the bottom frame", {600, 945, 3, 3}, 1, false},
        {"inside", {600, 400, 3, 3}, 1, false},
        {"column 1 of a mask without a frame", {1, 400, 3, 3}, 0, false},
        {"last column of a mask without a frame", {1277, 400, 3, 3}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat mask = blank(), grey = blank(100);
        mask(c.pore).setTo(255);
        PoreData data = poresOf(mask, grey);
        data.edgeFrame = c.frame;
        const std::vector<PoreMeasure> m = measurePoreShapes(data);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].touchesEdge, c.touches);
    }
}

// Image type 3 analyses an object: a pore next to a pixel outside it reaches its border.
TEST(PoreMeasures, TouchesEdgeAtTheAnalysedObjectsOutline) {
    cv::Mat mask = blank(), grey = blank(100);
    cv::Mat object = blank();
    object(cv::Rect(100, 100, 800, 700)).setTo(255);
    mask(cv::Rect(100, 300, 10, 10)).setTo(255);  // its left column on the object's first
    mask(cv::Rect(400, 790, 10, 10)).setTo(255);  // its last row on the object's last
    mask(cv::Rect(102, 500, 10, 10)).setTo(255);  // inside
    PoreData data = poresOf(mask, grey);
    data.analysedMask = object;
    const std::vector<PoreMeasure> m = measurePoreShapes(data);
    ASSERT_EQ(m.size(), 3u);
    for (const PoreMeasure& p : m) {
        const bool inside = p.y > 500 && p.y < 510;  // the one at (102, 500)
        EXPECT_EQ(p.touchesEdge, !inside) << p.x << ", " << p.y;
    }
}

// Single pixels and pairs read a circularity of 1: the mean is over pores of 20 pixels or more.
TEST(PoreMeasures, CircularityMeanLeavesOutPoresTooSmallForAPerimeter) {
    cv::Mat mask = blank(), grey = blank(100);
    for (int i = 0; i < 5; ++i) mask.at<uchar>(100, 100 + 10 * i) = 255;
    mask(cv::Rect(300, 100, 2, 1)).setTo(255);
    mask(cv::Rect(400, 100, 4, 4)).setTo(255);  // 16 pixels: left out
    const std::vector<PoreMeasure> small = measurePoreShapes(poresOf(mask, grey));
    ASSERT_EQ(small.size(), 7u);
    EXPECT_FALSE(summarizePores(small, kPicture, kAreaPerPixel).circularityMean);

    mask(cv::Rect(500, 100, 5, 4)).setTo(255);  // 20 pixels: counted
    mask(cv::Rect(600, 100, 10, 10)).setTo(255);
    const std::vector<PoreMeasure> m = measurePoreShapes(poresOf(mask, grey));
    ASSERT_EQ(m.size(), 9u);
    const double cut = 2.0 - std::sqrt(2.0);
    const double p20 = 18.0 - 4.0 * cut, p100 = 40.0 - 4.0 * cut;
    const double expected = (std::min(1.0, 4.0 * M_PI * 20.0 / (p20 * p20)) + 4.0 * M_PI * 100.0 / (p100 * p100)) / 2.0;
    EXPECT_DOUBLE_EQ(*summarizePores(m, kPicture, kAreaPerPixel).circularityMean, expected);
}

TEST(PoreMeasures, NoPoreGivesEmptyValuesAndNoDivisionByZero) {
    const PoreData data = poresOf(blank(), blank(100), kAreaPerPixel);
    ASSERT_TRUE(data.valid);
    const std::vector<PoreMeasure> m = measurePoreShapes(data);
    EXPECT_TRUE(m.empty());
    const ImageSummary s = summarizePores(m, kPicture, kAreaPerPixel);
    EXPECT_EQ(s.pores, 0);
    EXPECT_EQ(*s.porosityPct, 0.0);
    EXPECT_EQ(*s.densityPer100um2, 0.0);
    const std::vector<std::string> fields =
        csv::parseRow(summaryRow({"a.tif", "r", "t", 1, 2, 0.5, 258, "settings"}, s));
    ASSERT_EQ(fields.size(), 20u);
    EXPECT_EQ(fields[3], "0");
    EXPECT_EQ(fields[5], "0");
    for (int i = 8; i <= 14; ++i) EXPECT_EQ(fields[static_cast<size_t>(i)], "") << i;
    EXPECT_EQ(fields[19], "settings\r\n");  // parseRow takes the line as given

    // Nothing analysed (an object of no area): porosity and density are undefined.
    const ImageSummary none = summarizePores(m, 0.0, kAreaPerPixel);
    EXPECT_FALSE(none.porosityPct);
    EXPECT_FALSE(none.densityPer100um2);
}

// Two pores of 100 and 300 pixels: a quarter of the area lies in the smaller one.
TEST(PoreMeasures, DiameterPercentilesAreAreaWeighted) {
    cv::Mat mask = blank(), grey = blank(0);
    mask(cv::Rect(100, 100, 10, 10)).setTo(255);
    mask(cv::Rect(300, 100, 10, 30)).setTo(255);
    // At 1 um2 per pixel, diameters are the same number in pixels and in micrometres.
    const std::vector<PoreMeasure> m = measurePoreShapes(poresOf(mask, grey, 1.0));
    ASSERT_EQ(m.size(), 2u);
    const double small = std::sqrt(400.0 / M_PI), large = std::sqrt(1200.0 / M_PI);
    const ImageSummary s = summarizePores(m, kPicture, 1.0);
    // Of 400 pixels in all, the smaller pore covers the first 100. D10 is reached at 40 and falls
    // in it; D50 at 200 and D90 at 360 fall in the larger.
    EXPECT_DOUBLE_EQ(*s.ecdD10, small);
    EXPECT_DOUBLE_EQ(*s.ecdD50, large);
    EXPECT_DOUBLE_EQ(*s.ecdD90, large);
    // The median counts pores, not area, so two pores give the midpoint of their diameters.
    EXPECT_DOUBLE_EQ(*s.ecdMedian, (small + large) / 2.0);
    // The sample deviation, divided by n - 1 = 1: both diameters lie half the difference d from
    // the mean, which gives sqrt(2 * (d / 2)^2).
    EXPECT_DOUBLE_EQ(*s.ecdSd, std::sqrt(2.0) * (large - small) / 2.0);
    EXPECT_DOUBLE_EQ(*s.porosityPct, 400.0 / kPicture * 100.0);
}

}  // namespace
}  // namespace kelvo::test

namespace kelvo::test {
namespace {

// The contrast segmentation keeps the mask's outermost rows and columns: its pores touch the
// border where they reach them, and one a row in does not.
TEST(PoreMeasures, ContrastPoresTouchTheBorderWhereTheyReachIt) {
    cv::Mat picture(950, 1280, CV_8UC1);
    cv::randn(picture, 170, 4);
    picture(cv::Rect(600, 0, 40, 40)).setTo(40);     // from the first row
    picture(cv::Rect(300, 1, 40, 40)).setTo(40);     // one row in
    picture(cv::Rect(1240, 500, 40, 40)).setTo(40);  // to the last column
    picture(cv::Rect(800, 500, 40, 40)).setTo(40);   // inside
    AnalysisContext ctx;
    ctx.writeLastRunFiles = false;
    ctx.segmentation = Segmentation::Contrast;
    ctx.loadPicture(picture);
    ProcessParams p;
    std::memset(&p, 0, sizeof p);
    p.imageType = 1;
    p.areaPerPixel = 0.15;
    const int limits[7] = {20, 53, 133, 533, 666, 999, 1997};
    std::memcpy(p.binThrPx, limits, sizeof limits);
    ASSERT_EQ(ctx.process(1, p), 0);
    EXPECT_EQ(ctx.lastPores.edgeFrame, 0);
    int touching = 0, square = 0;
    for (const PoreMeasure& m : measurePoreShapes(ctx.lastPores)) {
        if (m.area < 1000) continue;
        ++square;
        const bool expected = m.y < 30 ? m.x > 500 : m.x > 1200;
        EXPECT_EQ(m.touchesEdge, expected) << m.x << ", " << m.y;
        touching += m.touchesEdge;
    }
    EXPECT_EQ(square, 4);
    EXPECT_EQ(touching, 2);
}

}  // namespace
}  // namespace kelvo::test

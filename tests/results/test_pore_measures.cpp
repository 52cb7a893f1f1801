// Per-pore measures and the per-image summary on masks whose answers are known by hand.

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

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
    // The ground is 180 and the discs 50, so a mean grey of exactly 50 shows that no pixel outside
    // a pore was counted.
    cv::Mat mask = blank(), grey = blank(180);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col) {
            const cv::Point centre(100 + 200 * col, 100 + 200 * row);
            cv::circle(mask, centre, 8, 255, cv::FILLED);
            cv::circle(grey, centre, 8, 50, cv::FILLED);
        }
    // The area is counted from the drawn pixels, as a raster disc need not have the 201.06 of pi *
    // 8 * 8. The discs are alike, so a twentieth of the count is exactly one disc.
    const double area = cv::countNonZero(mask) / 20.0;
    const PoreData data = poresOf(mask, grey, kAreaPerPixel);
    const std::vector<PoreMeasure> m = measurePoreShapes(data);
    ASSERT_EQ(m.size(), 20u);
    for (size_t i = 0; i < m.size(); ++i) {
        SCOPED_TRACE(i);
        // Pores are numbered from 1, in the order of the vector.
        EXPECT_EQ(m[i].pore, static_cast<int>(i + 1));
        EXPECT_EQ(m[i].area, area);
        // A disc drawn about a whole pixel is symmetric: its centroid is that pixel.
        EXPECT_NEAR(std::fmod(m[i].x - 100.0, 200.0), 0.0, 1e-9);
        // Centres lie at 100, 300, 500 and so on, so what is left after taking off 100 is a
        // multiple of 200, whichever disc this is.
        EXPECT_NEAR(std::fmod(m[i].y - 100.0, 200.0), 0.0, 1e-9);
        EXPECT_DOUBLE_EQ(m[i].ecd, std::sqrt(4.0 * area / M_PI));
        EXPECT_EQ(m[i].feretMax, m[0].feretMax);
        EXPECT_EQ(m[i].perimeter, m[0].perimeter);
        EXPECT_GE(m[i].feretMax, 17.0);  // a diameter of 17 pixels, edge to edge
        // The diagonal of the 17 x 17 box around the disc, about 24.04, which no width of the disc
        // can exceed.
        EXPECT_LE(m[i].feretMax, 17.0 * std::sqrt(2.0));
        EXPECT_LE(m[i].feretMin, m[i].feretMax);
        ASSERT_TRUE(m[i].circularity);
        EXPECT_GT(*m[i].circularity, 0.8);
        EXPECT_LE(*m[i].circularity, 1.0);
        EXPECT_GT(m[i].solidity, 0.9);
        EXPECT_LE(m[i].solidity, 1.0);
        EXPECT_EQ(m[i].meanGrey, 50.0);
        // Darker pixels weigh more: at grey 50 each one adds 256 - 50 = 206.
        EXPECT_EQ(m[i].volume, area * (256 - 50));
        // With the limits of poresOf, class 2 ends below 200 pixels and class 3 starts at 200.
        EXPECT_EQ(m[i].sizeClass, area < 200 ? 2 : 3);
        EXPECT_FALSE(m[i].touchesEdge);
    }

    const ImageSummary s = summarizePores(m, kPicture, kAreaPerPixel);
    // A pixel of 0.25 um2 has a side of 0.5 um, which turns the diameter from pixels into
    // micrometres.
    const double ecdUm = std::sqrt(4.0 * area / M_PI) * 0.5;
    EXPECT_EQ(s.pores, 20);
    EXPECT_DOUBLE_EQ(s.analysedAreaUm2, kPicture * kAreaPerPixel);
    EXPECT_DOUBLE_EQ(*s.porosityPct, 20.0 * area / kPicture * 100.0);
    EXPECT_DOUBLE_EQ(*s.densityPer100um2, 20.0 / (kPicture * kAreaPerPixel) * 100.0);
    EXPECT_DOUBLE_EQ(s.totalPoreAreaUm2, 20.0 * area * kAreaPerPixel);
    // With equal pores the mean, the median and the weighted percentiles all fall on the one
    // diameter.
    for (const auto& v : {s.ecdMean, s.ecdMedian, s.ecdD10, s.ecdD50, s.ecdD90}) EXPECT_DOUBLE_EQ(*v, ecdUm);
    EXPECT_NEAR(*s.ecdSd, 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(*s.circularityMean, *m[0].circularity);
}

TEST(PoreMeasures, OneSquarePoreInTheCorner) {
    cv::Mat mask = blank(), grey = blank(0);
    mask(cv::Rect(0, 0, 10, 10)).setTo(255);
    const std::vector<PoreMeasure> m = measurePoreShapes(poresOf(mask, grey, kAreaPerPixel));
    ASSERT_EQ(m.size(), 1u);
    // The mean of the pixel positions 0 to 9.
    EXPECT_DOUBLE_EQ(m[0].x, 4.5);
    EXPECT_DOUBLE_EQ(m[0].y, 4.5);
    EXPECT_EQ(m[0].perimeter, 36.0);  // the contour through the pixel centres
    // The area is the 100 pixels, not the 81 the contour encloses, while the perimeter is 4 * 9 =
    // 36: about 0.97.
    EXPECT_DOUBLE_EQ(*m[0].circularity, 4.0 * M_PI * 100.0 / (36.0 * 36.0));
    EXPECT_DOUBLE_EQ(m[0].feretMax, std::sqrt(181.0));  // (-0.5, 0) to (9.5, 9)
    // Measured over whole pixels, edge to edge, so 10 and not the 9 between the outer pixel
    // centres.
    EXPECT_DOUBLE_EQ(m[0].feretMin, 10.0);
    EXPECT_DOUBLE_EQ(*m[0].aspectRatio, std::sqrt(181.0) / 10.0);
    EXPECT_EQ(m[0].solidity, 1.0);
    EXPECT_EQ(m[0].volume, 100.0);  // all black: volume = area
    EXPECT_EQ(m[0].sizeClass, 2);
    EXPECT_TRUE(m[0].touchesEdge);

    const ImageSummary s = summarizePores(m, kPicture, kAreaPerPixel);
    EXPECT_FALSE(s.ecdSd);  // one pore: no spread
    EXPECT_DOUBLE_EQ(*s.ecdMedian, *s.ecdMean);
}

TEST(PoreMeasures, SinglePixelHasNoCircularity) {
    cv::Mat mask = blank(), grey = blank(100);
    mask.at<uchar>(500, 600) = 255;
    const std::vector<PoreMeasure> m = measurePoreShapes(poresOf(mask, grey));
    ASSERT_EQ(m.size(), 1u);
    // A contour of one point has no length, and circularity divides by the squared perimeter, so
    // it stays without a value. The Feret diameters count the pixel's own width, which is why the
    // aspect ratio still exists.
    EXPECT_EQ(m[0].perimeter, 0.0);
    EXPECT_FALSE(m[0].circularity);
    EXPECT_EQ(m[0].feretMax, 1.0);
    EXPECT_TRUE(m[0].aspectRatio);
}

TEST(PoreMeasures, NoPoreGivesEmptyValuesAndNoDivisionByZero) {
    const PoreData data = poresOf(blank(), blank(100), kAreaPerPixel);
    ASSERT_TRUE(data.valid);
    const std::vector<PoreMeasure> m = measurePoreShapes(data);
    EXPECT_TRUE(m.empty());
    const ImageSummary s = summarizePores(m, kPicture, kAreaPerPixel);
    EXPECT_EQ(s.pores, 0);
    // The area is known and holds no pore, so zero is a real result here, unlike the missing
    // values further down.
    EXPECT_EQ(*s.porosityPct, 0.0);
    EXPECT_EQ(*s.densityPer100um2, 0.0);
    const std::vector<std::string> fields = csv::parseRow(summaryRow({"a.tif", "r", "t", 1, 2, 0.5, 258, "settings"}, s));
    ASSERT_EQ(fields.size(), 20u);
    EXPECT_EQ(fields[3], "0");
    EXPECT_EQ(fields[5], "0");
    // Blank rather than 0, so that a reader of the table can tell a missing value from a measured
    // zero.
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

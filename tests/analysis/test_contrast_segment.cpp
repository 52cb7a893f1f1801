
// The contrast segmentation: exact areas of known pores under shading and noise, no pore on
// pore-free pictures, pores in a matrix of relief and in a real micrograph, neck cuts on and
// off, the border rule in shares of the picture, and the choice through the library's export.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "ContrastSegment.h"
#include "PoreMask.h"
#include "kelvo/KelvoLibrary.h"

namespace {

using kelvo::AnalysisContext;
using kelvo::ContrastOptions;

// A bright matrix (a ramp of 70 grey levels across, fine texture and white noise).
cv::Mat matrix(cv::Size size, double noise, unsigned seed) {
    cv::Mat f(size, CV_32F);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) f.at<float>(y, x) = 140.0f + 70.0f * x / size.width;
    cv::RNG rng(seed);
    cv::Mat grain(size, CV_32F), fine(size, CV_32F);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, noise);
    rng.fill(fine, cv::RNG::NORMAL, 0.0, 12.0);
    cv::GaussianBlur(fine, fine, cv::Size(), 2.5);  // texture of about 3 grey levels
    cv::Mat out;
    cv::Mat(f + grain + fine).convertTo(out, CV_8U);
    return out;
}

// 8-connected object areas of a 0/255 mask, ascending.
std::vector<int> areas(const cv::Mat& mask) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    std::vector<int> a;
    for (int i = 1; i < n; ++i) a.push_back(stats.at<int>(i, cv::CC_STAT_AREA));
    std::sort(a.begin(), a.end());
    return a;
}

ProcessParams record() {
    ProcessParams p{};
    p.imageType = 2;
    p.binMask = 0xFF;
    p.areaPerPixel = 1.0;
    const int limits[] = {20, 50, 100, 200, 400, 700, 1000};
    std::copy(std::begin(limits), std::end(limits), p.binThrPx);
    p.tooLargeThrPx = 100000;
    return p;
}

// The pore areas of a processing call with the contrast segmentation, ascending.
std::vector<int> processedAreas(const cv::Mat& picture, ProcessParams p) {
    AnalysisContext ctx;
    ctx.wholePicture = true;
    ctx.writeLastRunFiles = false;
    ctx.segmentation = kelvo::Segmentation::Contrast;
    EXPECT_EQ(ctx.loadPicture(picture), 0);
    EXPECT_EQ(ctx.process(1, p), 0);
    EXPECT_TRUE(ctx.lastPores.valid);
    std::vector<int> measured;
    for (const kelvo::Pore& pore : ctx.lastPores.pores) measured.push_back(static_cast<int>(pore.area));
    return measured;
}

// Sharp dark pores on a shaded, noisy matrix: the areas measured are the pixels drawn.
TEST(ContrastSegment, KnownPoresKeepTheirExactAreasThroughProcessing) {
    cv::Mat picture = matrix(cv::Size(400, 300), 4.0, 7);
    cv::Mat drawn(picture.size(), CV_8U, cv::Scalar(0));
    cv::rectangle(drawn, cv::Rect(40, 40, 21, 21), cv::Scalar(255), cv::FILLED);  // 441 px
    cv::circle(drawn, cv::Point(150, 60), 3, cv::Scalar(255), cv::FILLED);        // radius 3
    cv::circle(drawn, cv::Point(330, 200), 25, cv::Scalar(255), cv::FILLED);      // in the bright part
    cv::ellipse(drawn, cv::Point(90, 220), cv::Size(30, 12), 30, 0, 360, cv::Scalar(255), cv::FILLED);
    picture.setTo(cv::Scalar(45), drawn);
    const std::vector<int> expected = areas(drawn);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[1], 441);  // the square, hand-counted

    EXPECT_EQ(areas(kelvo::contrastSegment(picture)), expected);

    // Through a processing call: the measured table is the drawn one.
    EXPECT_EQ(processedAreas(picture, record()), expected);
}

// Blurred edges: the cut between floor and matrix keeps a pore at its drawn size.
TEST(ContrastSegment, BlurredPoresDoNotGrow) {
    cv::Mat picture = matrix(cv::Size(300, 300), 2.0, 3);
    cv::Mat drawn(picture.size(), CV_8U, cv::Scalar(0));
    cv::circle(drawn, cv::Point(80, 80), 20, cv::Scalar(255), cv::FILLED);
    cv::circle(drawn, cv::Point(200, 200), 8, cv::Scalar(255), cv::FILLED);
    cv::Mat f;
    picture.convertTo(f, CV_32F);
    cv::Mat pore;
    drawn.convertTo(pore, CV_32F, 1.0 / 255.0);
    f = f.mul(1.0 - pore) + 40.0 * pore;
    cv::GaussianBlur(f, f, cv::Size(), 1.2);
    f.convertTo(picture, CV_8U);
    const std::vector<int> found = areas(kelvo::contrastSegment(picture));
    const std::vector<int> truth = areas(drawn);
    ASSERT_EQ(found.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // no more than a few percent, where a threshold at the matrix side grows them by a pixel a side
        EXPECT_NEAR(found[i], truth[i], 0.08 * truth[i]) << truth[i];
    }
}

TEST(ContrastSegment, PoreFreePicturesHaveNoPore) {
    const struct {
        double noise;
        unsigned seed;
    } cases[] = {{1.0, 1}, {4.0, 2}, {12.0, 3}, {25.0, 4}};
    for (const auto& c : cases) {
        const cv::Mat picture = matrix(cv::Size(640, 480), c.noise, c.seed);
        kelvo::ContrastReport report;
        const cv::Mat mask = kelvo::contrastSegment(picture, {}, &report);
        EXPECT_EQ(cv::countNonZero(mask), 0) << "noise " << c.noise;
        // the noise measured on the picture is the noise put in (texture aside)
        EXPECT_NEAR(report.noise, std::hypot(c.noise, 3.0), 0.35 * c.noise + 1.5) << "noise " << c.noise;
    }
    // A flat picture has no noise and no pore either.
    EXPECT_EQ(cv::countNonZero(kelvo::contrastSegment(cv::Mat(64, 64, CV_8U, cv::Scalar(128)))), 0);
}

// A matrix of relief: grains of 24 x 18 px in a brick pattern, each of its own grey and
// tilted, with dark cracks between them (the relief is most of the picture's spread, so that
// a global noise measure counts it as noise), and a few dark, sharp voids. The voids are
// found at about their drawn size; the grains, the darker ones too, give no pore.
TEST(ContrastSegment, VoidsInAMatrixOfGrainsAreFoundAndTheGrainsAreNot) {
    const cv::Size size(480, 360);
    cv::Mat plain(size, CV_32F);
    cv::RNG rng(21);
    for (int row = 0; row * 18 < size.height; ++row)
        for (int col = -1; col * 24 < size.width; ++col) {
            const int x0 = col * 24 + (row % 2) * 12, y0 = row * 18;
            const float tone = 160.0f + static_cast<float>(rng.gaussian(22.0));
            const float tilt = static_cast<float>(rng.gaussian(0.8));
            for (int y = y0; y < std::min(y0 + 18, size.height); ++y)
                for (int x = std::max(x0, 0); x < std::min(x0 + 24, size.width); ++x) {
                    const bool crack = y == y0 || x == x0;
                    plain.at<float>(y, x) = tone + tilt * static_cast<float>(x - x0 - 12) - (crack ? 30.0f : 0.0f);
                }
        }
    cv::Mat grain(size, CV_32F);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, 3.0);
    plain += grain;
    const auto render = [](cv::Mat f) {
        cv::GaussianBlur(f, f, cv::Size(), 0.8);
        cv::Mat out;
        f.convertTo(out, CV_8U);
        return out;
    };
    kelvo::ContrastReport bareReport;
    EXPECT_EQ(cv::countNonZero(kelvo::contrastSegment(render(plain.clone()), {}, &bareReport)), 0);

    cv::Mat drawn(size, CV_8U, cv::Scalar(0));
    cv::circle(drawn, cv::Point(80, 90), 9, cv::Scalar(255), cv::FILLED);
    cv::circle(drawn, cv::Point(300, 200), 6, cv::Scalar(255), cv::FILLED);
    cv::ellipse(drawn, cv::Point(200, 280), cv::Size(14, 7), 40, 0, 360, cv::Scalar(255), cv::FILLED);
    cv::circle(drawn, cv::Point(400, 100), 11, cv::Scalar(255), cv::FILLED);
    cv::Mat withPores = plain.clone();
    withPores.setTo(60.0f, drawn);  // voids: 100 grey levels below the grains' mean
    kelvo::ContrastReport report;
    const std::vector<int> found = areas(kelvo::contrastSegment(render(withPores), {}, &report));
    const std::vector<int> truth = areas(drawn);
    ASSERT_EQ(found.size(), truth.size())
        << ::testing::PrintToString(found) << " of " << ::testing::PrintToString(truth) << " noise " << report.noise
        << " grain " << report.grain;
    for (size_t i = 0; i < truth.size(); ++i) EXPECT_NEAR(found[i], truth[i], 0.15 * truth[i]) << truth[i];
    // The relief is what the first pass measures as noise: 5 of its deviations are more than
    // the voids' contrast, so only the second pass, against the grain of the flat grains,
    // finds them.
    EXPECT_GT(5.0 * report.noise, 100.0) << report.noise;
    EXPECT_LT(report.grain, 6.0);
}

// Sample.tif (nanoporous gold, data bar of 77 rows left out): its dark pores on smooth
// ligaments. Judged on the overlay, the found outlines lie on visible pores, and the visible
// pores cover about a fifth of the picture (the softest, out of focus ones are not found);
// the first pass alone found 1 %. Bit for bit the same with one thread and with several.
TEST(ContrastSegment, TheRealNanoporousGoldHasItsVisiblePores) {
    const cv::Mat file =
        cv::imread((std::filesystem::path(KELVO_REAL_TESTDATA) / "Sample.tif").string(), cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(file.size(), cv::Size(1024, 768));
    AnalysisContext ctx;
    ctx.wholePicture = true;
    ASSERT_EQ(ctx.loadPicture(file.rowRange(0, 768 - 77).clone()), 0);
    ASSERT_EQ(ctx.enhance(1), 0);
    const cv::Mat mask = kelvo::contrastSegment(ctx.workImage);
    const double porosity = 100.0 * cv::countNonZero(mask) / static_cast<double>(mask.total());
    EXPECT_GT(porosity, 12.0);
    EXPECT_LT(porosity, 30.0);
    EXPECT_GT(areas(mask).size(), 150u);  // a few hundred pores, none merged into a network
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const cv::Mat alone = kelvo::contrastSegment(ctx.workImage);
    cv::setNumThreads(threads);
    EXPECT_EQ(cv::norm(alone, mask, cv::NORM_INF), 0.0);
}

// Two overlapping discs: cut at the neck unless switched off; one ellipse stays whole.
TEST(ContrastSegment, TouchingPoresAreCutAtTheirNeckOnlyWhenAsked) {
    cv::Mat picture = matrix(cv::Size(300, 200), 3.0, 11);
    cv::circle(picture, cv::Point(70, 100), 18, cv::Scalar(40), cv::FILLED);
    cv::circle(picture, cv::Point(101, 100), 16, cv::Scalar(40), cv::FILLED);
    cv::ellipse(picture, cv::Point(220, 100), cv::Size(40, 15), 20, 0, 360, cv::Scalar(40), cv::FILLED);
    ContrastOptions split, whole;
    whole.splitTouching = false;
    EXPECT_EQ(areas(kelvo::contrastSegment(picture, whole)).size(), 2u);
    const std::vector<int> parts = areas(kelvo::contrastSegment(picture, split));
    ASSERT_EQ(parts.size(), 3u);
    // the cut takes a line of pixels only
    int total = 0;
    for (int a : areas(kelvo::contrastSegment(picture, whole))) total += a;
    int cutTotal = 0;
    for (int a : parts) cutTotal += a;
    EXPECT_LT(total - cutTotal, 60);  // about twice the neck's width
    EXPECT_GT(total - cutTotal, 0);

    // On the mask alone: a dumbbell splits, a disc does not.
    cv::Mat mask(60, 120, CV_8U, cv::Scalar(0));
    cv::circle(mask, cv::Point(30, 30), 15, cv::Scalar(255), cv::FILLED);
    cv::circle(mask, cv::Point(90, 30), 15, cv::Scalar(255), cv::FILLED);
    cv::rectangle(mask, cv::Rect(40, 27, 40, 6), cv::Scalar(255), cv::FILLED);
    kelvo::splitAtNecks(mask, 0.9);
    EXPECT_EQ(areas(mask).size(), 2u);
    cv::Mat disc(60, 60, CV_8U, cv::Scalar(0));
    cv::circle(disc, cv::Point(30, 30), 20, cv::Scalar(255), cv::FILLED);
    const int before = cv::countNonZero(disc);
    kelvo::splitAtNecks(disc, 0.9);
    EXPECT_EQ(cv::countNonZero(disc), before);
}

// The border rule of the contrast segmentation counts pixels of the picture, not µm².
TEST(ContrastSegment, EdgePoresAreJudgedBySizeInPixels) {
    cv::Mat mask(100, 100, CV_8U, cv::Scalar(0));
    mask(cv::Rect(0, 10, 5, 5)).setTo(255);    // 25 px on the left edge
    mask(cv::Rect(60, 0, 20, 20)).setTo(255);  // 400 px on the top edge
    mask(cv::Rect(40, 40, 3, 3)).setTo(255);   // 9 px inside
    mask(cv::Rect(95, 95, 5, 5)).setTo(255);   // 25 px in the corner
    cv::Mat small = mask.clone();
    kelvo::removeEdgeObjects(small, 100, 0);
    EXPECT_EQ(areas(small), (std::vector<int>{9, 400}));
    cv::Mat large = mask.clone();
    kelvo::removeEdgeObjects(large, 0, 300);
    EXPECT_EQ(areas(large), (std::vector<int>{9, 25, 25}));
    cv::Mat none = mask.clone();
    kelvo::removeEdgeObjects(none, 0, 0);
    EXPECT_EQ(cv::norm(none, mask, cv::NORM_INF), 0.0);

    // In processing: at a nanometre scale (a pixel of 6.25e-6 µm²) an edge pore of 400 px
    // stays, as it does at any scale; one of 40 px (under a thousandth of the picture) goes.
    cv::Mat picture = matrix(cv::Size(300, 300), 3.0, 5);
    picture(cv::Rect(100, 0, 20, 20)).setTo(40);
    picture(cv::Rect(0, 200, 8, 5)).setTo(40);
    picture(cv::Rect(150, 150, 10, 10)).setTo(40);
    ProcessParams p = record();
    p.areaPerPixel = 6.25e-6;
    p.binThrPx[6] = 48000000;  // 300 µm² in pixels at that scale
    p.removeFlags = 3;
    EXPECT_EQ(processedAreas(picture, p), (std::vector<int>{100, 400}));
}

TEST(ContrastSegment, TheExportChoosesTheMethodAndRefusesOthers) {
    EXPECT_EQ(kelvoSetSegmentation(1, 1), -1);  // no context
    ASSERT_EQ(kelvoStartup(), 0);
    EXPECT_EQ(kelvoSetSegmentation(2, 0), -1);
    EXPECT_EQ(kelvoSetSegmentation(-1, 0), -1);
    EXPECT_EQ(kelvoSetSegmentation(1, 1), 0);
    EXPECT_EQ(kelvoSetSegmentation(0, 0), 0);
    kelvoShutdown();
}

}  // namespace

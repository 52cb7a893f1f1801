// The faster forms of three steps against the OpenCV calls they stand for, pixel for
// pixel: the seeded fills (own scanline fill for floodFill), the accepted pores (fillPoly
// of each contour for drawContours of one index) and the outlines (one polyline call for
// drawContours of every index), on random pictures and on the real micrographs.

#include <cfloat>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "PoreMask.h"
#include "Scratch.h"
#include "Segment.h"

namespace kelvo::test {
namespace {

// The seeded fill as first written: one floodFill per remaining seed, columns outside.
void seededFloodFillByOpenCv(cv::Mat& work, double factor, int upper) {
    cv::Mat unused, seeds;
    const double t = cv::threshold(work, unused, 0, 255, cv::THRESH_OTSU);
    cv::threshold(work, seeds, t * factor, 255, cv::THRESH_BINARY_INV);
    cv::erode(seeds, seeds, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    for (int x = 0; x < work.cols; ++x)
        for (int y = 0; y < work.rows; ++y) {
            const int v = work.at<uchar>(y, x);
            if (seeds.at<uchar>(y, x) != 255 || v == 255) continue;
            cv::floodFill(work, cv::Point(x, y), cv::Scalar(255), nullptr, cv::Scalar(v),
                          cv::Scalar(std::max(upper - v, 0)), 4 | cv::FLOODFILL_FIXED_RANGE);
        }
}

// Textured pictures whose dark parts have every shape a fill can meet: blobs, one-pixel
// lines in all directions (4- against 8-connectivity), dots, rings, parts cut by the border.
cv::Mat randomPicture(cv::RNG& rng) {
    cv::Mat img(950, 1280, CV_8UC1);
    rng.fill(img, cv::RNG::UNIFORM, 120, 230);
    for (int i = 0; i < 400; ++i) {
        const cv::Point c(rng.uniform(-20, 1300), rng.uniform(-20, 970));
        const cv::Scalar grey(rng.uniform(0, 90));
        switch (rng.uniform(0, 4)) {
            case 0:
                cv::circle(img, c, rng.uniform(1, 30), grey, cv::FILLED, cv::LINE_8);
                break;
            case 1:
                cv::circle(img, c, rng.uniform(3, 30), grey, 1, cv::LINE_8);
                break;
            case 2:
                cv::line(img, c, c + cv::Point(rng.uniform(-60, 60), rng.uniform(-60, 60)), grey, 1, cv::LINE_8);
                break;
            default:
                img.at<uchar>(std::clamp(c.y, 0, 949), std::clamp(c.x, 0, 1279)) = static_cast<uchar>(grey[0]);
                break;
        }
    }
    return img;
}

// The real micrographs of at least 1280 x 950 pixels (a load keeps that corner), enhanced
// as a run enhances them.
std::vector<cv::Mat> realPictures() {
    std::vector<cv::Mat> out;
    for (const char* name : {"test_pore1.bmp", "test_pore2.bmp", "sample_1.tif"}) {
        AnalysisContext ctx;
        if (ctx.load((std::filesystem::path(KELVO_REAL_TESTDATA) / name).string()) != 0) {
            ADD_FAILURE() << "cannot load the real micrograph " << name << " of " << KELVO_REAL_TESTDATA;
            continue;
        }
        ctx.enhance(1);
        out.push_back(ctx.enhancedImage.clone());
    }
    return out;
}

std::vector<cv::Mat> pictures() {
    cv::RNG rng(4711);
    std::vector<cv::Mat> all = realPictures();
    for (int i = 0; i < 6; ++i) all.push_back(randomPicture(rng));
    return all;
}

TEST(FasterSteps, SeededFillEqualsOneFloodFillPerSeed) {
    const std::vector<cv::Mat> all = pictures();
    for (size_t i = 0; i < all.size(); ++i)
        for (const auto& [factor, upper] : {std::pair{0.45, 40}, {0.6, 82}, {0.9, 10}}) {
            SCOPED_TRACE(testing::Message() << "picture " << i << " upper " << upper);
            cv::Mat mine = all[i].clone(), theirs = all[i].clone();
            seededFloodFill(mine, factor, upper, nullptr);
            seededFloodFillByOpenCv(theirs, factor, upper);
            EXPECT_EQ(cv::norm(mine, theirs, cv::NORM_INF), 0);
            EXPECT_GT(cv::countNonZero(theirs == 255), 0);  // the case fills something
        }
}

// OpenCV's threads for the duration of a test: the contours are drawn in bands over them.
struct Threads {
    explicit Threads(int n) : before(cv::getNumThreads()) { cv::setNumThreads(n); }
    ~Threads() { cv::setNumThreads(before); }
    int before;
};

TEST(FasterSteps, AcceptedPoresEqualDrawContoursOfEachIndex) {
    const std::vector<cv::Mat> all = pictures();
    for (size_t i = 0; i < all.size(); ++i)
        for (const int threads : {1, 6}) {
            SCOPED_TRACE(testing::Message() << "picture " << i << " threads " << threads);
            const Threads using_(threads);
            AnalysisContext ctx;
            ctx.workImage = all[i].clone();
            adaptiveMethod(ctx);

            cv::Mat expected = all[i].clone(), m;
            cv::adaptiveThreshold(all[i], m, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY_INV, 121, 1.0);
            clearFrame(m);
            std::vector<std::vector<cv::Point>> contours;
            std::vector<cv::Vec4i> hierarchy;
            cv::findContours(m, contours, hierarchy, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
            for (size_t c = 0; c < contours.size(); ++c)
                if (cv::contourArea(contours[c]) > 0 && cv::arcLength(contours[c], true) > 0)
                    cv::drawContours(expected, contours, static_cast<int>(c), cv::Scalar(255), cv::FILLED, cv::LINE_8,
                                     hierarchy, 0);
            EXPECT_GT(contours.size(), 100u);
            EXPECT_EQ(cv::norm(ctx.segmentedImage, expected, cv::NORM_INF), 0);
        }
}

TEST(FasterSteps, AdaptiveThresholdInBandsEqualsTheWholeCall) {
    const std::vector<cv::Mat> all = pictures();
    for (size_t i = 0; i < all.size(); ++i) {
        cv::Mat whole;
        cv::adaptiveThreshold(all[i], whole, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY_INV, 121, 1.0);
        for (const int bands : {2, 3, 7, 15, 29}) {  // bands thinner and thicker than the block
            SCOPED_TRACE(testing::Message() << "picture " << i << " bands " << bands);
            cv::Mat mine;
            adaptiveGaussianInv(all[i], mine, 121, 1.0, bands);
            EXPECT_EQ(cv::norm(mine, whole, cv::NORM_INF), 0);
        }
    }
}

TEST(FasterSteps, GreyThroughBgrAndBackIsUnchanged) {
    // Every grey, in a row long enough for the vector and the scalar parts of cvtColor.
    cv::Mat grey(3, 1031, CV_8UC1);
    for (int i = 0; i < grey.cols * grey.rows; ++i) grey.data[i] = static_cast<uchar>(i * 7);
    cv::Mat bgr, back;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    cv::cvtColor(bgr, back, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::norm(grey, back, cv::NORM_INF), 0);
}

class FasterTail : public ScratchTest {};

TEST_F(FasterTail, OutlinesEqualDrawContoursOfEachIndex) {
    const std::vector<cv::Mat> all = pictures();
    for (size_t i = 0; i < all.size(); ++i)
        for (const int threads : {1, 6}) {
            SCOPED_TRACE(testing::Message() << "picture " << i << " threads " << threads);
            const Threads using_(threads);
            AnalysisContext ctx;
            ctx.writeLastRunFiles = false;
            ctx.enhancedImage = all[i].clone();
            ctx.workImage = all[i].clone();
            adaptiveMethod(ctx);  // pores of every shape, many of them
            const PoreMask out = extractPores(ctx, testParams(2, 0));

            cv::Mat expected = all[i].clone();
            std::vector<std::vector<cv::Point>> contours;
            std::vector<cv::Vec4i> hierarchy;
            cv::findContours(out.mask, contours, hierarchy, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
            for (size_t c = 0; c < contours.size(); ++c)
                cv::drawContours(expected, contours, static_cast<int>(c), cv::Scalar(255), 1, cv::LINE_8, hierarchy, 0);
            EXPECT_GT(contours.size(), 100u);
            EXPECT_EQ(cv::norm(ctx.enhancedImage, expected, cv::NORM_INF), 0);
        }
}

// A picture large enough that the pores are filled and outlined in bands of rows: the same
// pixels as on one thread (which the tests above hold against drawContours).
TEST_F(FasterTail, LargePictureInBandsEqualsOneThread) {
    cv::RNG rng(5);
    cv::Mat big(1900, 2560, CV_8UC1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) randomPicture(rng).copyTo(big(cv::Rect(x * 1280, y * 950, 1280, 950)));
    cv::Mat segmented[2], outlined[2];
    for (const int threads : {1, 6}) {
        const Threads using_(threads);
        AnalysisContext ctx;
        ctx.writeLastRunFiles = false;
        ctx.wholePicture = true;
        ctx.enhancedImage = big.clone();
        ctx.workImage = big.clone();
        adaptiveMethod(ctx);
        segmented[threads > 1] = ctx.segmentedImage.clone();
        extractPores(ctx, testParams(2, 0));
        outlined[threads > 1] = ctx.enhancedImage.clone();
    }
    EXPECT_EQ(cv::norm(segmented[0], segmented[1], cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(outlined[0], outlined[1], cv::NORM_INF), 0);
    EXPECT_GT(cv::countNonZero(outlined[0] != big), 10000);
}

}  // namespace
}  // namespace kelvo::test

// Hull, calipers and convex area against hand-counted shapes and a brute-force oracle.

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "PoreShape.h"

namespace kelvo::test {
namespace {

std::vector<cv::Point> outlineOf(const cv::Mat& mask) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    EXPECT_EQ(contours.size(), 1u);
    return contours.front();
}

struct ShapeCase {
    const char* name;
    std::vector<cv::Point> pixels;
    double feretMax, feretMin;  // pixels
    long long convexArea;
};

TEST(PoreShape, HandCountedShapes) {
    const ShapeCase cases[] = {
        // A pixel is a diamond of edge midpoints: its widest extent 1, its narrowest 1/sqrt 2.
        {"one pixel", {{5, 5}}, 1.0, std::sqrt(0.5), 1},
        // A row of five: from the left edge of the first to the right edge of the last.
        {"row of five", {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}, 5.0, 1.0, 5},
        // An L of five: the hull takes in the corner's inner neighbour (1, 1) as well.
        {"L", {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}}, std::sqrt(13.0), 0.0, 6},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat mask = cv::Mat::zeros(12, 12, CV_8UC1);
        for (const cv::Point& p : c.pixels) mask.at<uchar>(p + cv::Point(2, 2)) = 255;
        const std::vector<cv::Point> hull = pixelHull(outlineOf(mask));
        const Feret f = feretDiameters(hull);
        EXPECT_NEAR(f.max / 2.0, c.feretMax, 1e-12);
        if (c.feretMin > 0) {
            EXPECT_NEAR(f.min / 2.0, c.feretMin, 1e-12);
        }
        EXPECT_EQ(convexPixelCount(hull), c.convexArea);
    }
}

TEST(PoreShape, CalipersOfKnownPolygons) {
    // Rectangle 4 x 2, a 3-4-5 triangle, and the same triangle in the other orientation.
    const Feret rect = feretDiameters({{0, 0}, {4, 0}, {4, 2}, {0, 2}});
    EXPECT_NEAR(rect.max, std::sqrt(20.0), 1e-12);
    EXPECT_NEAR(rect.min, 2.0, 1e-12);
    const Feret tri = feretDiameters({{0, 0}, {4, 0}, {0, 3}});
    EXPECT_NEAR(tri.max, 5.0, 1e-12);
    EXPECT_NEAR(tri.min, 12.0 / 5.0, 1e-12);
    const Feret back = feretDiameters({{0, 3}, {4, 0}, {0, 0}});
    EXPECT_NEAR(back.max, 5.0, 1e-12);
    EXPECT_NEAR(back.min, 12.0 / 5.0, 1e-12);
}

// The definitions themselves as the oracle: the largest vertex distance, the smallest
// over all edges of the farthest vertex's distance from the edge's line, and the pixel
// centres that lie on the inner side of every edge.
TEST(PoreShape, RandomBlobsAgreeWithBruteForce) {
    std::mt19937 rng(20);
    for (int round = 0; round < 60; ++round) {
        cv::Mat mask = cv::Mat::zeros(40, 40, CV_8UC1);
        std::uniform_int_distribution<int> pos(8, 31), radius(1, 6);
        for (int k = 0; k < 4; ++k) cv::circle(mask, {pos(rng), pos(rng)}, radius(rng), 255, cv::FILLED);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        for (const auto& outline : contours) {
            const std::vector<cv::Point> hull = pixelHull(outline);
            const size_t n = hull.size();
            double max = 0.0, min = INFINITY;
            for (size_t i = 0; i < n; ++i) {
                const cv::Point a = hull[i], b = hull[(i + 1) % n];
                double far = 0.0;
                for (size_t j = 0; j < n; ++j) {
                    max = std::max(max, std::hypot(double(a.x - hull[j].x), double(a.y - hull[j].y)));
                    const double cross = double(b.x - a.x) * (hull[j].y - a.y) - double(b.y - a.y) * (hull[j].x - a.x);
                    far = std::max(far, std::abs(cross) / std::hypot(double(b.x - a.x), double(b.y - a.y)));
                }
                min = std::min(min, far);
            }
            const Feret f = feretDiameters(hull);
            EXPECT_NEAR(f.max, max, 1e-9);
            EXPECT_NEAR(f.min, min, 1e-9);

            long long inside = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    if (cv::pointPolygonTest(hull, cv::Point2f(2.0f * x, 2.0f * y), false) >= 0) ++inside;
            EXPECT_EQ(convexPixelCount(hull), inside);
        }
    }
}

// The hull is taken over the midpoints that can lie on its border only; it equals, point
// for point and in order, cv::convexHull of all of them, for outlines of every shape and
// size (a single pixel, lines, rings, large ragged blobs, parts cut by the border).
TEST(PoreShape, HullOfTheBorderMidpointsIsTheHullOfAll) {
    cv::RNG rng(314);
    size_t outlines = 0, large = 0;
    for (int round = 0; round < 8; ++round) {
        cv::Mat mask(600, 800, CV_8UC1, cv::Scalar(0));
        for (int i = 0; i < 300; ++i) {
            const cv::Point c(rng.uniform(-20, 820), rng.uniform(-20, 620));
            switch (rng.uniform(0, 5)) {
                case 0: cv::circle(mask, c, rng.uniform(1, 60), 255, cv::FILLED); break;
                case 1: cv::circle(mask, c, rng.uniform(3, 60), 255, 1); break;
                case 2: cv::line(mask, c, c + cv::Point(rng.uniform(-90, 90), rng.uniform(-90, 90)), 255, rng.uniform(1, 3)); break;
                case 3: cv::rectangle(mask, cv::Rect(c, cv::Size(rng.uniform(1, 80), rng.uniform(1, 80))), 255, cv::FILLED); break;
                default: mask.at<uchar>(std::clamp(c.y, 0, 599), std::clamp(c.x, 0, 799)) = 255; break;
            }
        }
        cv::Mat noise(mask.size(), CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
        mask.setTo(0, noise < 40);  // ragged edges and holes
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        for (const auto& outline : contours) {
            std::vector<cv::Point> midpoints, all;
            for (const cv::Point& p : outline)
                for (const cv::Point d : {cv::Point(-1, 0), cv::Point(1, 0), cv::Point(0, -1), cv::Point(0, 1)})
                    midpoints.push_back(2 * p + d);
            cv::convexHull(midpoints, all, false, true);
            ASSERT_EQ(pixelHull(outline), all) << "outline of " << outline.size() << " points at " << outline.front();
            ++outlines;
            if (outline.size() > 200) ++large;
        }
    }
    EXPECT_GT(outlines, 1000u);
    EXPECT_GT(large, 50u);
}

}  // namespace
}  // namespace kelvo::test

// Traced outline, perimeter, hull and calipers against shapes measured by ImageJ and a
// brute-force oracle.

#include <algorithm>
#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "PoreShape.h"

namespace kelvo::test {
namespace {

// The labels of `mask` (8-connectivity) and each label's first pixel in row-major order.
struct Labelled {
    cv::Mat labels;
    std::vector<cv::Point> first;  // by label; [0] unused
};

Labelled labelled(const cv::Mat& mask) {
    Labelled l;
    const int n = cv::connectedComponents(mask, l.labels, 8, CV_32S);
    l.first.assign(static_cast<size_t>(n), cv::Point(-1, -1));
    for (int y = 0; y < l.labels.rows; ++y)
        for (int x = 0; x < l.labels.cols; ++x) {
            const int j = l.labels.at<int>(y, x);
            if (j > 0 && l.first[static_cast<size_t>(j)].x < 0) l.first[static_cast<size_t>(j)] = {x, y};
        }
    return l;
}

struct ShapeCase {
    const char* name;
    std::vector<cv::Point> pixels;
    double perimeter, feretMax, feretMin, convexArea;  // as ImageJ 1.53t reports them
};

TEST(PoreShape, ShapesMeasuredByImageJ) {
    const double r2 = std::sqrt(2.0), cut = 2.0 - r2;
    const ShapeCase cases[] = {
        {"one pixel", {{5, 5}}, 4 - 2 * cut, r2, 1.0, 1.0},
        {"row of five", {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}, 12 - 3 * cut, std::sqrt(26.0), 1.0, 5.0},
        {"L", {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}}, 12 - 4 * cut, 3 * r2, 2 * r2, 7.0},
        // Pixels that meet at a corner only are one pore, its outline through that corner.
        {"V", {{0, 0}, {1, 1}, {2, 0}}, 12 - 6 * cut, std::sqrt(10.0), 2.0, 5.0},
        {"square 5 x 5", {}, 20 - 4 * cut, 5 * r2, 5.0, 25.0},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat mask = cv::Mat::zeros(14, 14, CV_8UC1);
        for (const cv::Point& p : c.pixels) mask.at<uchar>(p + cv::Point(2, 2)) = 255;
        if (c.pixels.empty()) mask(cv::Rect(4, 4, 5, 5)).setTo(255);
        const Labelled l = labelled(mask);
        ASSERT_EQ(l.first.size(), 2u);
        const std::vector<cv::Point> outline = tracedOutline(l.labels, 1, l.first[1]);
        EXPECT_NEAR(tracedPerimeter(outline), c.perimeter, 1e-12);
        const std::vector<cv::Point> hull = convexHullOf(outline);
        const Feret f = feretDiameters(hull);
        EXPECT_NEAR(f.max, c.feretMax, 1e-12);
        EXPECT_NEAR(f.min, c.feretMin, 1e-12);
        EXPECT_EQ(polygonArea(hull), c.convexArea);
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

// Ragged blobs, rings, lines and pores cut by the border. The outline encloses exactly the
// pore with its holes filled (its area is that pixel count), turns at every corner it lists,
// and its hull holds every corner of every pixel; the calipers equal the definitions: the
// largest corner distance and the smallest over the hull's edges of the farthest corner.
TEST(PoreShape, RandomPoresAgreeWithBruteForce) {
    cv::RNG rng(27);
    size_t pores = 0;
    for (int round = 0; round < 6; ++round) {
        cv::Mat mask(120, 160, CV_8UC1, cv::Scalar(0));
        for (int i = 0; i < 40; ++i) {
            const cv::Point c(rng.uniform(-10, 170), rng.uniform(-10, 130));
            switch (rng.uniform(0, 4)) {
                case 0:
                    cv::circle(mask, c, rng.uniform(1, 14), 255, cv::FILLED);
                    break;
                case 1:
                    cv::circle(mask, c, rng.uniform(3, 14), 255, 1);
                    break;
                case 2:
                    cv::line(mask, c, c + cv::Point(rng.uniform(-30, 30), rng.uniform(-30, 30)), 255, 1);
                    break;
                default:
                    mask.at<uchar>(std::clamp(c.y, 0, 119), std::clamp(c.x, 0, 159)) = 255;
                    break;
            }
        }
        cv::Mat noise(mask.size(), CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
        mask.setTo(0, noise < 50);
        const Labelled l = labelled(mask);
        for (int label = 1; label < static_cast<int>(l.first.size()); ++label) {
            SCOPED_TRACE(::testing::Message() << "pore at " << l.first[static_cast<size_t>(label)]);
            const std::vector<cv::Point> outline = tracedOutline(l.labels, label, l.first[static_cast<size_t>(label)]);
            ASSERT_GE(outline.size(), 4u);
            const cv::Mat own = l.labels == label;
            cv::Mat filled = cv::Mat::zeros(own.size(), CV_8UC1);
            std::vector<std::vector<cv::Point>> contours;
            cv::findContours(own.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
            cv::drawContours(filled, contours, -1, 255, cv::FILLED);
            EXPECT_EQ(polygonArea(outline), cv::countNonZero(filled));
            for (size_t i = 0; i < outline.size(); ++i) {
                const cv::Point in = outline[i] - outline[(i + outline.size() - 1) % outline.size()];
                const cv::Point out = outline[(i + 1) % outline.size()] - outline[i];
                EXPECT_TRUE((in.x == 0) != (in.y == 0));    // along pixel edges
                EXPECT_EQ(in.x * out.x + in.y * out.y, 0);  // a turn at every corner
            }

            const std::vector<cv::Point> hull = convexHullOf(outline);
            std::vector<cv::Point> corners;
            cv::findNonZero(own, corners);
            double max = 0.0;
            for (const cv::Point& p : corners)
                for (const cv::Point d : {cv::Point(0, 0), cv::Point(1, 0), cv::Point(0, 1), cv::Point(1, 1)})
                    ASSERT_GE(cv::pointPolygonTest(hull, cv::Point2f(p + d), false), 0);
            const size_t n = hull.size();
            double min = n < 3 ? 0.0 : INFINITY;
            for (size_t i = 0; i < n; ++i) {
                const cv::Point a = hull[i], b = hull[(i + 1) % n];
                double far = 0.0;
                for (size_t j = 0; j < n; ++j) {
                    max = std::max(max, std::hypot(double(a.x - hull[j].x), double(a.y - hull[j].y)));
                    const double cross = double(b.x - a.x) * (hull[j].y - a.y) - double(b.y - a.y) * (hull[j].x - a.x);
                    far = std::max(far, std::abs(cross) / std::hypot(double(b.x - a.x), double(b.y - a.y)));
                }
                if (n >= 3) min = std::min(min, far);
            }
            const Feret f = feretDiameters(hull);
            EXPECT_NEAR(f.max, max, 1e-9);
            EXPECT_NEAR(f.min, min, 1e-9);
            ++pores;
        }
    }
    EXPECT_GT(pores, 200u);
}

}  // namespace
}  // namespace kelvo::test

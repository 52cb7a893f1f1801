// The overlay's outlines and numbers against the OpenCV calls they stand for, pixel for
// pixel: cv::drawContours of each pore's contour index in turn, on masks with every shape an
// outline can have, and cv::putText of each number (rim, then colour), anywhere in the
// picture and over its edges, one over another.

#include <algorithm>
#include <array>
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "PoreOverlay.h"
#include "PoreScene.h"

namespace kelvo::test {
namespace {

// Blobs, rings, one-pixel lines in every direction, dots, shapes cut by the border.
cv::Mat randomMask(cv::RNG& rng) {
    cv::Mat mask(950, 1280, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < 600; ++i) {
        const cv::Point c(rng.uniform(-20, 1300), rng.uniform(-20, 970));
        switch (rng.uniform(0, 4)) {
            case 0:
                cv::circle(mask, c, rng.uniform(1, 30), 255, cv::FILLED, cv::LINE_8);
                break;
            case 1:
                cv::circle(mask, c, rng.uniform(3, 30), 255, 1, cv::LINE_8);
                break;
            case 2:
                cv::line(mask, c, c + cv::Point(rng.uniform(-60, 60), rng.uniform(-60, 60)), 255, 1, cv::LINE_8);
                break;
            default:
                mask.at<uchar>(std::clamp(c.y, 0, 949), std::clamp(c.x, 0, 1279)) = 255;
                break;
        }
    }
    return mask;
}

cv::Mat drawnByDrawContours(const cv::Mat& ground, const PoreData& data) {
    cv::Mat out = ground.clone();
    for (const Pore& pore : data.pores)
        if (pore.contour >= 0)
            cv::drawContours(out, data.contours, pore.contour, cv::Scalar(10 + pore.sizeClass * 20), 1, cv::LINE_8);
    return out;
}

TEST(OverlayOutlines, EqualDrawContoursOfEachIndex) {
    cv::RNG rng(1234);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const cv::Mat mask = randomMask(rng);
        cv::Mat grey(mask.size(), CV_8UC1);
        rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
        PoreData data = poresOf(mask, grey);
        ASSERT_GT(data.pores.size(), 300u);
        if (k == 3) {
            // Outlines that cross, and one pore without a contour: the later pore's colour
            // wins where they meet, as drawContours one index after another leaves it.
            std::vector<cv::Point> square{{400, 400}, {600, 400}, {600, 600}, {400, 600}};
            std::vector<cv::Point> cross{{380, 500}, {620, 480}, {500, 380}, {510, 620}};
            data.contours.push_back(square);
            data.contours.push_back(cross);
            Pore a = data.pores.front(), b = a, none = a;
            a.contour = static_cast<int>(data.contours.size()) - 2;
            a.sizeClass = 2;
            b.contour = static_cast<int>(data.contours.size()) - 1;
            b.sizeClass = 7;
            none.contour = -1;
            data.pores.insert(data.pores.begin() + 5, {a, none, b});
        }
        cv::Mat ground(mask.size(), CV_8UC1);
        rng.fill(ground, cv::RNG::UNIFORM, 0, 256);
        cv::Mat drawn = ground.clone();
        drawPoreOutlines(drawn, data, [](int sizeClass) { return cv::Scalar(10 + sizeClass * 20); });
        EXPECT_EQ(cv::norm(drawn, drawnByDrawContours(ground, data), cv::NORM_INF), 0);
        EXPECT_GT(cv::countNonZero(drawn != ground), 1000);
    }
}

TEST(OverlayNumbers, EqualPutTextOfRimThenColour) {
    cv::RNG rng(99);
    cv::Mat ground(300, 400, CV_8UC1);
    rng.fill(ground, cv::RNG::UNIFORM, 0, 256);
    cv::Mat drawn = ground.clone(), expected = ground.clone();
    const double scales[] = {0.35, 0.42, 1.0};
    // Twice over the same texts: the second round draws them from what the first kept.
    for (int round = 0; round < 2; ++round) {
        cv::RNG texts(7);
        for (int i = 0; i < 3000; ++i) {
            // Numbers of up to ten digits: those of five and more are put together from parts.
            const int number =
                i % 3 == 0 ? texts.uniform(1, 100000) : texts.uniform(1, 2147483647) >> texts.uniform(0, 28);
            const std::string text = i % 50 == 0 ? "3: 20-80 um2" : std::to_string(number);
            const double scale = scales[texts.uniform(0, 3)];
            const cv::Point at(texts.uniform(-30, 430), texts.uniform(-10, 330));
            const cv::Scalar colour(texts.uniform(0, 256)), rim(texts.uniform(0, 256));
            drawOutlinedText(drawn, text, at, colour, rim, scale);
            cv::putText(expected, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, rim, 3, cv::LINE_8);
            cv::putText(expected, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, colour, 1, cv::LINE_8);
        }
        ASSERT_EQ(cv::norm(drawn, expected, cv::NORM_INF), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace kelvo::test

// The legend of a picture of any width: no entry runs into the next or off the picture,
// in one row where the texts fit, in more where they do not.
TEST(OverlayLegend, EveryEntryHasRoomForItsText) {
    const std::vector<std::string> legend = {"1: < 3 um2",    "2: 3-8 um2",     "3: 8-20 um2",    "4: 20-80 um2",
                                             "5: 80-100 um2", "6: 100-150 um2", "7: 150-300 um2", "8: >= 300 um2"};
    for (const auto& [width, rows] : {std::pair{2560, 1}, std::pair{1280, 1}, std::pair{1024, 2}, std::pair{512, 3}}) {
        SCOPED_TRACE(width);
        const std::vector<cv::Rect> slots = kelvo::overlayLegendSlots(legend, width);
        ASSERT_EQ(slots.size(), legend.size());
        int lowest = 0;
        for (size_t i = 0; i < slots.size(); ++i) {
            int baseline = 0;
            const int text = cv::getTextSize(legend[i], cv::FONT_HERSHEY_SIMPLEX, 0.42, 3, &baseline).width;
            EXPECT_GE(slots[i].width, 20 + text) << legend[i];
            EXPECT_LE(slots[i].x + slots[i].width, width) << legend[i];
            for (size_t j = 0; j < i; ++j) EXPECT_FALSE((slots[i] & slots[j]).area() > 0) << legend[i] << legend[j];
            lowest = std::max(lowest, slots[i].y / kelvo::kOverlayLegendHeight + 1);
        }
        EXPECT_EQ(lowest, rows);
    }
}

// Every two class colours are told apart at a glance: about 35 apart in CIELAB or more (sky
// blue and blue, orange and vermillion were 26 and 33).
TEST(OverlayColours, EveryTwoClassesStandApart) {
    cv::Mat bgr(1, 8, CV_32FC3);
    for (int c = 1; c <= 8; ++c) {
        const cv::Scalar s = kelvo::classColour(c);
        bgr.at<cv::Vec3f>(0, c - 1) = cv::Vec3f(s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f);
    }
    cv::Mat lab;
    cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j)
            EXPECT_GE(cv::norm(lab.at<cv::Vec3f>(0, i) - lab.at<cv::Vec3f>(0, j)), 34.0) << i + 1 << " and " << j + 1;
}

namespace kelvo::test {
namespace {

// The legend shows the limits as the charts do: as set where the pixels agree, with their
// decimals, in the unit that fits the largest; whole-number limits as they always read.
TEST(OverlayLegend, LimitsKeepTheirDecimalsAndUnit) {
    struct Case {
        const char* name;
        double pixelsPer100um;
        std::array<double, 7> limits;
        bool given;
        std::vector<std::string> legend;
    };
    const Case cases[] = {
        {"shipped",
         258,
         {3, 8, 20, 80, 100, 150, 300},
         false,
         {"< 3 um2", "3-8 um2", "8-20 um2", "20-80 um2", "80-100 um2", "100-150 um2", "150-300 um2", ">= 300 um2"}},
        {"decimals as set",
         258,
         {0.5, 2.9, 8, 20.25, 100.4, 150, 250.5},
         true,
         {"< 0.5 um2", "0.5-2.9 um2", "2.9-8 um2", "8-20.25 um2", "20.25-100.4 um2", "100.4-150 um2", "150-250.5 um2",
          ">= 250.5 um2"}},
        {"decimals from the pixels",
         258,
         {0.5, 2.9, 8, 20, 80, 100, 150},
         false,
         {"< 0.5 um2", "0.5-2.9 um2", "2.9-8 um2", "8-20 um2", "20-80 um2", "80-100 um2", "100-150 um2", ">= 150 um2"}},
        {"nanometres",
         40000,
         {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01},
         true,
         {"< 100 nm2", "100-250 nm2", "250-500 nm2", "500-1000 nm2", "1000-2500 nm2", "2500-5000 nm2", "5000-10000 nm2",
          ">= 10000 nm2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double m = c.pixelsPer100um * c.pixelsPer100um * 0.0001;
        std::array<int, 7> px{};
        for (int k = 0; k < 7; ++k) px[k] = static_cast<int>(std::trunc(c.limits[k] * m + 0.5));
        std::array<double, 7> given{-1, -1, -1, -1, -1, -1, -1};
        if (c.given) given = c.limits;
        EXPECT_EQ(classLegend(px, 1.0 / m, given), c.legend);
    }
}

}  // namespace
}  // namespace kelvo::test

/*
 * Smooths and stretches a grey picture, then marks its dark pores in a mask. Type 1 floods outward
 * from dark seeds and adds small dark spots; the other types compare each pixel with its
 * surroundings, and type 3 then keeps what lies inside the membrane object. Both routes paint
 * pores as 255 into a copy of the picture and a final threshold at 254 reads them back, so their
 * input must hold no 255 of its own.
 */
#include "SegmentationPreview.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace patterns {
namespace {

void clearFrame(cv::Mat1b& m) {
    m.row(0).setTo(0);
    m.row(m.rows - 1).setTo(0);
    m.col(0).setTo(0);
    m.col(m.cols - 1).setTo(0);
}

// Outer contours of `mask` drawn filled into `target` when their area lies in (0, maxArea].
void fillContours(const cv::Mat1b& mask, cv::Mat1b& target, double maxArea) {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(mask, contours, hierarchy, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    for (int i = 0; i < static_cast<int>(contours.size()); ++i) {
        // The area runs through pixel centres: a 5 x 5 block counts 16, while a single pixel or a
        // one-pixel line counts 0 and is dropped.
        const double area = cv::contourArea(contours[i]);
        if (area > 0 && area <= maxArea && cv::arcLength(contours[i], true) > 0)
            cv::drawContours(target, contours, i, cv::Scalar(255), cv::FILLED, cv::LINE_8, hierarchy, 0);
    }
}

void seededFill(cv::Mat1b& work, int upper) {
    cv::Mat scratch;
    const double t = cv::threshold(work, scratch, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::Mat1b seeds;
    cv::threshold(work, seeds, t * 0.45, 255, cv::THRESH_BINARY_INV);
    // A seed survives where its whole 7 x 7 neighbourhood is dark, so specks start no flood.
    cv::erode(seeds, seeds, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    for (int x = 0; x < work.cols; ++x) {
        for (int y = 0; y < work.rows; ++y) {
            const int v = work(y, x);
            if (seeds(y, x) != 255 || v >= 255) continue;
            // The range is 0 up to the larger of upper and v: with upper 40, a seed of 12 takes
            // greys 0 to 40 (12 - 12 to 12 + 28), a seed of 50 takes 0 to 50.
            cv::floodFill(work, cv::Point(x, y), cv::Scalar(255), nullptr, cv::Scalar(v),
                          cv::Scalar(std::max(upper - v, 0)), 4 | cv::FLOODFILL_FIXED_RANGE);
        }
    }
}

double maskedOtsu(const cv::Mat1b& grey, const cv::Mat1b& mask) {
    std::vector<std::uint8_t> values;
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            if (mask(y, x)) values.push_back(grey(y, x));
    if (values.empty()) return 0.0;
    cv::Mat row(1, static_cast<int>(values.size()), CV_8UC1, values.data()), scratch;
    return cv::threshold(row, scratch, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
}

cv::Mat1b floodPasses(const cv::Mat1b& enhanced) {
    cv::Mat1b segmented = enhanced.clone();
    cv::Mat1b work = enhanced.clone();
    seededFill(work, 40);
    cv::Mat1b m;
    cv::threshold(work, m, 254, 255, cv::THRESH_BINARY);
    cv::erode(m, m, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    clearFrame(m);
    fillContours(m, segmented, 1e300);

    work = enhanced.clone();
    // This wider flood starts from the unflooded picture and is not drawn; it only removes its
    // pixels from the Otsu sample below.
    seededFill(work, 60);
    cv::Mat1b rest, dark;
    cv::threshold(work, rest, 254, 255, cv::THRESH_BINARY_INV);
    const double t2 = maskedOtsu(enhanced, rest);
    // The threshold covers the whole picture, flooded pixels included. With t2 at 100 it takes
    // greys up to 60, and the 800 limit leaves larger regions as the first pass drew them.
    cv::threshold(enhanced, dark, 0.6 * t2, 255, cv::THRESH_BINARY_INV);
    clearFrame(dark);
    fillContours(dark, segmented, 800.0);
    return segmented;
}

cv::Mat1b adaptive(const cv::Mat1b& enhanced) {
    cv::Mat1b segmented = enhanced.clone(), m;
    cv::adaptiveThreshold(enhanced, m, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY_INV, 121, 1.0);
    clearFrame(m);
    fillContours(m, segmented, 1e300);
    return segmented;
}

// The membrane object of a cross-section, as found from the edges of the picture.
cv::Mat1b objectRegion(const cv::Mat1b& enhanced) {
    cv::Mat1b edges;
    cv::Canny(enhanced, edges, 50, 40, 3, true);
    // Edges become 51: more than the 15 the corner floods may climb, less than the 55 the centre
    // flood may.
    edges = edges / 5;
    cv::dilate(edges, edges, cv::Mat());
    cv::dilate(edges, edges, cv::Mat());
    cv::Mat colour;
    cv::cvtColor(edges, colour, cv::COLOR_GRAY2BGR);
    const double m1 = cv::mean(colour(cv::Rect(0, 0, 400, 400)))[0];
    const double m2 = cv::mean(colour(cv::Rect(879, 0, 400, 400)))[0];
    const bool side2 = m1 > m2;
    const auto fillFrom = [&](cv::Point seed) {
        const double v = colour.at<cv::Vec3b>(seed)[0];
        cv::floodFill(colour, seed, cv::Scalar(255, 0, 0), nullptr, cv::Scalar(v, v, v), cv::Scalar(15, 15, 15), 8);
    };
    fillFrom(side2 ? cv::Point(1279, 0) : cv::Point(0, 0));
    fillFrom(side2 ? cv::Point(0, 949) : cv::Point(1279, 949));
    cv::floodFill(colour, cv::Point(639, 474), cv::Scalar(0, 255, 0), nullptr, cv::Scalar(55, 55, 55),
                  cv::Scalar(55, 55, 55), 8 | cv::FLOODFILL_FIXED_RANGE);
    cv::Mat1b grey, region;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    // Green turns into grey 150 and blue into 29 while edges stay at 51, so 55 keeps the centre
    // flood alone.
    cv::threshold(grey, region, 55, 255, cv::THRESH_BINARY);
    for (int i = 0; i < 4; ++i) cv::erode(region, region, cv::Mat());
    return region;
}

}  // namespace

cv::Mat1b enhance(const cv::Mat1b& picture) {
    cv::Mat1b work;
    cv::blur(picture, work, cv::Size(3, 3));
    cv::normalize(work, work, 0, 255, cv::NORM_MINMAX);
    cv::medianBlur(work, work, 3);
    return work;
}

cv::Mat1b poreMask(const cv::Mat1b& enhanced, int imageType) {
    // The program saves and reloads the enhanced picture without its 255s.
    cv::Mat1b work = enhanced.clone();
    double lo = 0, hi = 0;
    cv::minMaxLoc(work, &lo, &hi);
    if (hi == 255) cv::subtract(work, cv::Scalar(1), work);
    cv::Mat1b segmented = imageType == 1 ? floodPasses(work) : adaptive(work);
    if (imageType == 3) {
        // The region's 255s let pore marks through the AND unchanged; outside it everything
        // becomes 0.
        cv::bitwise_and(segmented, objectRegion(enhanced), segmented);
    }
    cv::Mat1b mask;
    cv::threshold(segmented, mask, 254, 255, cv::THRESH_BINARY);
    return mask;
}

}  // namespace patterns

/*
 * Measures the mask's pores first, then hands the table and label picture, with the mask's outer
 * contours and fixed class limits, to recordPores, whose result is returned unchanged.
 */
#include "PoreScene.h"

#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Measure.h"
#include "PoreRecord.h"

namespace kelvo::test {

PoreData poresOf(const cv::Mat& mask, const cv::Mat& grey, double areaPerPixel) {
    cv::Mat labels;
    const PoreTable table = measurePores(mask, grey, "", nullptr, nullptr, &labels);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    // RETR_EXTERNAL leaves out the outlines of holes; CHAIN_APPROX_NONE keeps each border pixel.
    cv::findContours(mask, contours, hierarchy, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    ProcessParams p;
    std::memset(&p, 0, sizeof p);
    const int limits[7] = {50, 200, 500, 1000, 1500, 2500, 3000};
    std::memcpy(p.binThrPx, limits, sizeof limits);
    p.areaPerPixel = areaPerPixel;
    return recordPores(table, labels, grey, contours, p, static_cast<double>(mask.total()));
}

}  // namespace kelvo::test

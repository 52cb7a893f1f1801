#pragma once
// The analysis core: one context holds the images and tables of the current analysis.
// The C exports keep one global instance; tests, benchmarks and tools make their own.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "kelvo/ProcessParams.h"

namespace kelvo {

class AnalysisContext {
public:
    cv::Mat segmentedImage;  ///< last segmentation: work image with accepted pores filled 255
    cv::Mat enhancedImage;   ///< deep copy taken by the last enhancement; outlines drawn on it
    cv::Mat workImage;       ///< the current picture, CV_8UC1, 1280 x 950 after a load
    std::vector<std::vector<cv::Point>> contours;  ///< last contour search
    std::vector<cv::Vec4i> hierarchy;              ///< hierarchy of `contours`
    std::array<std::int32_t, 1280> horizontalRuns{};  ///< run-length counts by length
    std::array<std::int32_t, 1280> verticalRuns{};    ///< entries 0..949 used

    /// Folder of the last-run files (intermediate images, lists, charts).
    std::string lastRunDir = "OutFiles/LastRun";
    /// Reference area of image type 3 in pixels; the export layer carries it across startups.
    double objectArea = 0.0;
    /// Numbers the histogram windows; the export layer carries it across startups.
    int histogramWindowCount = 0;

    int load(const std::string& path);
    int save(const std::string& path) const;
    int enhance(int poreSize);
    int process(int poreAppearance, ProcessParams& params);
    int showHistogram();
};

}  // namespace kelvo

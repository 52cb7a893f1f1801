#include "PoreOverlay.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace kelvo {

namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kNumberScale = 0.35;

// Text that stays readable on dark and bright ground: a black rim under the colour.
void label(cv::Mat& image, const std::string& text, cv::Point at, const cv::Scalar& colour, double scale) {
    cv::putText(image, text, at, kFont, scale, cv::Scalar(0, 0, 0), 3, cv::LINE_AA);
    cv::putText(image, text, at, kFont, scale, colour, 1, cv::LINE_AA);
}

}  // namespace

cv::Scalar classColour(int sizeClass) {
    // Okabe-Ito's palette without black, and white for the largest pores.
    static const cv::Scalar colours[8] = {
        {233, 180, 86},   // sky blue
        {115, 158, 0},    // bluish green
        {66, 228, 240},   // yellow
        {0, 159, 230},    // orange
        {178, 114, 0},    // blue
        {0, 94, 213},     // vermillion
        {167, 121, 204},  // reddish purple
        {255, 255, 255},  // white
    };
    return colours[std::clamp(sizeClass, 1, 8) - 1];
}

std::vector<std::string> classLegend(const std::array<int, 7>& limitsPx, double areaPerPixel) {
    std::vector<std::string> texts;
    int t[7];
    for (int k = 0; k < 7; ++k) t[k] = static_cast<int>(limitsPx[k] * areaPerPixel + 0.5);
    texts.push_back("< " + std::to_string(t[0]) + " um2");
    for (int k = 1; k < 7; ++k) texts.push_back(std::to_string(t[k - 1]) + "-" + std::to_string(t[k]) + " um2");
    texts.push_back(">= " + std::to_string(t[6]) + " um2");
    return texts;
}

cv::Mat drawPoreOverlay(const PoreData& data, const std::vector<PoreMeasure>& measures) {
    if (!data.valid) return {};
    const cv::Mat& grey = data.grey;
    cv::Mat out(grey.rows + kOverlayLegendHeight, grey.cols, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat picture = out(cv::Rect(0, 0, grey.cols, grey.rows));
    cv::cvtColor(grey, picture, cv::COLOR_GRAY2BGR);

    for (const Pore& pore : data.pores)
        if (pore.contour >= 0)
            cv::drawContours(picture, data.contours, pore.contour, classColour(pore.sizeClass), 1, cv::LINE_8);
    // Numbers after all outlines, so that no outline crosses a number.
    for (size_t i = 0; i < data.pores.size() && i < measures.size(); ++i) {
        const Pore& pore = data.pores[i];
        if (pore.contour < 0) continue;
        const cv::Rect box = cv::boundingRect(data.contours[static_cast<size_t>(pore.contour)]);
        const std::string text = std::to_string(measures[i].pore);
        int baseline = 0;
        const cv::Size size = cv::getTextSize(text, kFont, kNumberScale, 1, &baseline);
        // Right of the pore, level with its top; pulled inside the picture at its edges.
        cv::Point at(box.x + box.width + 2, box.y + size.height);
        at.x = std::min(at.x, picture.cols - size.width - 1);
        at.y = std::clamp(at.y, size.height + 1, picture.rows - baseline - 1);
        label(picture, text, at, classColour(pore.sizeClass), kNumberScale);
    }

    const std::vector<std::string> legend = classLegend(data.classLimitsPx, data.areaPerPixel);
    const int slot = out.cols / 8;
    for (int c = 0; c < 8; ++c) {
        const int x = c * slot + 6, y = grey.rows + 8;
        cv::rectangle(out, cv::Rect(x, y, 14, 14), classColour(c + 1), cv::FILLED);
        label(out, std::to_string(c + 1) + ": " + legend[static_cast<size_t>(c)], {x + 20, y + 12},
              cv::Scalar(255, 255, 255), 0.42);
    }
    return out;
}

std::string encodeOverlayPng(const cv::Mat& overlay) {
    std::vector<uchar> bytes;
    try {
        if (overlay.empty() || !cv::imencode(".png", overlay, bytes, {cv::IMWRITE_PNG_COMPRESSION, 1}))
            return {};
    } catch (const cv::Exception&) {
        return {};
    }
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace kelvo

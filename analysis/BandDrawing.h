#pragma once
// Drawing many contours in one colour on the idle cores: where every contour is drawn in the
// same colour the order does not matter, and a drawing call sets pixels inside its
// contour's bounding box only. So the contours that lie within one band of rows are drawn
// by that band's thread, side by side with the other bands, and those that cross a band's
// edge are drawn afterwards on the calling thread: the same pixels as drawing them all in
// turn.

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace kelvo {

/// Calls draw(contour) for every contour of `contours`, on a picture of `size`, in bands of
/// rows over OpenCV's threads (one thread: in list order). `draw` must draw in one colour,
/// only inside the contour's bounding box, and be safe to call from several threads at once.
template <class Draw>
void drawEachInBands(cv::Size size, const std::vector<std::vector<cv::Point>>& contours, const Draw& draw) {
    // Bands of fewer rows than this would leave most contours crossing their edges.
    constexpr int kMinBandRows = 64;
    const int bands = std::min(cv::getNumThreads(), size.height / kMinBandRows);
    if (bands <= 1 || contours.size() < 2) {
        for (const std::vector<cv::Point>& contour : contours) draw(contour);
        return;
    }
    const auto bandOf = [&](int y) { return static_cast<int>(static_cast<long long>(y) * bands / size.height); };
    std::vector<std::vector<const std::vector<cv::Point>*>> inBand(static_cast<size_t>(bands));
    std::vector<const std::vector<cv::Point>*> across;
    for (const std::vector<cv::Point>& contour : contours) {
        if (contour.empty()) {
            across.push_back(&contour);
            continue;
        }
        const cv::Rect box = cv::boundingRect(contour);
        const int first = box.y, last = box.y + box.height - 1;
        if (first < 0 || last >= size.height || bandOf(first) != bandOf(last))
            across.push_back(&contour);
        else
            inBand[static_cast<size_t>(bandOf(first))].push_back(&contour);
    }
    cv::parallel_for_(
        cv::Range(0, bands),
        [&](const cv::Range& range) {
            for (int b = range.start; b < range.end; ++b)
                for (const std::vector<cv::Point>* contour : inBand[static_cast<size_t>(b)]) draw(*contour);
        },
        bands);
    for (const std::vector<cv::Point>* contour : across) draw(*contour);
}

}  // namespace kelvo

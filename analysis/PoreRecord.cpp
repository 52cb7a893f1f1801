/*
 * Joins a table of measured pores to their outlines and returns one record per pore. Labels are
 * the link: entry i of the table belongs to label i + 1, and contourOf maps each label to an index
 * in the contour list. Contours handed in are matched first, labels left over are traced from the
 * label image, and only then are the pores sorted and classified.
 */
#include "PoreRecord.h"

#include <algorithm>
#include <numeric>

#include <opencv2/imgproc.hpp>

namespace kelvo {

namespace {

int areaClass(double area, const std::array<int, 7>& limits) {
    // Assumes ascending limits and returns 1 to 8. An area equal to a limit moves up: with a first
    // limit of 50, area 49 gives class 1 and area 50 class 2.
    int c = 0;
    while (c < 7 && !(area < static_cast<double>(limits[c]))) ++c;
    return c + 1;
}

// Outer contours of the labels that have none among `contours` (pores inside another
// pore's hole), traced from their own pixels.
void traceMissing(const cv::Mat& labels, const std::vector<int>& missing, std::vector<std::vector<cv::Point>>& contours,
                  std::vector<int>& contourOf) {
    std::vector<cv::Rect> boxes(contourOf.size());
    std::vector<char> wanted(contourOf.size(), 0);
    for (int label : missing) wanted[static_cast<size_t>(label)] = 1;
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        for (int x = 0; x < labels.cols; ++x) {
            if (l[x] <= 0 || !wanted[static_cast<size_t>(l[x])]) continue;
            cv::Rect& box = boxes[static_cast<size_t>(l[x])];
            box = box.empty() ? cv::Rect(x, y, 1, 1) : (box | cv::Rect(x, y, 1, 1));
        }
    }
    for (int label : missing) {
        const cv::Rect box = boxes[static_cast<size_t>(label)];
        // Comparing with the label hides other pores that share the box; the box.tl() offset
        // returns the points to picture coordinates.
        cv::Mat own = labels(box) == label;
        std::vector<std::vector<cv::Point>> found;
        cv::findContours(own, found, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE, box.tl());
        if (found.empty()) continue;
        contourOf[static_cast<size_t>(label)] = static_cast<int>(contours.size());
        contours.push_back(std::move(found.front()));
    }
}

}  // namespace

PoreData recordPores(const PoreTable& table, const cv::Mat& labels, const cv::Mat& grey,
                     const std::vector<std::vector<cv::Point>>& contours, const ProcessParams& params,
                     double referenceArea) {
    CV_Assert(labels.type() == CV_32S && grey.type() == CV_8UC1 && labels.size() == grey.size());
    PoreData data;
    data.labels = labels;
    data.grey = grey;
    data.contours = contours;
    data.areaPerPixel = params.areaPerPixel;
    data.referenceArea = referenceArea;
    data.imageType = params.imageType;
    std::copy(std::begin(params.binThrPx), std::end(params.binThrPx), data.classLimitsPx.begin());

    const size_t n = table.areas.size();
    std::vector<int> contourOf(n + 1, -1);
    for (size_t c = 0; c < data.contours.size(); ++c) {
        // An outer contour runs over the object's own pixels, so its first point is enough to read
        // the label.
        const cv::Point p = data.contours[c].front();
        const int label = labels.at<int>(p);
        if (label > 0 && static_cast<size_t>(label) <= n) contourOf[static_cast<size_t>(label)] = static_cast<int>(c);
    }
    std::vector<int> missing;
    for (size_t label = 1; label <= n; ++label)
        if (contourOf[label] < 0) missing.push_back(static_cast<int>(label));
    if (!missing.empty()) traceMissing(labels, missing, data.contours, contourOf);

    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts indices, not the table, so labels stay derivable. Areas {9, 4, 9} with volumes {2, 7,
    // 1} give labels 2, 3, 1.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (table.areas[a] != table.areas[b]) return table.areas[a] < table.areas[b];
        return table.volumes[a] < table.volumes[b];
    });
    data.pores.reserve(n);
    for (size_t i : order) {
        Pore pore;
        pore.label = static_cast<int>(i + 1);
        // Stays -1 when no contour was found, so check it before indexing.
        pore.contour = contourOf[i + 1];
        pore.area = table.areas[i];
        pore.volume = table.volumes[i];
        pore.sizeClass = areaClass(pore.area, data.classLimitsPx);
        data.pores.push_back(pore);
    }
    data.valid = true;
    return data;
}

}  // namespace kelvo

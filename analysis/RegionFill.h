#pragma once
// A scanline flood fill of one 8-bit channel with 4-connectivity, for the fills whose
// region is a set of pixels of given values: it gives floodFill's pixels without its
// per-call mask of the whole picture.

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

namespace kelvo {

/// Sets to `newValue` every pixel of `img` (CV_8UC1) that is 4-connected to `seed` through
/// pixels whose value satisfies `inside`, the seed included when it does; `inside(newValue)`
/// must be false, so that the picture itself marks what is done. A run is filled whole,
/// then one entry per run above and below it is queued on `stack` (scratch, reused).
/// @return the number of pixels filled.
template <typename Inside>
int fillRegion(cv::Mat& img, cv::Point seed, Inside inside, uchar newValue, std::vector<cv::Point>& stack) {
    const int lastX = img.cols - 1, lastY = img.rows - 1;
    int filled = 0;
    stack.clear();
    stack.push_back(seed);
    while (!stack.empty()) {
        const cv::Point p = stack.back();
        stack.pop_back();
        uchar* row = img.ptr<uchar>(p.y);
        if (!inside(row[p.x])) continue;  // filled meanwhile from another run
        int left = p.x, right = p.x;
        while (left > 0 && inside(row[left - 1])) --left;
        while (right < lastX && inside(row[right + 1])) ++right;
        std::fill(row + left, row + right + 1, newValue);
        filled += right - left + 1;
        for (const int y : {p.y - 1, p.y + 1}) {
            if (y < 0 || y > lastY) continue;
            const uchar* next = img.ptr<uchar>(y);
            for (int x = left; x <= right; ++x) {
                if (!inside(next[x])) continue;
                stack.emplace_back(x, y);
                while (x < right && inside(next[x + 1])) ++x;
            }
        }
    }
    return filled;
}

}  // namespace kelvo

#include "PoreShape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace kelvo {

namespace {

using i64 = std::int64_t;

i64 cross(const cv::Point& o, const cv::Point& a, const cv::Point& b) {
    return static_cast<i64>(a.x - o.x) * (b.y - o.y) - static_cast<i64>(a.y - o.y) * (b.x - o.x);
}

double distance(const cv::Point& a, const cv::Point& b) {
    return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
}

i64 floorDiv(i64 a, i64 b) {
    i64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

i64 ceilDiv(i64 a, i64 b) { return -floorDiv(-a, b); }

// The hull with a positive cross product for every turn (mathematically counter-clockwise
// in doubled coordinates).
std::vector<cv::Point> positivelyOriented(std::vector<cv::Point> hull) {
    i64 twiceArea = 0;
    for (size_t i = 0; i < hull.size(); ++i) {
        const cv::Point& a = hull[i];
        const cv::Point& b = hull[(i + 1) % hull.size()];
        twiceArea += static_cast<i64>(a.x) * b.y - static_cast<i64>(b.x) * a.y;
    }
    if (twiceArea < 0) std::reverse(hull.begin(), hull.end());
    return hull;
}

}  // namespace

std::vector<cv::Point> pixelHull(const std::vector<cv::Point>& outline) {
    CV_Assert(!outline.empty());
    std::vector<cv::Point> midpoints;
    midpoints.reserve(outline.size() * 4);
    for (const cv::Point& p : outline) {
        midpoints.emplace_back(2 * p.x - 1, 2 * p.y);
        midpoints.emplace_back(2 * p.x + 1, 2 * p.y);
        midpoints.emplace_back(2 * p.x, 2 * p.y - 1);
        midpoints.emplace_back(2 * p.x, 2 * p.y + 1);
    }
    // Only points on the hull's border can be its vertices: in each doubled row those with
    // the least and the greatest x, and in the first and last rows all. The others, inside,
    // are left out (most of a large outline's), and the hull is the same to the point.
    int top = midpoints.front().y, bottom = top;
    for (const cv::Point& p : midpoints) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    std::vector<int> least(static_cast<size_t>(bottom - top + 1), INT32_MAX), most(least.size(), INT32_MIN);
    for (const cv::Point& p : midpoints) {
        const auto row = static_cast<size_t>(p.y - top);
        least[row] = std::min(least[row], p.x);
        most[row] = std::max(most[row], p.x);
    }
    std::vector<cv::Point> border;
    border.reserve(4 * least.size());
    for (const cv::Point& p : midpoints) {
        const auto row = static_cast<size_t>(p.y - top);
        if (p.y == top || p.y == bottom || p.x == least[row] || p.x == most[row]) border.push_back(p);
    }
    std::vector<cv::Point> hull;
    cv::convexHull(border, hull, false, true);
    return hull;
}

Feret feretDiameters(const std::vector<cv::Point>& input) {
    Feret f;
    if (input.size() < 3) {
        if (input.size() == 2) f.max = distance(input[0], input[1]);
        return f;
    }
    const std::vector<cv::Point> hull = positivelyOriented(input);
    const size_t n = hull.size();
    f.min = INFINITY;
    // For every edge the farthest vertex, found by a pointer that only moves forward: the
    // edge and that vertex are an antipodal pair, and so are the edge's end points with it.
    size_t j = 1;
    for (size_t i = 0; i < n; ++i) {
        const cv::Point& a = hull[i];
        const cv::Point& b = hull[(i + 1) % n];
        while (cross(a, b, hull[(j + 1) % n]) > cross(a, b, hull[j])) j = (j + 1) % n;
        const double edge = distance(a, b);
        if (edge > 0.0) f.min = std::min(f.min, static_cast<double>(cross(a, b, hull[j])) / edge);
        // With an edge parallel to this one the next vertex is antipodal too.
        const cv::Point& next = hull[(j + 1) % n];
        f.max = std::max({f.max, distance(a, hull[j]), distance(b, hull[j]), distance(a, next),
                          distance(b, next)});
    }
    if (!std::isfinite(f.min)) f.min = 0.0;
    return f;
}

long long convexPixelCount(const std::vector<cv::Point>& input) {
    if (input.empty()) return 0;
    const std::vector<cv::Point> hull = positivelyOriented(input);
    int top = hull.front().y, bottom = hull.front().y;
    for (const cv::Point& p : hull) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    long long count = 0;
    const size_t n = hull.size();
    // Pixel rows lie on even doubled y; on each, every edge bounds x from one side.
    for (i64 y = ceilDiv(top, 2) * 2; y <= bottom; y += 2) {
        i64 lo = INT64_MIN / 4, hi = INT64_MAX / 4;
        bool empty = false;
        for (size_t i = 0; i < n && !empty; ++i) {
            const cv::Point& a = hull[i];
            const cv::Point& b = hull[(i + 1) % n];
            const i64 dx = b.x - a.x, dy = b.y - a.y;
            // Inside or on the edge: dx * (y - ay) - dy * (x - ax) >= 0.
            const i64 c = dx * (y - a.y);
            if (dy > 0)
                hi = std::min(hi, a.x + floorDiv(c, dy));
            else if (dy < 0)
                lo = std::max(lo, a.x + ceilDiv(c, dy));
            else if (c < 0)
                empty = true;
        }
        if (empty || lo > hi) continue;
        const i64 first = ceilDiv(lo, 2), last = floorDiv(hi, 2);
        if (last >= first) count += last - first + 1;
    }
    return count;
}

}  // namespace kelvo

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

// The hull with a positive cross product for every turn (mathematically counter-clockwise).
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

// Steps along pixel edges, clockwise on screen: right, down, left, up.
const cv::Point kStep[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// The two pixels beside the edge that leaves corner `v` in direction `d`: the one that must
// belong to the pore (on the walker's right on screen) and the one that must not.
void besideEdge(const cv::Point& v, int d, cv::Point& in, cv::Point& out) {
    switch (d) {
        case 0:
            in = {v.x, v.y};
            out = {v.x, v.y - 1};
            break;
        case 1:
            in = {v.x - 1, v.y};
            out = {v.x, v.y};
            break;
        case 2:
            in = {v.x - 1, v.y - 1};
            out = {v.x - 1, v.y};
            break;
        default:
            in = {v.x, v.y - 1};
            out = {v.x - 1, v.y - 1};
            break;
    }
}

}  // namespace

std::vector<cv::Point> tracedOutline(const cv::Mat& labels, int label, cv::Point first) {
    CV_Assert(labels.type() == CV_32S && cv::Rect(0, 0, labels.cols, labels.rows).contains(first) &&
              labels.at<int>(first) == label);
    const auto inside = [&](const cv::Point& p) {
        return p.x >= 0 && p.y >= 0 && p.x < labels.cols && p.y < labels.rows && labels.at<int>(p) == label;
    };
    // From the first pixel's top-left corner, which the walk reaches going up (no pixel of the
    // pore lies above or left of it). At each corner the walk turns left if it can, so that
    // pixels meeting at a corner stay on one outline, else goes straight, else turns right.
    std::vector<cv::Point> corners;
    cv::Point v = first;
    int d = 3;
    do {
        int next = -1;
        for (const int turn : {3, 0, 1}) {
            const int c = (d + turn) % 4;
            cv::Point in, out;
            besideEdge(v, c, in, out);
            if (inside(in) && !inside(out)) {
                next = c;
                break;
            }
        }
        CV_Assert(next >= 0);
        if (next != d) corners.push_back(v);
        v += kStep[next];
        d = next;
    } while (v != first);
    // ImageJ's wand starts at the first row's right end and lists that corner last.
    std::rotate(corners.begin(), corners.begin() + 2, corners.end());
    return corners;
}

double tracedPerimeter(const std::vector<cv::Point>& outline) {
    // ImageJ's count: a corner is cut when the edge into it is longer than one pixel or the
    // corner before was not cut.
    const size_t n = outline.size();
    long long sumdx = 0, sumdy = 0, cut = 0;
    bool corner = false;
    for (size_t i = 0; i < n; ++i) {
        const cv::Point in = outline[i] - outline[(i + n - 1) % n];
        sumdx += std::abs(in.x);
        sumdy += std::abs(in.y);
        if (std::abs(in.x) + std::abs(in.y) > 1 || !corner) {
            corner = true;
            ++cut;
        } else {
            corner = false;
        }
    }
    return static_cast<double>(sumdx + sumdy) - static_cast<double>(cut) * (2.0 - std::sqrt(2.0));
}

std::vector<cv::Point> convexHullOf(const std::vector<cv::Point>& polygon) {
    std::vector<cv::Point> hull;
    if (!polygon.empty()) cv::convexHull(polygon, hull, false, true);
    return hull;
}

double polygonArea(const std::vector<cv::Point>& polygon) {
    i64 twice = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const cv::Point& a = polygon[i];
        const cv::Point& b = polygon[(i + 1) % polygon.size()];
        twice += static_cast<i64>(a.x) * b.y - static_cast<i64>(b.x) * a.y;
    }
    return static_cast<double>(twice < 0 ? -twice : twice) / 2.0;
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
        f.max = std::max({f.max, distance(a, hull[j]), distance(b, hull[j]), distance(a, next), distance(b, next)});
    }
    if (!std::isfinite(f.min)) f.min = 0.0;
    return f;
}

}  // namespace kelvo

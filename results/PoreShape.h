#pragma once
// Shape of one pore as ImageJ's Analyze Particles measures it, so that a scientist who
// checks a pore in ImageJ reads the same numbers.
//
// Convention: a pixel (x, y) is the unit square from corner (x, y) to corner (x + 1, y + 1).
// A pore's outline is the closed polygon along its pixels' outer edges, through pixel
// corners, with pixels that touch at a corner only kept together (8-connectivity): the
// polygon ImageJ's wand traces. Holes do not change it. The hull is that polygon's convex
// hull, so the Feret diameters and the convex area are taken over pixel corners.

#include <vector>

#include <opencv2/core.hpp>

namespace kelvo {

/// The outline of the 8-connected pixels labelled `label` in `labels` (CV_32S) around
/// `first`, their first pixel in row-major order: the corners where the outline turns, in
/// clockwise order on screen (y pointing down), listed as ImageJ lists them (from the
/// corner after the first row's right end; that end comes last), which its perimeter
/// depends on. Pixels outside `labels` count as background.
/// @pre labels(first) == label and no pixel of that label comes before `first`.
std::vector<cv::Point> tracedOutline(const cv::Mat& labels, int label, cv::Point first);

/// ImageJ's perimeter of a traced outline: the length of its edges, less 2 - sqrt(2) for
/// each corner it cuts (every corner that ends an edge longer than one pixel, and every
/// other one along a staircase of one-pixel steps, counted from the first corner).
/// @pre `outline` as tracedOutline gives it (at least four corners).
double tracedPerimeter(const std::vector<cv::Point>& outline);

/// Convex hull of the points of `polygon` (counter-clockwise on screen, no repeated point).
std::vector<cv::Point> convexHullOf(const std::vector<cv::Point>& polygon);

/// Area enclosed by the simple polygon `polygon` (either orientation).
double polygonArea(const std::vector<cv::Point>& polygon);

/// Largest and smallest caliper width of a convex polygon, in its own units.
struct Feret {
    double max = 0.0;  ///< largest distance between two vertices
    double min = 0.0;  ///< smallest width over all directions
};

/// Rotating calipers over the convex polygon `hull` (either orientation, no repeated
/// closing vertex). A polygon of fewer than three vertices gives its point distance and
/// width 0.
Feret feretDiameters(const std::vector<cv::Point>& hull);

}  // namespace kelvo

#pragma once
// Shape of one pore from its pixels' outline: the convex hull, the Feret diameters and
// the convex area.
//
// Convention, as scikit-image's regionprops has it: a pixel (x, y) is the unit square
// centred on (x, y); the hull is that of the midpoints of the pixels' edges (x +- 1/2, y)
// and (x, y +- 1/2), and the convex area is the number of pixel centres inside the hull or
// on its border. Coordinates here are doubled, so that every hull vertex is an integer
// point and every test is exact.

#include <vector>

#include <opencv2/core.hpp>

namespace kelvo {

/// Convex hull, in doubled pixel coordinates, counter-clockwise (y pointing down: the
/// signed area in image coordinates is negative), of the edge midpoints of `outline`'s
/// pixels. Any set of pixels whose outer boundary `outline` is gives the same hull.
/// @pre `outline` is not empty.
std::vector<cv::Point> pixelHull(const std::vector<cv::Point>& outline);

/// Largest and smallest caliper width of a convex polygon, in its own units.
struct Feret {
    double max = 0.0;  ///< largest distance between two vertices
    double min = 0.0;  ///< smallest width over all directions
};

/// Rotating calipers over the convex polygon `hull` (either orientation, no repeated
/// closing vertex). A polygon of fewer than three vertices gives its point distance and
/// width 0.
Feret feretDiameters(const std::vector<cv::Point>& hull);

/// Number of pixel centres (even doubled coordinates) inside or on the border of the
/// doubled-coordinate convex polygon `hull`.
long long convexPixelCount(const std::vector<cv::Point>& hull);

}  // namespace kelvo

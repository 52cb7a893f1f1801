/*
 * Draws a grey picture as a height field on the CPU and measures how far two frames differ.
 * referenceRelief turns grid pixels into window points and passes two triangles per cell to
 * fillTriangle, which keeps the nearest grey of each pixel in a depth and a grey buffer. Both
 * buffers count rows from the bottom, so the copy into the image flips them.
 */
#include "ReferenceRelief.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// A projected corner: x and y in window pixels with y upward, grey as the picture's level.
struct Point {
    double x, y, depth, grey;
};

using Matrix = std::array<std::array<double, 3>, 3>;

// The product applied to a column vector performs b first, then a.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

// Right-handed turns: 90 degrees about y takes (0, 0, 1) to (1, 0, 0), and about x takes (0, 1, 0)
// to (0, 0, 1).
Matrix rotation(double degrees, bool aboutY) {
    const double a = degrees * std::acos(-1.0) / 180.0, c = std::cos(a), s = std::sin(a);
    if (aboutY) return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

void fillTriangle(const Point& a, const Point& b, const Point& c, std::vector<double>& depth, std::vector<double>& grey,
                  QSize size) {
    // Twice the signed area. The weights are divided by it, so its sign cancels and both windings
    // are drawn. For (0,0), (4,0), (0,4) it is 16, and the centre (0.5, 0.5) gets the weights
    // 0.75, 0.125 and 0.125.
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    // A triangle seen edge-on covers nothing and would divide by zero.
    if (area == 0.0) return;
    const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(size.width() - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(size.height() - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
            const double wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
            const double wc = 1.0 - wa - wb;
            // Centres on an edge count as inside, so neighbouring triangles leave no gap; at equal
            // depth the first one drawn stays.
            if (wa < 0 || wb < 0 || wc < 0) continue;
            const double d = wa * a.depth + wb * b.depth + wc * c.depth;
            const std::size_t i = std::size_t(y) * size.width() + x;
            if (d < depth[i]) {
                depth[i] = d;
                grey[i] = wa * a.grey + wb * b.grey + wc * c.grey;
            }
        }
}

}  // namespace

QImage referenceRelief(const QImage& picture, const ReferenceView& view, QSize size) {
    const int w = picture.width(), h = picture.height();
    // The width and height of the picture each span about zoom, the levels 0 to 255 half of it: at
    // zoom 1, level 255 lies at 0.5 - 0.25 = 0.25.
    const double sx = view.zoom / w, sy = view.zoom / 510.0, sz = view.zoom / h;
    const Matrix m = multiply(rotation(view.rotVertical, true), rotation(view.rotHorizontal, false));
    auto project = [&](int c, int r) {
        // Reads one byte per pixel, which holds only for an 8-bit picture.
        const int level = picture.constScanLine(r)[c];
        // Pixel (c, r) stands at (c, level, -r); scaled, then moved to centre the relief.
        const double v[3] = {c * sx - w * 0.5 * sx, level * sy - 127.5 * sy, -r * sz + h * 0.5 * sz};
        double e[3];
        for (int i = 0; i < 3; ++i) e[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
        return Point{(e[0] + 1) * 0.5 * size.width(), (e[1] + 1) * 0.5 * size.height(), (e[2] + 1) * 0.5,
                     double(level)};
    };
    std::vector<double> depth(std::size_t(size.width()) * size.height(), 1.0);
    std::vector<double> grey(depth.size(), view.background);
    const int s = view.step;
    // The step must be positive. Only whole cells are drawn: with h = 10 and step 4 they start at
    // rows 0 and 4, and row 9 is not reached.
    for (int r = 0; r + s < h; r += s)
        for (int c = 0; c + s < w; c += s) {
            const Point p00 = project(c, r), p10 = project(c + s, r), p01 = project(c, r + s),
                        p11 = project(c + s, r + s);
            fillTriangle(p00, p10, p01, depth, grey, size);
            fillTriangle(p10, p01, p11, depth, grey, size);
        }
    QImage frame(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Window rows count upward from the bottom.
            const std::size_t i = std::size_t(size.height() - 1 - y) * size.width() + x;
            const int v = int(std::lround(grey[i]));
            frame.setPixel(x, y, qRgb(v, v, v));
        }
    return frame;
}

double differingShare(const QImage& a, const QImage& b, int tolerance) {
    // Frames that cannot be compared count as wholly different, which also avoids dividing by
    // zero.
    if (a.size() != b.size() || a.isNull()) return 1.0;
    long long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // A pixel counts once however many channels differ; with tolerance 8, a difference of
            // 8 passes and 9 counts.
            differing += std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                         std::abs(qBlue(p) - qBlue(q)) > tolerance;
        }
    return double(differing) / (double(a.width()) * a.height());
}

#include "PoreMeasures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "PoreShape.h"
#include "kelvo/RowBands.h"

namespace kelvo {

namespace {

struct PixelSums {
    double x = 0.0, y = 0.0, grey = 0.0, count = 0.0;
    cv::Point first{-1, -1};  // the first pixel in row-major order
    bool atBorder = false;    // a pixel next to one outside the analysed mask
};

// The pixels next to (or outside) the analysed area of `analysed` (empty: none).
cv::Mat borderZone(const cv::Mat& analysed) {
    if (analysed.empty()) return {};
    cv::Mat zone;
    cv::dilate(analysed == 0, zone, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)), cv::Point(-1, -1), 1,
               cv::BORDER_CONSTANT, cv::Scalar(0));
    return zone;
}

// Coordinate and grey sums, the first pixel and whether a pixel lies in `zone` (when
// given), per label, of the rows y0 ... y1 - 1.
std::vector<PixelSums> pixelSums(const cv::Mat& labels, const cv::Mat& grey, const cv::Mat& zone, size_t labelCount,
                                 int y0, int y1) {
    std::vector<PixelSums> sums(labelCount + 1);
    for (int y = y0; y < y1; ++y) {
        const int* l = labels.ptr<int>(y);
        const uchar* g = grey.ptr<uchar>(y);
        const uchar* z = zone.empty() ? nullptr : zone.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x) {
            const int j = l[x];
            if (j <= 0 || static_cast<size_t>(j) > labelCount) continue;
            PixelSums& s = sums[static_cast<size_t>(j)];
            if (s.count == 0.0) s.first = cv::Point(x, y);
            if (z && z[x]) s.atBorder = true;
            s.x += x;
            s.y += y;
            s.grey += g[x];
            s.count += 1.0;
        }
    }
    return sums;
}

// The same over all rows, in bands over OpenCV's threads. The sums are of whole numbers,
// exact in a double far beyond any picture's, so adding up the bands gives the same bits
// as one pass; the first pixel is the one of the first band that has any.
std::vector<PixelSums> pixelSums(const cv::Mat& labels, const cv::Mat& grey, const cv::Mat& zone, size_t labelCount) {
    // Each band keeps a sum for every label: a few bands are enough.
    const int bands = rowBands(labels.size(), 8);
    if (bands <= 1) return pixelSums(labels, grey, zone, labelCount, 0, labels.rows);
    std::vector<std::vector<PixelSums>> parts(static_cast<size_t>(bands));
    inPieces(bands, [&](int b) {
        parts[static_cast<size_t>(b)] =
            pixelSums(labels, grey, zone, labelCount, labels.rows * b / bands, labels.rows * (b + 1) / bands);
    });
    std::vector<PixelSums> sums = std::move(parts.front());
    for (size_t b = 1; b < parts.size(); ++b) {
        for (size_t j = 0; j < sums.size(); ++j) {
            const PixelSums& part = parts[b][j];
            if (part.count == 0.0) continue;
            PixelSums& s = sums[j];
            if (s.count == 0.0) s.first = part.first;
            s.x += part.x;
            s.y += part.y;
            s.grey += part.grey;
            s.count += part.count;
            s.atBorder = s.atBorder || part.atBorder;
        }
    }
    return sums;
}

// What an outline's shape alone decides, in pixels.
struct OutlineShape {
    double perimeter = 0.0, feretMax = 0.0, feretMin = 0.0, convexArea = 0.0;
};

OutlineShape shapeOf(const std::vector<cv::Point>& outline) {
    OutlineShape shape;
    shape.perimeter = tracedPerimeter(outline);
    const std::vector<cv::Point> hull = convexHullOf(outline);
    const Feret feret = feretDiameters(hull);
    shape.feretMax = feret.max;
    shape.feretMin = feret.min;
    shape.convexArea = polygonArea(hull);
    return shape;
}

// Small outlines come back in every image (single pixels, short lines, little blobs). Each
// step above works on differences of whole coordinates only (the corner count, the hull's
// sorting and turns, the lengths and the area), so an outline moved by whole pixels has
// the same shape to the last bit: it is looked up by its corners relative to its first one.
const OutlineShape& smallShapeOf(const std::vector<cv::Point>& outline) {
    thread_local std::unordered_map<std::string, OutlineShape> known;
    if (known.size() > 100000) known.clear();
    std::string key(outline.size() * sizeof(cv::Point), '\0');
    auto* at = reinterpret_cast<cv::Point*>(key.data());
    for (const cv::Point& p : outline) *at++ = p - outline.front();
    auto it = known.find(key);
    if (it == known.end()) it = known.emplace(std::move(key), shapeOf(outline)).first;
    return it->second;
}

constexpr size_t kSmallOutline = 64;  // corners

}  // namespace

std::vector<PoreMeasure> measurePoreShapes(const PoreData& data) {
    std::vector<PoreMeasure> out;
    if (!data.valid) return out;
    CV_Assert(data.labels.type() == CV_32S && data.grey.type() == CV_8UC1 && data.labels.size() == data.grey.size());
    size_t labelCount = 0;
    for (const Pore& p : data.pores) labelCount = std::max(labelCount, static_cast<size_t>(p.label));
    const bool masked = !data.analysedMask.empty() && data.analysedMask.size() == data.labels.size() &&
                        data.analysedMask.type() == CV_8UC1;
    const std::vector<PixelSums> sums =
        pixelSums(data.labels, data.grey, masked ? borderZone(data.analysedMask) : cv::Mat(), labelCount);
    // The segmentation leaves the picture's outer frame out of the mask: a pore that reaches
    // the frame reaches the analysed area's border.
    const int frame = std::max(data.edgeFrame, 0);
    const int lowX = frame, lowY = frame;
    const int highX = data.labels.cols - 1 - frame, highY = data.labels.rows - 1 - frame;

    // Each pore on its own: ranges of pores side by side over OpenCV's threads.
    out.resize(data.pores.size());
    const auto measure = [&](size_t i) {
        const Pore& pore = data.pores[i];
        const PixelSums& s = sums[static_cast<size_t>(pore.label)];
        PoreMeasure m;
        m.pore = static_cast<int>(i + 1);
        m.area = pore.area;
        m.volume = pore.volume;
        m.sizeClass = pore.sizeClass;
        if (s.count > 0) {
            m.x = s.x / s.count;
            m.y = s.y / s.count;
            m.meanGrey = s.grey / s.count;
        }
        m.ecd = std::sqrt(4.0 * pore.area / M_PI);
        if (s.count > 0) {
            const std::vector<cv::Point> outline = tracedOutline(data.labels, pore.label, s.first);
            const OutlineShape shape = outline.size() <= kSmallOutline ? smallShapeOf(outline) : shapeOf(outline);
            m.perimeter = shape.perimeter;
            m.feretMax = shape.feretMax;
            m.feretMin = shape.feretMin;
            m.convexArea = shape.convexArea;
            // The outline runs along the pixels' edges: its box ends one past the last pixel.
            const cv::Rect box = cv::boundingRect(outline);
            m.touchesEdge = box.x <= lowX || box.y <= lowY || box.x + box.width - 1 > highX ||
                            box.y + box.height - 1 > highY || s.atBorder;
        }
        // ImageJ clamps at 1 what its perimeter makes larger (a single pixel gives pi / 2).
        if (m.perimeter > 0.0) m.circularity = std::min(1.0, 4.0 * M_PI * pore.area / (m.perimeter * m.perimeter));
        if (m.feretMin > 0.0) m.aspectRatio = m.feretMax / m.feretMin;
        if (m.convexArea > 0.0) m.solidity = pore.area / m.convexArea;
        out[i] = m;
    };
    const int pieces =
        rowBands(data.labels.size()) > 1 ? static_cast<int>(std::min<size_t>(data.pores.size() / 256 + 1, 256)) : 1;
    inPieces(pieces, [&](int k) {
        for (size_t i = data.pores.size() * k / pieces; i < data.pores.size() * (k + 1) / pieces; ++i) measure(i);
    });
    return out;
}

}  // namespace kelvo

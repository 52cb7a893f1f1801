#include "ContrastSegment.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace kelvo {

namespace {

constexpr int kCoarse = 8;  // the matrix level is estimated at 1/8 of the size
constexpr double kMadToDeviation = 1.4826;
constexpr double kNoiseFloor = 0.5;  // below this the grey steps themselves are the noise
constexpr float kNeckDepth = 1.0f;   // px: a lobe must rise this far above its neck
constexpr size_t kCoreLeast = 5;     // inside pixels that give a pore's own depth
// Where the edge is cut, as a share of the depth from the matrix ring to the pore floor.
// Halfway would be 0.5 against the matrix right at the edge; the bright rim along pore
// edges lifts that matrix by about a sixth of the contrast above the ring measured two to
// four pixels out, so halfway to it lies at 0.42 of the depth to the ring.
constexpr float kEdgeShare = 0.42f;
// Second pass: the ring's darkest tenth must stay above the floor by this share of the
// contrast (a pore is enclosed all round), and one 3 x 3 erosion must leave this share of
// the pore (lines such as crevices between grains have no body).
constexpr float kEnclosedShare = 0.5f;
constexpr double kSolidShare = 0.4;

// Median and robust deviation (1.4826 x the median absolute deviation) from a histogram
// of quarter grey levels over -512 ... 512.
class RobustHistogram {
public:
    void add(float v) {
        const int b = static_cast<int>((v + 512.0f) * 4.0f);
        ++count_[static_cast<size_t>(std::clamp(b, 0, kBins - 1))];
    }
    /// Every second row and column of `values` (CV_32F) where `use` (if given) is set.
    void addSampled(const cv::Mat& values, const cv::Mat& use = cv::Mat()) {
        for (int y = 0; y < values.rows; y += 2) {
            const float* row = values.ptr<float>(y);
            const uchar* u = use.empty() ? nullptr : use.ptr<uchar>(y);
            for (int x = 0; x < values.cols; x += 2)
                if (!u || u[x]) add(row[x]);
        }
    }
    void statistics(double low, double high, double& median, double& deviation) const {
        const int b0 = std::clamp(static_cast<int>((low + 512.0) * 4.0), 0, kBins),
                  b1 = std::clamp(static_cast<int>((high + 512.0) * 4.0) + 1, 0, kBins);
        long total = 0;
        for (int b = b0; b < b1; ++b) total += count_[static_cast<size_t>(b)];
        median = deviation = 0.0;
        if (total == 0) return;
        long seen = 0;
        int m = b0;
        for (; m < b1; ++m) {
            seen += count_[static_cast<size_t>(m)];
            if (2 * seen >= total) break;
        }
        median = (m + 0.5) / 4.0 - 512.0;
        // the median distance from the median: grow a window around it until it holds half
        long inside = count_[static_cast<size_t>(m)];
        int r = 0;
        while (2 * inside < total && (m - r > b0 || m + r + 1 < b1)) {
            ++r;
            if (m - r >= b0) inside += count_[static_cast<size_t>(m - r)];
            if (m + r < b1) inside += count_[static_cast<size_t>(m + r)];
        }
        deviation = kMadToDeviation * (r + 0.5) / 4.0;
    }
    /// Median and deviation after clipping, twice, what lies beyond 3 deviations on the
    /// side of the pores (`poresBelow`: low values are pores).
    void clipped(bool poresBelow, double& median, double& deviation) const {
        statistics(-512.0, 512.0, median, deviation);
        for (int i = 0; i < 3; ++i) {
            const double cut = 3.0 * std::max(deviation, kNoiseFloor);
            if (poresBelow)
                statistics(median - cut, 512.0, median, deviation);
            else
                statistics(-512.0, median + cut, median, deviation);
        }
    }

private:
    static constexpr int kBins = 4096;
    std::vector<long> count_ = std::vector<long>(kBins, 0);
};

cv::Size coarseSize(const cv::Mat& m) { return cv::Size(std::max(1, m.cols / kCoarse), std::max(1, m.rows / kCoarse)); }

// The local mean of `values` where `weight` is 1, by normalised convolution at the coarse
// size: where a Gaussian of deviation `sigma` holds too little weight, a wider one, and
// where even that finds none, `fallback`.
cv::Mat weightedMean(const cv::Mat& valuesSmall, const cv::Mat& weightSmall, const cv::Mat& fallback) {
    cv::Mat result = fallback.clone();
    const double sigmas[] = {24.0 / kCoarse * 1.0, 160.0 / kCoarse};
    cv::Mat done(valuesSmall.size(), CV_8U, cv::Scalar(0));
    for (const double sigma : sigmas) {
        cv::Mat v, w;
        cv::GaussianBlur(valuesSmall, v, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
        cv::GaussianBlur(weightSmall, w, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
        for (int y = 0; y < result.rows; ++y) {
            const float* vr = v.ptr<float>(y);
            const float* wr = w.ptr<float>(y);
            float* out = result.ptr<float>(y);
            uchar* d = done.ptr<uchar>(y);
            for (int x = 0; x < result.cols; ++x) {
                if (d[x] || wr[x] < 0.05f) continue;
                out[x] = vr[x] / wr[x];
                d[x] = 1;
            }
        }
    }
    return result;
}

// The least-squares quadratic surface through the CV_32F picture `g`.
cv::Mat quadraticTrend(const cv::Mat& g) {
    // The normal equations of the least-squares fit, summed over the pixels.
    cv::Matx<double, 6, 6> ata = cv::Matx<double, 6, 6>::zeros();
    cv::Vec<double, 6> atb = cv::Vec<double, 6>::all(0.0);
    const double sx = 2.0 / std::max(1, g.cols - 1), sy = 2.0 / std::max(1, g.rows - 1);
    const auto terms = [&](int x, int y) {
        const double u = x * sx - 1.0, v = y * sy - 1.0;
        return cv::Vec<double, 6>(1.0, u, v, u * u, u * v, v * v);
    };
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x) {
            const cv::Vec<double, 6> t = terms(x, y);
            const double value = g.at<float>(y, x);
            for (int i = 0; i < 6; ++i) {
                atb[i] += t[i] * value;
                for (int j = 0; j < 6; ++j) ata(i, j) += t[i] * t[j];
            }
        }
    cv::Vec<double, 6> c;
    cv::solve(ata, atb, c, cv::DECOMP_SVD);
    cv::Mat trend(g.size(), CV_32F);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x) trend.at<float>(y, x) = static_cast<float>(c.dot(terms(x, y)));
    return trend;
}

cv::Mat estimateLevel(const cv::Mat& grey, const cv::Mat& f) {
    const cv::Size small = coarseSize(grey);
    // The level is smooth: it is found on a picture of a quarter of the size, from an eighth.
    cv::Mat quarter, g;
    cv::resize(f, quarter, cv::Size((f.cols + 3) / 4, (f.rows + 3) / 4), 0, 0, cv::INTER_AREA);
    cv::resize(quarter, g, small, 0, 0, cv::INTER_AREA);
    // First level: the closing lifts every dark region narrower than about 330 px. It is
    // taken of the picture less its broad trend, so that a ramp of shading does not lift
    // the level along the picture's edges.
    const cv::Mat trend = quadraticTrend(g);
    const int k = std::max(3, std::min(41, 2 * (std::min(small.width, small.height) / 2) - 1));
    cv::Mat closed;
    cv::morphologyEx(g - trend, closed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)),
                     cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::GaussianBlur(closed, closed, cv::Size(), 2.0, 2.0, cv::BORDER_REFLECT);
    cv::Mat levelSmall = closed + trend;

    // Then the local mean of the matrix: what is not clearly darker than the level, less
    // the pixels next to dark ones (blur, rims), averaged; three times, each from the last.
    cv::Mat up, matrix, weight, valuesSmall, weightSmall;
    const cv::Mat k3 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    for (int round = 0; round < 3; ++round) {
        cv::resize(levelSmall, up, quarter.size(), 0, 0, cv::INTER_LINEAR);
        const cv::Mat r = quarter - up;
        RobustHistogram h;
        h.addSampled(r);
        double median = 0.0, deviation = 0.0;
        h.clipped(true, median, deviation);
        // Generous: only what is far darker leaves the mean, so that a broad dip of the
        // shading, which the closing lifted over, comes back into it.
        matrix = r > median - 5.0 * std::max(deviation, kNoiseFloor);
        cv::erode(matrix, matrix, k3, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        matrix.convertTo(weight, CV_32F, 1.0 / 255.0);
        cv::resize(quarter.mul(weight), valuesSmall, small, 0, 0, cv::INTER_AREA);
        cv::resize(weight, weightSmall, small, 0, 0, cv::INTER_AREA);
        levelSmall = weightedMean(valuesSmall, weightSmall, levelSmall);
    }
    cv::Mat level;
    cv::resize(levelSmall, level, grey.size(), 0, 0, cv::INTER_LINEAR);
    return level;
}

// The value at `share` (0 ... 1) of the sorted `v`; `v` is reordered.
float quantile(std::vector<float>& v, double share) {
    const auto at =
        v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size() - 1, static_cast<size_t>(share * v.size())));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

// The pixels of `roi` depth above `level` that are 8-connected to a core pixel (a seed
// pixel of `label` above the level); 255 in the returned mask.
cv::Mat regionAbove(const cv::Mat& depth, const cv::Mat& seedLabels, int label, float level, cv::Mat& scratch) {
    cv::Mat above = depth > level;
    const int n = cv::connectedComponents(above, scratch, 8, CV_32S);
    std::vector<uchar> keep(static_cast<size_t>(n), 0);
    for (int y = 0; y < depth.rows; ++y) {
        const int* s = seedLabels.ptr<int>(y);
        const int* c = scratch.ptr<int>(y);
        for (int x = 0; x < depth.cols; ++x)
            if (s[x] == label && c[x] > 0) keep[static_cast<size_t>(c[x])] = 1;
    }
    for (int y = 0; y < depth.rows; ++y) {
        const int* c = scratch.ptr<int>(y);
        uchar* a = above.ptr<uchar>(y);
        for (int x = 0; x < depth.cols; ++x) a[x] = keep[static_cast<size_t>(c[x])] ? 255 : 0;
    }
    return above;
}

// Median depth of the ring 2 ... 4 px outside `region`, and in `low` the depth that a
// tenth of the ring lies above (its darkest part).
double ringMedian(const cv::Mat& depth, const cv::Mat& region, std::vector<float>& values, float* low = nullptr) {
    cv::Mat inner, outer;
    const cv::Mat k3 = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::dilate(region, inner, k3, cv::Point(-1, -1), 1);
    cv::dilate(inner, outer, k3, cv::Point(-1, -1), 3);
    values.clear();
    for (int y = 0; y < depth.rows; ++y) {
        const uchar* i = inner.ptr<uchar>(y);
        const uchar* o = outer.ptr<uchar>(y);
        const float* d = depth.ptr<float>(y);
        for (int x = 0; x < depth.cols; ++x)
            if (o[x] && !i[x]) values.push_back(d[x]);
    }
    if (values.empty()) {
        if (low) *low = 0.0f;
        return 0.0;
    }
    const float median = quantile(values, 0.5);
    if (low) *low = quantile(values, 0.9);
    return median;
}

// The pore's own depth: the median over its inside at least two pixels from the edge,
// or for a pore too small to have one, its deepest smoothed depth.
float poreLevel(const cv::Mat& depth, const cv::Mat& smooth, const cv::Mat& region, std::vector<float>& values) {
    cv::Mat core;
    cv::erode(region, core, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)), cv::Point(-1, -1), 1,
              cv::BORDER_CONSTANT, cv::Scalar(0));
    values.clear();
    for (int y = 0; y < depth.rows; ++y) {
        const uchar* c = core.ptr<uchar>(y);
        const float* d = depth.ptr<float>(y);
        for (int x = 0; x < depth.cols; ++x)
            if (c[x]) values.push_back(d[x]);
    }
    if (values.size() >= kCoreLeast) return quantile(values, 0.5);
    float deepest = 0.0f;
    for (int y = 0; y < depth.rows; ++y) {
        const uchar* r = region.ptr<uchar>(y);
        const float* s = smooth.ptr<float>(y);
        for (int x = 0; x < depth.cols; ++x)
            if (r[x]) deepest = std::max(deepest, s[x]);
    }
    return deepest;
}

int findRoot(std::vector<int>& parent, int i) {
    while (parent[static_cast<size_t>(i)] != i) {
        const size_t k = static_cast<size_t>(i);
        parent[k] = parent[static_cast<size_t>(parent[k])];
        i = parent[k];
    }
    return i;
}

}  // namespace

double robustDeviation(const cv::Mat& values, const cv::Mat& use) {
    CV_Assert(values.type() == CV_32F && (use.empty() || (use.type() == CV_8UC1 && use.size() == values.size())));
    RobustHistogram h;
    h.addSampled(values, use);
    double median = 0.0, deviation = 0.0;
    h.statistics(-512.0, 512.0, median, deviation);
    return deviation;
}

cv::Mat matrixLevel(const cv::Mat& grey) {
    CV_Assert(grey.type() == CV_8UC1 && !grey.empty());
    cv::Mat f;
    grey.convertTo(f, CV_32F);
    return estimateLevel(grey, f);
}

void splitAtNecks(cv::Mat& mask, double neckRatio) {
    CV_Assert(mask.type() == CV_8UC1);
    if (mask.empty()) return;
    cv::Mat dist;
    cv::distanceTransform(mask, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    const int w = mask.cols, h = mask.rows;
    // Pixels by falling distance: a counting sort over eighths of a pixel.
    constexpr float kSteps = 8.0f;
    std::vector<int> count;
    std::vector<int> pixels;
    for (int y = 0; y < h; ++y) {
        const float* d = dist.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            if (d[x] <= 0.0f) continue;
            const size_t b = static_cast<size_t>(d[x] * kSteps);
            if (b >= count.size()) count.resize(b + 1, 0);
            ++count[b];
            pixels.push_back(y * w + x);
        }
    }
    if (pixels.empty()) return;
    std::vector<int> start(count.size() + 1, 0);
    for (size_t b = count.size(); b-- > 0;) start[b] = start[b + 1] + count[b];
    // start[b] = pixels in buckets above b; fill from there
    std::vector<int> order(pixels.size());
    std::vector<int> next(count.size());
    for (size_t b = 0; b < count.size(); ++b) next[b] = start[b + 1];
    const float* distData = dist.ptr<float>(0);
    for (const int p : pixels) order[static_cast<size_t>(next[static_cast<size_t>(distData[p] * kSteps)]++)] = p;

    std::vector<int> parent(static_cast<size_t>(w) * h, -1);
    std::vector<float> peak(static_cast<size_t>(w) * h, 0.0f);
    const int dx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    const int dy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    int roots[8];
    for (const int p : order) {
        const int x = p % w, y = p / w;
        const float level = distData[p];
        int n = 0;
        for (int k = 0; k < 8; ++k) {
            const int nx = x + dx[k], ny = y + dy[k];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const int q = ny * w + nx;
            if (parent[static_cast<size_t>(q)] < 0) continue;
            const int r = findRoot(parent, q);
            if (std::find(roots, roots + n, r) == roots + n) roots[n++] = r;
        }
        if (n == 0) {
            parent[static_cast<size_t>(p)] = p;
            peak[static_cast<size_t>(p)] = level;
            continue;
        }
        for (int i = 1; i < n; ++i)  // highest peak first (at most eight roots)
            for (int j = i; j > 0 && peak[static_cast<size_t>(roots[j])] > peak[static_cast<size_t>(roots[j - 1])]; --j)
                std::swap(roots[j], roots[j - 1]);
        const int main = roots[0];
        parent[static_cast<size_t>(p)] = main;
        for (int i = 1; i < n; ++i) {
            const float lower = peak[static_cast<size_t>(roots[i])];
            const bool neck = level < neckRatio * lower && lower - level >= kNeckDepth;
            if (!neck) parent[static_cast<size_t>(roots[i])] = main;
        }
    }
    std::vector<int> cut;
    for (const int p : order) {
        const int x = p % w, y = p / w;
        const int a = findRoot(parent, p);
        for (int k = 0; k < 8; ++k) {
            const int nx = x + dx[k], ny = y + dy[k];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const int q = ny * w + nx;
            if (parent[static_cast<size_t>(q)] < 0) continue;
            if (findRoot(parent, q) > a) {
                cut.push_back(p);
                break;
            }
        }
    }
    for (const int p : cut) mask.data[static_cast<size_t>(p / w) * mask.step + static_cast<size_t>(p % w)] = 0;
}

// Fills the holes of the mask's objects that are smaller than a twentieth of the object
// (specks of noise inside a pore), and with `split` cuts the objects whose outline is not
// convex (area below 97 % of their hull's) at their necks: a convex object has none, and
// most pores are convex.
void finishPores(cv::Mat& mask, bool split, double neckRatio) {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(mask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Point> hull;
    std::vector<cv::Rect> uneven;
    for (size_t i = 0; i < contours.size(); ++i) {
        if (hierarchy[i][3] >= 0) continue;  // a hole: with its object
        const double area = cv::contourArea(contours[i]);
        for (int h = hierarchy[i][2]; h >= 0; h = hierarchy[static_cast<size_t>(h)][0])
            if (20.0 * cv::contourArea(contours[static_cast<size_t>(h)]) <= area)
                cv::drawContours(mask, contours, h, cv::Scalar(255), cv::FILLED, cv::LINE_8);
        if (!split) continue;
        const cv::Rect box = cv::boundingRect(contours[i]);
        if (box.width < 6 && box.height < 6) continue;
        cv::convexHull(contours[i], hull);
        if (area < 0.97 * cv::contourArea(hull)) uneven.push_back(box);
    }
    // The boxes may overlap: every cut is found on the mask as it is, then all are made.
    std::vector<cv::Rect> boxes(uneven.size());
    std::vector<cv::Mat> cuts(uneven.size());
    cv::parallel_for_(cv::Range(0, static_cast<int>(uneven.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const size_t k = static_cast<size_t>(i);
            // One pixel of room, so the distances see the matrix around the object.
            boxes[k] = (uneven[k] + cv::Size(2, 2) - cv::Point(1, 1)) & cv::Rect(0, 0, mask.cols, mask.rows);
            cv::Mat part = mask(boxes[k]).clone();
            splitAtNecks(part, neckRatio);
            cuts[k] = part != mask(boxes[k]);
        }
    });
    for (size_t k = 0; k < cuts.size(); ++k) mask(boxes[k]).setTo(0, cuts[k]);
}

namespace {

// The grain of the picture where it is flattest, from `half`, the lightly smoothed picture
// at half the size: the band-pass residual (`half` less a Gaussian of 2 px of it) has its
// mean square taken over blocks of 8 x 8 (16 x 16 px of the picture), and the deviation
// is that of the block at the lower quartile. Edges of
// relief, walls and pores lift their blocks only, so this is the grain of flat ground
// (texture included), wherever the flat ground lies.
double grainDeviation(const cv::Mat& half) {
    cv::Mat wide, band, blocks;
    cv::GaussianBlur(half, wide, cv::Size(), 2.0, 2.0, cv::BORDER_REFLECT);
    band = half - wide;
    cv::resize(band.mul(band), blocks, cv::Size(std::max(1, band.cols / 8), std::max(1, band.rows / 8)), 0, 0,
               cv::INTER_AREA);
    std::vector<float> v(blocks.begin<float>(), blocks.end<float>());
    return std::sqrt(static_cast<double>(quantile(v, 0.25)));
}

// What one seed's pore is judged by.
struct SeedRule {
    float least = 0.0f;           // least pore-to-ring contrast, depth units
    bool ringAtMostLevel = true;  // the ring is never taken darker than the depth's zero
    float enclosed = 0.0f;        // share of the contrast the ring's darkest tenth must keep
    double solid = 0.0;           // least share of the pore left by one 3 x 3 erosion
    int widest = 0;               // a seed wider and taller than this is no pore (0: any)
    bool inBox = false;           // a pore reaching a side of its seed's box (inside the
                                  // picture) is no pore: it runs on beyond what was looked at
};

// Whether the 0/255 `region` reaches one of the sides of its picture that `sides` marks
// (left, top, right, bottom).
bool reachesSides(const cv::Mat& region, const cv::Vec4b& sides) {
    const int w = region.cols, h = region.rows;
    return (sides[0] && cv::countNonZero(region.col(0)) > 0) || (sides[1] && cv::countNonZero(region.row(0)) > 0) ||
           (sides[2] && cv::countNonZero(region.col(w - 1)) > 0) ||
           (sides[3] && cv::countNonZero(region.row(h - 1)) > 0);
}

// The pore grown from seed `label` of `lab` inside the box's views `d` (depth) and `sm`
// (smoothed depth), or an empty picture when the seed is not a pore.
cv::Mat poreOfSeed(const cv::Mat& d, const cv::Mat& sm, const cv::Mat& lab, int label, const SeedRule& rule,
                   const cv::Vec4b& innerSides, std::vector<float>& values, cv::Mat& scratch, float& contrast) {
    float peak = 0.0f;
    for (int y = 0; y < d.rows; ++y) {
        const int* l = lab.ptr<int>(y);
        const float* v = sm.ptr<float>(y);
        for (int x = 0; x < d.cols; ++x)
            if (l[x] == label) peak = std::max(peak, v[x]);
    }
    if (rule.ringAtMostLevel && peak < 0.5f * rule.least) return {};  // cannot reach the contrast
    cv::Mat region = regionAbove(d, lab, label, 0.5f * peak, scratch);
    const float pore = poreLevel(d, sm, region, values);
    float low = 0.0f;
    float ring = static_cast<float>(ringMedian(d, region, values, &low));
    // The matrix next to the pore: the ring, or the level where the ring is darker (a
    // blurred edge reaching past it).
    if (rule.ringAtMostLevel) ring = std::min(0.0f, ring);
    if (pore - ring < rule.least) return {};
    contrast = pore - ring;
    // A pore is enclosed: even the darkest tenth of its ring lies clearly above its floor
    // (a crevice or a shaded slope of relief runs on into darker ground).
    if (rule.enclosed > 0.0f && pore - low < rule.enclosed * (pore - ring)) return {};
    cv::Mat found = regionAbove(d, lab, label, ring + kEdgeShare * (pore - ring), scratch);
    if (rule.inBox && reachesSides(found, innerSides)) return {};  // it would be cut off straight
    if (rule.solid > 0.0) {
        // A pore has a body: lines (crevices, cracks between grains) vanish under an erosion.
        cv::Mat core;
        cv::erode(found, core, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        if (cv::countNonZero(core) < rule.solid * cv::countNonZero(found)) return {};
    }
    return found;
}

// A pore found from one seed: its pixels (255) in `box`, and its contrast to the ring.
struct Candidate {
    cv::Mat region;
    cv::Rect box;
    float contrast = 0.0f;
};

// Every seed of `seeds` on its own (side by side): the pores they give, in the seeds' order.
// Seeds that touch `skip` (if given) are left out.
std::vector<Candidate> poresOfSeeds(const cv::Mat& depth, const cv::Mat& smooth, const cv::Mat& seeds,
                                    const SeedRule& rule, const cv::Mat& skip, int* seedCount) {
    cv::Mat seedLabels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(seeds, seedLabels, stats, centroids, 8, CV_32S);
    std::vector<uchar> skipped(static_cast<size_t>(std::max(n, 1)), 0);
    if (!skip.empty())
        for (int y = 0; y < skip.rows; ++y) {
            const uchar* s = skip.ptr<uchar>(y);
            const int* l = seedLabels.ptr<int>(y);
            for (int x = 0; x < skip.cols; ++x)
                if (s[x] && l[x] > 0) skipped[static_cast<size_t>(l[x])] = 1;
        }
    std::vector<Candidate> found(static_cast<size_t>(std::max(n, 1)));
    cv::parallel_for_(cv::Range(1, std::max(n, 1)), [&](const cv::Range& range) {
        std::vector<float> values;
        cv::Mat scratch;
        for (int i = range.start; i < range.end; ++i) {
            if (skipped[static_cast<size_t>(i)]) continue;
            const int* s = stats.ptr<int>(i);
            if (rule.widest > 0 && s[cv::CC_STAT_WIDTH] > rule.widest && s[cv::CC_STAT_HEIGHT] > rule.widest) continue;
            const int margin = 4 + std::max(s[cv::CC_STAT_WIDTH], s[cv::CC_STAT_HEIGHT]) / 4;
            const cv::Rect box = cv::Rect(s[cv::CC_STAT_LEFT] - margin, s[cv::CC_STAT_TOP] - margin,
                                          s[cv::CC_STAT_WIDTH] + 2 * margin, s[cv::CC_STAT_HEIGHT] + 2 * margin) &
                                 cv::Rect(0, 0, depth.cols, depth.rows);
            Candidate& c = found[static_cast<size_t>(i)];
            // the sides of the box inside the picture (left, top, right, bottom)
            const cv::Vec4b inner(box.x > 0, box.y > 0, box.x + box.width < depth.cols,
                                  box.y + box.height < depth.rows);
            c.region =
                poreOfSeed(depth(box), smooth(box), seedLabels(box), i, rule, inner, values, scratch, c.contrast);
            c.box = box;
        }
    });
    if (seedCount) *seedCount += n - 1;
    return found;
}

// Or-s the candidates of at least `least` contrast into `mask`; returns their number.
int keepPores(const std::vector<Candidate>& found, float least, cv::Mat& mask) {
    int kept = 0;
    for (const Candidate& c : found) {
        if (c.region.empty() || c.contrast < least) continue;
        cv::Mat target = mask(c.box);
        target |= c.region;
        ++kept;
    }
    return kept;
}

// Second pass: pores against the matrix right around them, for pictures whose matrix is
// relief rather than a plane (the first pass then measures the relief as noise and
// finds little). The depth below a grey closing of the lightly smoothed picture (on
// half the size, dark regions narrower than about 34 px filled) gives the dark regions
// enclosed by brighter matrix; a seed is judged against the grain of the picture's
// flat ground, and what it gives is kept only when it lies far deeper than the matrix
// itself dips below that closing (the median dip of the pixels no pore covers).
//
// `mask` holds the first pass's pores; the second pass's are or-ed into it. Returns their
// number.
int localPores(const cv::Mat& f, const ContrastOptions& options, cv::Mat& mask, int* seeds, ContrastReport* report) {
    constexpr int kClosing = 17;  // half-size pixels
    cv::Mat fs, half, envelope;
    cv::GaussianBlur(f, fs, cv::Size(), 1.0, 1.0, cv::BORDER_REFLECT);
    cv::resize(fs, half, cv::Size((f.cols + 1) / 2, (f.rows + 1) / 2), 0, 0, cv::INTER_AREA);
    const double grain = std::max(grainDeviation(half), kNoiseFloor / 4);
    cv::morphologyEx(half, half, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kClosing, kClosing)), cv::Point(-1, -1), 1,
                     cv::BORDER_REPLICATE);
    cv::resize(half, envelope, f.size(), 0, 0, cv::INTER_LINEAR);
    envelope = cv::max(envelope, fs);
    const cv::Mat localDepth = envelope - f, localSmooth = envelope - fs;
    SeedRule local;
    local.least = static_cast<float>(options.localSignificance * grain);
    local.ringAtMostLevel = false;
    local.enclosed = kEnclosedShare;
    local.solid = kSolidShare;
    // A network of dark ground spanning many closings (the gaps of a foam, crevices)
    // is not one pore.
    local.widest = 8 * kClosing;
    local.inBox = true;
    cv::Mat near;
    cv::dilate(mask, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    const std::vector<Candidate> found =
        poresOfSeeds(localDepth, localSmooth, localSmooth > options.localSeedLevel * grain, local, near, seeds);
    cv::Mat covered = mask.clone();
    keepPores(found, 0.0f, covered);
    cv::dilate(covered, covered, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    std::vector<float> dips;
    dips.reserve(static_cast<size_t>(f.rows / 2 + 1) * static_cast<size_t>(f.cols / 2 + 1));
    for (int y = 0; y < f.rows; y += 2) {
        const float* d = localSmooth.ptr<float>(y);
        const uchar* c = covered.ptr<uchar>(y);
        for (int x = 0; x < f.cols; x += 2)
            if (!c[x]) dips.push_back(d[x]);
    }
    const float dip = dips.empty() ? 0.0f : quantile(dips, 0.5);
    const int accepted = keepPores(found, static_cast<float>(options.dipMultiple) * dip, mask);
    if (report) report->grain = grain;
    return accepted;
}

}  // namespace

cv::Mat contrastSegment(const cv::Mat& grey, const ContrastOptions& options, ContrastReport* report,
                        PrimitiveClock* clock) {
    CV_Assert(grey.type() == CV_8UC1 && grey.cols >= 16 && grey.rows >= 16);
    ClockScope timed(clock);
    cv::Mat f;
    grey.convertTo(f, CV_32F);
    const cv::Mat depth = estimateLevel(grey, f) - f;  // positive: darker than the matrix
    double median = 0.0, noise = 0.0, smoothNoise = 0.0;
    {
        RobustHistogram h;
        h.addSampled(depth);
        h.clipped(false, median, noise);
        noise = std::max(noise, kNoiseFloor);
    }
    cv::Mat smooth;
    cv::GaussianBlur(depth, smooth, cv::Size(), 1.0, 1.0, cv::BORDER_REFLECT);
    {
        RobustHistogram h;
        h.addSampled(smooth);
        h.clipped(false, median, smoothNoise);
        smoothNoise = std::max(smoothNoise, kNoiseFloor / 2);
    }

    cv::Mat mask(grey.size(), CV_8UC1, cv::Scalar(0));
    int seeds = 0;
    SeedRule global;
    global.least = static_cast<float>(options.significance * noise);
    int accepted = keepPores(
        poresOfSeeds(depth, smooth, smooth > options.seedLevel * smoothNoise, global, cv::Mat(), &seeds), 0.0f, mask);

    accepted += localPores(f, options, mask, &seeds, report);
    finishPores(mask, options.splitTouching, options.neckRatio);
    if (report) {
        report->noise = noise;
        report->seeds = seeds;
        report->accepted = accepted;
    }
    return mask;
}

}  // namespace kelvo

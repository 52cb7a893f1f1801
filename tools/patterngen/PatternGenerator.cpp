/*
 * Draws artificial grey pictures of pores whose size distribution follows a reference row.
 * generatePattern turns the row's percentages into pore counts and target areas, places the pores
 * without overlap, and then repeats a loop of rasterising, rendering and measuring. The measuring
 * runs enhance and poreMask on the picture and corrects each pore's drawn area until it is
 * measured in its class or the rounds run out. All randomness comes from one Random seeded from
 * the pattern number and passed along by reference, so adding, dropping or moving a draw changes
 * everything drawn after it.
 */
#include "PatternGenerator.h"

#include "PatternRandom.h"
#include "SegmentationPreview.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace patterns {

// Each row holds the image type and the share of pores, by number, in the eight size classes; a
// row adds up to about 100. Pattern n uses row n - 1, so the order is part of the numbering.
const std::array<ReferenceRow, kPatternCount> kReferenceRows = {{
    {1, {24.85, 21.21, 13.94, 15.76, 1.82, 3.64, 3.03, 15.75}},
    {1, {21.67, 15.83, 21.67, 22.50, 2.08, 3.33, 5.42, 7.50}},
    {1, {24.44, 26.69, 19.61, 16.40, 0.96, 0.96, 0.64, 10.30}},
    {1, {15.65, 15.65, 20.00, 25.65, 1.30, 4.78, 4.35, 12.62}},
    {1, {20.80, 24.80, 16.00, 23.20, 2.40, 5.07, 2.13, 5.60}},
    {1, {11.54, 14.90, 20.67, 26.44, 0.48, 5.29, 5.29, 15.39}},
    {1, {11.98, 16.67, 21.88, 25.00, 3.13, 3.13, 5.21, 13.00}},
    {1, {16.53, 19.07, 15.68, 21.61, 5.51, 3.81, 5.93, 11.86}},
    {1, {11.11, 18.33, 19.44, 22.78, 1.11, 6.67, 6.11, 14.45}},
    {1, {15.85, 21.95, 21.34, 21.34, 1.22, 3.66, 0.61, 14.03}},
    {2, {3.14, 4.54, 8.90, 24.26, 6.28, 12.22, 24.08, 16.58}},
    {2, {5.52, 6.62, 11.03, 29.79, 7.86, 13.52, 17.52, 8.14}},
    {3, {24.75, 17.82, 14.36, 15.35, 2.48, 7.43, 6.44, 11.37}},
    {3, {28.19, 14.46, 18.55, 18.80, 0.96, 3.37, 4.58, 11.09}},
    {3, {19.66, 19.23, 14.53, 19.23, 0.85, 5.98, 9.40, 11.12}},
}};

namespace {

// Measured pore areas aimed at per class, in pixels: inside the class limits of the
// default settings (258 pixels per 100 um: 20, 53, 133, 533, 666, 998, 1997) with room
// for what enhancement and segmentation add or take at a pore's rim.
struct AreaRange {
    double lo, hi;
};
// Indexed like the result of sizeClassOf. Class 4 is the tightest: 580 to 620 has to stay within
// 533 to 665. The last upper end is only a default, replaced by poreList.
constexpr std::array<AreaRange, 8> kClassAreas = {
    {{9, 15}, {28, 44}, {68, 112}, {170, 420}, {580, 620}, {740, 920}, {1200, 1750}, {2500, 9000}}};

constexpr int kMargin = 16;  // pores keep off the picture border (no border object removal)

// An outline without a size: an ellipse of axes sqrt(aspect) and 1/sqrt(aspect), its radius
// modulated by three cosine waves. fitArea supplies the scale.
struct Shape {
    double aspect = 1.0, angle = 0.0;
    std::array<double, 3> amp{}, phase{};
    // Starts at 2 because a first harmonic would mainly shift the pore off its centre instead of
    // changing its form.
    static constexpr std::array<int, 3> kHarmonic = {2, 3, 5};
    // An upper bound, since the three waves need not peak together: aspect 1.44 with amplitudes
    // 0.05, 0.03 and 0.02 gives 1.2 * 1.10 = 1.32.
    double reach() const {  // largest radius per unit of r0
        return std::sqrt(aspect) * (1.0 + std::abs(amp[0]) + std::abs(amp[1]) + std::abs(amp[2]));
    }
};

// Pixels of one pore: positions and their relative radius (0 at the centre, 1 at the rim).
struct Raster {
    // Runs parallel to `depth`, both ordered from the centre outwards; measure relies on that
    // order.
    std::vector<cv::Point> pixels;
    std::vector<float> depth;
};

// The raster of the shape at the scale that sets exactly `area` pixels: each pixel's
// distance from the centre relative to the outline is independent of the scale, so the
// `area` pixels of smallest relative distance are the pore.
Raster fitArea(const cv::Point2d& c, const Shape& s, int area) {
    // Half the side of the square searched. It must enclose the whole pore, or the pore would be
    // cut off straight. For 314 pixels and a reach of 1 it is about 10 * 1.3 + 2 = 15.
    const double reach = std::sqrt(area / M_PI) * s.reach() * 1.3 + 2.0;
    const double ca = std::cos(s.angle), sa = std::sin(s.angle), sq = std::sqrt(s.aspect);
    struct Candidate {
        double q;
        cv::Point p;
    };
    std::vector<Candidate> candidates;
    for (int y = static_cast<int>(std::floor(c.y - reach)); y <= static_cast<int>(std::ceil(c.y + reach)); ++y) {
        for (int x = static_cast<int>(std::floor(c.x - reach)); x <= static_cast<int>(std::ceil(c.x + reach)); ++x) {
            const double dx = x - c.x, dy = y - c.y;
            // Turns the offset into the pore's own axes, then squeezes one and stretches the other
            // by the same factor, which makes the ellipse a circle without changing its area.
            const double u = (dx * ca + dy * sa) / sq, v = (-dx * sa + dy * ca) * sq;
            const double theta = std::atan2(v, u);
            // The outline's radius in this direction. With randomShape's limits the waves take
            // away at most 0.165, so the division below never meets zero.
            double edge = 1.0;
            for (int k = 0; k < 3; ++k) edge += s.amp[k] * std::cos(Shape::kHarmonic[k] * theta + s.phase[k]);
            candidates.push_back({std::hypot(u, v) / edge, cv::Point(x, y)});
        }
    }
    // Keeps the sort's middle iterator inside the vector should the area exceed the candidates.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(area), candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<long>(n), candidates.end(),
                      [](const Candidate& a, const Candidate& b) {
                          // Equal distances are common, for instance the four neighbours of a
                          // centre on a whole pixel. Row and column decide them, so the chosen
                          // pixels don't depend on how the library sorts.
                          return a.q < b.q || (a.q == b.q && (a.p.y < b.p.y || (a.p.y == b.p.y && a.p.x < b.p.x)));
                      });
    // The outermost chosen pixel gets depth 1. The lower limit prevents 0 / 0 for a one-pixel pore
    // lying exactly on its centre.
    const double scale = n > 0 ? std::max(candidates[n - 1].q, 1e-9) : 1.0;
    Raster out;
    for (std::size_t i = 0; i < n; ++i) {
        out.pixels.push_back(candidates[i].p);
        out.depth.push_back(static_cast<float>(candidates[i].q / scale));
    }
    return out;
}

Shape randomShape(Random& rnd, int area) {
    Shape s;
    // Pores under 25 pixels are too coarse to show waves. Their amplitudes are still drawn and
    // multiplied by 0, so every shape takes the same number of draws.
    const double irregular = area < 25 ? 0.0 : area < 120 ? 0.5 : 1.0;
    // The product of two draws favours round pores: the stretch can near 1.7 but averages about
    // 1.175 for larger ones.
    s.aspect = 1.0 + (area < 25 ? 0.25 : 0.7) * rnd.uniform() * rnd.uniform();
    s.angle = rnd.uniform(0.0, M_PI);
    const std::array<double, 3> maxAmp = {0.07, 0.06, 0.035};
    for (int k = 0; k < 3; ++k) {
        s.amp[k] = irregular * maxAmp[k] * rnd.uniform();
        s.phase[k] = rnd.uniform(0.0, 2.0 * M_PI);
    }
    return s;
}

// Zero-mean smooth random field with unit standard deviation.
cv::Mat1f smoothField(Random& rnd, double sigma) {
    cv::Mat1f f(kHeight, kWidth);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) f(y, x) = static_cast<float>(rnd.normal());
    // A zero kernel size lets OpenCV derive it from sigma. Blurring shrinks the spread of the
    // noise, which is why the field is normalised afterwards.
    cv::GaussianBlur(f, f, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
    cv::Scalar mean, stddev;
    cv::meanStdDev(f, mean, stddev);
    f = (f - mean[0]) / std::max(stddev[0], 1e-12);
    return f;
}

// Large-scale variation from a few random waves (a field at this scale would be costly).
cv::Mat1f shading(Random& rnd, int waves) {
    cv::Mat1f f(kHeight, kWidth, 0.0f);
    for (int w = 0; w < waves; ++w) {
        // The limits keep each wave at least 1400 pixels long across and 1100 down. Division by
        // `waves` keeps the sum within -1 to 1, so a factor of 8 means at most 8 greys.
        const double kx = rnd.uniform(-1.0, 1.0) * 2.0 * M_PI / 1400.0,
                     ky = rnd.uniform(-1.0, 1.0) * 2.0 * M_PI / 1100.0;
        const double ph = rnd.uniform(0.0, 2.0 * M_PI);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) f(y, x) += static_cast<float>(std::cos(kx * x + ky * y + ph) / waves);
    }
    return f;
}

// Membrane body of a cross-section: between two gently waving lines.
struct Band {
    // A long and a short wave per line. With the amplitudes generatePattern draws, the top stays
    // within 183 to 227 and the bottom within 725 to 775, so the lines cannot cross.
    std::array<double, 2> topAmp{}, topPhase{}, botAmp{}, botPhase{};
    double top(double x) const {
        return 205.0 + topAmp[0] * std::sin(2 * M_PI * x / 1150.0 + topPhase[0]) +
               topAmp[1] * std::sin(2 * M_PI * x / 340.0 + topPhase[1]);
    }
    double bottom(double x) const {
        return 750.0 + botAmp[0] * std::sin(2 * M_PI * x / 1250.0 + botPhase[0]) +
               botAmp[1] * std::sin(2 * M_PI * x / 410.0 + botPhase[1]);
    }
};

struct Placed {
    cv::Point2d centre;
    double radius;
};

// Keeps the enclosing circles of the pores placed so far. add() checks nothing: the caller has to
// ask free() first.
class Placer {
public:
    bool free(const cv::Point2d& c, double radius, double gap) const {
        for (const Placed& p : placed_) {
            // Circles of radius 10 and 12 with a gap of 7 need centres 29 apart; exactly 29 is
            // accepted. Comparing squares saves the root.
            const double need = p.radius + radius + gap;
            const double dx = p.centre.x - c.x, dy = p.centre.y - c.y;
            if (dx * dx + dy * dy < need * need) return false;
        }
        return true;
    }
    void add(const cv::Point2d& c, double radius) { placed_.push_back({c, radius}); }

private:
    std::vector<Placed> placed_;
};

struct PoreTarget {
    int sizeClass;
    int area;  // measured area aimed at
};

std::vector<PoreTarget> poreList(Random& rnd, const std::array<int, 8>& counts, double largest) {
    std::vector<PoreTarget> list;
    for (int c = 0; c < 8; ++c) {
        AreaRange r = kClassAreas[c];
        if (c == 7) r.hi = largest;
        for (int i = 0; i < counts[c]; ++i) {
            // Log-uniform within the class, large pores rarer in the open-ended class.
            double t = rnd.uniform();
            // Pushes the draw towards the small end: t = 0.5 becomes 0.125, which for 2500 to 9000
            // gives about 2934 pixels instead of 4743.
            if (c == 7) t = t * t * t;
            list.push_back({c, static_cast<int>(std::lround(r.lo * std::pow(r.hi / r.lo, t)))});
        }
    }
    // Largest first, as the placing needs it: big pores find no room once small ones are scattered
    // about. Equal areas keep their order.
    std::stable_sort(list.begin(), list.end(),
                     [](const PoreTarget& a, const PoreTarget& b) { return a.area > b.area; });
    return list;
}

// Limited before the cast, since 260 would otherwise wrap round to 4. The bounds are long because
// lround returns long.
std::uint8_t clampGrey(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Tries every total in the range and keeps the one whose whole-number counts come closest to the
// percentages. If no total is usable, all counts are 0.
std::array<int, 8> poreCounts(const std::array<double, 8>& percent, int minTotal, int maxTotal) {
    std::array<int, 8> best{};
    double bestError = 1e300;
    for (int n = minTotal; n <= maxTotal; ++n) {
        std::array<int, 8> counts{};
        int sum = 0;
        for (int c = 0; c < 7; ++c) {
            counts[c] = static_cast<int>(std::lround(percent[c] * n / 100.0));
            sum += counts[c];
        }
        // The last class takes the remainder, so the counts add up to n exactly. If the seven
        // roundings already exceed n, that total is skipped.
        counts[7] = n - sum;
        if (counts[7] < 0) continue;
        double error = 0.0;
        for (int c = 0; c < 8; ++c) error += std::abs(counts[c] * 100.0 / n - percent[c]);
        // The small margin makes a tie keep the earlier, smaller total despite rounding noise.
        if (error < bestError - 1e-12) {
            bestError = error;
            best = counts;
        }
    }
    return best;
}

namespace {

int sizeClassOf(int area) {
    // Each limit is the first area of the next class: 19 gives class 0, 20 gives class 1, and 1997
    // or more class 7.
    constexpr std::array<int, 7> kLimits = {20, 53, 133, 533, 666, 998, 1997};
    int c = 0;
    while (c < 7 && area >= kLimits[c]) ++c;
    return c;
}

// `target` stays fixed, while `drawn`, the number of pixels to paint, is corrected each round and
// `raster` rebuilt from it.
struct PlannedPore {
    PoreTarget target;
    Shape shape;
    cv::Point2d centre;
    double level = 0.0, dip = 0.0;
    int drawn = 0;
    Raster raster;
};

cv::Mat1f solidFor(int type, Random& rnd, const Band& band) {
    if (type == 1) return 172.0f + 11.0f * smoothField(rnd, 2.5) + 8.0f * shading(rnd, 3);
    // The adaptive threshold of types 2 and 3 marks any pixel darker than its neighbourhood
    // by one grey: their solid is flat, or every ripple would become a pore.
    if (type == 2) return cv::Mat1f(kHeight, kWidth, 186.0f);
    cv::Mat1f solid(kHeight, kWidth);
    const cv::Mat1f dark = 52.0f + 5.0f * smoothField(rnd, 9.0) + 6.0f * shading(rnd, 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) solid(y, x) = (y >= band.top(x) && y <= band.bottom(x)) ? 168.0f : dark(y, x);
    return solid;
}

cv::Mat1b render(int type, const cv::Mat1f& solid, const cv::Mat1f& grain, const std::vector<PlannedPore>& pores) {
    cv::Mat1b mask(kHeight, kWidth, std::uint8_t(0));
    // cv::Mat copies share their pixels; without clone() the glow and pores of one round would
    // remain in `solid` for the next.
    cv::Mat1f grey = solid.clone();
    for (const PlannedPore& p : pores)
        for (const cv::Point& q : p.raster.pixels) mask(q) = 255;
    if (type == 1) {
        // Secondary-electron edge brightening round every pore.
        cv::Mat1b rim;
        // The 7 by 7 ellipse widens each pore by 3 pixels, and the blur softens the edge of that
        // ring.
        cv::dilate(mask, rim, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
        cv::Mat1f glow;
        rim.convertTo(glow, CV_32F, 1.0 / 255.0);
        cv::GaussianBlur(glow, glow, cv::Size(0, 0), 1.2);
        grey += 28.0f * glow;
    }
    // Has to follow the glow, which covers the pores too; painting them now leaves it only round
    // their rims.
    for (const PlannedPore& p : pores) {
        for (std::size_t k = 0; k < p.raster.pixels.size(); ++k) {
            const cv::Point q = p.raster.pixels[k];
            const double d = p.raster.depth[k];
            // Darkest at the centre, rising to `level` at the rim: level 100 and dip 20 give 80,
            // then 85 at half depth, then 100.
            grey(q) = static_cast<float>(p.level - p.dip * (1.0 - d * d) + grain(q));
        }
    }
    cv::Mat1b out(kHeight, kWidth);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) out(y, x) = clampGrey(grey(y, x));
    return out;
}

// Measured area of every pore in the preview mask; 0 for a pore that is not found and -1
// for pores merged with another. `extra` counts objects that are no pore.
std::vector<int> measure(const cv::Mat1b& mask, const std::vector<PlannedPore>& pores, int& extra) {
    cv::Mat1i labels, stats;
    cv::Mat centroids;
    // With 8-connectivity, pixels touching only at a corner are one object. Label 0 is the
    // background and is included in n.
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    std::vector<int> owner(static_cast<std::size_t>(n), -1), out(pores.size(), 0);
    for (std::size_t i = 0; i < pores.size(); ++i) {
        int label = 0;
        // Searches from the centre outwards and takes the first object met. If a pore broke into
        // pieces, the others count as extra.
        for (const cv::Point& q : pores[i].raster.pixels)
            if ((label = labels(q)) > 0) break;
        if (label == 0) continue;
        // The object already belongs to another pore, so both are marked. The owner stays set, so
        // a third pore in it is marked as well.
        if (owner[label] >= 0) {
            out[i] = -1;
            out[static_cast<std::size_t>(owner[label])] = -1;
        } else {
            owner[label] = static_cast<int>(i);
            out[i] = stats(label, cv::CC_STAT_AREA);
        }
    }
    extra = 0;
    for (int l = 1; l < n; ++l) extra += owner[l] < 0 ? 1 : 0;
    return out;
}

}  // namespace

Pattern generatePattern(int number) {
    if (number < 1 || number > kPatternCount) throw std::out_of_range("pattern number must be 1 to 15");
    const ReferenceRow& row = kReferenceRows[number - 1];
    const int type = row.imageType;
    Random rnd(0x4B454C56u + 7919u * static_cast<std::uint32_t>(number));

    const std::array<int, 8> counts = poreCounts(row.percent, type == 1 ? 150 : 100,
                                                 type == 1   ? 320
                                                 : type == 2 ? 240
                                                             : 180);
    // The body of a cross-section holds less room than a surface.
    const std::vector<PoreTarget> targets = poreList(rnd, counts, type == 3 ? 5000.0 : 9000.0);

    Band band;
    // Drawn for every type though only type 3 uses the band; skipping it would change the later
    // draws of the others.
    for (int k = 0; k < 2; ++k) {
        band.topAmp[k] = rnd.uniform(4.0, k == 0 ? 16.0 : 6.0);
        band.botAmp[k] = rnd.uniform(4.0, k == 0 ? 18.0 : 7.0);
        band.topPhase[k] = rnd.uniform(0.0, 2 * M_PI);
        band.botPhase[k] = rnd.uniform(0.0, 2 * M_PI);
    }

    // Place the pores, largest first, with room for the sizing below.
    std::vector<PlannedPore> pores;
    Placer placer;
    const double gap = type == 1 ? 7.0 : 9.0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        PlannedPore p;
        p.target = targets[i];
        // Only a first guess for the sizing loop, in whole pixels: a target of 15 starts at 18 for
        // type 1 and at 11 for the others.
        p.drawn = type == 1 ? p.target.area * 5 / 4 : std::max(p.target.area * 3 / 4, 4);
        p.shape = randomShape(rnd, p.target.area);
        // Reserves a circle for 1.4 times the target area, as `drawn` may grow: 1000 pixels with a
        // reach of 1.2 take about 26.8.
        const double radius = std::sqrt(p.target.area * 1.4 / M_PI) * p.shape.reach() + 1.5;
        // Cross-sections grow their pores from the skin at the top towards the bottom.
        const double depthRank = 1.0 - static_cast<double>(i) / std::max<std::size_t>(targets.size() - 1, 1);
        bool found = false;
        for (int attempt = 0; attempt < 20000 && !found; ++attempt) {
            p.centre.x = rnd.uniform(kMargin + radius, kWidth - kMargin - radius);
            if (type == 3) {
                // y grows downwards, so the larger value is the deeper edge. Testing both sides of
                // the pore allows for the slope of the line.
                const double top = std::max(band.top(p.centre.x - radius), band.top(p.centre.x + radius)) + 22 + radius;
                const double bottom =
                    std::min(band.bottom(p.centre.x - radius), band.bottom(p.centre.x + radius)) - 22 - radius;
                if (bottom <= top) continue;
                // The largest pore has depthRank 1 and lands at 0.3 to 1.0 of the height, the
                // smallest has 0 and stays within the upper 0.4.
                const double f = std::clamp(depthRank * 0.6 + rnd.uniform(-0.3, 0.4), 0.0, 1.0);
                p.centre.y = top + f * (bottom - top);
            } else {
                p.centre.y = rnd.uniform(kMargin + radius, kHeight - kMargin - radius);
            }
            found = placer.free(p.centre, radius, gap);
        }
        // Leaving the pore out would change the size distribution, so the whole pattern fails.
        if (!found) throw std::runtime_error("pattern " + std::to_string(number) + ": no room for a pore");
        placer.add(p.centre, radius);
        p.level = type == 1 ? 12.0 : type == 2 ? rnd.uniform(62.0, 135.0) : rnd.uniform(58.0, 112.0);
        p.dip = type == 1 ? 0.0 : rnd.uniform(8.0, 22.0);
        pores.push_back(p);
    }

    // Solid and grain are made once and reused, so that from round to round only the pore sizes
    // differ.
    const cv::Mat1f solid = solidFor(type, rnd, band);
    // A sigma this small mixes no neighbours: the noise differs from pixel to pixel. render adds
    // it inside the pores only.
    cv::Mat1f grain = (type == 1 ? 4.0f : 2.0f) * smoothField(rnd, 0.01);

    // Size every pore so that the program measures it inside its class.
    cv::Mat1b image;
    int unfitted = 0, extraObjects = 0;
    for (int round = 0; round < 8; ++round) {
        for (PlannedPore& p : pores) p.raster = fitArea(p.centre, p.shape, p.drawn);
        image = render(type, solid, grain, pores);
        const std::vector<int> measured = measure(poreMask(enhance(image), type), pores, extraObjects);
        unfitted = 0;
        for (std::size_t i = 0; i < pores.size(); ++i) {
            PlannedPore& p = pores[i];
            // Being in the right class is enough; the exact target area is not pursued further.
            if (measured[i] > 0 && sizeClassOf(measured[i]) == p.target.sizeClass) continue;
            ++unfitted;
            // Scales by what is lacking: target 600 measured as 500 turns 450 drawn pixels into
            // 540. The clamp limits a round to halving or doubling, and a pore that was not found
            // grows by half.
            const double ratio = measured[i] > 0 ? static_cast<double>(p.target.area) / measured[i] : 1.5;
            p.drawn = std::max(1, static_cast<int>(std::lround(p.drawn * std::clamp(ratio, 0.5, 2.0))));
        }
        if (unfitted == 0) break;
    }

    Pattern out;
    out.image = image;
    out.unfittedPores = unfitted;
    out.extraObjects = extraObjects;
    // Takes the size from the raster, not from `drawn`, which may have been corrected after the
    // last picture was rendered.
    for (const PlannedPore& p : pores)
        out.pores.push_back({p.centre, p.target.sizeClass, static_cast<int>(p.raster.pixels.size())});
    return out;
}

}  // namespace patterns

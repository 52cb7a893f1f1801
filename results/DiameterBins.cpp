#include "DiameterBins.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kelvo {

double DiameterBinner::edge(int first, int k) const {
    return std::pow(10.0, first + static_cast<double>(k) / perDecade_);
}

void DiameterBinner::add(double ecdUm, double areaUm2) {
    if (!(ecdUm > 0.0)) return;
    if (!any_) {
        low_ = ecdUm;
        high_ = ecdUm;
    }
    low_ = std::min(low_, ecdUm);
    high_ = std::max(high_, ecdUm);
    total_ += areaUm2;
    const double lg = std::log10(ecdUm);
    const int decade = static_cast<int>(std::floor(lg));
    if (!any_) {
        any_ = true;
        lowestDecade_ = decade;
        for (int first = decade; first >= decade - kDecadesBelow; --first) {
            Decades d;
            d.first = first;
            for (int k = 0; k <= perDecade_; ++k) d.edges.push_back(edge(first, k));
            d.counts.assign(static_cast<std::size_t>(perDecade_), 0);
            d.area.assign(static_cast<std::size_t>(perDecade_), 0.0);
            candidates_.push_back(std::move(d));
        }
    }
    // A lowest decade above this diameter's is no longer possible.
    if (decade < lowestDecade_) {
        lowestDecade_ = decade;
        candidates_.erase(std::remove_if(candidates_.begin(), candidates_.end(),
                                         [decade](const Decades& d) { return d.first > decade; }),
                          candidates_.end());
    }
    if (candidates_.empty()) {
        lost_ = true;
        return;
    }
    for (Decades& d : candidates_) {
        while (ecdUm >= d.edges.back()) {  // a decade more above
            const int classes = static_cast<int>(d.counts.size());
            for (int k = classes + 1; k <= classes + perDecade_; ++k) d.edges.push_back(edge(d.first, k));
            d.counts.resize(d.counts.size() + static_cast<std::size_t>(perDecade_), 0);
            d.area.resize(d.area.size() + static_cast<std::size_t>(perDecade_), 0.0);
        }
        // The class the logarithm points to, set right against the limits themselves: the
        // last limit at or below the diameter, as a search of them finds it. A diameter just
        // under a power of ten whose logarithm rounded up to it lies below the lowest limit:
        // it goes into the lowest class (a search would give none and write before the counts).
        const std::size_t last = d.counts.size() - 1;
        const double guess = std::floor((lg - d.first) * perDecade_);
        std::size_t k = !(guess > 0.0)                       ? 0
                        : guess >= static_cast<double>(last) ? last
                                                             : static_cast<std::size_t>(guess);
        while (k > 0 && d.edges[k] > ecdUm) --k;
        while (k < last && d.edges[k + 1] <= ecdUm) ++k;
        ++d.counts[k];
        d.area[k] += areaUm2;
    }
}

void DiameterBinner::add(const std::vector<double>& ecdUm, const std::vector<double>& areaUm2) {
    for (std::size_t i = 0; i < ecdUm.size(); ++i) add(ecdUm[i], areaUm2[i]);
}

DiameterBins DiameterBinner::bins() const {
    if (lost_) throw std::logic_error("the diameters span more decades than the classes keep");
    int first = 0, last = 1;
    if (any_) {
        first = static_cast<int>(std::floor(std::log10(low_)));
        last = std::max(first + 1, static_cast<int>(std::ceil(std::log10(high_))));
        if (std::pow(10.0, last) <= high_) ++last;  // the largest diameter inside the range
    }
    DiameterBins bins;
    const int classes = (last - first) * perDecade_;
    for (int k = 0; k <= classes; ++k) bins.edges.push_back(edge(first, k));
    bins.counts.assign(static_cast<std::size_t>(classes), 0);
    std::vector<double> area(static_cast<std::size_t>(classes), 0.0);
    for (const Decades& d : candidates_) {
        if (d.first != first) continue;
        // Its classes reach as far as the largest diameter needs: at most the range's.
        const std::size_t n = std::min(d.counts.size(), bins.counts.size());
        std::copy(d.counts.begin(), d.counts.begin() + static_cast<std::ptrdiff_t>(n), bins.counts.begin());
        std::copy(d.area.begin(), d.area.begin() + static_cast<std::ptrdiff_t>(n), area.begin());
    }
    double running = 0.0;
    for (int k = 0; k < classes; ++k) {
        running += area[static_cast<std::size_t>(k)];
        bins.cumulativeAreaPct.push_back(total_ > 0.0 ? running / total_ * 100.0 : 0.0);
    }
    return bins;
}

DiameterBins diameterBins(const std::vector<double>& ecdUm, const std::vector<double>& areaUm2, int perDecade) {
    double low = INFINITY, high = 0.0, total = 0.0;
    for (size_t i = 0; i < ecdUm.size(); ++i) {
        if (!(ecdUm[i] > 0.0)) continue;
        low = std::min(low, ecdUm[i]);
        high = std::max(high, ecdUm[i]);
        total += areaUm2[i];
    }
    int first = 0, last = 1;
    if (high > 0.0) {
        first = static_cast<int>(std::floor(std::log10(low)));
        last = std::max(first + 1, static_cast<int>(std::ceil(std::log10(high))));
        if (std::pow(10.0, last) <= high) ++last;  // the largest diameter inside the range
    }
    DiameterBins bins;
    const int classes = (last - first) * perDecade;
    for (int k = 0; k <= classes; ++k) bins.edges.push_back(std::pow(10.0, first + static_cast<double>(k) / perDecade));
    bins.counts.assign(static_cast<size_t>(classes), 0);
    std::vector<double> area(static_cast<size_t>(classes), 0.0);
    for (size_t i = 0; i < ecdUm.size(); ++i) {
        if (!(ecdUm[i] > 0.0)) continue;
        // The last limit at or below the diameter. A diameter just under a power of ten whose
        // logarithm rounded up to it lies below the lowest limit: it belongs to the lowest class
        // (the search finds no limit; counted from it, the index wrapped round to the last).
        const auto at = std::upper_bound(bins.edges.begin(), bins.edges.end(), ecdUm[i]);
        const size_t found = static_cast<size_t>(at - bins.edges.begin());
        const size_t k = found == 0 ? 0 : std::min(found - 1, static_cast<size_t>(classes - 1));
        ++bins.counts[k];
        area[k] += areaUm2[i];
    }
    double running = 0.0;
    for (int k = 0; k < classes; ++k) {
        running += area[static_cast<size_t>(k)];
        bins.cumulativeAreaPct.push_back(total > 0.0 ? running / total * 100.0 : 0.0);
    }
    return bins;
}

}  // namespace kelvo

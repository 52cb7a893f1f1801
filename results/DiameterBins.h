#pragma once
// The classes of the size-distribution plots: pores per class of equivalent diameter on a
// logarithmic axis and the cumulative area fraction, for one image or, accumulated image by
// image, for a whole batch without keeping its pores.

#include <vector>

namespace kelvo {

/// Logarithmic diameter classes: `perDecade` classes per power of ten, from the power of
/// ten at or below the smallest diameter to the one above the largest.
struct DiameterBins {
    std::vector<double> edges;              ///< class limits in micrometres, ascending (classes + 1)
    std::vector<int> counts;                ///< pores per class; a diameter on a limit counts above it
    std::vector<double> cumulativeAreaPct;  ///< pore area up to each class's upper limit, %
};

/// The classes of pores added one after another, in fixed-size state: the same classes,
/// counts and sums (added in the same order) as diameterBins() over all of them at once.
/// The lowest class starts at the decade of the smallest diameter, which is known only at
/// the end: the classes are kept for each decade from that of the first diameter down to
/// kDecadesBelow decades below it.
class DiameterBinner {
public:
    static constexpr int kDecadesBelow = 12;

    explicit DiameterBinner(int perDecade = 10) : perDecade_(perDecade) {}

    /// Adds one pore; a non-positive diameter is left out.
    void add(double ecdUm, double areaUm2);
    /// Adds the pores of `ecdUm` weighted by `areaUm2` (same length), in order.
    void add(const std::vector<double>& ecdUm, const std::vector<double>& areaUm2);

    /// False when a diameter fell more than kDecadesBelow decades below the first one:
    /// the classes cannot be made then.
    bool exact() const { return !lost_; }
    /// The classes of every pore added so far (exact() must hold).
    DiameterBins bins() const;

private:
    struct Decades {
        int first = 0;              ///< the decade of the lowest limit
        std::vector<double> edges;  ///< as many whole decades as the diameters so far need
        std::vector<int> counts;
        std::vector<double> area;
    };
    double edge(int first, int k) const;

    int perDecade_;
    std::vector<Decades> candidates_;  ///< one for each lowest decade still possible
    int lowestDecade_ = 0;             ///< of the smallest diameter so far
    double low_ = 0.0, high_ = 0.0, total_ = 0.0;
    bool any_ = false;
    bool lost_ = false;
};

/// The classes of `ecdUm` weighted by `areaUm2` (same length); non-positive diameters are
/// left out. No pore gives the decade 1 ... 10 µm with zero counts.
DiameterBins diameterBins(const std::vector<double>& ecdUm, const std::vector<double>& areaUm2, int perDecade = 10);

}  // namespace kelvo

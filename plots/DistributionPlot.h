#pragma once
// The size-distribution plot of one image or one batch, drawn with Qt Charts: pores per
// class of equivalent diameter on a logarithmic axis, and the cumulative area fraction.
// Needs a QApplication (charts are graphics widgets).

#include <QString>

#include <vector>

namespace kelvo {

/// Logarithmic diameter classes: `perDecade` classes per power of ten, from the power of
/// ten at or below the smallest diameter to the one at or above the largest.
struct DiameterBins {
    std::vector<double> edges;   ///< class limits in micrometres, ascending (classes + 1)
    std::vector<int> counts;     ///< pores per class; a diameter on a limit counts above it
    std::vector<double> cumulativeAreaPct;  ///< pore area up to each class's upper limit, %
};

/// The classes of `ecdUm` weighted by `areaUm2` (same length); non-positive diameters are
/// left out. No pore gives the decade 1 ... 10 µm with zero counts.
DiameterBins diameterBins(const std::vector<double>& ecdUm, const std::vector<double>& areaUm2,
                          int perDecade = 10);

/// Draws the plot titled after `name` and writes `base`.png (1200 x 800) and `base`.svg.
/// @return an empty text, or what could not be written.
QString writeDistributionPlot(const QString& name, const std::vector<double>& ecdUm,
                              const std::vector<double>& areaUm2, const QString& base);

}  // namespace kelvo

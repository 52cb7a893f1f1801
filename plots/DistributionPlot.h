#pragma once
// The size-distribution plot of one image or one batch, drawn with Qt Charts: pores per
// class of equivalent diameter on a logarithmic axis, and the cumulative area fraction.
// Needs a QApplication (charts are graphics widgets).

#include <QString>

#include <vector>

#include "DiameterBins.h"

namespace kelvo {

/// Draws the plot titled after `name` and writes `base`.png (1200 x 800) and `base`.svg.
/// @return an empty text, or what could not be written.
QString writeDistributionPlot(const QString& name, const std::vector<double>& ecdUm, const std::vector<double>& areaUm2,
                              const QString& base);
/// As above, of classes made already (a batch's, accumulated image by image).
QString writeDistributionPlot(const QString& name, const DiameterBins& bins, const QString& base);

}  // namespace kelvo

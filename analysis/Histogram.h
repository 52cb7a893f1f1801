#pragma once
// Grey-level histogram window and the run-length analysis.

#include "AnalysisContext.h"

namespace kelvo {

/// Opens window "Histogram<n>" with the grey-level histogram of ctx.workImage.
/// -1 and nothing opened when the work image is empty.
int showGreyHistogram(AnalysisContext& ctx);

/// Binarises ctx.workImage, fills both run tables and shows the two run-length windows.
void runLengthAnalysis(AnalysisContext& ctx);

}  // namespace kelvo

#include "Histogram.h"

namespace kelvo {

int showGreyHistogram(AnalysisContext& ctx) { return ctx.workImage.empty() ? -1 : 0; }

void runLengthAnalysis(AnalysisContext&) {}

}  // namespace kelvo

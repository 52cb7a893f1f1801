#include "Charts.h"

namespace kelvo {

void drawCharts(const MeasureSummary&, const ProcessParams&, double, const std::string&) {}

}  // namespace kelvo

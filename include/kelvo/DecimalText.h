#pragma once
// Numbers as text with a decimal point whatever the process locale: a Qt application
// runs under the user's LC_NUMERIC, but charts, reports and result files always use ".".

#include <string>

#include "kelvo/KelvoLibrary.h"

namespace kelvo {

/// `value` with two decimals, as printf "%.2lf" gives it in the C locale.
KELVO_API std::string fixed2(double value);

}  // namespace kelvo

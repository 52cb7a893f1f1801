#pragma once
// Numbers as text with a decimal point whatever the process locale: a Qt application
// runs under the user's LC_NUMERIC, but charts and result files always use ".".

#include <string>

namespace kelvo {

/// `value` with two decimals, as printf "%.2lf" gives it in the C locale.
std::string fixed2(double value);

}  // namespace kelvo

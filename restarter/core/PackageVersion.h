#pragma once
// Package and program versions: one to four numbers separated by '.', compared number by
// number ("20.3.10" is older than "20.3.10.1" and than "20.10").

#include <string>

namespace kelvo {

/// True for "20.3.10.0" and the like: one to four parts, each 1 to 9 decimal digits.
bool isValidVersion(const std::string& text);

/// Negative, zero or positive as `a` is older than, equal to or newer than `b`; missing
/// trailing parts count as 0 ("1.2" equals "1.2.0.0"). Both must be valid versions.
int compareVersions(const std::string& a, const std::string& b);

/// The version this program was built as.
const char* programVersion();

}  // namespace kelvo

#pragma once
// Error notices of the segmentation steps that catch OpenCV errors and go on. The library
// never shows them itself: it reports, and the caller shows.

#include <string>

namespace kelvo {

/// Reports `text` with `caption`. On the thread of a QApplication the notice waits, in
/// order, for the caller to take it (kelvoTakeNotice; at most kMaxNotices wait, older ones
/// are dropped); anywhere else it is written as "caption: text" on one line to standard
/// error, so that tools and tests never block. Never throws.
void showAlert(const std::string& text, const std::string& caption);

/// Most notices kept for the caller.
inline constexpr int kMaxNotices = 32;

/// Takes the oldest waiting notice of this thread; false when none waits.
bool takeAlert(std::string& caption, std::string& text);

}  // namespace kelvo

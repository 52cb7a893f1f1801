#pragma once
// Error notices of the segmentation steps that catch OpenCV errors and go on.

#include <string>

namespace kelvo {

/// Shows `text` with `caption` in a modal message box (no owner, OK button) when a
/// QApplication runs in this process and this is its thread; otherwise writes "caption: text" as one line to
/// standard error, so that tools and tests never block. Never throws.
void showAlert(const std::string& text, const std::string& caption);

}  // namespace kelvo

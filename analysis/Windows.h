#pragma once
// The library's own OpenCV windows.

#include <string>

#include <opencv2/core.hpp>

namespace kelvo {

/// True when a GUI application runs in this process, so windows may be opened.
bool guiAvailable();
/// Closes every window the library opened (no-op without a GUI application).
void closeAllWindows();
/// Opens (or reuses) an autosized window of exactly the image's size and shows `image`.
void showWindow(const std::string& name, const cv::Mat& image);

}  // namespace kelvo

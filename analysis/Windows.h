#pragma once
// The library's own OpenCV windows (highgui, which on this platform lives in the host's
// QApplication and event loop; the library never waits on a window).

#include <string>

#include <opencv2/core.hpp>

#include "kelvo/KelvoLibrary.h"

namespace kelvo {

/// True when a QApplication runs in this process and the caller is on its thread. Only
/// then may highgui be touched: without one highgui would create its own application
/// object, and from another thread it would switch to a mode whose "close all" closes
/// every window of the host as well.
bool guiAvailable();

/// Closes every highgui window of the process (charts, histograms, run-length charts).
/// A no-op without a GUI, so it is safe after the QApplication has gone. Never throws.
void closeAllWindows();

/// Creates (or reuses) the window `name` with WINDOW_AUTOSIZE | WINDOW_GUI_NORMAL, so it
/// has exactly the image's size, and shows `image` in it. Without a GUI nothing happens.
/// @return true when the image is shown; false without a GUI or when highgui failed.
/// Never throws.
bool showWindow(const std::string& name, const cv::Mat& image);

}  // namespace kelvo

#pragma once
// The library's own OpenCV windows (highgui, which on this platform lives in the host's
// QApplication and event loop; the library never waits on a window). They live in the
// library's window half, loaded the first time a window is shown in a process with a
// QApplication; without one nothing is loaded and nothing is shown.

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

/// Show3DPlot / Close3DPlot of Kelvo3dView; -1 without a GUI.
int show3DRelief();
int close3DRelief();

}  // namespace kelvo

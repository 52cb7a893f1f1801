#pragma once
// The window half of KelvoLibrary, in a library of its own: highgui windows and the 3D
// relief window. KelvoLibrary loads it only when a window is to be shown
// in a process with a QApplication, so that tools without a window (kelvo-batch) never
// load Qt Widgets, highgui or OpenGL.

#include <opencv2/core.hpp>

/// Name of the library file, beside KelvoLibrary in the program folder.
#define KELVO_LIBRARY_WINDOWS_FILE "libKelvoLibraryWindows.so"

extern "C" {

/// The entries KelvoLibrary looks up; each is called on the GUI thread only and never throws.
struct KelvoLibraryWindows {
    /// Creates (or reuses) window `name` sized to the image and shows `image`; false when
    /// highgui failed.
    bool (*showWindow)(const char* name, const cv::Mat* image);
    /// Closes every highgui window of the process.
    void (*closeAllWindows)();
    /// Show3DPlot and Close3DPlot of Kelvo3dView.
    int (*show3DPlot)();
    int (*close3DPlot)();
};

/// The one exported symbol: the table of entries.
__attribute__((visibility("default"))) const KelvoLibraryWindows* kelvoLibraryWindows(void);
}

#include "LibraryWindows.h"

#include <exception>

#include <opencv2/highgui.hpp>

#include "kelvo/Kelvo3dView.h"

namespace {

bool showWindow(const char* name, const cv::Mat* image) {
    try {
        cv::namedWindow(name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
        cv::imshow(name, *image);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void closeAllWindows() {
    try {
        cv::destroyAllWindows();
    } catch (const std::exception&) {
        // Nothing to undo: a window that cannot be closed stays until the user closes it.
    }
}

int show3DPlot() {
    try {
        return Show3DPlot();
    } catch (...) {
        return -1;
    }
}

int close3DPlot() {
    try {
        return Close3DPlot();
    } catch (...) {
        return -1;
    }
}

const KelvoLibraryWindows kEntries = {showWindow, closeAllWindows, show3DPlot, close3DPlot};

}  // namespace

extern "C" const KelvoLibraryWindows* kelvoLibraryWindows(void) {
    return &kEntries;
}

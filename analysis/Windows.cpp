#include "Windows.h"

#include <exception>

#include <QApplication>
#include <QThread>
#include <opencv2/highgui.hpp>

#include "kelvo/Kelvo3dView.h"

namespace kelvo {

bool guiAvailable() {
    const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

void closeAllWindows() {
    if (!guiAvailable()) return;
    try {
        cv::destroyAllWindows();
    } catch (const std::exception&) {
        // Nothing to undo: a window that cannot be closed stays until the user closes it.
    }
}

bool showWindow(const std::string& name, const cv::Mat& image) {
    if (!guiAvailable()) return false;
    try {
        cv::namedWindow(name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
        cv::imshow(name, image);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kelvo

extern "C" int kelvoCloseWindows(void) {
    kelvo::closeAllWindows();
    try {
        Close3DPlot();
    } catch (...) {
    }
    return 0;
}

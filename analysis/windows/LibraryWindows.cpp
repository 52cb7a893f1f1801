#include "LibraryWindows.h"

#include <exception>

#include <QApplication>
#include <QShortcut>
#include <QWidget>
#include <opencv2/highgui.hpp>

#include "kelvo/Kelvo3dView.h"

namespace {

// Escape closes a chart or histogram window as its close box does, like the 3D window:
// a keyboard user has no other way to get rid of it.
void closeOnEscape(const char* name) {
    static const QString kShortcutName = QStringLiteral("KelvoEscapeCloses");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != QLatin1String(name) || !window->inherits("CvWindow")) continue;
        if (window->findChild<QShortcut*>(kShortcutName, Qt::FindDirectChildrenOnly)) continue;
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
        escape->setObjectName(kShortcutName);
        QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    }
}

bool showWindow(const char* name, const cv::Mat* image) {
    try {
        cv::namedWindow(name, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
        cv::imshow(name, *image);
        closeOnEscape(name);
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

extern "C" const KelvoLibraryWindows* kelvoLibraryWindows(void) { return &kEntries; }

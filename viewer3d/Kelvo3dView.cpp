// The exports of Kelvo3dView and the module's one window.

#include "kelvo/Kelvo3dView.h"
#include "kelvo/GuiThread.h"

#include "PlotimDialog.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

const char* const kPicturePath = "OutFiles/LastRun/LastEnhance.png";

CPlotimDialog* g_window = nullptr;  // the single window object, or none
QRect g_savedFrame;                 // where the last window was closed; empty at load

// Widgets need a QApplication and its thread; anything else would abort the process.
bool guiAvailable() { return kelvo::guiThreadAvailable(); }

void destroyWindow() {
    if (g_window->isVisible()) g_savedFrame = g_window->frameGeometry();
    delete g_window;
    g_window = nullptr;
}

bool g_atApplicationEnd = false;  // the routine below is registered with this application

// Called first thing in the application object's destructor, while widgets, fonts and the
// platform still work: a host that ends without quitting its event loop (or runs none) would
// otherwise leave the window and its GL context to outlive the application, and Qt's font
// cache, cleared after the platform, then frees the hint's glyph textures in that context.
void destroyWindowAtApplicationEnd() {
    g_atApplicationEnd = false;
    if (g_window) destroyWindow();
}

}  // namespace

extern "C" {

int Show3DPlot(void) {
    try {
        if (g_window || !guiAvailable()) return -1;
        auto window = std::make_unique<CPlotimDialog>(g_savedFrame);
        QObject::connect(window.get(), &CPlotimDialog::frameSaved, [](const QRect& frame) { g_savedFrame = frame; });
        window->loadPicture(QString::fromLatin1(kPicturePath));
        window->showPlot();
        g_window = window.release();
        // Widgets may not outlive the application object that runs them: the window goes
        // when the event loop quits, or else when the application object is destroyed.
        static QMetaObject::Connection atQuit;
        if (!atQuit)
            atQuit = QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
                if (g_window) destroyWindow();
            });
        if (!g_atApplicationEnd) {
            qAddPostRoutine(destroyWindowAtApplicationEnd);
            g_atApplicationEnd = true;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Show3DPlot: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Show3DPlot: unknown error\n");
    }
    return -1;
}

int Close3DPlot(void) {
    try {
        if (!g_window || !guiAvailable()) return -1;
        destroyWindow();
        return 0;
    } catch (...) {
        std::fprintf(stderr, "Close3DPlot: unknown error\n");
    }
    return -1;
}

}  // extern "C"

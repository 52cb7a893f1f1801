#pragma once
// Whether windows may be made here: the one test of the analysis library and the 3D viewer.

#include <QCoreApplication>
#include <QThread>

namespace kelvo {

/// True when the process runs a QApplication (not just a QCoreApplication) and the caller
/// is on its thread. Anything else would make widgets abort the process, or make highgui
/// start an application of its own. Checked by class name, so Qt Core suffices.
inline bool guiThreadAvailable() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->inherits("QApplication") && QThread::currentThread() == app->thread();
}

}  // namespace kelvo

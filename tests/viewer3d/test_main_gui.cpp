// One QApplication on the real X display for every window test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QOpenGLWidget>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kelvo/Kelvo3dView.h"

namespace {

// A host that opens the relief window in FOLDER, lets it appear and draw its first frame
// with the hint, and ends without closing it and without quitting an event loop.
int endWithTheWindowOpen(int argc, char** argv, const char* folder) {
    QApplication app(argc, argv);
    if (!QDir::setCurrent(QString::fromLocal8Bit(folder))) return 3;
    QImage picture(16, 16, QImage::Format_Grayscale8);
    picture.fill(Qt::gray);
    if (!picture.save(QStringLiteral("OutFiles/LastRun/LastEnhance.png")) || Show3DPlot() != 0) return 4;
    const QWidgetList windows = QApplication::topLevelWidgets();
    QOpenGLWidget* view = nullptr;
    for (QWidget* w : windows) {
        if (!w->isVisible()) continue;  // the menus
        if (!QTest::qWaitForWindowExposed(w)) return 5;
        if (!view) view = w->findChild<QOpenGLWidget*>();
    }
    for (int i = 0; i < 5; ++i) QTest::qWait(10);
    return view && !view->grabFramebuffer().isNull() ? 0 : 6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--end-with-window-open") == 0)
        return endWithTheWindowOpen(argc, argv, argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // test discovery at build time needs no display
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "These tests need an X display (run them through ./do test).\n");
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

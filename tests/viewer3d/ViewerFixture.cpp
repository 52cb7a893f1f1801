/*
 * Gives each test a temporary working folder and finds, renders and drives the relief window. The
 * picture's path is relative, so SetUp must change the folder before writePicture or openWindow
 * runs, and TearDown closes what is open before going back.
 */
#include "ViewerFixture.h"

#include "PlotimDialog.h"
#include "ReliefView.h"
#include "kelvo/Kelvo3dView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

void ViewerFixture::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    oldCurrent_ = QDir::currentPath();
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("OutFiles/LastRun")));
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
}

void ViewerFixture::TearDown() {
    // Returns 0 for each window it closes, so the loop ends at the first call that finds none.
    while (Close3DPlot() == 0) {
    }
    QDir::setCurrent(oldCurrent_);
}

void ViewerFixture::writePicture(const QImage& picture) {
    ASSERT_TRUE(picture.save(QStringLiteral("OutFiles/LastRun/LastEnhance.png"), "PNG"));
}

CPlotimDialog* ViewerFixture::openWindow() {
    EXPECT_EQ(Show3DPlot(), 0);
    return window();
}

QList<CPlotimDialog*> ViewerFixture::windows() {
    QList<CPlotimDialog*> found;
    // Hidden widgets are listed too, so a window closed by the user is still found.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CPlotimDialog*>(w)) found.append(d);
    return found;
}

CPlotimDialog* ViewerFixture::window() {
    const auto found = windows();
    EXPECT_EQ(found.size(), 1);
    return found.isEmpty() ? nullptr : found.front();
}

QImage ViewerFixture::grabFrame(CPlotimDialog* dialog) {
    // The view is null once the window has been closed.
    if (!dialog || !dialog->view()) return QImage();
    return dialog->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

void ViewerFixture::settle() {
    // Repeated because window-system replies arrive late and can cause further events.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
}

QImage uniformGrey(int w, int h, int v) {
    QImage image(w, h, QImage::Format_Grayscale8);
    image.fill(QColor(v, v, v));
    return image;
}

void dragTo(QWidget* widget, const QPoint& pos, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

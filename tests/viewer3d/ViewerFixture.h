#pragma once
// A working folder with "OutFiles/LastRun/LastEnhance.png" and helpers to find and drive the
// relief window that the exports open.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include "TempDir.h"

class CPlotimDialog;
class ReliefView;

class ViewerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes @p picture as the run's enhanced picture.
    void writePicture(const QImage& picture);
    /// Show3DPlot, expected to succeed, and the window it opened (null on failure).
    static CPlotimDialog* openWindow();
    /// Every relief window object of the process.
    static QList<CPlotimDialog*> windows();
    /// The one relief window; fails the test when there is not exactly one.
    static CPlotimDialog* window();
    /// Renders the window's view and returns its frame.
    static QImage grabFrame(CPlotimDialog* dialog);
    /// Lets pending window-system events through.
    static void settle();

    QtTempDir dir_;
    QString oldCurrent_;
};

/// A picture of @p w x @p h pixels, every pixel grey @p v.
QImage uniformGrey(int w, int h, int v);

/// Moves the mouse over @p widget to @p pos with @p buttons held (QTest's moves carry no buttons).
void dragTo(QWidget* widget, const QPoint& pos, Qt::MouseButtons buttons);

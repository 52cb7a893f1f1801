// Show3DPlot / Close3DPlot life cycle and the saved window place.
#include "ViewerFixture.h"

#include "PlotimDialog.h"
#include "kelvo/Kelvo3dView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QScreen>

namespace {

using Lifecycle = ViewerFixture;

TEST_F(Lifecycle, SecondShowIsRefusedAndKeepsTheOneWindow) {
    writePicture(uniformGrey(8, 8, 100));
    EXPECT_EQ(Show3DPlot(), 0);
    CPlotimDialog* first = window();
    EXPECT_EQ(Show3DPlot(), -1);
    EXPECT_EQ(windows().size(), 1);
    EXPECT_EQ(window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(Close3DPlot(), 0);
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_EQ(Close3DPlot(), -1);
}

TEST_F(Lifecycle, CloseWithoutWindowFails) { EXPECT_EQ(Close3DPlot(), -1); }

TEST_F(Lifecycle, UserCloseKeepsTheObjectUntilClose3DPlot) {
    writePicture(uniformGrey(8, 8, 100));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    settle();
    EXPECT_TRUE(dialog->close());
    settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->view(), nullptr) << "the GL view goes with the closed window";
    EXPECT_EQ(Show3DPlot(), -1);
    EXPECT_EQ(windows().size(), 1);
    EXPECT_EQ(Close3DPlot(), 0);
    EXPECT_EQ(Show3DPlot(), 0);
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(Lifecycle, EscapeClosesLikeTheCloseBox) {
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Show3DPlot(), -1);
}

TEST_F(Lifecycle, MissingPictureStillShowsTheWindow) {
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->picture().isNull());
}

TEST_F(Lifecycle, FirstWindowIsCentredAndLaterOnesOpenWhereTheLastWasClosed) {
    writePicture(uniformGrey(8, 8, 100));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    settle();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A window manager's frame may shift the centre by its own size.
    EXPECT_LE((dialog->frameGeometry().center() - area.center()).manhattanLength(), 60)
        << "frame centre " << dialog->frameGeometry().center().x() << "," << dialog->frameGeometry().center().y();

    // Closed by the user.
    dialog->move(37, 21);
    settle();
    const QPoint userPlace = dialog->frameGeometry().topLeft();
    dialog->close();
    ASSERT_EQ(Close3DPlot(), 0);
    ASSERT_EQ(Show3DPlot(), 0);
    settle();
    EXPECT_EQ(window()->frameGeometry().topLeft(), userPlace);

    // Closed by Close3DPlot while shown.
    window()->move(101, 55);
    settle();
    const QPoint shownPlace = window()->frameGeometry().topLeft();
    ASSERT_EQ(Close3DPlot(), 0);
    ASSERT_EQ(Show3DPlot(), 0);
    settle();
    EXPECT_EQ(window()->frameGeometry().topLeft(), shownPlace);
}

TEST_F(Lifecycle, QuittingTheApplicationTakesTheWindowAlong) {
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_QuitOnClose)) << "it must not keep the program alive";
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    EXPECT_TRUE(windows().isEmpty());
    EXPECT_EQ(Close3DPlot(), -1);
}

// A host that ends (its application object destroyed) with the window still open, without an
// event loop that would have quit: the window and its GL context go before the application
// object, on the X display and on the offscreen platform, whose GL also runs on the display.
TEST_F(Lifecycle, ProgramEndingWithTheWindowOpenExitsCleanly) {
    for (const char* platform : {"xcb", "offscreen"}) {
        SCOPED_TRACE(platform);
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--end-with-window-open"), dir_.path()});
        ASSERT_TRUE(host.waitForFinished(60000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << "crashed";
        EXPECT_EQ(host.exitCode(), 0);
    }
}

}  // namespace

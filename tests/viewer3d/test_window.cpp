// The window itself: caption, frame, size, menus and mouse, driven as a user would.
#include "ViewerFixture.h"

#include "PlotimDialog.h"
#include "ReliefView.h"
#include "kelvo/Kelvo3dView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace {

using Window = ViewerFixture;
using Cmd = CPlotimDialog::Command;

TEST_F(Window, CaptionFrameAndFixedSize) {
    writePicture(uniformGrey(8, 8, 100));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(),
              QStringLiteral("Kelvo Explorer - 3D Visualization of the Cross-Section (OpenGL Engine)"));
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    ASSERT_TRUE(dialog->view());
    // The fixed size applies to the drawing area, not to the dialog, which also has to hold the
    // menu bar.
    EXPECT_EQ(dialog->view()->size(), QSize(960, 772));
    // Equal limits leave the user no size to drag to, whatever the total size turns out to be.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "not resizable";
    EXPECT_FALSE(dialog->windowIcon().isNull());
}

TEST_F(Window, MenusAndTheirInitialMarks) {
    writePicture(uniformGrey(64, 64, 100));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    auto* bar = dialog->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    const auto top = bar->actions();
    ASSERT_EQ(top.size(), 2);
    // Shown without the marks of their Alt keys.
    const auto shown = [](const QAction* a) { return QString(a->text()).remove('&'); };
    EXPECT_EQ(shown(top[0]), "Resolution");
    EXPECT_EQ(shown(top[1]), "Color");
    QStringList resolution, colour, background;
    for (QAction* a : top[0]->menu()->actions()) resolution << shown(a);
    for (QAction* a : top[1]->menu()->actions()) {
        colour << shown(a);
        // Only an entry that opens a submenu has a menu here; for a plain command the pointer is
        // null.
        if (a->menu())
            for (QAction* b : a->menu()->actions()) background << shown(b);
    }
    EXPECT_EQ(resolution, QStringList({"Decrease 1/2", "Increase 2x"}));
    EXPECT_EQ(colour, QStringList({"Background", "True Color"}));
    EXPECT_EQ(background, QStringList({"Black", "White"}));

    struct Mark {
        Cmd cmd;
        bool enabled;
        bool checked;
    };
    for (const Mark& m : {Mark{Cmd::CmdDecreaseResolution, true, false}, Mark{Cmd::CmdIncreaseResolution, true, false},
                          Mark{Cmd::CmdBackgroundBlack, true, false}, Mark{Cmd::CmdBackgroundWhite, true, true},
                          Mark{Cmd::CmdTrueColour, true, true}}) {
        QAction* a = dialog->action(m.cmd);
        ASSERT_TRUE(a);
        // Each action carries its command number as data, and it must agree with the number used
        // to look the action up.
        EXPECT_EQ(a->data().toInt(), static_cast<int>(m.cmd));
        EXPECT_EQ(a->isEnabled(), m.enabled) << a->text().toStdString();
        EXPECT_EQ(a->isChecked(), m.checked) << a->text().toStdString();
    }
    // The menu marks above have to agree with this state: step 2 leaves room both ways, so both
    // resolution commands are enabled.
    const PlotState& s = dialog->state();
    EXPECT_EQ(s.step, 2);
    EXPECT_FLOAT_EQ(s.zoom, 1.3f);
    EXPECT_FLOAT_EQ(s.rotVertical, 10.0f);
    EXPECT_FLOAT_EQ(s.rotHorizontal, -44.0f);
    EXPECT_EQ(s.polygonMode, GL_FILL);
    EXPECT_EQ(s.primitive, GL_TRIANGLES);
}

TEST_F(Window, MenusAndCommandsAreReachedWithAltKeys) {
    writePicture(uniformGrey(64, 64, 100));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    // The keys go where the user's focus is (no window manager here hands it over).
    QApplication::setActiveWindow(dialog);
    auto* bar = dialog->findChild<QMenuBar*>();
    ASSERT_TRUE(bar);
    QMenu* resolution = bar->actions()[0]->menu();
    // Alt is needed only to open the menu from the dialog. Once it is open, the bare letter goes
    // to the menu itself and picks the entry.
    QTest::keyClick(dialog, Qt::Key_R, Qt::AltModifier);
    // The menu may appear only after some events have run, and a key sent before that would not
    // reach an open menu.
    ASSERT_TRUE(QTest::qWaitFor([&] { return resolution->isVisible(); }, 2000));
    QTest::keyClick(resolution, Qt::Key_I);  // "Increase 2x"
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->state().step == 1; }, 2000));
    EXPECT_FALSE(resolution->isVisible());
}

TEST_F(Window, TinyOrMissingPicturesOpenWithBothResolutionCommands) {
    // The missing case has to run first, because the second pass writes a picture.
    for (const bool missing : {true, false}) {
        if (!missing) writePicture(uniformGrey(2, 2, 100));
        CPlotimDialog* dialog = openWindow();
        ASSERT_TRUE(dialog);
        // Even for a picture of 2 x 2 or none the largest step is 4, so the opening step of 2 can
        // still be doubled. Step 4 draws no cell here, but the command is not greyed from the
        // start.
        EXPECT_TRUE(dialog->action(Cmd::CmdDecreaseResolution)->isEnabled()) << missing;
        EXPECT_TRUE(dialog->action(Cmd::CmdIncreaseResolution)->isEnabled()) << missing;
        // Closes this pass's window before the next pass opens another one; the assertion stops
        // the test if that fails.
        ASSERT_EQ(Close3DPlot(), 0);
    }
}

TEST_F(Window, ResolutionCommandsStepAndGrey) {
    writePicture(uniformGrey(8, 6, 100));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    QAction* decrease = dialog->action(Cmd::CmdDecreaseResolution);
    QAction* increase = dialog->action(Cmd::CmdIncreaseResolution);

    increase->trigger();
    EXPECT_EQ(dialog->state().step, 1);
    EXPECT_FALSE(increase->isEnabled());
    // A disabled QAction ignores trigger(), so the step cannot fall from 1 to 0, at which a walk
    // over the samples would never advance.
    increase->trigger();  // greyed: nothing happens
    EXPECT_EQ(dialog->state().step, 1);

    // Leaving step 1 must enable the other command again, so the marks have to be refreshed after
    // each change and not only when a limit is reached.
    decrease->trigger();
    EXPECT_EQ(dialog->state().step, 2);
    EXPECT_TRUE(increase->isEnabled());

    // A step below the smaller side (6) still draws a cell; 8 would not.
    decrease->trigger();
    EXPECT_EQ(dialog->state().step, 4);
    EXPECT_FALSE(decrease->isEnabled());
    decrease->trigger();
    EXPECT_EQ(dialog->state().step, 4);
    // Halving from 4 to 2 moves away from the upper limit, which has to enable the decrease
    // command again.
    increase->trigger();
    EXPECT_EQ(dialog->state().step, 2);
    EXPECT_TRUE(decrease->isEnabled());
}

TEST_F(Window, ColourCommandsKeepTheirMarks) {
    // Runs without a picture: the colour commands change only the state and the marks, so nothing
    // here depends on a relief.
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog);
    QAction* black = dialog->action(Cmd::CmdBackgroundBlack);
    QAction* white = dialog->action(Cmd::CmdBackgroundWhite);
    QAction* trueColour = dialog->action(Cmd::CmdTrueColour);

    black->trigger();
    EXPECT_FLOAT_EQ(dialog->state().background, 0.0f);
    EXPECT_TRUE(black->isChecked());
    // The two backgrounds exclude each other: choosing one must also clear the mark of the other.
    EXPECT_FALSE(white->isChecked());
    black->trigger();  // choosing it again keeps it chosen
    EXPECT_TRUE(black->isChecked());
    EXPECT_FLOAT_EQ(dialog->state().background, 0.0f);
    white->trigger();
    EXPECT_FLOAT_EQ(dialog->state().background, 1.0f);
    EXPECT_TRUE(white->isChecked());
    EXPECT_FALSE(black->isChecked());

    // Unlike the backgrounds this is a switch, so a second trigger turns it back on, and the mark
    // must follow the state both times.
    trueColour->trigger();
    EXPECT_FALSE(dialog->state().trueColour);
    EXPECT_FALSE(trueColour->isChecked());
    trueColour->trigger();
    EXPECT_TRUE(dialog->state().trueColour);
    EXPECT_TRUE(trueColour->isChecked());
}

TEST_F(Window, MouseDragsRotateAndZoomWithoutRebuildingTheMesh) {
    writePicture(uniformGrey(32, 32, 100));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog && dialog->view());
    ReliefView* view = dialog->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    grabFrame(dialog);
    // The count is read after a frame was drawn; by then the arrays have been built exactly once,
    // however often the window has repainted.
    const int builds = view->meshBuildCount();
    EXPECT_EQ(builds, 1);

    // Right drag upward by 90 pixels in three moves: 1.3 + 90 / 60.
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(400, 500));
    // Each move is measured from the point before it, so three moves of 30 pixels add 0.5 each.
    // Measured from the press they would add 0.5, 1.0 and 1.5.
    for (int y : {470, 440, 410}) dragTo(view, QPoint(400, y), Qt::RightButton);
    QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(400, 410));
    EXPECT_NEAR(dialog->state().zoom, 2.8f, 1e-5);
    // A button left active after its release would keep zooming on later moves and spoil the drag
    // that follows.
    EXPECT_EQ(dialog->state().right.active, 0);

    // Left drag: angles grow by (last - now).
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(300, 300));
    dragTo(view, QPoint(290, 320), Qt::LeftButton);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(290, 320));
    // The vertical angle follows x, 10 + (300 - 290) = 20, and the horizontal one follows y, -44 +
    // (300 - 320) = -64.
    EXPECT_FLOAT_EQ(dialog->state().rotVertical, 20.0f);
    EXPECT_FLOAT_EQ(dialog->state().rotHorizontal, -64.0f);
    EXPECT_NEAR(dialog->state().zoom, 2.8f, 1e-5);

    // Draws a frame in the new position first, since a rebuild caused by the drags could otherwise
    // go unnoticed until the next drawing.
    grabFrame(dialog);
    EXPECT_EQ(view->meshBuildCount(), builds) << "rotating and zooming reuse the arrays";
    // The colours are stored per vertex next to the positions, so another colouring changes the
    // arrays even though the heights stay the same.
    dialog->action(Cmd::CmdTrueColour)->trigger();
    grabFrame(dialog);
    EXPECT_EQ(view->meshBuildCount(), builds + 1) << "a new colouring needs new arrays";
}

}  // namespace

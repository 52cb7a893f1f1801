// The main window used with the keyboard alone, and the user guides when they cannot be shown.
#include "QtPicture.h"
#include "AppTestSupport.h"
#include "MainForm.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QAccessible>
#include <QCheckBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <memory>

namespace {

// Drives a real main window with key events and reads the outcome from captions, focus, accessible
// names and drawn pixels. Each test gets its own window, made in SetUp over a fresh settings file
// and gone again in TearDown. Keys go through press, which follows whichever widget has the focus,
// so the window has to be active first. A test that opens a dialog or menu calls activate again
// before relying on the focus.
class KeyboardTest : public ProgramFolderTest {
protected:
    std::unique_ptr<TFormMain> w;

    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Written before the window is made, so that the window starts from it. Image type 1 makes
        // the later choices of 3 and 2 real changes.
        writeIni("[Basic]\nImageType=1\n[Display]\nTask6=1\n");
        w = std::make_unique<TFormMain>(app);
        w->show();
        activate();
    }
    // The main window takes the keys again (a closed dialog or menu may leave none active).
    void activate() {
        QApplication::setActiveWindow(w.get());
        // A failed ASSERT leaves only this helper. In SetUp it still keeps the test body from
        // running; called from a test body, the test goes on with its next line.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    void TearDown() override {
        w->close();
        // The window was built on app, so it is destroyed before the base fixture cleans up.
        w.reset();
        ProgramFolderTest::TearDown();
    }
    QString settingsCaption() const {
        // The tab is looked up by its page, not by a fixed position. Its caption carries the
        // chosen image type, which is how the tests read the choice.
        return controlsOf(*w)->PageControl->tabText(
            controlsOf(*w)->PageControl->indexOf(controlsOf(*w)->TabSheet_Settings));
    }
    // Presses a key where the focus is, as the keyboard does.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Asked anew at each call, so a row of presses moves along with the focus. It is null when
        // no window is active.
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }
};

TEST_F(KeyboardTest, ImageTypePicturesAreReachedWithTabAndChosenWithSpaceOrEnter) {
    auto& ui = *controlsOf(*w);
    ui.PageControl->setCurrentWidget(ui.TabSheet_Settings);
    ui.CheckBoxShowArea->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ui.CheckBoxShowArea->hasFocus());
    // Backwards from the first check box of the page: the three pictures, last one first.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(ui.ImageType3->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
    press(Qt::Key_Space);
    EXPECT_EQ(settingsCaption(), "Settings (ImgType=3)");
    // isHidden tells whether the bevel itself was hidden, whatever the state of the page around
    // it.
    EXPECT_TRUE(ui.BevelType1->isHidden());
    EXPECT_FALSE(ui.BevelType3->isHidden());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(ui.ImageType2->hasFocus());
    press(Qt::Key_Return);
    EXPECT_EQ(settingsCaption(), "Settings (ImgType=2)");
    EXPECT_FALSE(ui.BevelType2->isHidden());
    EXPECT_TRUE(ui.BevelType3->isHidden());
    // Other keys leave the choice alone, and Tab goes on to the next picture.
    press(Qt::Key_A);
    // The focus is still on the second picture here, so A went to a widget that does react to
    // Space and Enter.
    EXPECT_EQ(settingsCaption(), "Settings (ImgType=2)");
    press(Qt::Key_Tab);
    EXPECT_TRUE(ui.ImageType3->hasFocus());
    // The picture with the focus is marked; the others are not.
    const auto marksOnTopRow = [](QLabel* picture) {
        const QImage shown = picture->grab().toImage();
        int n = 0;
        // Each comparison adds 0 or 1, so n is the number of pixels in the top row with the colour
        // of the focus mark.
        for (int x = 0; x < shown.width(); ++x) n += shown.pixelColor(x, 0) == QColor(0xe0, 0xff, 0xff);
        return n;
    };
    // A quarter of the width lets the mark have gaps: for a picture 100 wide, 25 pixels are too
    // few and 26 are enough.
    EXPECT_GT(marksOnTopRow(ui.ImageType3), ui.ImageType3->width() / 4);
    EXPECT_EQ(marksOnTopRow(ui.ImageType2), 0);

    // A screen reader names each picture.
    for (int n = 1; n <= 3; ++n) {
        // Qt keeps and frees the interface; the test must not delete it.
        QAccessibleInterface* a =
            QAccessible::queryAccessibleInterface(w->findChild<QLabel*>(QString("ImageType%1").arg(n)));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), QString("Image type %1").arg(n));
    }
    QAccessibleInterface* calib = QAccessible::queryAccessibleInterface(ui.EditSizeCalib);
    ASSERT_NE(calib, nullptr);
    EXPECT_FALSE(calib->text(QAccessible::Name).isEmpty());
}

TEST_F(KeyboardTest, EnterAndSpaceRunTheFocusedCommandButton) {
    auto& ui = *controlsOf(*w);
    ui.PageControl->setCurrentWidget(ui.TabSheet_Work);
    // Collects over the whole test, so the counts below add up: 1 after the first key, 2 after the
    // second.
    DialogAnswers answers;  // the file dialog that Load asks, each time cancelled
    ui.BtnEnh1_Load->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ui.BtnEnh1_Load->hasFocus());
    press(Qt::Key_Return);
    EXPECT_EQ(answers.files.size(), 1u);
    activate();
    ui.BtnEnh1_Load->setFocus(Qt::TabFocusReason);
    // The keypad's Enter has a key code of its own, apart from Key_Return, and needs its own
    // check.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(answers.files.size(), 2u);

    QSignalSpy clicked(ui.BtnEnh1_Single, &TBtnEnh::clicked);
    // Sent straight to the button, so these keys do not depend on the focus. Of the two, Space
    // alone may count, which leaves the total at 1.
    QTest::keyClick(ui.BtnEnh1_Single, Qt::Key_Return, Qt::ControlModifier);  // not a press
    QTest::keyClick(ui.BtnEnh1_Single, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
    ui.BtnEnh1_Single->setEnabled(false);
    QTest::keyClick(ui.BtnEnh1_Single, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(KeyboardTest, EnterOnAPatternThumbnailLoadsItsSample) {
    auto& ui = *controlsOf(*w);
    ASSERT_TRUE(QDir(dir.path()).mkpath("RefPatterns"));
    QImage sample(1280, 950, QImage::Format_Grayscale8);
    sample.fill(150);
    ASSERT_TRUE(sample.save(path("RefPatterns/Pattern02.tif"), "TIFF"));
    ui.PageControl->setCurrentWidget(ui.TabSheet_Work);
    // Starting one thumbnail earlier also checks that Tab goes from pattern 1 to pattern 2.
    w->imagePattern(1)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(w->imagePattern(1)->hasFocus());
    press(Qt::Key_Tab);
    ASSERT_TRUE(w->imagePattern(2)->hasFocus());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w->imagePattern(2));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), "Pattern #02");
    // No picture is loaded yet, so the size found at the end can only come from the key press.
    EXPECT_TRUE(toQImage(w->picture()).isNull());
    press(Qt::Key_Return);
    EXPECT_EQ(ui.Label1_LastLoad->text(), app.programFolder + "/RefPatterns/Pattern02.tif");
    EXPECT_EQ(toQImage(w->picture()).size(), QSize(1280, 950));
}

TEST_F(KeyboardTest, AssistiveToolsListOnlyTheSettingsPagesTheUserReaches) {
    auto& ui = *controlsOf(*w);
    ui.PageControl->setCurrentWidget(ui.TabSheet_Settings);
    auto* bar = ui.PageControlSettings->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(tabs, nullptr);
    QStringList listed;
    // A tab bar's accessible children include its scroll buttons too; the role keeps just the
    // tabs.
    for (int i = 0; i < tabs->childCount(); ++i)
        if (tabs->child(i)->role() == QAccessible::PageTab) listed << tabs->child(i)->text(QAccessible::Name);
    EXPECT_FALSE(listed.contains("Display")) << listed.join(", ").toStdString();
    EXPECT_TRUE(listed.contains("Basic"));
    // -1 means that the page is out of the tab widget altogether, not merely a hidden tab.
    EXPECT_EQ(ui.PageControlSettings->indexOf(ui.TabSheetDisplay), -1);
    // Its controls are still there for the settings file.
    EXPECT_EQ(w->findChild<QCheckBox*>("CheckBoxDisplayTask6")->text(), "Single Run");
    EXPECT_FALSE(ui.TabSheetDisplay->isVisible());
}

// Tab on every page goes round the controls a user sees, each marked while it has the
// focus, and through the page tabs: no stop on a hidden or empty widget.
TEST_F(KeyboardTest, TabReachesOnlyVisibleControlsAndThePageTabs) {
    const struct {
        QWidget* page;
        // Null for a page without inner pages; otherwise the settings page to select as well.
        QWidget* subPage;
    } pages[] = {{controlsOf(*w)->TabSheet_Welcome, nullptr},
                 {controlsOf(*w)->TabSheet_Settings, controlsOf(*w)->TabSheet1},
                 {controlsOf(*w)->TabSheet_Settings, controlsOf(*w)->TabSheetMethods},
                 {controlsOf(*w)->TabSheet_Settings, controlsOf(*w)->TabSheetAdvanced},
                 {controlsOf(*w)->TabSheet_Work, nullptr}};
    for (const auto& p : pages) {
        controlsOf(*w)->PageControl->setCurrentWidget(p.page);
        if (p.subPage) controlsOf(*w)->PageControlSettings->setCurrentWidget(p.subPage);
        SCOPED_TRACE((p.subPage ? p.subPage : p.page)->objectName().toStdString());
        // Each walk starts at the same place, whatever had the focus on the page before.
        controlsOf(*w)->PageControl->tabBar()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QList<QWidget*> reached;
        // The walk ends at the first widget met twice; 200 only bounds it. The starting tab bar is
        // not noted beforehand, so it counts as reached only if Tab comes back to it: with stops
        // A, B, bar, A the list is A, B, bar.
        for (int i = 0; i < 200; ++i) {
            press(Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            ASSERT_NE(f, nullptr);
            if (reached.contains(f)) break;
            reached << f;
            const QString name = f->objectName().isEmpty() ? QString(f->metaObject()->className()) : f->objectName();
            // A widget can be visible and still show nothing, being of no size or clipped by its
            // parents; its visible region is then empty.
            EXPECT_TRUE(f->isVisible() && !f->visibleRegion().isEmpty()) << name.toStdString();
            EXPECT_TRUE(f->window() == w.get()) << name.toStdString();
        }
        EXPECT_TRUE(reached.contains(controlsOf(*w)->PageControl->tabBar()));
        if (p.subPage) {
            EXPECT_TRUE(reached.contains(controlsOf(*w)->PageControlSettings->tabBar()));
        }
    }
}

// The control with the focus looks different from itself without it.
TEST_F(KeyboardTest, TheFocusedControlIsMarked) {
    controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Work);
    QApplication::processEvents();
    // The casts give the list one element type, which the loop needs to deduce it.
    for (QWidget* control :
         {static_cast<QWidget*>(controlsOf(*w)->BtnEnh1_Load), static_cast<QWidget*>(controlsOf(*w)->CheckBoxReport),
          static_cast<QWidget*>(controlsOf(*w)->PageControl->tabBar())}) {
        SCOPED_TRACE(control->objectName().toStdString());
        // Parks the focus on a control outside the list, so the first picture shows the control
        // without it.
        controlsOf(*w)->FileListBox->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage before = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus());
        const QImage after = control->grab().toImage();
        int changed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x) changed += after.pixel(x, y) != before.pixel(x, y);
        // A ring one pixel wide around an 80 by 20 control changes 196 pixels, well over 80; a 5
        // by 5 dot changes only 25.
        EXPECT_GT(changed, after.width());  // a ring, not a dot
    }
}

TEST_F(KeyboardTest, MenusOpenWithTheirAltKeys) {
    const std::pair<Qt::Key, QMenu*> menus[] = {{Qt::Key_F, controlsOf(*w)->File1}, {Qt::Key_H, controlsOf(*w)->Help1}};
    for (const auto& [key, menu] : menus) {
        activate();
        QTest::keyClick(w.get(), key, Qt::AltModifier);
        // The menu may open a little after the key, hence the wait. The capture copies menu under
        // a new name because a structured binding cannot be captured directly before C++20.
        EXPECT_TRUE(QTest::qWaitFor([m = menu] { return m->isVisible(); }, 2000)) << menu->objectName().toStdString();
        menu->hide();
        // Gives the closed menu time to go, since an open popup would take the next Alt key.
        QTest::qWait(50);
    }
}

TEST_F(KeyboardTest, AMissingUserGuideIsReportedInsteadOfNothingHappening) {
    DialogAnswers answers;
    controlsOf(*w)->English->trigger();
    controlsOf(*w)->Polish->trigger();
    // Must stop the test on failure, as both boxes are indexed below. They come in the order of
    // the triggers, English first.
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[0].title, "User guide");
    EXPECT_EQ(answers.boxes[0].text, "The user guide \"KelvoExplorer.pdf\" is missing from the program folder.");
    EXPECT_EQ(answers.boxes[1].text, "The user guide \"KelvoExplorerPL.pdf\" is missing from the program folder.");
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Warning);
}

}  // namespace

// The program's dialogs as a user meets them: every message box in one look whoever owns
// it, and the Open dialog leaving nothing behind on the picture.
#include "AppTestSupport.h"
#include "KelvoApplication.h"
#include "MainForm.h"
#include "MessageBoxes.h"
#include "ui_MainForm.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>

#include <memory>

namespace {

class DialogTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        writeIni("[Display]\nTask2=1\n");
    }
};

// The same box owned by the main window, by a window of its own (a chart) and by nobody
// (the start-up dialog's boxes, the library's alerts) looks the same, in the dark look.
TEST_F(DialogTest, EveryMessageBoxLooksTheSameWhateverOwnsIt) {
    TFormMain w(app);
    w.show();
    QWidget chart;
    chart.setWindowTitle("Frequency of pore areas");
    chart.show();
    QWidget* const owners[] = {&w, &chart, nullptr};
    QImage first;
    for (QWidget* owner : owners) {
        SCOPED_TRACE(owner ? owner->windowTitle().toStdString() : "no owner");
        QMessageBox box(QMessageBox::Critical, "KelvoExplorer", "The image file cannot be read.", QMessageBox::Ok,
                        owner);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        const QImage shot = box.grab().toImage();
        const QColor background = shot.pixelColor(2, shot.height() / 2);
        EXPECT_LT(background.lightness(), 40) << background.name().toStdString();
        if (first.isNull())
            first = shot;
        else
            EXPECT_EQ(shot, first);
    }
}

// Typing a path shows the name field's completion list; Enter while it shows loads the
// picture, and the list must not stay over the picture swallowing the next clicks.
TEST_F(DialogTest, OpenDialogLeavesNoCompletionListBehind) {
    QImage pic(1280, 950, QImage::Format_Grayscale8);
    pic.fill(77);
    QDir(dir.path()).mkdir("images");
    for (const char* name : {"membrane_a.tif", "membrane_b.tif"})
        ASSERT_TRUE(pic.save(path(QString("images/") + name), "TIFF"));
    TFormMain w(app);
    w.resize(1280, 900);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    controlsOf(w)->PageControl->setCurrentWidget(controlsOf(w)->TabSheet_Work);

    // Types into the dialog step by step from a timer, as a user does: no nested event loop
    // may run while the dialog waits for its answer.
    int typed = 0;
    int step = 0;
    QElapsedTimer since;
    QTimer typist;
    typist.setInterval(20);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* edit = d ? d->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!edit) {
            step = 0;
            return;
        }
        QCompleter* completer = edit->completer();
        if (step == 0) {  // the dialog has come: let it list its folder first
            step = 1;
            since.start();
        } else if (step == 1 && since.elapsed() > 300) {
            ++typed;
            edit->setFocus();
            edit->clear();
            QTest::keyClicks(edit, path("images/membrane_"));
            step = 2;
            since.start();
        } else if (step == 2 && completer && completer->popup()->isVisible()) {
            QTest::keyClicks(edit, "a");
            QWidget* keys = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : edit;
            QTest::keyClicks(keys, ".tif");
            QTest::keyClick(keys, Qt::Key_Return);
            step = 3;
        } else if (step == 2 && since.elapsed() > 5000) {
            ADD_FAILURE() << "no completion list";
            d->reject();
        } else if (step == 3) {  // the list took the first Enter
            QTest::keyClick(edit, Qt::Key_Return);
        }
    });
    typist.start();
    for (int round = 1; round <= 2; ++round) {  // the dialog is made once and used again
        SCOPED_TRACE(round);
        w.BtnEnh1_LoadClick(controlsOf(w)->BtnEnh1_Load);
        EXPECT_EQ(typed, round);
        EXPECT_EQ(w.openPictureFileName(), path("images/membrane_a.tif"));
        QTest::qWait(50);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

        // A click on a page tab switches the page, and the readout follows the pointer.
        QTabBar* tabs = controlsOf(w)->PageControl->tabBar();
        const int settings = controlsOf(w)->PageControl->indexOf(controlsOf(w)->TabSheet_Settings);
        const int work = controlsOf(w)->PageControl->indexOf(controlsOf(w)->TabSheet_Work);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(settings).center());
        EXPECT_EQ(controlsOf(w)->PageControl->currentIndex(), settings);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(work).center());
        EXPECT_EQ(controlsOf(w)->PageControl->currentIndex(), work);
        QTest::mouseMove(controlsOf(w)->Image1, QPoint(100 + round, 60));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return controlsOf(w)->Label1_GrayLevel->text() == QString("%1,60 77").arg(100 + round); }, 1000))
            << controlsOf(w)->Label1_GrayLevel->text().toStdString();
    }
}

}  // namespace

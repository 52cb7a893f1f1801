// The main window on a laptop's screen (1366 × 768 and 1024 × 768 less a panel and a title
// bar) under the X server of the test run: it fits, its status lines stand apart, its
// pages are whole or scroll, and the marks it draws on the picture stay readable. The
// pictures are saved into the build's screenshots folder for a person to look at.
#include "QtPicture.h"
#include "AppTestSupport.h"
#include "ImageIO.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "ScreenFit.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

class SmallScreens : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        if (qgetenv("DISPLAY").isEmpty() || QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs the X server of ./do test";
        writeIni(
            "[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n"
            "[Basic]\nImageType=2\nProfile=0\n[Work]\nReport=0\n");
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(QFile::encodeName(dir.path()).toStdString());
        ASSERT_TRUE(writeSyntheticMicrograph(QFile::encodeName(path("a.tif")).toStdString(), 7, 1280, 1024));
    }
    void shoot(TFormMain& w, const QString& name) {
        QApplication::processEvents();
        QTest::qWait(30);
        w.grab().save(QStringLiteral(KELVO_SCREENSHOT_DIR "/%1.png").arg(name));
    }
};

QRect inWindow(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

// Client areas of a laptop's screen with a panel of 32 and a title bar of 30 pixels.
const QSize kLaptops[] = {QSize(1366, 706), QSize(1024, 706)};

TEST_F(SmallScreens, TheWindowFitsAndItsStatusLinesStandApart) {
    EXPECT_LE(kMainMinimumHeight, 706);
    for (const QSize size : kLaptops) {
        SCOPED_TRACE(size.width());
        TFormMain w(app);
        w.resize(size);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(w.size(), size);
        showProbeLines(w, QStringLiteral("RAM available 17483 MB of total 24099 MB (27 percent of memory in use)"),
                       QStringLiteral("NO INTERNET CONNECTION"), false);
        controlsOf(w)->PageControl->setCurrentWidget(controlsOf(w)->TabSheet_Work);
        w.setOpenPictureFileName(path("a.tif"));
        w.BtnEnh1_LoadClick();
        w.showNote(QStringLiteral("Single run of a_picture_with_a_long_name_from_the_microscope.tif not started: "
                                  "another run is writing into %1."),
                   QStringLiteral("OutFiles"));
        QApplication::processEvents();
        const QString tag = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
        shoot(w, "small_work" + tag);
        const QRect ram = inWindow(controlsOf(w)->Label0_RAM, &w),
                    internet = inWindow(controlsOf(w)->Label0_INTERNET, &w), note = inWindow(w.runNote(), &w);
        EXPECT_FALSE(ram.intersects(internet));
        EXPECT_FALSE(note.intersects(ram));
        EXPECT_FALSE(note.intersects(internet));
        for (const QLabel* l : {controlsOf(w)->Label0_RAM, controlsOf(w)->Label0_INTERNET}) {
            EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString();  // not cut
            EXPECT_TRUE(w.rect().contains(inWindow(l, &w))) << l->objectName().toStdString();
        }
        // The note takes the lines it needs, all of it in view.
        EXPECT_GE(w.runNote()->height(), w.runNote()->heightForWidth(w.runNote()->width()));
        // The side panel's buttons are reachable: in view, or by its scroll bar.
        const QRect panel = inWindow(controlsOf(w)->Panel4Scroll, &w);
        EXPECT_TRUE(w.rect().contains(panel));

        // The Settings pages keep their size and scroll where the window is lower.
        controlsOf(w)->PageControl->setCurrentWidget(controlsOf(w)->TabSheet_Settings);
        for (QWidget* page :
             {controlsOf(w)->TabSheet1, controlsOf(w)->TabSheetMethods, controlsOf(w)->TabSheetAdvanced}) {
            controlsOf(w)->PageControlSettings->setCurrentWidget(page);
            shoot(w, "small_" + page->objectName() + tag);
        }
        auto* scroll = w.findChild<QScrollArea*>("TabSheet_SettingsScroll");
        ASSERT_NE(scroll, nullptr);
        EXPECT_TRUE(w.rect().contains(inWindow(scroll, &w)));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QApplication::processEvents();
        // Scrolled to its end, the page's last controls are in view.
        const QRect visible(scroll->viewport()->mapTo(&w, QPoint(0, 0)), scroll->viewport()->size());
        controlsOf(w)->PageControlSettings->setCurrentWidget(controlsOf(w)->TabSheet1);
        QApplication::processEvents();
        EXPECT_TRUE(visible.contains(inWindow(controlsOf(w)->CheckBox8, &w))) << "Bin #8";
        controlsOf(w)->PageControl->setCurrentWidget(controlsOf(w)->TabSheet_Welcome);
        shoot(w, "small_welcome" + tag);
    }
}

// The mark of the data bar stands above the bar, on a ground of its own: the bar's rows
// are the picture's own, only tinted, whatever the bar holds (its ruler, its text).
TEST_F(SmallScreens, TheDataBarMarkLeavesTheBarReadable) {
    TFormMain w(app);
    w.resize(kLaptops[1]);
    w.show();
    controlsOf(w)->CheckBoxWholePicture->setChecked(true);
    controlsOf(w)->ComboBoxDataBar->setCurrentIndex(2);  // a number of rows
    controlsOf(w)->SpinBoxDataBarRows->setValue(74);
    w.setOpenPictureFileName(path("a.tif"));
    w.BtnEnh1_LoadClick();
    const QImage original = toQImage(readWorkspaceImage(path("a.tif"), nullptr, nullptr, 100000));
    const QImage shown =
        controlsOf(w)->Image1->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), original.size());
    int marked = 0;
    for (int y = 1024 - 74 + 2; y < 1024; ++y)
        for (int x = 0; x < 1280; ++x) {
            const int grey = qGray(original.pixel(x, y));
            const QRgb p = shown.pixel(x, y);
            ASSERT_EQ(qGreen(p), qBlue(p)) << x << "," << y;
            ASSERT_NEAR(qGreen(p), grey * 185 / 255, 1) << x << "," << y;
        }
    // The words stand in the rows above the bar.
    for (int y = 1024 - 74 - 30; y < 1024 - 74; ++y)
        for (int x = 0; x < 400; ++x) marked += shown.pixel(x, y) != original.pixel(x, y);
    EXPECT_GT(marked, 1000);
}

}  // namespace

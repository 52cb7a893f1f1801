// Renders every page of the main window under a real X server into PNG files in the
// build folder, for a person to look at (not compared pixel by pixel), and checks what
// needs a real pointer.
#include "AppTestSupport.h"
#include "MainForm.h"
#include "StartupDialog.h"
#include "ui_MainForm.h"

#include <QScreen>
#include <QTest>

#include <memory>

namespace {

// Drives the main window through its pages on a live xcb display and fails when a page comes out
// nearly uniform in brightness. EveryPage prepares settings and a picture in the fixture's folder,
// then builds a fresh window for each size, selects a page and hands the window to shoot, which
// saves and measures it. The page must be selected before shoot is called, since shoot grabs
// whatever the window shows at that moment. A second test moves the system pointer and follows the
// grey level readout. Both tests skip themselves on another platform plugin.
class RenderPagesTest : public ProgramFolderTest {};

/// Saves a picture of the window and checks that it is not a blank area.
void shoot(TFormMain& w, const QString& name) {
    // A page switch only queues layout and paint work, so it is run here and given 30 ms more
    // before the grab.
    QApplication::processEvents();
    QTest::qWait(30);
    const QImage shot = w.grab().toImage();
    const QString file = QStringLiteral(KELVO_SCREENSHOT_DIR "/%1.png").arg(name);
    // A failed ASSERT leaves only this function; the calling test goes on to its next page.
    ASSERT_TRUE(shot.save(file)) << file.toStdString();
    QImage small = shot.scaled(64, 48).convertToFormat(QImage::Format_Grayscale8);
    int lo = 255, hi = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) {
            lo = std::min<int>(lo, small.scanLine(y)[x]);
            hi = std::max<int>(hi, small.scanLine(y)[x]);
        }
    // Strictly more than 40 grey levels are needed: a page running from 215 to 255 fails, one from
    // 200 to 255 passes.
    EXPECT_GT(hi - lo, 40) << name.toStdString() << " looks blank";
}

TEST_F(RenderPagesTest, EveryPage) {
    if (qgetenv("DISPLAY").isEmpty() || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X server of ./do test";
    writeIni("[Basic]\nImageType=2\n[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n");
    const QString image = path("membrane.tif");
    const QImage pic = QImage(QStringLiteral(KELVO_REAL_TESTDATA "/sample_1.tif"));
    ASSERT_FALSE(pic.isNull()) << KELVO_REAL_TESTDATA "/sample_1.tif";
    ASSERT_TRUE(pic.save(image, "TIFF"));
    // The build's sample patterns, when made, show in the thumbnails (linked, never written).
    const QString patterns = QStringLiteral(KELVO_PROGRAM_FOLDER "/RefPatterns");
    if (QFile::exists(patterns + "/Pattern01.tif")) QFile::link(patterns, path("RefPatterns"));

    {
        std::unique_ptr<QFileDialog> start(makeSettingsFileDialog(app.programFolder));
        // Qt then draws the dialog with its own widgets, which grab can render; a native dialog
        // would not be in the picture.
        start->setOption(QFileDialog::DontUseNativeDialog);
        start->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(start.get()));
        QTest::qWait(50);
        ASSERT_TRUE(start->grab().save(QStringLiteral(KELVO_SCREENSHOT_DIR "/startup_dialog.png")));
    }

    // A new window for each size keeps the picture loaded in one round out of the next round's
    // work_empty shot.
    for (const QSize size : {QSize(1600, 1100), QSize(1280, 900), QSize(1024, 768)}) {
        TFormMain w(app);
        w.resize(size);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // For the first size this gives "_1600x1100", so the sizes do not overwrite each other's
        // files.
        const QString tag = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
        controlsOf(w)->PageControl->setCurrentWidget(controlsOf(w)->TabSheet_Welcome);
        shoot(w, "welcome" + tag);
        controlsOf(w)->PageControl->setCurrentWidget(controlsOf(w)->TabSheet_Settings);
        controlsOf(w)->PageControlSettings->setCurrentWidget(controlsOf(w)->TabSheet1);
        shoot(w, "settings_basic" + tag);
        controlsOf(w)->PageControlSettings->setCurrentWidget(controlsOf(w)->TabSheetMethods);
        shoot(w, "settings_advanced" + tag);
        controlsOf(w)->PageControl->setCurrentWidget(controlsOf(w)->TabSheet_Work);
        shoot(w, "work_empty" + tag);
        w.setOpenPictureFileName(image);
        w.BtnEnh1_LoadClick();
        controlsOf(w)->BtnEnh1_Batch->setProgress(40);
        QMouseEvent move(QEvent::MouseMove, QPoint(300, 200), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QEvent enter(QEvent::Enter);
        // sendEvent delivers at once, so the events can live on the stack and the readout needs no
        // real pointer here.
        QApplication::sendEvent(controlsOf(w)->Image1, &enter);
        QApplication::sendEvent(controlsOf(w)->Image1, &move);
        shoot(w, "work_loaded" + tag);
        // The file name carries no size, so the dialog is shot in one round only.
        if (size.width() == 1600) {
            auto* open = w.findChild<QFileDialog*>("OpenPictureDialog1");
            ASSERT_NE(open, nullptr);
            open->setDirectory(dir.path());
            open->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(open));
            QTest::qWait(50);
            ASSERT_TRUE(open->grab().save(QStringLiteral(KELVO_SCREENSHOT_DIR "/open_dialog.png")));
            // The window owns the dialog, so it is hidden and not deleted.
            open->hide();
        }
    }
}

}  // namespace

namespace {

// A real pointer (not sent events): the readout sits over the picture's bottom left and
// must neither hide nor go stale while the pointer passes under it.
TEST_F(RenderPagesTest, ReadoutStaysWhileThePointerIsUnderIt) {
    if (qgetenv("DISPLAY").isEmpty() || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs the X server of ./do test";
    writeIni("");
    QImage pic(1280, 950, QImage::Format_Grayscale8);
    // With one grey everywhere, the expected text differs only in its coordinates.
    pic.fill(90);
    ASSERT_TRUE(pic.save(path("a.tif"), "TIFF"));
    TFormMain w(app);
    w.resize(1280, 900);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    controlsOf(w)->PageControl->setCurrentWidget(controlsOf(w)->TabSheet_Work);
    w.setOpenPictureFileName(path("a.tif"));
    w.BtnEnh1_LoadClick();
    QLabel* readout = controlsOf(w)->Label1_GrayLevel;
    QCursor::setPos(controlsOf(w)->Image1->mapToGlobal(QPoint(300, 300)));
    // The pointer's move comes back through the X server as an event, hence the wait of up to 2 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readout->text() == "300,300 90"; }, 2000));
    ASSERT_TRUE(readout->isVisible());

    const QPoint under = readout->mapToGlobal(readout->rect().center());
    QCursor::setPos(under);
    // The same screen point in the picture's coordinates; a stale readout would still say 300,300.
    const QPoint pixel = controlsOf(w)->Image1->mapFromGlobal(under);
    const QString expected = QString("%1,%2 90").arg(pixel.x()).arg(pixel.y());
    EXPECT_TRUE(QTest::qWaitFor([&] { return readout->text() == expected; }, 2000)) << readout->text().toStdString();
    // Leaves time for a delayed hide to show itself before the last check.
    QTest::qWait(50);
    EXPECT_TRUE(readout->isVisible());
}

}  // namespace

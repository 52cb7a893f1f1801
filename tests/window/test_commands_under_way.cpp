// While a command of the window is under way, the user's clicks are not taken and a close
// waits for its end: the library serves the event loop when it opens a chart window, and
// the batch does between images, so a click taken there would start a run inside a run.
#include "AppTestSupport.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "OutputLock.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "WindowTiling.h"
#include "ui_MainForm.h"

#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

class CommandsUnderWay : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Area charts, so that each run opens windows; every button shown.
        writeIni(
            "[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n"
            "[Basic]\nImageType=2\nProfile=1\n[Work]\nReport=0\n");
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(QFile::encodeName(dir.path()).toStdString());
        QDir(dir.path()).mkdir("batch");
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writeSyntheticMicrograph(QFile::encodeName(path(QString("batch/%1.tif").arg(i))).toStdString(),
                                                 40 + i));
        w = std::make_unique<TFormMain>(app);
        w->show();
        w->setOpenPictureFileName(path("batch/0.tif"));
        w->BtnEnh1_LoadClick();
        ASSERT_FALSE(w->picture().isNull());
    }
    void TearDown() override {
        w.reset();
        ProgramFolderTest::TearDown();
    }
    static int openLibraryWindows() {
        int n = 0;
        for (QWidget* lw : QApplication::topLevelWidgets())
            if (LibraryWindowTiling::isLibraryWindow(lw) && lw->isVisible()) ++n;
        return n;
    }
    /// Clicks `button` and runs `during` the first time the command serves the event loop
    /// (true when that happened before the click returned).
    bool clickWith(TBtnEnh* button, const std::function<void()>& during) {
        bool returned = false, ranDuring = false;
        QTimer::singleShot(0, w.get(), [&] {
            ranDuring = !returned;
            during();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        returned = true;
        QTest::qWait(50);
        return ranDuring;
    }
    std::unique_ptr<TFormMain> w;
    DialogAnswers answers;  // confirms the batch
};

// A click on another button, a second click on the same one, a setting and a key press while
// a single run opens its charts: none is taken, and the run's results are those of a run
// alone. The pages can still be looked through.
TEST_F(CommandsUnderWay, ClicksDuringARunAreNotTaken) {
    ASSERT_EQ(openLibraryWindows(), 0);  // the run's charts are new windows: highgui waits for them
    std::shared_ptr<const RunOutcome> seen;
    bool boxBefore = false;
    const bool during = clickWith(controlsOf(*w)->BtnEnh1_Single, [&] {
        EXPECT_TRUE(w->commandRunning());
        seen = sessionOf(*w).lastOutcome();
        boxBefore = controlsOf(*w)->CheckBoxRemoveSmall->isChecked();
        QTest::mouseClick(controlsOf(*w)->BtnEnh1_Process, Qt::LeftButton);
        QTest::mouseClick(controlsOf(*w)->BtnEnh1_Single, Qt::LeftButton);
        QTest::mouseClick(controlsOf(*w)->CheckBoxRemoveSmall, Qt::LeftButton);
        QTest::keyClick(controlsOf(*w)->EditSizeCalib, Qt::Key_1);
        EXPECT_EQ(sessionOf(*w).lastOutcome(), seen) << "a processing run ran inside the single run";
        // Looking at another page changes nothing and is allowed.
        QTabBar* tabs = controlsOf(*w)->PageControl->tabBar();
        QTest::mouseClick(
            tabs, Qt::LeftButton, {},
            tabs->tabRect(controlsOf(*w)->PageControl->indexOf(controlsOf(*w)->TabSheet_Settings)).center());
        EXPECT_EQ(controlsOf(*w)->PageControl->currentWidget(), controlsOf(*w)->TabSheet_Settings);
        controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Work);
    });
    ASSERT_TRUE(during) << "the run never served the event loop: nothing was tried";
    EXPECT_FALSE(w->commandRunning());
    EXPECT_EQ(controlsOf(*w)->CheckBoxRemoveSmall->isChecked(), boxBefore);
    EXPECT_EQ(controlsOf(*w)->EditSizeCalib->text(), "258");
    // Once the run is over, a click is taken again.
    ASSERT_TRUE(sessionOf(*w).lastOutcome());
    const auto after = sessionOf(*w).lastOutcome();
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Process, Qt::LeftButton);
    EXPECT_NE(sessionOf(*w).lastOutcome(), after);
    EXPECT_EQ(readFile("OutFiles/_AreaFreq%.txt").count('\n'), 3);  // header, the single run, the Proc
}

// Closing the window while a batch runs: the batch starts no further image, writes its
// report over what was done, and the window closes then, its library windows with it. The
// tables' lock, held until the close, keeps the one worker from starting more than three
// of the six images.
TEST_F(CommandsUnderWay, CloseDuringABatchEndsItAtTheNextImageThenCloses) {
    for (int i = 3; i < 6; ++i)
        ASSERT_TRUE(
            writeSyntheticMicrograph(QFile::encodeName(path(QString("batch/%1.tif").arg(i))).toStdString(), 40 + i));
    controlsOf(*w)->ComboBoxMagni->setCurrentIndex(4);
    w->batchJobs = 1;
    std::optional<OutputLock> tables(
        OutputLock::take(fs::path(dir.path().toStdString()) / "OutFiles", OutputLock::Kind::Append));
    const bool during = clickWith(controlsOf(*w)->BtnEnh1_Batch, [&] {
        EXPECT_TRUE(w->commandRunning());
        EXPECT_FALSE(w->close()) << "the window closed under the batch";
        EXPECT_TRUE(w->isVisible());
        tables.reset();
    });
    ASSERT_TRUE(during);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 2000));
    EXPECT_EQ(openLibraryWindows(), 0);
    const int done = readFile("OutFiles/LastRun/LastBatchAreaFreq%.txt").count('\n');
    EXPECT_LE(done, 3) << "the batch went on to its end";
    EXPECT_EQ(readFile("OutFiles/_AreaFreq%.txt").count('\n'), done > 0 ? done + 1 : 0);
    EXPECT_EQ(QDir(path("OutFiles/Reports/BatchRun")).entryList({"*.pdf"}).size(), 1);
    EXPECT_TRUE(w->runNote()->text().contains("stopped before its end")) << w->runNote()->text().toStdString();
    // The close sequence ran once: the settings were saved.
    EXPECT_TRUE(readFile("KelvoExplorer.ini").contains("MagIndex=4"));
}

}  // namespace

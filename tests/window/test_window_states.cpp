// What the window shows after orders of clicks that end badly: its note and its picture
// speak of the picture and the choices of now, not of an earlier one.
#include "QtPicture.h"
#include "AppTestSupport.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QTest>

#include <memory>

namespace {

class WindowStates : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        writeIni(
            "[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n"
            "[Basic]\nImageType=2\nProfile=0\n[Work]\nReport=0\n");
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(QFile::encodeName(dir.path()).toStdString());
        for (const auto& [name, width, height] :
             {std::make_tuple("a.tif", 1280, 950), std::make_tuple("small.tif", 1024, 768),
              std::make_tuple("wide.tif", 1700, 950)})
            ASSERT_TRUE(writeSyntheticMicrograph(QFile::encodeName(path(name)).toStdString(), 5, width, height));
        w = std::make_unique<TFormMain>(app);
        w->show();
    }
    void TearDown() override {
        w.reset();
        ProgramFolderTest::TearDown();
    }
    void load(const char* name) {
        w->setOpenPictureFileName(path(name));
        QTest::mouseClick(controlsOf(*w)->BtnEnh1_Reload, Qt::LeftButton);
    }
    QString note() const { return w->runNote()->property("kelvoNoteText").toString(); }
    QSize shown() const { return controlsOf(*w)->Image1->pixmap(Qt::ReturnByValue).size(); }
    std::unique_ptr<TFormMain> w;
    DialogAnswers answers;
};

// "small.tif can be viewed but not analysed" stays only while small.tif is shown under the
// choices that refuse it.
TEST_F(WindowStates, TheNoteOnAPictureThatCannotBeAnalysedGoesWithIt) {
    load("small.tif");
    EXPECT_TRUE(note().startsWith("small.tif can be viewed but not analysed")) << note().toStdString();
    load("a.tif");
    EXPECT_EQ(note(), "");
    load("small.tif");
    ASSERT_FALSE(note().isEmpty());
    // The whole-picture analysis takes it: the note goes; leaving it brings the note back.
    controlsOf(*w)->CheckBoxWholePicture->click();
    EXPECT_EQ(note(), "");
    controlsOf(*w)->CheckBoxWholePicture->click();
    EXPECT_TRUE(note().startsWith("small.tif")) << note().toStdString();
    // A note of another kind is left alone by a load.
    w->showNote("Collected data erased.");
    load("a.tif");
    EXPECT_EQ(note(), "Collected data erased.");
}

// A single run that a calibration with no number stops half-way (after the correction and
// the enhancement, which cut the picture to the analysed size): its message is shown and
// the window shows the session's picture, not the one before the run.
TEST_F(WindowStates, APictureChangedBeforeARunFailedIsShown) {
    load("wide.tif");
    ASSERT_EQ(shown(), QSize(1700, 950));
    controlsOf(*w)->EditSizeCalib->setText("nan");
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Single, Qt::LeftButton);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].objectName, "ErrorMessageBox");
    EXPECT_TRUE(answers.boxes[0].text.contains("Size calibration")) << answers.boxes[0].text.toStdString();
    EXPECT_EQ(toQImage(w->picture()).size(), QSize(1280, 950));
    EXPECT_EQ(shown(), toQImage(w->picture()).size());
    EXPECT_FALSE(w->commandRunning());
    // The note no longer speaks of what came before.
    EXPECT_TRUE(note().startsWith("Stopped by an error: ")) << note().toStdString();
    EXPECT_TRUE(note().contains("Size calibration")) << note().toStdString();
}

}  // namespace

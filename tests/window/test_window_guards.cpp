// The window on the same guards as kelvo-batch: a folder another run holds, and names the
// tables cannot hold (offscreen, with the real library).
#include "AppTestSupport.h"
#include "BatchRun.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "OtherRunLock.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

class WindowGuards : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        writeIni("[Basic]\nImageType=1\nProfile=5\n[SizeCalib]\n100um=258\n");
        makeOutputFolders();
        QDir(dir.path()).mkdir("images");
        w = std::make_unique<TFormMain>(app);
        w->show();
    }
    void TearDown() override {
        w.reset();
        ProgramFolderTest::TearDown();
    }
    QString images() const { return path("images"); }
    void loadFirst() {
        w->setOpenPictureFileName(BatchImagePath(images(), ListBatchImages(images()).first()));
        w->BtnEnh1_LoadClick();
    }
    // Every file below OutFiles with its bytes.
    std::map<QString, QByteArray> outFiles() const {
        std::map<QString, QByteArray> files;
        QDirIterator it(path("OutFiles"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            files[file] = readFile(QDir(dir.path()).relativeFilePath(file));
        }
        return files;
    }
    QString boxText(const DialogAnswers& boxes, const QString& part) const {
        for (const auto& b : boxes.boxes)
            if (b.text.contains(part)) return b.text;
        return {};
    }
    std::unique_ptr<TFormMain> w;
};

TEST_F(WindowGuards, BatchRefusesWhileAnotherRunHoldsTheOutputFolder) {
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "img_0.tif", 1));
    loadFirst();
    writeFile("OutFiles/LastRun/LastBatchAreaFreq%.txt", "kept\r\n");
    OtherRunLock other(root() / "OutFiles");  // stands in for a kelvo-batch run into the same folder
    ASSERT_TRUE(other.held());
    {
        DialogAnswers boxes;
        w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
        EXPECT_NE(boxText(boxes, "Another run is writing into the output folder"), "");
    }
    other.release();
    EXPECT_EQ(readFile("OutFiles/LastRun/LastBatchAreaFreq%.txt"), "kept\r\n");
    EXPECT_FALSE(QFile::exists(path("OutFiles/_AreaFreq%.txt")));
    EXPECT_EQ(runModeOf(*w), 0);
    EXPECT_TRUE(QDir(path("OutFiles/Reports/BatchRun")).entryList({"*.pdf"}, QDir::Files).isEmpty());

    // With the other run ended the batch runs.
    DialogAnswers boxes;
    w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
    EXPECT_EQ(boxText(boxes, "Another run"), "");
    EXPECT_EQ(readFile("OutFiles/_AreaFreq%.txt").count('\n'), 2);
}

// The window's other writing commands keep to the same lock. They do not wait for it (a
// kelvo-batch run can take hours and the window would freeze): each says so in a box and
// leaves every file as it was; once the other run has ended each does its work.
TEST_F(WindowGuards, WritingCommandsRefuseWhileAnotherRunHoldsTheOutputFolder) {
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "img_0.tif", 1));
    ASSERT_TRUE(QFile::copy(CSVCNV_PATH, path("csvcnv")));
    controlsOf(*w)->CheckBoxShow3D->setChecked(false);  // the single run's 3D window is the viewer's tests'
    loadFirst();
    writeFile("OutFiles/_AreaFreq%.txt", "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image Class\r\n");
    writeFile("OutFiles/LastRun/LastBatchAreaFreq%.txt", "the other run's line\r\n");
    const auto lines = [this] { return readFile("OutFiles/_AreaFreq%.txt").count('\n'); };
    const struct {
        const char* name;
        std::function<void()> click;
        const char* title;
        std::function<bool()> done;
    } commands[] = {
        {"Single Run", [this] { w->BtnEnh1_SingleClick(controlsOf(*w)->BtnEnh1_Single); }, "Single Run",
         [&] { return lines() == 2; }},
        {"Proc", [this] { w->BtnEnh1_ProcessClick(controlsOf(*w)->BtnEnh1_Process); }, "Processing stopped",
         [&] { return lines() == 3; }},
        {"Generate Excel Files", [this] { w->BtnEnh1_ExcelClick(controlsOf(*w)->BtnEnh1_Excel); },
         "Generate Excel Files", [this] { return QFile::exists(path("OutFiles/Excel/_AreaFreq%.xls")); }},
        {"Erase collected data", [this] { w->BtnEnh1_EraseClick(controlsOf(*w)->BtnEnh1_Erase); },
         "Erase collected data", [this] { return !QFile::exists(path("OutFiles/LastRun/LastBatchAreaFreq%.txt")); }},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.name);
        const std::map<QString, QByteArray> before = outFiles();
        {
            OtherRunLock other(root() / "OutFiles");
            ASSERT_TRUE(other.held());
            DialogAnswers boxes;
            command.click();
            const auto box = std::find_if(boxes.boxes.begin(), boxes.boxes.end(),
                                          [&](const MessageRequest& b) { return b.title == command.title; });
            ASSERT_NE(box, boxes.boxes.end());
            EXPECT_TRUE(box->text.startsWith("Another run is writing into the output folder OutFiles"))
                << box->text.toStdString();
            EXPECT_EQ(box->icon, QMessageBox::Warning);
        }
        EXPECT_TRUE(outFiles() == before) << "nothing written or deleted";
        DialogAnswers boxes;
        command.click();
        EXPECT_EQ(boxText(boxes, "Another run"), "");
        EXPECT_TRUE(command.done());
    }
}

// The window's own batch lets the buttons through between two images: to them it is another
// run, so a clean-up cannot delete its tables and a single run cannot put lines between its.
TEST_F(WindowGuards, TheWindowsOwnBatchIsAnotherRunToItsOtherCommands) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / ("img_" + std::to_string(i) + ".tif"), 1 + i));
    ASSERT_TRUE(QFile::copy(CSVCNV_PATH, path("csvcnv")));
    controlsOf(*w)->CheckBoxShow3D->setChecked(false);
    loadFirst();
    DialogAnswers boxes;
    QStringList clicked;
    QTimer::singleShot(0, w.get(), [&] {  // at the first image's end, while the batch goes on
        w->BtnEnh1_SingleClick(controlsOf(*w)->BtnEnh1_Single);
        w->BtnEnh1_ProcessClick(controlsOf(*w)->BtnEnh1_Process);
        w->BtnEnh1_ExcelClick(controlsOf(*w)->BtnEnh1_Excel);
        w->BtnEnh1_EraseClick(controlsOf(*w)->BtnEnh1_Erase);
        for (const MessageRequest& b : boxes.boxes)
            if (b.text.startsWith("Another run is writing into the output folder OutFiles")) clicked << b.title;
    });
    w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
    EXPECT_EQ(clicked,
              QStringList({"Single Run", "Processing stopped", "Generate Excel Files", "Erase collected data"}));
    EXPECT_EQ(readFile("OutFiles/_AreaFreq%.txt").count('\n'), 4);  // header and the batch's three
    EXPECT_EQ(readFile("OutFiles/LastRun/LastBatchAreaFreq%.txt").count('\n'), 3);
    EXPECT_EQ(QDir(path("OutFiles/Reports/BatchRun")).entryList({"*.pdf"}, QDir::Files).size(), 1);
    EXPECT_FALSE(QFile::exists(path("OutFiles/Excel/_AreaFreq%.xls")));
}

TEST_F(WindowGuards, NamesThatWouldBreakTheTablesAreNamedEscaped) {
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "a_good.tif", 1));
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "b_two\nlines.tif", 2));
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "c_caf\xE9.tif", 3));
    loadFirst();
    DialogAnswers boxes;
    w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
    EXPECT_NE(boxText(boxes, "Number of images found in this folder: 3\n"), "");
    const QString refused = boxText(boxes, "left out of the batch results");
    EXPECT_TRUE(refused.contains("b_two\\nlines.tif")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("c_caf\\xE9.tif")) << refused.toStdString();
    EXPECT_FALSE(refused.contains("two\nlines")) << "no raw line break in the message";
    for (const char* table :
         {"OutFiles/_AreaFreq%.txt", "OutFiles/_Raw/_VolumeCum.txt", "OutFiles/LastRun/LastBatchAreaCum%.txt"}) {
        const QByteArray text = readFile(table);
        EXPECT_FALSE(text.contains("lines.tif")) << table;
        EXPECT_TRUE(text.contains("a_good.tif")) << table;
    }
}

}  // namespace

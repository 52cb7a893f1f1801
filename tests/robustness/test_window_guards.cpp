// The window's batch on the same guards as kelvo-batch: a folder another run holds, and
// names the tables cannot hold (offscreen, with the real library).
#include "AppTestSupport.h"
#include "BatchRun.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "OutputLock.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a form of its own over a fresh program folder with an empty images folder. A
// test writes its images first, then calls loadFirst(), then clicks the batch button and looks at
// the message boxes and the output files.
class WindowGuards : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        writeIni("[Basic]\nImageType=1\nProfile=5\n[SizeCalib]\n100um=258\n");
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(root());
        QDir(dir.path()).mkdir("images");
        // Built last, so that the settings and folders are there for whatever the form reads as it
        // starts.
        w = std::make_unique<TFormMain>(app);
        w->show();
    }
    void TearDown() override {
        // The form goes before the base fixture is torn down; left to the member's destructor, it
        // would outlive that step.
        w.reset();
        ProgramFolderTest::TearDown();
    }
    fs::path root() const { return dir.path().toStdString(); }
    QString images() const { return path("images"); }
    // Needs at least one image in the folder, as first() may not be called on an empty list.
    void loadFirst() {
        w->setOpenPictureFileName(BatchImagePath(images(), ListBatchImages(images()).first()));
        w->BtnEnh1_LoadClick();
    }
    // Gives the first box holding the part; an empty result means that no box held it.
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
    // A marker from an earlier batch: the refused one must leave it as it is.
    writeFile("OutFiles/LastRun/LastBatchAreaFreq%.txt", "kept\r\n");
    // "ready" tells the parent that the child has tried the lock, "done" lets the child end.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {  // stands in for a kelvo-batch run into the same folder
        const OutputLock held = OutputLock::tryTake(root() / "OutFiles", OutputLock::Kind::Run);
        char c = held.held() ? 'y' : 'n';
        [[maybe_unused]] auto n = write(ready[1], &c, 1);
        // Blocks until the parent writes, which keeps the lock held during the refused click.
        [[maybe_unused]] auto m = read(done[0], &c, 1);
        // Skips the destructors and exit handlers of the copied process, which would otherwise
        // work on the parent's window and temporary folder.
        _exit(0);
    }
    char c = 0;
    // Without this wait the click could come before the child has the lock.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    {
        DialogAnswers boxes;
        w->BtnEnh1_BatchClick(w->ui->BtnEnh1_Batch);
        EXPECT_NE(boxText(boxes, "Another run is writing into the output folder"), "");
    }
    [[maybe_unused]] auto n = write(done[1], "x", 1);
    // The lock is free once the child has ended, so the second click must not come before this
    // returns.
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(readFile("OutFiles/LastRun/LastBatchAreaFreq%.txt"), "kept\r\n");
    EXPECT_FALSE(QFile::exists(path("OutFiles/_AreaFreq%.txt")));
    EXPECT_EQ(w->RunMode, 0);
    EXPECT_TRUE(QDir(path("OutFiles/Reports/BatchRun")).entryList({"*.pdf"}, QDir::Files).isEmpty());

    // With the other run ended the batch runs.
    DialogAnswers boxes;
    w->BtnEnh1_BatchClick(w->ui->BtnEnh1_Batch);
    EXPECT_EQ(boxText(boxes, "Another run"), "");
    // One image makes two line ends, the heading's and its own; a line added twice would make
    // three.
    EXPECT_EQ(readFile("OutFiles/_AreaFreq%.txt").count('\n'), 2);
}

TEST_F(WindowGuards, NamesThatWouldBreakTheTablesAreNamedEscaped) {
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "a_good.tif", 1));
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "b_two\nlines.tif", 2));
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "c_caf\xE9.tif", 3));
    loadFirst();
    DialogAnswers boxes;
    w->BtnEnh1_BatchClick(w->ui->BtnEnh1_Batch);
    // The count takes in the two names that are left out, and the line break in the searched text
    // keeps 3 from matching 30.
    EXPECT_NE(boxText(boxes, "Number of images found in this folder: 3\n"), "");
    const QString refused = boxText(boxes, "left out of the batch results");
    EXPECT_TRUE(refused.contains("b_two\\nlines.tif")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("c_caf\\xE9.tif")) << refused.toStdString();
    EXPECT_FALSE(refused.contains("two\nlines")) << "no raw line break in the message";
    for (const char* table : {"OutFiles/_AreaFreq%.txt", "OutFiles/_Raw/_VolumeCum.txt",
                              "OutFiles/LastRun/LastBatchAreaCum%.txt"}) {
        const QByteArray text = readFile(table);
        // The searched part follows the line break in the name, so it would be found whether the
        // name was written raw or escaped.
        EXPECT_FALSE(text.contains("lines.tif")) << table;
        EXPECT_TRUE(text.contains("a_good.tif")) << table;
    }
}

}  // namespace

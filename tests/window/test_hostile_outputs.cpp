// Output folders that cannot take the results: a read-only one and a full disk, for
// kelvo-batch and the window. A run that cannot write says so before it starts, or fails
// with its reason; it never reports success while its results went nowhere, and the tables
// it did write stay in step.
//
// As root the test makes the read-only folder and the small disk with mounts of its own,
// in a mount namespace of this process that ends with it; otherwise with file modes (the
// full disk is then skipped).
#include "AppTestSupport.h"
#include "MainForm.h"
#include "OutputAccess.h"
#include "OutputFolders.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QProcess>
#include <QTest>

#include <filesystem>
#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Before main and its threads: mounts made here stay inside this process and its children.
const bool gPrivateMounts = [] {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

const char* const kTables[] = {"_Raw/_AreaFreq.txt",   "_AreaFreq%.txt",   "_Raw/_AreaCum.txt",   "_AreaCum%.txt",
                               "_Raw/_VolumeFreq.txt", "_VolumeFreq%.txt", "_Raw/_VolumeCum.txt", "_VolumeCum%.txt"};

int lines(const fs::path& file) {
    QFile f(QString::fromStdString(file.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : -1;
}

class HostileOutputs : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        writeIni(
            "[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n"
            "[Basic]\nImageType=2\nProfile=0\n[Work]\nReport=1\n");
        fs::create_directory(root() / "images");
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / ("im " + std::to_string(i) + ".tif"), 60 + i));
        fs::create_directory(root() / "OutFiles");
        CreateOutputFolders(root());
    }
    void TearDown() override {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
        for (const char* folder : kOutputFolders)
            fs::permissions(root() / folder, fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(root() / "OutFiles", fs::perms::owner_all, fs::perm_options::add);
        ProgramFolderTest::TearDown();
    }

    /// Makes the OutFiles tree read-only as it stands; false when this system cannot.
    bool makeOutputReadOnly() {
        const fs::path out = root() / "OutFiles";
        if (gPrivateMounts) {
            if (::mount(out.c_str(), out.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
            mounted_.push_back(out);
            return ::mount(nullptr, out.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        }
        if (::geteuid() == 0) return false;
        for (const char* folder : kOutputFolders)
            fs::permissions(root() / folder, fs::perms::owner_write, fs::perm_options::remove);
        fs::permissions(root() / "OutFiles", fs::perms::owner_write, fs::perm_options::remove);
        return true;
    }
    /// A folder on a disk with room for `inodes` files and folders (itself included); empty
    /// when this system cannot make one.
    fs::path smallFolder(int inodes) {
        const fs::path folder = root() / "small";
        fs::create_directory(folder);
        const std::string options = "size=4m,nr_inodes=" + std::to_string(inodes);
        if (!gPrivateMounts || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return {};
        mounted_.push_back(folder);
        return folder;
    }
    /// Puts the OutFiles tree on a disk of `kib` KiB; false when this system cannot.
    bool putOutputOnSmallDisk(int kib) {
        const fs::path out = root() / "OutFiles";
        const std::string options = "size=" + std::to_string(kib) + "k";
        if (!gPrivateMounts || ::mount("tmpfs", out.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        mounted_.push_back(out);
        CreateOutputFolders(root());
        return true;
    }
    struct Batch {
        int exitCode;
        QString errors;
    };
    Batch runBatch(const QString& scratchParent = {}) {
        QProcess p;
        if (!scratchParent.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TMPDIR", scratchParent);
            // The plotters' Qt would make its runtime folder there too.
            const fs::path runtime = root() / "runtime";
            fs::create_directory(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
            env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
            p.setProcessEnvironment(env);
        }
        p.start(KELVO_BATCH_EXE, {"--ini", iniPath(), "--out", dir.path(), "--jobs", "2", "--quiet", path("images")});
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
    }
    void expectTablesInStep() const {
        const int first = lines(root() / "OutFiles" / kTables[0]);
        for (const char* table : kTables) EXPECT_EQ(lines(root() / "OutFiles" / table), first) << table;
    }

private:
    std::vector<fs::path> mounted_;
};

TEST_F(HostileOutputs, ReadOnlyOutputIsNamedBeforeAnythingRuns) {
    EXPECT_EQ(outputFolderProblem(root()), "");
    if (!makeOutputReadOnly()) GTEST_SKIP() << "no read-only folder can be made here";
    const std::string problem = outputFolderProblem(root());
    EXPECT_NE(problem.find((root() / "OutFiles").string()), std::string::npos) << problem;
    EXPECT_NE(problem.find("Read-only file system"), std::string::npos) << problem;  // or the modes' reason
    // A missing folder is not a problem: its tables are passed over as they always were.
    EXPECT_EQ(outputFolderProblem(root() / "nowhere"), "");

    // kelvo-batch: refused with the folder and the reason, no image reported done.
    const Batch batch = runBatch();
    EXPECT_EQ(batch.exitCode, 2) << batch.errors.toStdString();
    EXPECT_TRUE(batch.errors.contains("the results cannot be written: " + path("OutFiles")))
        << batch.errors.toStdString();
    EXPECT_FALSE(batch.errors.contains(" done")) << batch.errors.toStdString();

    // The window: Proc, Single Run and Batch Run each say so and run nothing.
    TFormMain w(app);
    w.show();
    DialogAnswers answers;
    w.setOpenPictureFileName(path("images/im 0.tif"));
    w.BtnEnh1_LoadClick();
    ASSERT_FALSE(w.picture().isNull());
    for (TBtnEnh* button :
         {controlsOf(w)->BtnEnh1_Process, controlsOf(w)->BtnEnh1_Single, controlsOf(w)->BtnEnh1_Batch}) {
        SCOPED_TRACE(button->objectName().toStdString());
        answers.boxes.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].objectName, "OutputNotWritableBox");
        EXPECT_TRUE(answers.boxes[0].text.contains(path("OutFiles"))) << answers.boxes[0].text.toStdString();
        EXPECT_EQ(sessionOf(w).lastOutcome(), nullptr) << "a run went on";
        EXPECT_TRUE(w.runNote()->text().contains("cannot be written")) << w.runNote()->text().toStdString();
    }
}

// A disk that fills during the batch: the batch fails with the reason, and every table
// holds the same images.
TEST_F(HostileOutputs, FullDiskFailsTheBatchAndKeepsTheTablesInStep) {
    if (!putOutputOnSmallDisk(1200)) GTEST_SKIP() << "no small disk can be mounted here";
    const Batch batch = runBatch();
    EXPECT_EQ(batch.exitCode, 1) << batch.errors.toStdString();
    EXPECT_TRUE(batch.errors.contains(path("OutFiles"))) << batch.errors.toStdString();
    EXPECT_FALSE(batch.errors.contains("filesystem error")) << batch.errors.toStdString();  // said, not thrown
    expectTablesInStep();
    // A last-run file that did not fit is not left truncated.
    for (const auto& entry : fs::directory_iterator(root() / "OutFiles" / "LastRun")) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(entry.path().extension(), ".part") << name;
        if (entry.path().extension() == ".png") {
            QFile file(QString::fromStdString(entry.path().string()));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
            const QByteArray png = file.readAll();
            EXPECT_TRUE(png.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8))) << name << " is cut short";
        }
    }

    // The window's single run on the full disk: its lines are all there or none.
    TFormMain w(app);
    w.show();
    DialogAnswers answers;
    w.setOpenPictureFileName(path("images/im 1.tif"));
    w.BtnEnh1_LoadClick();
    for (int i = 0; i < 3; ++i) {
        answers.boxes.clear();
        QTest::mouseClick(controlsOf(w)->BtnEnh1_Single, Qt::LeftButton);
        // The report asked for is missing, and the window says so; so are the other results.
        EXPECT_TRUE(w.runNote()->text().contains("its report could not be written"))
            << w.runNote()->text().toStdString();
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].objectName, "RunResultsNotWrittenBox");
        EXPECT_TRUE(answers.boxes[0].text.contains("could not")) << answers.boxes[0].text.toStdString();
    }
    expectTablesInStep();
}

// The workers are made side by side on their own threads: one whose scratch folder cannot
// be made (no room for it) ends the batch with its reason, before any image is written, and
// the batch's scratch files go.
TEST_F(HostileOutputs, WorkerWithoutRoomForItsScratchFolderEndsTheBatchWithItsReason) {
    // The disk's own folder, the batch's scratch folder, its lock, its kept files and the
    // record's spool, and the first worker's two folders: the second worker has no room.
    const fs::path scratch = smallFolder(7);
    if (scratch.empty()) GTEST_SKIP() << "no small disk can be mounted here";
    const Batch batch = runBatch(QString::fromStdString(scratch.string()));
    EXPECT_EQ(batch.exitCode, 1) << batch.errors.toStdString();
    EXPECT_TRUE(batch.errors.contains("No space left on device")) << batch.errors.toStdString();
    EXPECT_TRUE(batch.errors.contains(QString::fromStdString((scratch / "kelvo-batch-").string())))
        << batch.errors.toStdString();
    EXPECT_TRUE(batch.errors.contains("/worker")) << batch.errors.toStdString();
    for (const char* table : kTables) EXPECT_EQ(lines(root() / "OutFiles" / table), -1) << table;
    EXPECT_TRUE(fs::is_empty(scratch));
}

}  // namespace

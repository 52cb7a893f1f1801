// The single and batch runs of a session, without a window, on the real library.
#include "OutputFolders.h"
#include "Session.h"
#include "Settings.h"
#include "SyntheticImages.h"
#include "TempFolder.h"
#include "kelvo/KelvoLibrary.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Counts line feeds, so a CRLF counts once and a last line without an end would not count.
int lineCount(const fs::path& file) {
    const std::string text = readFile(file);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class SessionRuns : public ::testing::Test {
protected:
    // Declared first because images and session are initialised from its path.
    TempFolder program;
    fs::path images = program.path() / "images";
    // Taken while the fixture is constructed, before SetUp changes the current folder, so TearDown
    // can go back to it.
    QString previousFolder = QDir::currentPath();
    void SetUp() override {
        fs::create_directories(program.path() / "OutFiles");
        CreateOutputFolders(program.path());
        fs::create_directories(images);
        // The library's relative last-run folder is the program folder's.
        QDir::setCurrent(QString::fromStdString(program.path().string()));
        // Started after the folder change, so that relative paths used by the library resolve
        // inside the temporary program folder.
        ASSERT_EQ(kelvoStartup(), 0);
    }
    void TearDown() override {
        kelvoShutdown();
        QDir::setCurrent(previousFolder);
    }
    Session session{Session::Folders{program.path()}};
    // Gives the default limits on each call, which keeps these runs independent of any settings
    // file.
    ClassLimitsSource limits = [] { return settings::ClassLimits{}; };
};

TEST_F(SessionRuns, BatchLeavesOutTheRefusedImageAndWritesItsReport) {
    ASSERT_TRUE(writeSyntheticMicrograph(images / "a.tif", 1));
    // Smaller than the library accepts, and placed between two good images so that the batch has
    // to carry on after a refusal.
    ASSERT_TRUE(writeSyntheticMicrograph(images / "b_small.tif", 2, 1024, 768));
    ASSERT_TRUE(writeSyntheticMicrograph(images / "c.tif", 3));
    const QString folder = QString::fromStdString(images.string());
    const QStringList names = ListBatchImages(folder);
    ASSERT_EQ(names, QStringList({"a.tif", "b_small.tif", "c.tif"}));

    std::vector<RefusedImage> refused;
    std::vector<int> done;
    Session::BatchHooks hooks;
    // The session does the loading itself. The error text stays local to the hook, and only
    // success or failure is passed on.
    hooks.loadImage = [this](const QString& path) {
        QString error;
        return session.load(path, &error);
    };
    hooks.afterImage = [&done](int n, int) { done.push_back(n); };
    hooks.refusedImage = [&refused](const RefusedImage& image) { refused.push_back(image); };
    const Session::BatchOutcome outcome =
        session.batch(folder, names, Settings{}.asShown(), SingleRunSteps{}, limits, hooks);

    EXPECT_FALSE(outcome.stopped);
    ASSERT_TRUE(outcome.reportWritten);
    EXPECT_TRUE(fs::exists(outcome.reportPath));
    EXPECT_EQ(fs::path(outcome.reportPath).parent_path(), program.path() / "OutFiles/Reports/BatchRun");
    // The hook is called for the refused image as well, so progress counts images handled rather
    // than images accepted.
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].path, BatchImagePath(folder, "b_small.tif"));
    EXPECT_TRUE(refused[0].reason.contains("1024")) << refused[0].reason.toStdString();
    const fs::path out = program.path() / "OutFiles";
    // The list has no header, so the two lines are the two accepted images.
    EXPECT_EQ(lineCount(out / "LastRun/LastBatchAreaFreq%.txt"), 2);
    EXPECT_EQ(lineCount(out / "_AreaFreq%.txt"), 3);  // header and the two images done
    EXPECT_EQ(lineCount(out / "_BatchAreaFreq%.txt"), 2);
    // The image after the refused one was loaded, so the session ends on the last name in the
    // list.
    EXPECT_EQ(std::string(session.lastFileName()), (images / "c.tif").string());
}

TEST_F(SessionRuns, SingleRunWritesItsReportOnlyInRunModeOneWithTheReportOn) {
    ASSERT_TRUE(writeSyntheticMicrograph(images / "a.tif", 4));
    QString error;
    ASSERT_TRUE(session.load(QString::fromStdString((images / "a.tif").string()), &error));
    Settings s = Settings{}.asShown();
    // A run that writes no report returns an empty path, which is not an error; the outcome
    // checked next shows that the run itself was completed.
    EXPECT_EQ(session.singleRun(SingleRunSteps{}, s, 1, limits, s.profile), "");  // report off
    ASSERT_TRUE(session.lastOutcome());
    EXPECT_EQ(session.lastOutcome()->status, RunStatus::Done);
    EXPECT_EQ(session.closestPatternCaption(), patternCaption(session.lastOutcome()->closest));
    s.report = true;
    EXPECT_EQ(session.singleRun(SingleRunSteps{}, s, 2, limits, s.profile), "");  // not a single run
    const std::string report = session.singleRun(SingleRunSteps{}, s, 1, limits, s.profile);
    ASSERT_FALSE(report.empty());
    EXPECT_TRUE(fs::exists(report));
    // The header and one line for each of the three runs: whether a report is written has no
    // influence on the tables.
    EXPECT_EQ(lineCount(program.path() / "OutFiles/_AreaFreq%.txt"), 4);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the library's windows stay closed without a QApplication
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

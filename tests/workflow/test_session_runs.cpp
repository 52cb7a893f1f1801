// The single and batch runs of a session, without a window, on the real library.
#include "BatchEngine.h"
#include "OutputFolders.h"
#include "Reportpdf.h"
#include "Session.h"
#include "Settings.h"
#include "SyntheticImages.h"
#include "TempDir.h"
#include "kelvo/KelvoLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>

#include <thread>

namespace {

namespace fs = std::filesystem;

// Counts line feeds, so a CRLF counts once and a last line without an end would not count.
int lineCount(const fs::path& file) {
    const std::string text = readFile(file);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class SessionRuns : public ::testing::Test {
protected:
    TempDir program;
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
    ASSERT_TRUE(writeSyntheticMicrograph(images / "b_small.tif", 2, 1024, 768));
    ASSERT_TRUE(writeSyntheticMicrograph(images / "c.tif", 3));
    const QString folder = QString::fromStdString(images.string());
    const QStringList names = ListBatchImages(folder);
    ASSERT_EQ(names, QStringList({"a.tif", "b_small.tif", "c.tif"}));

    std::vector<RefusedImage> refused;
    std::vector<int> done;
    Session::BatchHooks hooks;
    // On this thread, in list order, while the workers go on beside it.
    const auto thread = std::this_thread::get_id();
    hooks.afterImage = [&](const ImageOutcome& image, int finished, int count) {
        EXPECT_EQ(std::this_thread::get_id(), thread);
        EXPECT_EQ(count, 3);
        done.push_back(finished);
        if (!image.done) refused.push_back({image.path, image.reason});
    };
    const Session::BatchOutcome outcome = session.batch(folder, names, Settings{}.asShown(), 2, hooks);

    EXPECT_FALSE(outcome.stopped);
    ASSERT_TRUE(outcome.reportWritten);
    EXPECT_TRUE(fs::exists(outcome.reportPath));
    EXPECT_EQ(fs::path(outcome.reportPath).parent_path(), program.path() / "OutFiles/Reports/BatchRun");
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].path, BatchImagePath(folder, "b_small.tif"));
    EXPECT_TRUE(refused[0].reason.contains("1024")) << refused[0].reason.toStdString();
    const fs::path out = program.path() / "OutFiles";
    EXPECT_EQ(lineCount(out / "LastRun/LastBatchAreaFreq%.txt"), 2);
    EXPECT_EQ(lineCount(out / "_AreaFreq%.txt"), 3);  // header and the two images done
    EXPECT_EQ(lineCount(out / "_BatchAreaFreq%.txt"), 2);
    EXPECT_EQ(std::string(session.lastFileName()), (images / "c.tif").string());
    EXPECT_EQ(outcome.lastImage, BatchImagePath(folder, "c.tif"));
}

// A stop asked for before the third image starts: with one worker two images are done,
// with two the first only (the list's last one was started first, and is dropped). The
// tables, lists and report hold what was done, and the last-run files are those of the
// last image done, as a batch of that image alone leaves them.
TEST_F(SessionRuns, StoppedBatchWritesWhatWasDone) {
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(writeSyntheticMicrograph(images / ("i" + std::to_string(i) + ".tif"), 20 + i));
    const auto run = [&](const fs::path& outDir, const QStringList& names, int jobs, int stopAt) {
        fs::create_directories(outDir / "OutFiles");
        CreateOutputFolders(outDir);
        BatchJob job;
        job.folder = QString::fromStdString(images.string());
        job.names = names;
        job.settings = Settings{}.asShown();
        job.outDir = outDir;
        job.jobs = jobs;
        std::atomic<int> asked{0};
        BatchHooks hooks;
        hooks.stopWanted = [&asked, stopAt] { return ++asked >= stopAt; };
        return BatchEngine::run(job, hooks);
    };
    const QStringList all = {"i0.tif", "i1.tif", "i2.tif", "i3.tif"};
    // A stop before the second claim with two workers: only the list's last image, started
    // first, was processed, and none is done.
    const struct {
        int jobs;
        int stopAt;
        int done;
    } cases[] = {{1, 3, 2}, {2, 3, 1}, {2, 2, 0}};
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.jobs) + "-" + std::to_string(c.stopAt);
        SCOPED_TRACE(name);
        const fs::path stopped = program.path() / ("stopped" + name);
        const BatchResult r = run(stopped, all, c.jobs, c.stopAt);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.done, c.done);
        EXPECT_EQ(r.lastDone, c.done - 1);
        EXPECT_TRUE(r.reportWritten);
        EXPECT_EQ(lineCount(stopped / "OutFiles/LastRun/LastBatchAreaFreq%.txt"), c.done);
        // A table gets its header with its first line.
        EXPECT_EQ(lineCount(stopped / "OutFiles/_AreaFreq%.txt"), c.done > 0 ? c.done + 1 : 0);
        EXPECT_EQ(lineCount(stopped / "OutFiles/Summary.csv"), c.done > 0 ? c.done + 1 : 0);

        const fs::path alone = program.path() / ("alone" + name);
        const BatchResult whole = run(alone, all.mid(0, c.done), 1, 1000);
        EXPECT_FALSE(whole.stopped);
        for (const auto& e : fs::directory_iterator(alone / "OutFiles/LastRun"))
            EXPECT_TRUE(readFile(e.path()) == readFile(stopped / "OutFiles/LastRun" / e.path().filename()))
                << e.path().filename();
        // No file of an image that is not in the tables.
        for (const auto& e : fs::directory_iterator(stopped / "OutFiles/LastRun"))
            EXPECT_TRUE(fs::exists(alone / "OutFiles/LastRun" / e.path().filename())) << e.path().filename();
        EXPECT_EQ(readFile(alone / "OutFiles/_AreaFreq%.txt"), readFile(stopped / "OutFiles/_AreaFreq%.txt"));
    }
}

// The report grows as the images are written, in list order whatever the number of
// workers: it equals, byte for byte, the report made afterwards over the lists the batch left
// (at the same path), and so do the summary lines. A list that cannot be written (here a
// folder in its place) leaves its rows and statistics out of the report as out of the list.
TEST_F(SessionRuns, ReportGrownImageByImageEqualsTheReportOverTheLists) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writeSyntheticMicrograph(images / ("r" + std::to_string(i) + ".tif"), 40 + i));
    ASSERT_TRUE(writeSyntheticMicrograph(images / "r1_small.tif", 2, 1024, 768));  // left out
    const QString folder = QString::fromStdString(images.string());
    const struct {
        int jobs;
        bool unwritableCumulativeList;
    } cases[] = {{1, false}, {3, true}};
    for (const auto& c : cases) {
        const fs::path outDir =
            program.path() / ("report" + std::to_string(c.jobs) + (c.unwritableCumulativeList ? "full" : ""));
        SCOPED_TRACE(outDir.filename().string());
        fs::create_directories(outDir / "OutFiles");
        CreateOutputFolders(outDir);
        const fs::path lists = outDir / "OutFiles/LastRun";
        if (c.unwritableCumulativeList) fs::create_directory(lists / "LastBatchAreaCum%.txt");
        BatchJob job;
        job.folder = folder;
        job.names = ListBatchImages(folder);
        job.settings = Settings{}.asShown();
        job.outDir = outDir;
        job.jobs = c.jobs;
        const BatchResult r = BatchEngine::run(job);
        ASSERT_TRUE(r.reportWritten);
        ASSERT_EQ(r.done, 3);
        ASSERT_EQ(r.refused.size(), 1u);
        EXPECT_EQ(lineCount(lists / "LastBatchAreaFreq%.txt"), 3);

        const std::string grown = readFile(r.reportPath);
        fs::remove(r.reportPath);
        ASSERT_EQ(CreateBatchReport(r.reportPath, folder.toStdString(), outDir, r.runId, LeftOutLines(r.refused)), 0);
        EXPECT_TRUE(readFile(r.reportPath) == grown);
        for (const char* summary : {"_BatchAreaFreq%.txt", "_BatchAreaCum%.txt"}) {
            std::string text = readFile(outDir / "OutFiles" / summary);
            ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << summary;  // header and two reports
            text.erase(0, text.find('\n') + 1);
            const std::string first = text.substr(0, text.find('\n') + 1);
            EXPECT_EQ(first + first, text) << summary;
            // Three rows give values; without any the statistics have none.
            EXPECT_EQ(first.find(kNoValueText) != std::string::npos,
                      c.unwritableCumulativeList && std::string(summary) == "_BatchAreaCum%.txt")
                << first;
        }
    }
}

TEST_F(SessionRuns, SingleRunWritesItsReportOnlyInRunModeOneWithTheReportOn) {
    ASSERT_TRUE(writeSyntheticMicrograph(images / "a.tif", 4));
    QString error;
    ASSERT_TRUE(session.load(QString::fromStdString((images / "a.tif").string()), &error));
    Settings s = Settings{}.asShown();
    EXPECT_EQ(session.singleRun(SingleRunSteps{}, s, 1, limits, s.profile).reportPath, "");  // report off
    ASSERT_TRUE(session.lastOutcome());
    EXPECT_EQ(session.lastOutcome()->status, RunStatus::Done);
    EXPECT_EQ(session.closestPatternCaption(), patternCaption(session.lastOutcome()->closest));
    s.report = true;
    EXPECT_EQ(session.singleRun(SingleRunSteps{}, s, 2, limits, s.profile).reportPath, "");  // not a single run
    const std::string report = session.singleRun(SingleRunSteps{}, s, 1, limits, s.profile).reportPath;
    ASSERT_FALSE(report.empty());
    EXPECT_TRUE(fs::exists(report));
    EXPECT_EQ(lineCount(program.path() / "OutFiles/_AreaFreq%.txt"), 4);
}

// A kill as the single run's Summary.csv row is appended (its first opening): the next
// run completes the journal, so Summary.csv has a row for each image the tables have.
TEST_F(SessionRuns, KillAtTheSummaryRowOfASingleRunKeepsItWithTheTables) {
    QProcess probe;
    probe.start("strace", {"-V"});
    if (!probe.waitForFinished() || probe.exitCode() != 0) GTEST_SKIP() << "strace is not installed";
    const fs::path image = images / "a.tif";
    ASSERT_TRUE(writeSyntheticMicrograph(image, 4));
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList run{"--single-run-into", QString::fromStdString(program.path().string()),
                          QString::fromStdString(image.string())};
    const QString summary = QString::fromStdString((program.path() / "OutFiles/Summary.csv").string());
    QProcess killed;
    killed.start("strace", QStringList{"-f", "-qq", "-o", "/dev/null", "-P", summary, "-e", "trace=openat", "-e",
                                       "inject=openat:signal=KILL:when=1", self} +
                               run);
    ASSERT_TRUE(killed.waitForFinished(60000));
    ASSERT_NE(killed.exitCode(), 0) << "the injected kill did not come";
    EXPECT_EQ(lineCount(program.path() / "OutFiles/_AreaFreq%.txt"), 2);  // its lines went before the kill
    ASSERT_EQ(QProcess::execute(self, run), 0);
    EXPECT_EQ(lineCount(program.path() / "OutFiles/_AreaFreq%.txt"), 3);
    EXPECT_EQ(lineCount(program.path() / "OutFiles/Summary.csv"), 3);
    EXPECT_FALSE(fs::exists(program.path() / "OutFiles/.append.journal"));
}

}  // namespace

// One single run of `image` in the program folder `root`, as the window makes it.
int singleRunInto(const fs::path& root, const fs::path& image) {
    QDir::setCurrent(QString::fromStdString(root.string()));
    if (kelvoStartup() != 0) return 2;
    Session session{Session::Folders{root}};
    QString error;
    if (!session.load(QString::fromStdString(image.string()), &error)) return 3;
    const Settings s = Settings{}.asShown();
    session.singleRun(
        SingleRunSteps{}, s, 1, [] { return settings::ClassLimits{}; }, s.profile);
    kelvoShutdown();
    return session.lastOutcome() && session.lastOutcome()->status == RunStatus::Done ? 0 : 4;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the library's windows stay closed without a QApplication
    if (argc == 4 && std::string(argv[1]) == "--single-run-into") return singleRunInto(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

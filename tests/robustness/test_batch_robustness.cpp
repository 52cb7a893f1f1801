// kelvo-batch on what goes wrong in real use: pictures that declare a huge size, names that
// would break the tables, extensions it did not know, a kill in the middle of an image's
// table lines, two runs into one output folder, and the scratch folder of a killed run.
#include "HandTiff.h"
#include "OtherRunLock.h"
#include "PdfProbe.h"
#include "SyntheticImages.h"
#include "TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The program's path is set by the build. The tests run it as a separate process and judge it by
// exit code, stderr and the files it leaves.
const std::string kBatch = KELVO_BATCH_EXE;

// The ten tables of one image, in the order they are appended.
const char* const kTables[] = {"_Raw/_AreaFreq.txt",   "_AreaFreq%.txt",   "LastRun/LastBatchAreaFreq%.txt",
                               "_Raw/_AreaCum.txt",    "_AreaCum%.txt",    "LastRun/LastBatchAreaCum%.txt",
                               "_Raw/_VolumeFreq.txt", "_VolumeFreq%.txt", "_Raw/_VolumeCum.txt",
                               "_VolumeCum%.txt"};

// A final line end adds no empty entry, so size() is the number of rows, header included. The CR
// of a CRLF stays on the line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The image of a table line ("img_N.tif"), wherever the line puts it.
std::string imageOf(const std::string& line) {
    const std::size_t at = line.find("img_");
    // The length runs from img_ to the end of .tif: with img_0.tif the extension starts 5
    // characters in, and 5 + 4 = 9 characters are taken.
    return at == std::string::npos ? std::string() : line.substr(at, line.find(".tif", at) + 4 - at);
}

class BatchRobustness : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(images());
        writeFile(ini(), "[SizeCalib]\n100um=258\n[Basic]\nImageType=1\nProfile=5\n");
    }
    fs::path images() const { return dir.path() / "images"; }
    fs::path ini() const { return dir.path() / "Kelvo.ini"; }
    fs::path out(const std::string& name = "o") const { return dir.path() / name; }
    void addGoodImages(int count, const std::string& prefix = "img_") {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(writeSyntheticMicrograph(images() / (prefix + std::to_string(i) + ".tif"), 100 + i));
    }
    std::vector<std::string> args(const std::string& outName = "o", int jobs = 2) const {
        return {"--ini",  ini().string(),       "--out",          out(outName).string(),
                "--jobs", std::to_string(jobs), images().string()};
    }
    probe::Finished batch(const std::string& outName = "o", int jobs = 2) {
        return probe::runProgram(kBatch, args(outName, jobs));
    }
    TempDir dir;
};

TEST_F(BatchRobustness, HugeDeclaredPicturesAreRefusedAndTheOthersGoOn) {
    addGoodImages(1);
    ASSERT_TRUE(writeHandTiff((images() / "bomb.tif").string(), 40'000, 40'000));
    ASSERT_TRUE(writeHandTiff((images() / "wide.tif").string(), 2'300'000, 950));
    const auto run = batch();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    for (const char* text :
         {"bomb.tif", "40000 × 40000", "wide.tif", "2300000 × 950", "100 megapixels", "1 of 3 images done, 2 left out"})
        EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    EXPECT_EQ(lines(readFile(out() / "OutFiles/_AreaFreq%.txt")).size(), 2u);
}

TEST_F(BatchRobustness, TiffExtensionsInAnyCaseAreListed) {
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "a.tiff", 1));
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "B.TIFF", 2));
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "c.Tif", 3));
    const auto run = batch();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("3 of 3 images done"), std::string::npos) << run.err;
    const auto list = lines(readFile(out() / "OutFiles/LastRun/LastBatchAreaFreq%.txt"));
    // The LastBatch lists have no header line, so three images make exactly three lines.
    ASSERT_EQ(list.size(), 3u);
    // The order ignores case: plain byte order would put B.TIFF before a.tiff. It must also hold
    // with two jobs at work.
    EXPECT_NE(list[0].find("a.tiff"), std::string::npos);
    EXPECT_NE(list[1].find("B.TIFF"), std::string::npos);
}

TEST_F(BatchRobustness, NothingProcessedIsAFailureWithItsReason) {
    // A directory whose name matches the pattern, and a file whose name does not: neither counts
    // as an image.
    fs::create_directories(images() / "sub.tif");
    writeFile(images() / "notes.txt", "no image");
    for (const bool quiet : {false, true}) {
        std::vector<std::string> a = args();
        // Even with --quiet the reason for the failure has to reach stderr.
        if (quiet) a.insert(a.begin(), "--quiet");
        const auto empty = probe::runProgram(kBatch, a);
        EXPECT_EQ(empty.exitCode, 1) << empty.err;
        EXPECT_NE(empty.err.find("no image was processed"), std::string::npos) << empty.err;
        EXPECT_NE(empty.err.find("*.tif"), std::string::npos) << empty.err;
    }
    // This one is listed, unlike the two above, but cannot be decoded. A run in which every image
    // fails ends the same way as one that found none.
    writeFile(images() / "broken.tif", "this is no TIFF file");
    const auto broken = batch();
    EXPECT_EQ(broken.exitCode, 1) << broken.err;
    EXPECT_NE(broken.err.find("no image was processed"), std::string::npos) << broken.err;
}

TEST_F(BatchRobustness, NamesThatWouldBreakTheTablesAreLeftOutEscaped) {
    addGoodImages(1, "good_");
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "two\nlines.tif", 5));
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "carriage\r.tif", 6));
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "caf\xE9.tif", 7));  // Latin-1, not UTF-8
    const auto run = batch();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The doubled backslashes stand for a visible backslash in the report: the line feed appears
    // as the two characters \n, the byte E9 as \xE9.
    for (const char* shown : {"two\\nlines.tif", "carriage\\r.tif", "caf\\xE9.tif", "1 of 4 images done, 3 left out"})
        EXPECT_NE(run.err.find(shown), std::string::npos) << shown << "\n" << run.err;
    EXPECT_EQ(run.err.find("two\nlines"), std::string::npos) << "the report shows the name escaped";
    for (const char* table : kTables) {
        const auto rows = lines(readFile(out() / "OutFiles" / table));
        const bool list = std::string(table).find("LastBatch") != std::string::npos;
        // One image row everywhere, plus the header in the tables that have one. A raw line feed
        // in a name would raise the count.
        ASSERT_EQ(rows.size(), list ? 1u : 2u) << table;
        EXPECT_NE(rows.back().find("good_0.tif"), std::string::npos) << table;
    }
}

// A name that is not UTF-8 and a pipe are left out unread, after the listed images: the
// batch report and the run record name them in that order, as the run's own messages do.
TEST_F(BatchRobustness, ImagesLeftOutUnreadAreInTheReportAndTheRecord) {
    addGoodImages(2);
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "caf\xE9.tif", 7));
    ASSERT_EQ(mkfifo((images() / "pipe.tif").c_str(), 0600), 0);
    const auto run = batch();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("2 of 4 images done, 2 left out"), std::string::npos) << run.err;
    const std::string latin1 = (images() / "caf\\xE9.tif").string();
    const std::string pipe = (images() / "pipe.tif").string();
    EXPECT_LT(run.err.find(latin1 + " left out"), run.err.find(pipe + " left out")) << run.err;

    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(out() / "OutFiles/Runs")) found.push_back(e.path());
    ASSERT_EQ(found.size(), 1u);
    const QJsonArray record =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(found[0])))["images"].toArray();
    ASSERT_EQ(record.size(), 4);
    const std::pair<std::string, std::string> expected[] = {{(images() / "img_0.tif").string(), "done"},
                                                            {(images() / "img_1.tif").string(), "done"},
                                                            {latin1, "refused"},
                                                            {pipe, "refused"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(record[i]["path"].toString().toStdString(), expected[i].first);
        EXPECT_EQ(record[i]["outcome"].toString().toStdString(), expected[i].second);
    }
    EXPECT_TRUE(record[3]["reason"].toString().contains("no regular file"));

    std::vector<fs::path> reports;
    for (const auto& e : fs::directory_iterator(out() / "OutFiles/Reports/BatchRun")) reports.push_back(e.path());
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = probe::run("pdftotext", {"-raw", reports[0].string(), "-"});
    const std::size_t a = text.find("caf\\xE9.tif"), b = text.find("pipe.tif");
    EXPECT_NE(a, std::string::npos) << text;
    EXPECT_NE(b, std::string::npos) << text;
    EXPECT_LT(a, b) << text;
}

// A kill at the append of each of the ten tables, injected by strace at the open of that
// table; the next run must find every table with the same images in the same rows.
TEST_F(BatchRobustness, KillAtAnyTableLeavesTheTablesAligned) {
    if (probe::runProgram("strace", {"-V"}).exitCode != 0) GTEST_SKIP() << "strace is not installed";
    addGoodImages(3);
    for (int index = 0; index < 10; ++index) {
        const char* table = kTables[index];
        SCOPED_TRACE(table);
        const std::string name = "kill_" + std::to_string(index);
        const fs::path root = out(name);
        fs::create_directories(root / "OutFiles/_Raw");
        fs::create_directories(root / "OutFiles/LastRun");
        // The batch lists are opened once more when the batch empties them.
        const bool list = std::string(table).find("LastBatch") != std::string::npos;
        const std::string when = list ? "3" : "2";
        std::vector<std::string> a = {"-f",  "-qq",
                                      "-o",  "/dev/null",
                                      "-P",  (root / "OutFiles" / table).string(),
                                      "-e",  "trace=openat",
                                      "-e",  "inject=openat:signal=KILL:when=" + when,
                                      kBatch};
        for (const std::string& x : args(name, 1)) a.push_back(x);
        const auto killed = probe::runProgram("strace", a);
        ASSERT_NE(killed.exitCode, 0) << "the injected kill did not come: " << killed.err;

        const auto rerun = probe::runProgram(kBatch, args(name, 2));
        ASSERT_EQ(rerun.exitCode, 0) << rerun.err;
        std::vector<std::string> reference;
        for (const char* t : kTables) {
            if (std::string(t).find("LastBatch") != std::string::npos) {
                EXPECT_EQ(lines(readFile(root / "OutFiles" / t)).size(), 3u) << t;
                continue;
            }
            auto rows = lines(readFile(root / "OutFiles" / t));
            ASSERT_FALSE(rows.empty()) << t;
            rows.erase(rows.begin());  // header
            std::vector<std::string> names;
            for (const std::string& r : rows) names.push_back(imageOf(r));
            if (reference.empty()) reference = names;
            EXPECT_EQ(names, reference) << t;
        }
        // The image cut off by the kill was completed, then all three ran again.
        EXPECT_EQ(reference.size(), 2u + 3u);
        EXPECT_FALSE(fs::exists(root / "OutFiles/.append.journal"));
    }
}

// A kill at the Summary.csv row of the second image, and at the second batch summary: the
// next run completes the journal, so Summary.csv holds the tables' images and both batch
// summaries a line for each run that reached its report.
TEST_F(BatchRobustness, KillAtTheSummariesKeepsThemWithTheTables) {
    if (probe::runProgram("strace", {"-V"}).exitCode != 0) GTEST_SKIP() << "strace is not installed";
    addGoodImages(3);
    const struct {
        const char* file;
        const char* when;
    } cases[] = {{"Summary.csv", "2"}, {"_BatchAreaCum%.txt", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = std::string("kill_") + c.when;
        const fs::path root = out(name);
        std::vector<std::string> a = {"-f",  "-qq",
                                      "-o",  "/dev/null",
                                      "-P",  (root / "OutFiles" / c.file).string(),
                                      "-e",  "trace=openat",
                                      "-e",  std::string("inject=openat:signal=KILL:when=") + c.when,
                                      kBatch};
        for (const std::string& x : args(name, 1)) a.push_back(x);
        const auto killed = probe::runProgram("strace", a);
        ASSERT_NE(killed.exitCode, 0) << "the injected kill did not come: " << killed.err;
        const auto rerun = probe::runProgram(kBatch, args(name, 2));
        ASSERT_EQ(rerun.exitCode, 0) << rerun.err;

        const auto imagesOf = [&](const char* file) {
            auto rows = lines(readFile(root / "OutFiles" / file));
            std::vector<std::string> names;
            for (std::size_t i = 1; i < rows.size(); ++i) names.push_back(imageOf(rows[i]));
            return names;
        };
        EXPECT_EQ(imagesOf("Summary.csv"), imagesOf("_AreaFreq%.txt"));
        const bool inImages = std::string(c.file) == "Summary.csv";
        EXPECT_EQ(imagesOf("Summary.csv").size(), inImages ? 5u : 6u);
        // A header and a line for each run that reached its report.
        for (const char* summary : {"_BatchAreaFreq%.txt", "_BatchAreaCum%.txt"})
            EXPECT_EQ(lines(readFile(root / "OutFiles" / summary)).size(), inImages ? 2u : 3u) << summary;
    }
}

// The OutFiles tree emptied while the batch runs, after the first image's lines: every file
// that then missed lines of the run is named, and the batch fails.
TEST_F(BatchRobustness, OutFilesEmptiedDuringTheBatchNamesEveryFileNotWritten) {
    addGoodImages(3);
    const fs::path outFiles = out() / "OutFiles";
    const fs::path release = dir.path() / "release";
    // The second picture is held at its first open until the tree is emptied.
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", KELVO_HOLD_OPEN_LIB);
    // The sanitizer build's runtime wants to come first among the libraries; the preloaded
    // one stands before it here.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "verify_asan_link_order=0");
    env.insert("KELVO_HOLD_NAME", "img_1.tif");
    env.insert("KELVO_HOLD_RELEASE", QString::fromStdString(release.string()));
    run.setProcessEnvironment(env);
    QStringList a;
    for (const std::string& x : args("o", 1)) a << QString::fromStdString(x);
    run.start(QString::fromStdString(kBatch), a);
    ASSERT_TRUE(run.waitForStarted());
    // The first image's lines are in every table and in Summary.csv before the tree goes.
    const auto firstWritten = [&] {
        for (const char* table : kTables)
            if (lines(readFile(outFiles / table)).size() <
                (std::string(table).find("LastBatch") != std::string::npos ? 1u : 2u))
                return false;
        return lines(readFile(outFiles / "Summary.csv")).size() == 2u;
    };
    // waitForFinished, not a sleep: the process's state is only seen to change there.
    for (int i = 0; i < 60000 && !firstWritten() && !run.waitForFinished(10); ++i) {
    }
    ASSERT_TRUE(firstWritten()) << run.readAllStandardError().toStdString();
    // Emptied as "rm -rf" empties it: the batch still writes the first image's per-pore files
    // and its plot, and a file renamed into place while the folder is removed is removed too.
    for (const auto& e : fs::directory_iterator(outFiles)) {
        std::error_code ec;
        for (int pass = 0; pass < 100 && fs::exists(e.path()); ++pass) fs::remove_all(e.path(), ec);
        ASSERT_FALSE(fs::exists(e.path())) << e.path() << ": " << ec.message();
    }
    writeFile(release, "");
    ASSERT_TRUE(run.waitForFinished(600000));
    const std::string err = run.readAllStandardError().toStdString();
    EXPECT_EQ(run.exitCode(), 1) << err;
    for (const char* table : kTables) {
        const bool gone = std::string(table).find('/') != std::string::npos;  // in a removed folder
        EXPECT_EQ(err.find((outFiles / table).string() + " could not be written") != std::string::npos, gone)
            << table << "\n"
            << err;
    }
    // What could be made again holds the two images after the emptying, one line each.
    EXPECT_EQ(lines(readFile(outFiles / "_AreaFreq%.txt")).size(), 3u);
    EXPECT_EQ(lines(readFile(outFiles / "Summary.csv")).size(), 3u);
}

TEST_F(BatchRobustness, SecondRunIntoOneFolderWaitsForTheFirst) {
    addGoodImages(2);
    const fs::path outFiles = out("shared") / "OutFiles";
    fs::create_directories(outFiles / "LastRun");
    // A marker line: if the second run emptied the lists before it had the lock, this text would
    // be gone.
    writeFile(outFiles / "LastRun/LastBatchAreaFreq%.txt", "the first run's line\r\n");
    // The first run, holding the folder until told to end.
    OtherRunLock first(outFiles);
    // If the lock were not held, the second run would have no reason to wait.
    ASSERT_TRUE(first.held());

    QProcess second;
    QStringList a;
    for (const std::string& x : args("shared", 2)) a << QString::fromStdString(x);
    // waitForReadyRead watches only the current read channel, which is standard output by default;
    // the message being waited for comes on stderr.
    second.setReadChannel(QProcess::StandardError);
    second.start(QString::fromStdString(kBatch), a);
    ASSERT_TRUE(second.waitForStarted());
    QByteArray err;
    // Stops at the message, when the program ends, or after 30 seconds without new output, so a
    // missing message fails the check below instead of hanging the test.
    while (!err.contains("waiting") && second.state() == QProcess::Running && second.waitForReadyRead(30000))
        err += second.readAllStandardError();
    EXPECT_TRUE(err.contains("another run is writing into " + QByteArray::fromStdString(outFiles.string())))
        << err.toStdString();
    // While it waits, the first run's lists are its own.
    EXPECT_EQ(readFile(outFiles / "LastRun/LastBatchAreaFreq%.txt"), "the first run's line\r\n");
    // release() waits until the other process has ended, so its lock is gone when the wait below
    // begins.
    first.release();
    ASSERT_TRUE(second.waitForFinished(600000));
    err += second.readAllStandardError();
    EXPECT_EQ(second.exitCode(), 0) << err.toStdString();
    // One line for each of the two images: the marker line was cleared once the second run had the
    // folder to itself.
    EXPECT_EQ(lines(readFile(outFiles / "LastRun/LastBatchAreaFreq%.txt")).size(), 2u);
}

TEST_F(BatchRobustness, ScratchFolderOfAKilledRunIsRemovedByTheNext) {
    addGoodImages(3);
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directories(tmp);
    QProcess doomed;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A private TMPDIR makes the count reliable, because scratch folders of other runs on the
    // machine are not in it.
    env.insert("TMPDIR", QString::fromStdString(tmp.string()));
    doomed.setProcessEnvironment(env);
    QStringList a;
    for (const std::string& x : args("o", 1)) a << QString::fromStdString(x);
    doomed.start(QString::fromStdString(kBatch), a);
    ASSERT_TRUE(doomed.waitForStarted());
    // Counts the entries whose name starts with kelvo-batch-; with locked set, only those that
    // already contain their owner lock file.
    const auto scratchFolders = [&](bool locked) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(tmp))
            n += e.path().filename().string().rfind("kelvo-batch-", 0) == 0 &&
                 (!locked || fs::exists(e.path() / ".owner.lock"));
        return n;
    };
    // Killed once its scratch folder is there and in use.
    for (int i = 0; i < 3000 && scratchFolders(true) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(scratchFolders(true), 1);
    doomed.kill();  // SIGKILL: no clean-up of its own
    doomed.waitForFinished();
    // The folder must have outlived the kill, otherwise the final count of zero would say nothing
    // about the next run.
    ASSERT_EQ(scratchFolders(false), 1);

    // env sets TMPDIR for this one run. It writes to another output folder, so the leftover has to
    // be found through the temporary directory, not through the output.
    const auto next = probe::runProgram("env", [&] {
        std::vector<std::string> v = {"TMPDIR=" + tmp.string(), kBatch};
        for (const std::string& x : args("o2", 1)) v.push_back(x);
        return v;
    }());
    EXPECT_EQ(next.exitCode, 0) << next.err;
    // Zero covers both folders: the one left by the killed run and the one this run used itself.
    EXPECT_EQ(scratchFolders(false), 0);
}

}  // namespace

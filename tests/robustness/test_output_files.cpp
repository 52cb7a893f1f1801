// The output folder's guards on their own: the append journal that makes an image's ten
// table lines all or none, the lock that keeps two runs apart, the scratch folders that a
// killed batch leaves behind, and the memory budget of the batch's workers.
#include "AppendJournal.h"
#include "BatchRun.h"
#include "MemoryBudget.h"
#include "OtherRunLock.h"
#include "OutputLock.h"
#include "ResultTables.h"
#include "ScratchFolder.h"
#include "TableAppendGroup.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        fs::create_directories(root / "OutFiles");
    }
    // Runs `body` in a child process that ends with SIGKILL, as a killed run ends.
    template <typename F>
    void inKilledChild(F&& body) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            body();
            raise(SIGKILL);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    QtTempDir dir;
    fs::path root;
};

TEST_F(OutputFiles, JournalCompletesWhatAKillLeftUndone) {
    const fs::path journal = root / "OutFiles" / ".append.journal";
    const fs::path a = root / "a.txt", b = root / "b.txt", c = root / "c.txt", gone = root / "gone.txt";
    writeAll(a, "head\r\n");
    writeAll(b, "head\r\n");
    // What a run killed inside its appends leaves: the journal, "a" whole, "b" cut inside
    // its line, "c" not made yet; "gone" was removed by the user since.
    std::vector<PendingAppend> pending = {{a, "1 2 3 img.tif\r\n", 6},
                                          {b, "4 5 6 img.tif\r\n", 6},
                                          {c, "Bin1 Image\r\n7 img.tif\r\n", -1},
                                          {gone, "x\r\n", 0}};
    {
        std::ostringstream j;
        j << "KELVO-APPEND-JOURNAL 1\n";
        for (const auto& p : pending)
            j << p.file.string().size() << ' ' << p.sizeBefore << ' ' << p.bytes.size() << '\n'
              << p.file.string() << '\n'
              << p.bytes << '\n';
        j << "END\n";
        writeAll(journal, j.str());
    }
    writeAll(a, "head\r\n1 2 3 img.tif\r\n");
    writeAll(b, "head\r\n4 5");
    EXPECT_EQ(completeAppendJournal(journal), 2);
    EXPECT_EQ(readAll(a), "head\r\n1 2 3 img.tif\r\n");
    EXPECT_EQ(readAll(b), "head\r\n4 5 6 img.tif\r\n");
    EXPECT_EQ(readAll(c), "Bin1 Image\r\n7 img.tif\r\n");
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(completeAppendJournal(journal), 0);  // nothing left to do
}

TEST_F(OutputFiles, JournalNeverTouchesAFileChangedSince) {
    const fs::path journal = root / "OutFiles" / ".append.journal";
    const fs::path a = root / "a.txt";
    writeAll(a, "head\r\n");
    // Journal written, nothing appended yet: a kill came at the first open.
    writeAll(journal, "KELVO-APPEND-JOURNAL 1\n" + std::to_string(a.string().size()) + " 6 11\n" + a.string() +
                          "\n1 img.tif\r\n\nEND\n");
    writeAll(a, "other\r\n");  // rewritten by hand before the next run
    EXPECT_EQ(completeAppendJournal(journal), 0);
    EXPECT_EQ(readAll(a), "other\r\n");
    EXPECT_FALSE(fs::exists(journal));
}

TEST_F(OutputFiles, AppendsAllAndLeavesNoJournal) {
    const fs::path journal = root / "OutFiles" / ".append.journal";
    const fs::path a = root / "a.txt", missing = root / "no-folder" / "b.txt";
    EXPECT_EQ(appendAllOrNone(journal, {{a, "one\r\n"}, {missing, "two\r\n"}}), 1);
    EXPECT_EQ(appendAllOrNone(journal, {{a, "three\r\n"}}), 1);
    EXPECT_EQ(readAll(a), "one\r\nthree\r\n");
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(journal.string() + ".new"));
}

// The merge appends its images' lines in groups: the files must end as image by image, the
// headers once in the first group (also into a Summary.csv left empty), and the journal gone.
TEST_F(OutputFiles, LinesAppendedInGroupsAreTheBytesOfImageByImage) {
    const auto images = [](int n) {
        std::vector<std::pair<ProcessParams, InputNotes>> all(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            auto& [p, in] = all[static_cast<std::size_t>(i)];
            for (int k = 0; k < 8; ++k) {
                p.areaCount[k] = i * 8 + k;
                p.areaCountPct[k] = 100.0 / (i + k + 3);
                p.areaSum[k] = p.areaSumPct[k] = p.volumeCountPct[k] = p.volumeSum[k] = p.volumeSumPct[k] = i + k / 7.0;
                p.volumeCount[k] = k;
            }
            in.fileWidth = 100 + i;
            in.fileHeight = 80;
            in.analysedWidth = 100 + i;
            in.analysedHeight = 70;
            in.dataBarRows = 10;
            in.pixelsPer100um = 258.5;
        }
        return all;
    };
    const auto all = images(7);
    const auto name = [](int i) {
        return i == 3 ? std::string("bad\nname.tif") : "/data/img " + std::to_string(i) + ".tif";
    };
    const auto summary = [](const fs::path& out, int i) {
        return HeadedLine{out / "Summary.csv", "Image,Pores\r\n", "row " + std::to_string(i) + "\r\n"};
    };
    const fs::path one = root / "one" / "OutFiles", grouped = root / "grouped" / "OutFiles";
    for (const fs::path& out : {one, grouped}) {
        fs::create_directories(out / "_Raw");
        fs::create_directories(out / "LastRun");
        writeAll(out / "Summary.csv", "");
    }
    const ResultTables tables(one);
    for (int i = 0; i < 7; ++i) {
        if (i == 3) continue;  // a line break in the name: no table gets its lines
        tables.append(all[i].first, name(i), i + 1, 2, {summary(one, i)});
        writeInputNotes(one, all[i].second, name(i));
    }
    TableAppendGroup group(grouped);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(group.add(all[i].first, name(i), i + 1, {summary(grouped, i)}, all[i].second), i != 3);
        if (i == 1 || i == 4) {
            EXPECT_TRUE(group.flush().empty());
        }
    }
    EXPECT_EQ(group.images(), 2);
    EXPECT_TRUE(group.flush().empty());
    EXPECT_TRUE(group.flush().empty());  // nothing left: nothing appended twice
    std::vector<fs::path> files = {"Summary.csv", "_Inputs.txt", "LastRun/LastInput.txt"};
    for (int t = 0; t < kResultTableCount; ++t)
        files.push_back(fs::relative(tables.path(static_cast<ResultTable>(t)), one));
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.string());
        ASSERT_TRUE(fs::exists(one / f));
        EXPECT_EQ(readAll(grouped / f), readAll(one / f));
    }
    EXPECT_EQ(readAll(grouped / "Summary.csv").rfind("Image,Pores\r\nrow 0\r\nrow 1\r\nrow 2\r\nrow 4\r\n", 0), 0u);
    EXPECT_FALSE(fs::exists(grouped / ".append.journal"));
    // A file that cannot be written is named, the others are written.
    fs::remove_all(grouped / "_Raw");
    group.add(all[0].first, name(0), 1, {}, all[0].second);
    const std::vector<fs::path> failed = group.flush();
    EXPECT_EQ(failed.size(), 4u);
    EXPECT_EQ(std::count(failed.begin(), failed.end(), grouped / "_Raw" / "_AreaFreq.txt"), 1);
}

TEST_F(OutputFiles, SecondRunFindsTheLockTakenAndWaitsForIt) {
    OtherRunLock first(root / "OutFiles");
    ASSERT_TRUE(first.held());
    {
        const OutputLock second = OutputLock::tryTake(root / "OutFiles", OutputLock::Kind::Run);
        EXPECT_FALSE(second.held());
        // The other kind is a lock of its own.
        EXPECT_TRUE(OutputLock::tryTake(root / "OutFiles", OutputLock::Kind::Append).held());
    }
    std::atomic<bool> waited{false};
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.release();
    });
    const OutputLock third = OutputLock::take(root / "OutFiles", OutputLock::Kind::Run, [&] { waited = true; });
    release.join();
    EXPECT_TRUE(third.held());
    EXPECT_TRUE(waited);
}

TEST_F(OutputFiles, KilledLockHolderFreesTheLock) {
    inKilledChild([&] {
        static OutputLock held = OutputLock::tryTake(root / "OutFiles", OutputLock::Kind::Run);
        if (!held.held()) _exit(1);
    });
    EXPECT_TRUE(OutputLock::tryTake(root / "OutFiles", OutputLock::Kind::Run).held());
}

TEST_F(OutputFiles, ScratchFoldersOfEndedProcessesAreRemovedOthersKept) {
    const fs::path tmp = root / "tmp";
    fs::create_directories(tmp);
    inKilledChild([&] {
        static ScratchFolder killed(tmp);
        writeAll(killed.path() / "tmp.bmp", std::string(1000, 'x'));
    });
    fs::create_directories(tmp / "kelvo-batch-foreign");  // no lock file: not ours to judge
    fs::create_directories(tmp / "other-folder");
    ASSERT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 3);
    {
        const ScratchFolder live(tmp);  // removes the killed one's folder as it starts
        EXPECT_TRUE(fs::exists(live.path()));
        EXPECT_EQ(ScratchFolder::removeStale(tmp), 0);  // its own is alive
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {live.path().filename().string(), "kelvo-batch-foreign", "other-folder"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 2);
}

TEST_F(OutputFiles, ReportsWrittenInOneSecondGetNamesOfTheirOwn) {
    const std::string first = (root / "BatchReport_2026-01-02_03-04-05.pdf").string();
    EXPECT_EQ(FreeReportPath(first), first);
    writeAll(first, "%PDF");
    const std::string second = FreeReportPath(first);
    EXPECT_EQ(second, (root / "BatchReport_2026-01-02_03-04-05_2.pdf").string());
    writeAll(second, "%PDF");
    EXPECT_EQ(FreeReportPath(first), (root / "BatchReport_2026-01-02_03-04-05_3.pdf").string());
}

TEST(MemoryBudgetTest, WorkersWaitWhileTheBudgetIsTakenAndAHugeImageRunsAlone) {
    MemoryBudget budget(100);
    std::atomic<int> running{0}, most{0};
    const auto work = [&](std::int64_t bytes) {
        MemoryReservation r(budget, bytes);
        const int now = ++running;
        int seen = most;
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) threads.emplace_back(work, 40);  // two fit at once
    for (auto& t : threads) t.join();
    EXPECT_LE(budget.peak(), 100);
    EXPECT_EQ(most, 2);

    threads.clear();
    most = 0;
    for (std::int64_t bytes : {500, 10, 10}) threads.emplace_back(work, bytes);
    for (auto& t : threads) t.join();
    EXPECT_EQ(budget.peak(), 500);  // granted, but only while nothing else was held
}

TEST(MemoryBudgetTest, EstimateGrowsWithTheDeclaredPicture) {
    const std::int64_t micrograph = pictureMemoryEstimate(QSize(1536, 1103));
    EXPECT_GT(micrograph, std::int64_t(1536) * 950 * 8);
    EXPECT_LT(micrograph, std::int64_t(512) << 20);
    EXPECT_GT(pictureMemoryEstimate(QSize(10000, 10000)), std::int64_t(800) << 20);
    EXPECT_EQ(pictureMemoryEstimate(QSize()), pictureMemoryEstimate(QSize(10000, 10000)));
    EXPECT_GT(MemoryBudget::defaultBytes(), std::int64_t(64) << 20);
}

}  // namespace

// The update download and the status probe against a real FTP server on 127.0.0.1.
#include "BackThread.h"
#include "Manifest.h"
#include "Update.h"
#include "UpdateNames.h"
#include "UpdateTestSupport.h"
#include "PackageVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// What one run reported through its view, in the order it came. percents and percentTimes grow
// together: the same index is the same call.
struct Recorded {
    std::vector<std::string> status;
    std::vector<std::string> files;
    std::vector<int> percents;
    std::vector<std::chrono::steady_clock::duration> percentTimes;  ///< since the run began
};

// Takes a copy, so the record keeps its order. Tests compare sorted names where the order of the
// downloads does not matter to them.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// No file of `dir` is left half written.
void expectNoPartialFiles(const fs::path& dir) {
    if (!fs::exists(dir)) return;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

// The texts of a run that gets through and fetches something, without the closing one, which the
// test adds.
const std::vector<std::string> kFullRunTexts = {"Connecting to remote server ...",
                                                "Connected",
                                                "Entering update folder on the server ...",
                                                "Inside update folder",
                                                "Searching for fresh files ...",
                                                "Disconnecting from the server ...",
                                                "Update downloaded successfully"};

}  // namespace

// A server with a signed package and an empty program folder.
class Download : public ::testing::Test {
protected:
    // Signing comes last because the manifest has to describe the finished files. No server is
    // started here: each test starts one with the options it needs, often after changing the
    // package.
    void SetUp() override {
        writeFile(pkg() / "KelvoExplorer.ex", std::string(300000, 'k'));  // big enough for progress ticks
        writeFile(pkg() / "sub/data.txt", "data");
        signPackage(pkg());
        fs::create_directories(prog());
    }
    // The package lies one level below the folder that is served, since the client has to change
    // into the update folder after its login. The mirror has the same folder name below the
    // program folder.
    fs::path pkg() const { return tmp.path() / "server" / kelvo::kMirrorFolderName; }
    fs::path prog() const { return tmp.path() / "program"; }
    fs::path mirror() const { return prog() / kelvo::kMirrorFolderName; }
    fs::path marker() const { return prog() / kelvo::kUpdateMarkerName; }

    // Does one complete download run and returns its result. The record is emptied first, so the
    // checks after a call see that run alone, while the mirror and the marker stay on disk from
    // one call to the next.
    kelvo::UpdateRunResult run(const kelvo::UpdateConfig& cfg) {
        rec = {};
        const auto started = std::chrono::steady_clock::now();
        kelvo::UpdateRunView view;
        view.status = [this](const std::string& s) { rec.status.push_back(s); };
        view.fileStarting = [this](const std::string& p) { rec.files.push_back(p); };
        // `started` is captured by value and the fixture by `this`, so the hook depends on nothing
        // that changes during the run.
        view.percent = [this, started](int p) {
            rec.percents.push_back(p);
            rec.percentTimes.push_back(std::chrono::steady_clock::now() - started);
        };
        kelvo::UpdateDownloadRun r(cfg, prog(), view);
        return r.Run();
    }

    // Outlives the servers, which are local to the test bodies: they are stopped before the folder
    // they serve is removed.
    TempDir tmp;
    Recorded rec;
};

TEST_F(Download, FreshMirrorFetchesEverythingOverTlsThenNothing) {
    // The options go by position: tls, noMlsd, inject, noSize, throttle. Here it is TLS with MLSD
    // and no added lines.
    FtpServer server(tmp.path() / "server", tmp.path(), {true, false, {}});
    auto r = run(server.config());
    ASSERT_TRUE(r.succeeded) << rec.status.back();
    EXPECT_TRUE(r.armed);
    // The two files of the package, its manifest and its signature.
    EXPECT_EQ(r.downloadCount, 4);
    auto expected = kFullRunTexts;
    expected.push_back("Click Finalize ... to complete update");
    EXPECT_EQ(rec.status, expected);
    EXPECT_EQ(sorted(rec.files),
              (std::vector<std::string>{"/KelvoExplorer.ex", "/manifest.sig", "/manifest.txt", "/sub/data.txt"}));
    // 100 has to be reported at some point, not necessarily last.
    EXPECT_NE(std::find(rec.percents.begin(), rec.percents.end(), 100), rec.percents.end());
    EXPECT_EQ(readFile(mirror() / "sub/data.txt"), "data");
    EXPECT_EQ(fileTime(mirror() / "sub/data.txt"), fileTime(pkg() / "sub/data.txt")) << "keeps the server's time";
    EXPECT_TRUE(kelvo::verifyPackage(mirror().string(), publisher().publicHex, {}).ok);
    ASSERT_TRUE(fs::exists(marker()));
    // Exact equality, so that any right for the group or for others fails the check.
    EXPECT_EQ(fs::status(marker()).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(mirror() / "sub/data.txt").permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(mirror() / "sub").permissions(), fs::perms(0700));

    // Without this the marker of the first run would still be there, and its absence after the
    // second run could not be checked.
    fs::remove(marker());
    r = run(server.config());
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.downloadCount, 0);
    EXPECT_TRUE(rec.files.empty());
    EXPECT_EQ(rec.status.back(), "No update available at this moment");
    EXPECT_FALSE(fs::exists(marker())) << "no marker when nothing came";
}

// After one full download, a single file changes on the server. The large program file must not
// come again; the changed file must, together with the manifest and the signature that describe
// it.
TEST_F(Download, ChangedFileIsFetchedAgain) {
    FtpServer server(tmp.path() / "server", tmp.path());
    ASSERT_TRUE(run(server.config()).armed);
    writeFile(pkg() / "sub/data.txt", "data v2");
    // Times are compared in whole seconds, and the rewrite may fall into the same second as the
    // first version. 100 seconds make the change visible and stay clear of the one-hour rule.
    setFileTime(pkg() / "sub/data.txt", fileTime(pkg() / "sub/data.txt") + 100);
    signPackage(pkg());
    // The manifest and its signature were rewritten just now as well, so they need the later time
    // too. With the time of their first copies they could be taken for unchanged.
    setFileTime(pkg() / kelvo::kManifestName, fileTime(pkg() / "sub/data.txt"));
    setFileTime(pkg() / kelvo::kSignatureName, fileTime(pkg() / "sub/data.txt"));
    fs::remove(marker());
    const auto r = run(server.config());
    EXPECT_EQ(sorted(rec.files), (std::vector<std::string>{"/manifest.sig", "/manifest.txt", "/sub/data.txt"}));
    EXPECT_TRUE(r.armed);
    EXPECT_EQ(readFile(mirror() / "sub/data.txt"), "data v2");
}

// A local copy whose time is exactly 3600 seconds behind the server's counts as current; at 7200
// seconds it is fetched again. The marker is removed first, so that the armed result at the end
// comes with a new one.
TEST_F(Download, HourRuleSkipsACopyExactlyOneHourOlder) {
    FtpServer server(tmp.path() / "server", tmp.path());
    ASSERT_TRUE(run(server.config()).armed);
    fs::remove(marker());
    const std::int64_t remote = fileTime(pkg() / "sub/data.txt");

    setFileTime(mirror() / "sub/data.txt", remote - 3600);
    auto r = run(server.config());
    EXPECT_EQ(r.downloadCount, 0) << "skipped and not counted";
    EXPECT_TRUE(rec.files.empty());
    EXPECT_EQ(rec.status.back(), "No update available at this moment");
    // The skipped copy keeps its old time: the run does not correct it to the server's.
    EXPECT_EQ(fileTime(mirror() / "sub/data.txt"), remote - 3600);

    setFileTime(mirror() / "sub/data.txt", remote - 7200);
    r = run(server.config());
    // Only the file itself comes. The manifest and the signature still have the server's times and
    // are left alone.
    EXPECT_EQ(rec.files, std::vector<std::string>{"/sub/data.txt"});
    EXPECT_EQ(r.downloadCount, 1);
    EXPECT_TRUE(r.armed);
}

// Checks the rule on its own, without a server. The local times are built with mktime in the zone
// of the machine, so their clock reads 13:05:09 and 23:10:00 wherever the test runs. tm_year
// counts from 1900, so 126 is 2026, and month 11 is December.
TEST(HourRule, ComparesHourMinuteAndSecondOfTheText) {
    std::tm tm{};
    tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 21, tm.tm_hour = 13, tm.tm_min = 5, tm.tm_sec = 9, tm.tm_isdst = -1;
    const std::time_t local1305 = std::mktime(&tm);
    // mktime filled in tm_isdst, so it goes back to -1 to have daylight saving worked out afresh
    // for the second time.
    tm.tm_hour = 23, tm.tm_min = 10, tm.tm_sec = 0, tm.tm_isdst = -1;
    const std::time_t local2310 = std::mktime(&tm);
    // Against 13:05:09, the text 14:05:09 matches because 14 - 13 = 1 with equal minutes and
    // seconds. 15:05:09 is two hours ahead, 13:05:09 none, and 14:05:10 differs in the seconds.
    // Texts without a full two-digit HH:MM:SS, such as 4:05:09 or 14:05, give no match.
    const struct {
        const char* text;
        std::time_t local;
        bool skip;
    } cases[] = {
        {"2026-12-21 14:05:09 +0000", local1305, true},
        {"Mon, 21 Dec 2026 14:05:09", local1305, true},
        {"2026-12-21 15:05:09", local1305, false},
        {"2026-12-21 13:05:09", local1305, false},
        {"2026-12-21 14:05:10", local1305, false},
        {"2026-12-22 00:10:00", local2310, false},  // hours only: 0 - 23 is no match
        {"", local1305, false},
        {"20261221140509", local1305, false},
        {"4:05:09", local1305, false},
        {"14:05", local1305, false},
    };
    for (const auto& c : cases) EXPECT_EQ(kelvo::remoteIsOneHourAhead(c.text, c.local), c.skip) << c.text;
}

TEST_F(Download, TamperedFileIsNotKept) {
    FtpServer server(tmp.path() / "server", tmp.path());
    // "evil" has 4 bytes like "data", and the manifest is not signed again. The size check
    // therefore passes, and only the hash can tell the difference.
    writeFile(pkg() / "sub/data.txt", "evil");  // the listed size, another content
    const auto r = run(server.config());
    EXPECT_FALSE(r.armed);
    EXPECT_EQ(rec.status.back(), "Update refused: the package failed its content check (sub/data.txt)");
    EXPECT_FALSE(fs::exists(mirror() / "sub/data.txt"));
    EXPECT_FALSE(fs::exists(marker()));
    expectNoPartialFiles(mirror());
}

// Nothing but the manifest is fetched from a server whose manifest fails its check.
TEST_F(Download, RefusedManifestFetchesNothingElse) {
    const std::string older = "1.0";
    const std::string same = kelvo::programVersion();
    // `prepare` spoils one thing in a copy of the package, and `text` is the status the run has to
    // end with. Where a case is about the content of the manifest, it is signed again, so that the
    // signature is not what stops the run.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::string text;
    } cases[] = {
        {"bad signature", [](const fs::path& p) { writeFile(p / kelvo::kSignatureName, std::string(128, '0') + "\n"); },
         kelvo::kUpdateRefusedText},
        {"no signature", [](const fs::path& p) { fs::remove(p / kelvo::kSignatureName); }, "Problem downloading files"},
        {"first manifest format, signed", [](const fs::path& p) { signFirstFormat(p); },
         "Update refused: the package failed its format check"},
        {"signed manifest with a malformed line",
         [](const fs::path& p) { signManifestText(p, readFile(p / kelvo::kManifestName) + "not a file line\n"); },
         "Update refused: the package failed its format check"},
        {"signed manifest with a traversal",
         [](const fs::path& p) {
             // The line is well formed, with 64 hex digits, a size and a path, and it is signed.
             // The path alone is left as a reason to refuse it.
             signManifestText(p, readFile(p / kelvo::kManifestName) + std::string(64, 'a') + "  4  ../escape.txt\n");
         },
         "Update refused: the package failed its path check"},
        {"manifest too large",
         [](const fs::path& p) {
             // Adds 5 MiB (5242880 bytes) without a new signature. The expected text names the
             // size, so the limit has to take effect before the signature is looked at.
             writeFile(p / kelvo::kManifestName, readFile(p / kelvo::kManifestName) + std::string(5 << 20, 'x'));
         },
         "Update refused: the package failed its size check (manifest.txt)"},
        {"no main program",
         [](const fs::path& p) {
             fs::remove(p / "KelvoExplorer.ex");
             signPackage(p);
         },
         kelvo::kNoMainProgramRefusedText},
        {"older version", [older](const fs::path& p) { signPackage(p, older); }, kelvo::versionRefusedText(older)},
        {"this program's version", [same](const fs::path& p) { signPackage(p, same); },
         "No update available at this moment"},
    };
    // Each case gets its own copy of the server folder, so one case's damage does not carry over
    // to the next. The program folder is shared, which works because no case may leave anything in
    // it. The server is declared after its folder and so stops before the folder goes.
    for (const auto& c : cases) {
        TempDir serverRoot;
        fs::copy(tmp.path() / "server", serverRoot.path(), fs::copy_options::recursive);
        c.prepare(serverRoot.path() / kelvo::kMirrorFolderName);
        FtpServer server(serverRoot.path(), serverRoot.path());
        const auto r = run(server.config());
        EXPECT_FALSE(r.armed) << c.what;
        EXPECT_EQ(rec.status.back(), c.text) << c.what;
        // The manifest was asked for in these runs, yet no file was announced to the view: the
        // files are announced after the manifest has passed.
        EXPECT_TRUE(rec.files.empty()) << c.what;
        EXPECT_FALSE(fs::exists(mirror())) << c.what;
        EXPECT_FALSE(fs::exists(marker())) << c.what;
    }
    EXPECT_EQ(kelvo::versionRefusedText("1.0"),
              std::string("Update refused: version 1.0 is not newer than the installed ") + kelvo::programVersion());
}

// Both files are written after the signing in SetUp, so the manifest does not know them. They are
// ignored and do not spoil the run, which still ends armed with the same four files.
TEST_F(Download, OnlyListedFilesAreFetched) {
    writeFile(pkg() / "big.bin", std::string(8 << 20, 'b'));
    writeFile(pkg() / "sub/extra.txt", "unlisted");
    FtpServer server(tmp.path() / "server", tmp.path());
    const auto r = run(server.config());
    EXPECT_TRUE(r.armed) << rec.status.back();
    EXPECT_EQ(sorted(rec.files),
              (std::vector<std::string>{"/KelvoExplorer.ex", "/manifest.sig", "/manifest.txt", "/sub/data.txt"}));
    EXPECT_FALSE(fs::exists(mirror() / "big.bin"));
    EXPECT_FALSE(fs::exists(mirror() / "sub/extra.txt"));
}

// A listed file larger than its entry: stopped at once when the server announces its size,
// at the first byte too many when it does not; nothing of it stays.
TEST_F(Download, FileLargerThanListedIsStopped) {
    // 3 MiB (3145728 bytes) where the signed entry still says 4. The two passes differ in whether
    // the server has a SIZE command, and both must end with the same text.
    writeFile(pkg() / "sub/data.txt", std::string(3 << 20, 'x'));
    for (const bool noSize : {false, true}) {
        FtpServer server(tmp.path() / "server", tmp.path(), {false, false, {}, noSize});
        const auto r = run(server.config());
        EXPECT_FALSE(r.armed) << noSize;
        EXPECT_EQ(rec.status.back(), "Update refused: the package failed its size check (sub/data.txt)") << noSize;
        EXPECT_FALSE(fs::exists(mirror() / "sub/data.txt")) << noSize;
        EXPECT_FALSE(fs::exists(marker())) << noSize;
        expectNoPartialFiles(mirror());
    }
}

// A server that dribbles: the low-speed limit over its window ends the transfer, and so does
// the overall limit of one file when the speed stays just above it. The progress hook keeps
// coming the whole time, although the percent hardly moves.
TEST_F(Download, SlowTransfersEndAtTheirLimits) {
    // In the first case 40 bytes per second stay below the limit of 1000 for 2 seconds, long
    // before the 60 seconds of the file limit. In the second, 20000 per second are well above
    // 1000, but the 300000 bytes of the program would take about 15 seconds, so the file limit of
    // 2 ends it.
    const struct {
        const char* what;
        int bytesPerSecond;
        long lowSpeedLimit, lowSpeedTime, fileTimeout;
    } cases[] = {
        {"below the low-speed limit", 40, 1000, 2, 60},
        {"above it, but too long in all", 20000, 1000, 60, 2},
    };
    for (const auto& c : cases) {
        FtpServer server(tmp.path() / "server", tmp.path(), {false, false, {}, false, c.bytesPerSecond});
        // The configuration is a copy, so these limits hold for this run alone.
        auto cfg = server.config();
        cfg.lowSpeedLimit = c.lowSpeedLimit;
        cfg.lowSpeedTime = c.lowSpeedTime;
        cfg.fileTimeout = c.fileTimeout;
        const auto r = run(cfg);
        EXPECT_FALSE(r.succeeded) << c.what;
        EXPECT_EQ(rec.status.back(), "Problem downloading files") << c.what;
        EXPECT_FALSE(fs::exists(mirror() / "KelvoExplorer.ex")) << c.what;
        EXPECT_FALSE(fs::exists(marker())) << c.what;
        expectNoPartialFiles(mirror());
        // Over the two seconds of a limit the hook comes every few tenths of a second.
        ASSERT_FALSE(rec.percentTimes.empty()) << c.what;
        // The time between the first and the last call has to fill most of the two seconds: 1500
        // ms leave room for a late start or an early end. Together with at least 5 calls this
        // shows that the hook did not stop while the data crawled.
        const auto span = rec.percentTimes.back() - rec.percentTimes.front();
        EXPECT_GE(span, std::chrono::milliseconds(1500)) << c.what;
        EXPECT_GE(rec.percents.size(), 5u) << c.what;
    }
}

// A signed entry far larger than the free disk space is not started: nothing of it is
// written, and the run says why.
TEST_F(Download, EntryLargerThanTheFreeSpaceIsNotStarted) {
    // Makes a manifest by hand whose entry for the small file claims 2 to the power of 55 bytes,
    // that is 36028797018963968. The file itself stays at 4 bytes, so the refusal has to come from
    // the signed number and not from what the server sends.
    const std::string text = kelvo::buildManifest(pkg().string(), newerVersion());
    const std::string huge = std::to_string(std::uint64_t(1) << 55);
    std::string changed = text;
    // Two spaces stand before the size and two after it. The search text begins with the second of
    // the first pair, and the replacement puts that space back, so the entry keeps its format. It
    // is found because the file has 4 bytes.
    const std::string line = " 4  sub/data.txt\n";
    changed.replace(changed.find(line), line.size(), " " + huge + "  sub/data.txt\n");
    signManifestText(pkg(), changed);
    FtpServer server(tmp.path() / "server", tmp.path());
    const auto r = run(server.config());
    EXPECT_FALSE(r.armed);
    EXPECT_EQ(rec.status.back(), "Problem downloading files: not enough free disk space for sub/data.txt");
    EXPECT_FALSE(fs::exists(mirror() / "sub/data.txt"));
    expectNoPartialFiles(mirror());
}

// One limit for the whole run: a server that sends steadily, above every per-file limit,
// is stopped when the run's time is up. A cancel from another thread stops it as well.
TEST_F(Download, TheWholeRunEndsAtItsDeadlineOrWhenCancelled) {
    // At 20000 bytes per second the 300000 bytes of the program need about 15 seconds: fast enough
    // for the low-speed limit of 1000 set below, but too long for a run of 2 seconds.
    FtpServer server(tmp.path() / "server", tmp.path(), {false, false, {}, false, 20000});
    auto cfg = server.config();
    cfg.lowSpeedLimit = 1000;
    cfg.updateTimeout = 2;
    auto r = run(cfg);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(rec.status.back(), kelvo::deadlineText(2));
    // The line above compares with the function that makes the text; this one fixes the wording
    // itself.
    EXPECT_EQ(rec.status.back(), "Update stopped: it took longer than its limit of 2 s");
    EXPECT_FALSE(fs::exists(mirror() / "KelvoExplorer.ex"));
    EXPECT_FALSE(fs::exists(marker()));
    expectNoPartialFiles(mirror());

    // Half an hour, so that the deadline cannot be what ends the second run: it has to be the
    // cancel.
    cfg.updateTimeout = 1800;
    // The second run is built here and not by run(), because the test needs the run object itself
    // to call Cancel on it.
    std::vector<std::string> status;
    kelvo::UpdateRunView view;
    // The view is passed to the constructor, so its hook exists before the run does. It refers to
    // this pointer, which has to be set before Run() is called.
    kelvo::UpdateDownloadRun* running = nullptr;
    view.status = [&status](const std::string& s) { status.push_back(s); };
    // Cancels as soon as the first file is announced. The join lies inside the hook, so Cancel has
    // returned before the transfer goes on. This also means that Cancel must not wait for the run
    // to end: the run is waiting for this hook, and both would hang.
    view.fileStarting = [&running](const std::string&) { std::thread([run = running] { run->Cancel(); }).join(); };
    kelvo::UpdateDownloadRun cancelled(cfg, prog(), view);
    running = &cancelled;
    r = cancelled.Run();
    EXPECT_FALSE(r.succeeded);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), kelvo::kUpdateCancelledText);
    EXPECT_FALSE(fs::exists(marker()));
    expectNoPartialFiles(mirror());
}

TEST_F(Download, WithoutPublisherKeyNothingIsFetched) {
    FtpServer server(tmp.path() / "server", tmp.path());
    const auto r = run(server.config(""));
    EXPECT_EQ(r.downloadCount, 0);
    EXPECT_FALSE(r.armed);
    // The whole list is compared, not just its end: not even the text about connecting may come
    // before this one.
    EXPECT_EQ(rec.status, std::vector<std::string>{kelvo::kNoUpdateKeyText});
    EXPECT_FALSE(fs::exists(mirror()));
    EXPECT_FALSE(fs::exists(marker()));
}

// The shipped update.ini names neither a server nor a key: the user hears that there is no
// server to reach, not a refusal of a package that never came.
TEST_F(Download, WithoutServerTheConnectionProblemIsSaid) {
    // Neither a host nor a key is set here, so the missing host has to be noticed before the
    // missing key, whose text would be another one.
    kelvo::UpdateConfig none;
    const auto r = run(none);
    EXPECT_EQ(r.downloadCount, 0);
    ASSERT_FALSE(rec.status.empty());
    EXPECT_EQ(rec.status.back(), "Problem connecting to remote server");
    EXPECT_FALSE(fs::exists(mirror()));
}

TEST_F(Download, HostileNamesAndLinksAreNeverWritten) {
    // The links are made after the signing and so are not in the manifest. One points to a file
    // and one to a folder outside the server's tree.
    fs::create_symlink("/etc/hostname", pkg() / "sub/link");
    fs::create_symlink("/etc", pkg() / "linkdir");
    // The added MLSD lines try a parent folder with both kinds of slash, an absolute path, a
    // control character, the entry for the parent itself and a link. The files that are listed and
    // signed must still arrive.
    FtpServer server(
        tmp.path() / "server", tmp.path(),
        {false,
         false,
         {"type=file;size=4;modify=20260101000000; ../escape.txt",
          "type=file;size=4;modify=20260101000000; ..\\escape.txt", "type=file;size=4;modify=20260101000000; /abs.txt",
          "type=file;size=4;modify=20260101000000; ctl\x01name", "type=dir;size=0;modify=20260101000000; ..",
          "type=OS.unix=slink:/etc/passwd;modify=20260101000000; slink"}});
    const auto r = run(server.config());
    EXPECT_TRUE(r.succeeded) << rec.status.back();
    EXPECT_TRUE(r.armed) << "the signed files still came";
    EXPECT_EQ(sorted(rec.files),
              (std::vector<std::string>{"/KelvoExplorer.ex", "/manifest.sig", "/manifest.txt", "/sub/data.txt"}));
    EXPECT_FALSE(fs::exists(mirror() / "sub/link"));
    EXPECT_FALSE(fs::exists(mirror() / "linkdir"));
    EXPECT_FALSE(fs::exists(mirror() / "slink"));
    // Searches the whole temporary folder, not only the mirror, because a name with ../ would land
    // beside or above it. The iterator does not enter linked folders, so linkdir does not lead it
    // out into /etc.
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename().string().find("escape"), std::string::npos) << e.path();
}

TEST_F(Download, LocalLinkInTheMirrorIsNotFollowed) {
    FtpServer server(tmp.path() / "server", tmp.path());
    fs::create_directories(mirror());
    fs::create_directories(tmp.path() / "outside");
    fs::create_directory_symlink(tmp.path() / "outside", mirror() / "sub");
    const auto r = run(server.config());
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(rec.status.back(), "Problem downloading files");
    EXPECT_TRUE(fs::is_empty(tmp.path() / "outside"));
}

// The second option switches MLSD off. The second run fetches nothing, which works only if the
// first one could still learn the files' times and set them on its copies.
TEST_F(Download, ServerWithoutMlsd) {
    FtpServer server(tmp.path() / "server", tmp.path(), {false, true, {}});
    auto r = run(server.config());
    EXPECT_TRUE(r.armed) << rec.status.back();
    EXPECT_EQ(r.downloadCount, 4);
    r = run(server.config());
    EXPECT_EQ(r.downloadCount, 0) << "times come from MDTM";
}

// Uses the client directly, without a download run around it. A folder that does not exist gives
// an error of its own kind and leaves the connection usable: the disconnect after it still
// succeeds.
TEST_F(Download, TlsLogInAndFolderChangeWithVerifiedCertificate) {
    FtpServer tls(tmp.path() / "server", tmp.path(), {true, false, {}});
    kelvo::FtpClient client(tls.config());
    EXPECT_TRUE(client.Connect().ok());
    EXPECT_TRUE(client.ChangeRemoteDir(kelvo::kMirrorFolderName).ok());
    EXPECT_EQ(client.ChangeRemoteDir("missing").error, kelvo::FtpError::RemoteAccess);
    EXPECT_TRUE(client.Disconnect().ok());
}

// Each configuration differs in one point from one that works, so the text can be put down to that
// step. Whatever goes wrong before or during the login has one common text; only the missing
// folder has another.
TEST_F(Download, EachFailingStepHasItsText) {
    FtpServer tls(tmp.path() / "server", tmp.path(), {true, false, {}});
    TempDir emptyRoot;
    // Serves a folder without a package: the login works, and the change into the update folder is
    // the first step that can fail.
    FtpServer empty(emptyRoot.path(), emptyRoot.path());

    kelvo::UpdateConfig noHost;
    // The key is given so that the host is the only thing missing.
    noHost.publicKey = publisher().publicHex;
    auto wrongPassword = tls.config();
    wrongPassword.password = "wrong";
    auto noCa = tls.config();
    // The test server's certificate is its own CA, so without the file nothing vouches for it and
    // the connection must not be made.
    noCa.caFile.clear();
    auto plainToTls = tls.config();
    plainToTls.security = kelvo::FtpSecurity::Plain;
    auto nothing = tls.config();
    nothing.port = unusedPort();

    const struct {
        const char* what;
        kelvo::UpdateConfig cfg;
        const char* text;
    } cases[] = {
        {"no host", noHost, "Problem connecting to remote server"},
        {"wrong password", wrongPassword, "Problem connecting to remote server"},
        {"unverified certificate", noCa, "Problem connecting to remote server"},
        {"plain to a TLS-only server", plainToTls, "Problem connecting to remote server"},
        {"nothing listening", nothing, "Problem connecting to remote server"},
        {"no update folder", empty.config(), "Problem entering update folder"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.cfg);
        EXPECT_FALSE(r.succeeded) << c.what;
        EXPECT_EQ(rec.status.back(), c.text) << c.what;
        EXPECT_FALSE(fs::exists(marker())) << c.what;
    }
}

// The probe answers for the login alone: both servers serve folders without an update folder and
// still count as reachable. The failures are a wrong password, an unverified certificate, a port
// where nothing listens and a configuration without a host.
TEST(StatusProbe, LogsInOnlyWithTheRightAccount) {
    TempDir tmp;
    FtpServer plain(tmp.path(), tmp.path());
    TempDir tlsDir;
    FtpServer tls(tlsDir.path(), tlsDir.path(), {true, false, {}});
    EXPECT_TRUE(kelvo::probeUpdateServer(plain.config(), nullptr));
    EXPECT_TRUE(kelvo::probeUpdateServer(tls.config(), nullptr));
    auto wrong = tls.config();
    wrong.password = "wrong";
    EXPECT_FALSE(kelvo::probeUpdateServer(wrong, nullptr));
    auto noCa = tls.config();
    noCa.caFile.clear();
    EXPECT_FALSE(kelvo::probeUpdateServer(noCa, nullptr));
    auto nothing = plain.config();
    nothing.port = unusedPort();
    EXPECT_FALSE(kelvo::probeUpdateServer(nothing, nullptr));
    EXPECT_FALSE(kelvo::probeUpdateServer(kelvo::UpdateConfig{}, nullptr));
}

TEST(StatusProbe, RamLineFromMeminfo) {
    // 16 GiB total, 6 GiB available: 62.5 % in use, rounded down.
    const auto m = kelvo::parseMeminfo("MemTotal:       16777216 kB\nMemFree:  100 kB\nMemAvailable:    6291456 kB\n");
    // 16777216 kB / 1024 = 16384 MB and 6291456 kB / 1024 = 6144 MB. In use are 10485760 of
    // 16777216 kB. The figure for MemFree is far off on purpose: a result based on it would be 99
    // percent.
    EXPECT_EQ(kelvo::ramStatusText(m), "RAM available 6144 MB of total 16384 MB (62 percent of memory in use)");
    // Remainders are dropped: 1048575 kB is 1023.999 MB.
    EXPECT_EQ(kelvo::ramStatusText(kelvo::parseMeminfo("MemTotal: 1048575 kB\nMemAvailable: 1048575 kB\n")),
              "RAM available 1023 MB of total 1023 MB (0 percent of memory in use)");
    // With no lines to read the total is 0, and the percentage has to come out as 0 without a
    // division by it.
    EXPECT_EQ(kelvo::ramStatusText(kelvo::parseMeminfo("")),
              "RAM available 0 MB of total 0 MB (0 percent of memory in use)");
    EXPECT_GT(kelvo::readMemoryStatus().totalBytes, 0u);
}

// Servers that misbehave on purpose (tests/update/hostile_ftpserver.py): each run ends with
// a text that says what failed, no later than its limits, and keeps nothing that is not
// the signed package: no marker, no half-written file, no main program of the wrong size.
// A passive reply naming another host is not followed: the data goes to the server's own
// address (the test server listens on 127.0.0.1 only).
TEST_F(Download, HostileServersEndClearlyAndKeepNothingHalf) {
    // The 3 has to match the updateTimeout of the last two cases, since the text contains the
    // limit.
    const std::string deadline = kelvo::deadlineText(3);
    // Three servers misbehave in ways that the run has to get over, ending armed. The others have
    // to fail: in the transfer, at the connection or, where the server just keeps the client
    // waiting, at the deadline of the run.
    const struct {
        const char* mode;
        long updateTimeout;
        bool armed;
        std::string text;  ///< the last status text
    } cases[] = {
        {"foreign-pasv", 60, true, "Click Finalize ... to complete update"},
        {"more-bytes", 60, true, "Click Finalize ... to complete update"},  // the announced size ends it
        {"bad-size", 60, true, "Click Finalize ... to complete update"},    // the signed size and hash decide
        {"stall-data", 60, false, "Problem downloading files"},
        {"close-early", 60, false, "Problem downloading files"},
        {"no-data", 60, false, "Problem downloading files"},
        {"flood-reply", 60, false, "Problem downloading files"},  // curl caps a reply's size
        {"bad-pasv", 60, false, "Problem downloading files"},
        {"long-line", 60, false, "Problem connecting to remote server"},
        {"bad-codes", 60, false, "Problem connecting to remote server"},
        {"endless-greeting", 3, false, deadline},
        {"silent", 3, false, deadline},
    };
    for (const auto& c : cases) {
        // An armed case leaves a full mirror and a marker. With them the next run might find
        // nothing to fetch, and the checks for missing files would look at the remains of the case
        // before.
        fs::remove_all(mirror());
        fs::remove(marker());
        FtpServer::Options options;
        options.hostile = c.mode;
        FtpServer server(tmp.path() / "server", tmp.path(), options);
        auto cfg = server.config();
        // Ends a stalled transfer after about two seconds, far below the 60 seconds that most
        // cases allow for the whole run.
        cfg.lowSpeedTime = 2;
        cfg.updateTimeout = c.updateTimeout;
        const auto started = std::chrono::steady_clock::now();
        const auto r = run(cfg);
        const auto took = std::chrono::steady_clock::now() - started;
        // The 20 seconds on top leave room for a slow machine. The check is there to catch a run
        // that ignores its limits, not to measure it closely.
        EXPECT_LT(took, std::chrono::seconds(c.updateTimeout + 20)) << c.mode;
        EXPECT_EQ(r.armed, c.armed) << c.mode;
        ASSERT_FALSE(rec.status.empty()) << c.mode;
        EXPECT_EQ(rec.status.back(), c.text) << c.mode;
        EXPECT_EQ(fs::exists(marker()), c.armed) << c.mode;
        expectNoPartialFiles(mirror());
        if (c.armed) {
            // Checks the whole mirror against the signed manifest, so bytes beyond the announced
            // size or a file cut short would show here even though the run reported success.
            EXPECT_TRUE(kelvo::verifyPackage(mirror().string(), publisher().publicHex, {}).ok) << c.mode;
        } else {
            EXPECT_FALSE(fs::exists(mirror() / "KelvoExplorer.ex")) << c.mode;
        }
        if (std::string(c.mode) == "foreign-pasv") {
            // The server notes its data connections. The note proves that the data came from this
            // server and not from the host named in its passive reply.
            EXPECT_NE(server.log().find("connected"), std::string::npos) << "data came over 127.0.0.1";
        }
    }
}

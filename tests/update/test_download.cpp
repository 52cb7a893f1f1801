// The update download and the status probe against a real FTP server on 127.0.0.1.
#include "BackThread.h"
#include "Manifest.h"
#include "Update.h"
#include "UpdateNames.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

struct Recorded {
    std::vector<std::string> status;
    std::vector<std::string> files;
    std::vector<int> percents;
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

const std::vector<std::string> kFullRunTexts = {
    "Connecting to remote server ...", "Connected", "Entering update folder on the server ...",
    "Inside update folder", "Searching for fresh files ...", "Disconnecting from the server ...",
    "Update downloaded successfully"};

}  // namespace

// A server with a signed package and an empty program folder.
class Download : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(pkg() / "KelvoExplorer.ex", std::string(300000, 'k'));  // big enough for progress ticks
        writeFile(pkg() / "sub/data.txt", "data");
        signPackage(pkg());
        fs::create_directories(prog());
    }
    fs::path pkg() const { return tmp.path() / "server" / kelvo::kMirrorFolderName; }
    fs::path prog() const { return tmp.path() / "program"; }
    fs::path mirror() const { return prog() / kelvo::kMirrorFolderName; }
    fs::path marker() const { return prog() / kelvo::kUpdateMarkerName; }

    kelvo::UpdateRunResult run(const kelvo::UpdateConfig& cfg) {
        rec = {};
        kelvo::UpdateRunView view;
        view.status = [this](const std::string& s) { rec.status.push_back(s); };
        view.fileStarting = [this](const std::string& p) { rec.files.push_back(p); };
        view.percent = [this](int p) { rec.percents.push_back(p); };
        kelvo::UpdateDownloadRun r(cfg, prog(), view);
        return r.Run();
    }

    TempDir tmp;
    Recorded rec;
};

// Plain FTP: pyftpdlib drops a TLS data connection whose handshake starts before the
// transfer command, as curl's does; TLS log-in and verification are covered below.
TEST_F(Download, FreshMirrorFetchesEverythingThenNothing) {
    FtpServer server(tmp.path() / "server", tmp.path());
    auto r = run(server.config());
    ASSERT_TRUE(r.succeeded) << rec.status.back();
    EXPECT_TRUE(r.armed);
    EXPECT_EQ(r.downloadCount, 4);
    auto expected = kFullRunTexts;
    expected.push_back("Click Finalize ... to complete update");
    EXPECT_EQ(rec.status, expected);
    EXPECT_EQ(sorted(rec.files),
              (std::vector<std::string>{"/KelvoExplorer.ex", "/manifest.sig", "/manifest.txt", "/sub/data.txt"}));
    EXPECT_NE(std::find(rec.percents.begin(), rec.percents.end(), 100), rec.percents.end());
    EXPECT_EQ(readFile(mirror() / "sub/data.txt"), "data");
    EXPECT_EQ(fileTime(mirror() / "sub/data.txt"), fileTime(pkg() / "sub/data.txt")) << "keeps the server's time";
    EXPECT_TRUE(kelvo::verifyPackage(mirror().string(), publisher().publicHex).ok);
    ASSERT_TRUE(fs::exists(marker()));
    EXPECT_EQ(fs::status(marker()).permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(mirror() / "sub/data.txt").permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(mirror() / "sub").permissions(), fs::perms(0700));

    fs::remove(marker());
    r = run(server.config());
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.downloadCount, 0);
    EXPECT_TRUE(rec.files.empty());
    EXPECT_EQ(rec.status.back(), "No update available at this moment");
    EXPECT_FALSE(fs::exists(marker())) << "no marker when nothing came";
}

TEST_F(Download, ChangedFileIsFetchedAgain) {
    FtpServer server(tmp.path() / "server", tmp.path());
    ASSERT_TRUE(run(server.config()).armed);
    writeFile(pkg() / "sub/data.txt", "data v2");
    setFileTime(pkg() / "sub/data.txt", fileTime(pkg() / "sub/data.txt") + 100);
    signPackage(pkg());
    setFileTime(pkg() / kelvo::kManifestName, fileTime(pkg() / "sub/data.txt"));
    setFileTime(pkg() / kelvo::kSignatureName, fileTime(pkg() / "sub/data.txt"));
    fs::remove(marker());
    const auto r = run(server.config());
    EXPECT_EQ(sorted(rec.files), (std::vector<std::string>{"/manifest.sig", "/manifest.txt", "/sub/data.txt"}));
    EXPECT_TRUE(r.armed);
    EXPECT_EQ(readFile(mirror() / "sub/data.txt"), "data v2");
}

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
    EXPECT_EQ(fileTime(mirror() / "sub/data.txt"), remote - 3600);

    setFileTime(mirror() / "sub/data.txt", remote - 7200);
    r = run(server.config());
    EXPECT_EQ(rec.files, std::vector<std::string>{"/sub/data.txt"});
    EXPECT_EQ(r.downloadCount, 1);
    EXPECT_TRUE(r.armed);
}

TEST(HourRule, ComparesHourMinuteAndSecondOfTheText) {
    std::tm tm{};
    tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 21, tm.tm_hour = 13, tm.tm_min = 5, tm.tm_sec = 9, tm.tm_isdst = -1;
    const std::time_t local1305 = std::mktime(&tm);
    tm.tm_hour = 23, tm.tm_min = 10, tm.tm_sec = 0, tm.tm_isdst = -1;
    const std::time_t local2310 = std::mktime(&tm);
    const struct { const char* text; std::time_t local; bool skip; } cases[] = {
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

TEST_F(Download, TamperedFileOrSignatureIsRefused) {
    FtpServer server(tmp.path() / "server", tmp.path());
    writeFile(pkg() / "sub/data.txt", "evil");
    auto r = run(server.config());
    EXPECT_TRUE(r.succeeded);
    EXPECT_FALSE(r.armed);
    EXPECT_EQ(rec.status.back(), kelvo::kUpdateRefusedText);
    EXPECT_FALSE(fs::exists(marker()));

    TempDir other;
    writeFile(pkg() / "sub/data.txt", "data");
    signPackage(pkg());
    writeFile(pkg() / kelvo::kSignatureName, std::string(128, '0') + "\n");
    fs::remove_all(mirror());
    r = run(server.config());
    EXPECT_FALSE(r.armed);
    EXPECT_EQ(rec.status.back(), kelvo::kUpdateRefusedText);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(Download, WithoutPublisherKeyNothingIsArmed) {
    FtpServer server(tmp.path() / "server", tmp.path());
    const auto r = run(server.config(""));
    EXPECT_EQ(r.downloadCount, 4);
    EXPECT_FALSE(r.armed);
    EXPECT_EQ(rec.status.back(), kelvo::kNoUpdateKeyText);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(Download, HostileNamesAndLinksAreNeverWritten) {
    fs::create_symlink("/etc/hostname", pkg() / "sub/link");
    fs::create_symlink("/etc", pkg() / "linkdir");
    FtpServer server(tmp.path() / "server", tmp.path(),
                     {false, false,
                      {"type=file;size=4;modify=20260101000000; ../escape.txt",
                       "type=file;size=4;modify=20260101000000; ..\\escape.txt",
                       "type=file;size=4;modify=20260101000000; /abs.txt",
                       "type=file;size=4;modify=20260101000000; ctl\x01name",
                       "type=dir;size=0;modify=20260101000000; ..",
                       "type=OS.unix=slink:/etc/passwd;modify=20260101000000; slink"}});
    const auto r = run(server.config());
    EXPECT_TRUE(r.succeeded) << rec.status.back();
    EXPECT_TRUE(r.armed) << "the signed files still came";
    EXPECT_EQ(sorted(rec.files),
              (std::vector<std::string>{"/KelvoExplorer.ex", "/manifest.sig", "/manifest.txt", "/sub/data.txt"}));
    EXPECT_FALSE(fs::exists(mirror() / "sub/link"));
    EXPECT_FALSE(fs::exists(mirror() / "linkdir"));
    EXPECT_FALSE(fs::exists(mirror() / "slink"));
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

TEST_F(Download, ListFallbackWithoutMlsd) {
    FtpServer server(tmp.path() / "server", tmp.path(), {false, true, {}});
    auto r = run(server.config());
    EXPECT_TRUE(r.armed) << rec.status.back();
    EXPECT_EQ(r.downloadCount, 4);
    r = run(server.config());
    EXPECT_EQ(r.downloadCount, 0) << "times come from MDTM";
}

TEST_F(Download, TlsLogInAndFolderChangeWithVerifiedCertificate) {
    FtpServer tls(tmp.path() / "server", tmp.path(), {true, false, {}});
    kelvo::FtpClient client(tls.config());
    EXPECT_TRUE(client.Connect().ok());
    EXPECT_TRUE(client.ChangeRemoteDir(kelvo::kMirrorFolderName).ok());
    EXPECT_EQ(client.ChangeRemoteDir("missing").error, kelvo::FtpError::RemoteAccess);
    EXPECT_TRUE(client.Disconnect().ok());
}

TEST_F(Download, EachFailingStepHasItsText) {
    FtpServer tls(tmp.path() / "server", tmp.path(), {true, false, {}});
    TempDir emptyRoot;
    FtpServer empty(emptyRoot.path(), emptyRoot.path());

    kelvo::UpdateConfig noHost;
    auto wrongPassword = tls.config();
    wrongPassword.password = "wrong";
    auto noCa = tls.config();
    noCa.caFile.clear();
    auto plainToTls = tls.config();
    plainToTls.security = kelvo::FtpSecurity::Plain;
    auto nothing = tls.config();
    nothing.port = unusedPort();

    const struct { const char* what; kelvo::UpdateConfig cfg; const char* text; } cases[] = {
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
    EXPECT_EQ(kelvo::ramStatusText(m), "RAM available 6144 MB of total 16384 MB (62 percent of memory in use)");
    // Remainders are dropped: 1048575 kB is 1023.999 MB.
    EXPECT_EQ(kelvo::ramStatusText(kelvo::parseMeminfo("MemTotal: 1048575 kB\nMemAvailable: 1048575 kB\n")),
              "RAM available 1023 MB of total 1023 MB (0 percent of memory in use)");
    EXPECT_EQ(kelvo::ramStatusText(kelvo::parseMeminfo("")), "RAM available 0 MB of total 0 MB (0 percent of memory in use)");
    EXPECT_GT(kelvo::readMemoryStatus().totalBytes, 0u);
}

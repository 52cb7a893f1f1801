// Package signature and manifest checks, update.ini, and the installation into a program folder.
#include "Ed25519.h"
#include "Installer.h"
#include "Manifest.h"
#include "UpdateConfig.h"
#include "UpdateNames.h"
#include "UpdateTestSupport.h"
#include "PackageVersion.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

using namespace testsupport;
namespace fs = std::filesystem;

// The check works on the text of the path alone, so nothing has to exist on disk. A ".." is
// refused wherever it stands: "a/.." leads back to the starting folder and still fails.
// Backslashes and control characters fail too, while a space inside a name is allowed.
TEST(PackagePaths, OnlyPlainRelativePathsAreSafe) {
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"KelvoExplorer.ex", true},
        {"RefPatterns/Pattern01.tif", true},
        {"a b/c.txt", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"./x", false},
        {"a//b", false},
        {"a/", false},
        {"..\\x", false},
        {"a\\b", false},
        {"a\nb", false},
        {"a\rb", false},
        {"tab\tname", false},
        {"del\x7f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kelvo::isSafeRelativePath(c.path), c.safe) << c.path;
    // An entry name is a single path component, so "sub/file.txt" fails here although it would do
    // as a relative path.
    EXPECT_TRUE(kelvo::isSafeEntryName("file.txt"));
    EXPECT_FALSE(kelvo::isSafeEntryName("sub/file.txt"));
    EXPECT_FALSE(kelvo::isSafeEntryName(".."));
}

// One Manifest object is reused for all parses, so the checks also show that a later parse does
// not keep values of an earlier one.
TEST(PackageManifest, ParsesBothFormatsAndRejectsTheRest) {
    // 64 lower-case hex digits are the length of a SHA-256 digest. The parser looks only at the
    // form, so any digest of that shape will do.
    const std::string h(64, 'a');
    const std::string head = "kelvo-manifest 2\nversion 20.4\n";
    kelvo::Manifest m;
    std::string error;
    // A line of the second format is digest, two spaces, size, two spaces, path. The second entry
    // covers two edge cases: a size of 0 is valid, and the single space in "sub/b c" belongs to
    // the path.
    ASSERT_TRUE(kelvo::parseManifest(head + h + "  12  a.txt\n" + h + "  0  sub/b c\n", m, error)) << error;
    EXPECT_EQ(m.format, 2);
    EXPECT_EQ(m.version, "20.4");
    ASSERT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.entries[0].size, 12u);
    EXPECT_EQ(m.entries[1].path, "sub/b c");
    ASSERT_TRUE(kelvo::parseManifest(h + "  a.txt\n" + h + "  sub/b\n", m, error)) << error;
    EXPECT_EQ(m.format, 1) << "the first format is still read";
    // The parse before left "20.4" in m. The first format has no version line, so the field must
    // come out empty and not keep that value.
    EXPECT_TRUE(m.version.empty());
    ASSERT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.entries[1].path, "sub/b");

    // Each text breaks one rule. The header decides which line form is expected: a line without a
    // size is good in the first format and refused below the header of the second. The 19-digit
    // size would still fit in 64 bits, so it is the number of digits that is limited, not just
    // overflow.
    const std::string bad[] = {
        h + "  a.txt",                       // no line end
        h + " a.txt\n",                      // one space
        std::string(64, 'A') + "  a.txt\n",  // upper-case hex
        std::string(63, 'a') + "  a.txt\n",  // short digest
        h + "  ../a.txt\n",                  // traversal
        h + "  /abs\n",                      // absolute
        h + "  manifest.sig\n",              // the package's own files
        h + "  a\n" + h + "  a\n",           // duplicate
        h + "  a.txt\r\n",                   // control character
        "kelvo-manifest 3\nversion 1\n",     // unknown format
        "kelvo-manifest 2\n",                // no version
        "kelvo-manifest 2\nversion 1.x\n",   // bad version
        "kelvo-manifest 2\nversion 1.2.3.4.5\n",
        head + h + "  a.txt\n",      // no size
        head + h + "  -1  a.txt\n",  // negative size
        head + h + "  1e3  a.txt\n",
        head + h + "  1234567890123456789  a.txt\n",  // more digits than any file has
    };
    for (const auto& text : bad) EXPECT_FALSE(kelvo::parseManifest(text, m, error)) << text;
}

TEST(PackageVersion, ComparesNumberByNumber) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"20.3.10.0", "20.3.10", 0}, {"20.3.10.1", "20.3.10", 1}, {"20.3.9", "20.3.10", -1}, {"20.10", "20.9.99", 1},
        {"1", "1.0.0.0", 0},         {"007.1", "7.1", 0},         {"2", "10", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelvo::compareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
        // Swapping the arguments must flip the sign, so each row checks both directions and the
        // result has to be exactly -1, 0 or 1.
        EXPECT_EQ(kelvo::compareVersions(c.b, c.a), -c.order) << c.b << " " << c.a;
    }
    // A valid version has one to four groups of digits with single dots between them. "1234567890"
    // would fit in a 32-bit integer, but ten digits in one group are too many.
    for (const char* v : {"", ".", "1.", ".1", "1..2", "1.2.3.4.5", "v1", "1.2-beta", "1 .2", "1234567890"})
        EXPECT_FALSE(kelvo::isValidVersion(v)) << v;
    // The running program's own version serves as a version floor, so it has to pass the same rule
    // as a package's version.
    EXPECT_TRUE(kelvo::isValidVersion(kelvo::programVersion()));
}

TEST(PackageSignature, VerifiesOnlyTheSignedBytesUnderTheRightKey) {
    const auto& pub = publisher();
    const std::string sig = kelvo::ed25519SignHex(pub.privatePem, "manifest bytes");
    EXPECT_EQ(kelvo::ed25519PublicHex(pub.privatePem), pub.publicHex);
    // The line end after the hex digits is accepted, so a signature can be stored as a line of
    // text and passed on as it was read.
    EXPECT_TRUE(kelvo::ed25519Verify(pub.publicHex, "manifest bytes", sig + "\n"));
    EXPECT_FALSE(kelvo::ed25519Verify(pub.publicHex, "manifest bytez", sig));
    EXPECT_FALSE(kelvo::ed25519Verify(kelvo::generateEd25519KeyPair().publicHex, "manifest bytes", sig));
    std::string flipped = sig;
    // One hex digit is exchanged for another, so the signature keeps its length and form. It must
    // therefore fail in the verification itself and not in the decoding, which the "zz" case below
    // covers.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    EXPECT_FALSE(kelvo::ed25519Verify(pub.publicHex, "manifest bytes", flipped));
    // An empty key verifies nothing. Without this, an update.ini that names no key would switch
    // the check off.
    EXPECT_FALSE(kelvo::ed25519Verify("", "manifest bytes", sig));
    EXPECT_FALSE(kelvo::ed25519Verify(pub.publicHex, "manifest bytes", "zz"));
    EXPECT_EQ(kelvo::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // FIPS 180-2
}

class PackageFolder : public ::testing::Test {
protected:
    // Signing comes last because the manifest covers the files present at that moment. A file
    // written later is not listed, and one changed later no longer matches its digest.
    void SetUp() override {
        writeFile(pkg() / "KelvoExplorer.ex", "new main");
        writeFile(pkg() / "RefPatterns/Pattern01.tif", "pattern");
        signPackage(pkg());
    }
    fs::path pkg() const { return tmp.path() / "pkg"; }
    TempDir tmp;
};

TEST_F(PackageFolder, AcceptsTheSignedPackage) {
    const auto check = kelvo::verifyPackage(pkg().string(), publisher().publicHex, {});
    ASSERT_TRUE(check.ok) << check.error;
    EXPECT_EQ(check.version, newerVersion());
    // Only the two payload files are listed. The manifest and the signature lie in the same folder
    // but are not entries of it.
    ASSERT_EQ(check.entries.size(), 2u);
    EXPECT_EQ(check.entries[0].path, "KelvoExplorer.ex");
    // "new main" is 8 bytes long. The tampering cases rely on this size when they look for it in
    // the manifest text.
    EXPECT_EQ(check.entries[0].size, 8u);
}

TEST_F(PackageFolder, VersionFloorRefusesOlderAndEqual) {
    const std::string v = newerVersion();
    const struct {
        kelvo::VersionFloor floor;
        bool ok;
    } cases[] = {
        {{}, true},
        {{kelvo::programVersion(), false}, true},
        {{v, true}, true},
        {{v, false}, false},
        {{v + ".0.1", true}, false},
    };
    for (const auto& c : cases) {
        const auto check = kelvo::verifyPackage(pkg().string(), publisher().publicHex, c.floor);
        EXPECT_EQ(check.ok, c.ok) << c.floor.version << " " << c.floor.equalAllowed;
        // versionRefused tells a refusal by the floor from the other failures, so it must be set
        // in exactly the rows that fail here.
        EXPECT_EQ(check.versionRefused, !c.ok) << c.floor.version;
    }
}

TEST_F(PackageFolder, RefusesEveryKindOfTampering) {
    const struct {
        const char* what;
        void (*tamper)(const fs::path&);
    } cases[] = {
        {"changed file", [](const fs::path& p) { writeFile(p / "KelvoExplorer.ex", "evil"); }},
        {"missing file", [](const fs::path& p) { fs::remove(p / "RefPatterns/Pattern01.tif"); }},
        {"changed manifest",
         [](const fs::path& p) {
             // The old signature stays in place, so it no longer fits the longer manifest text.
             writeFile(p / kelvo::kManifestName, readFile(p / kelvo::kManifestName) + std::string(64, 'b') + "  x\n");
         }},
        {"missing signature", [](const fs::path& p) { fs::remove(p / kelvo::kSignatureName); }},
        {"size in the manifest is not the file's",
         [](const fs::path& p) {
             const std::string text = readFile(p / kelvo::kManifestName);
             // Only the size is changed, from 8 to 9, while the digest stays right. The text is
             // then signed with the publisher's key, so the signature is good and the comparison
             // with the real file size has to catch it.
             const std::string fixed = std::regex_replace(text, std::regex("  8  KelvoExplorer"), "  9  KelvoExplorer");
             // If the manifest layout changes and the pattern no longer matches, the text stays
             // the same and the case would prove nothing, so it stops here.
             ASSERT_NE(fixed, text);
             signManifestText(p, fixed);
         }},
        {"first manifest format, signed", [](const fs::path& p) { signFirstFormat(p); }},
        {"listed file became a link",
         [](const fs::path& p) {
             // The link leads to the same bytes, so size and digest would match when read through
             // it. The refusal has to come from looking at the kind of file.
             fs::rename(p / "KelvoExplorer.ex", p / "real");
             fs::create_symlink(p / "real", p / "KelvoExplorer.ex");
         }},
    };
    for (const auto& c : cases) {
        // Each case works on its own copy of the signed package, so the damage of one case cannot
        // be the reason why the next is refused.
        TempDir copy;
        fs::copy(pkg(), copy.path() / "pkg", fs::copy_options::recursive);
        c.tamper(copy.path() / "pkg");
        EXPECT_FALSE(kelvo::verifyPackage((copy.path() / "pkg").string(), publisher().publicHex, {}).ok) << c.what;
    }
    // The fixture's package is still untouched at this point, so only the key can cause these two
    // refusals.
    EXPECT_FALSE(kelvo::verifyPackage(pkg().string(), "", {}).ok) << "no key configured";
    EXPECT_FALSE(kelvo::verifyPackage(pkg().string(), kelvo::generateEd25519KeyPair().publicHex, {}).ok) << "other key";
}

TEST(PackageManifest, BuildRefusesLinksInThePublishedFolder) {
    TempDir tmp;
    writeFile(tmp.path() / "a", "x");
    fs::create_symlink("/etc/passwd", tmp.path() / "link");
    EXPECT_THROW(kelvo::buildManifest(tmp.path().string(), "1.0"), std::runtime_error);
    // The link has to go first, or it could cause the second exception in place of the bad
    // version.
    fs::remove(tmp.path() / "link");
    EXPECT_THROW(kelvo::buildManifest(tmp.path().string(), "1.0-beta"), std::runtime_error) << "no version";
}

TEST(UpdateConfigFile, ReadsEveryKeyWithItsDefaults) {
    // Section names, key names and the value of Security are matched without regard to case, and
    // blanks around a value are dropped. Only the first "=" separates, so the password is "p=q".
    // Host in [Other] must not replace the one in [Server].
    const auto c = kelvo::parseUpdateConfig(
        "; comment\n[server]\nHost = ftp.example.org \nport=2121\nUser=u\nPassword=p=q\nSecurity=PLAIN\n"
        "CaFile=/ca.pem\n[Package]\nPublicKey=abcd\n[Other]\nHost=ignored\n");
    EXPECT_EQ(c.host, "ftp.example.org");
    EXPECT_EQ(c.port, 2121);
    EXPECT_EQ(c.user, "u");
    EXPECT_EQ(c.password, "p=q");
    EXPECT_EQ(c.security, kelvo::FtpSecurity::Plain);
    EXPECT_EQ(c.caFile, "/ca.pem");
    EXPECT_EQ(c.publicKey, "abcd");

    const auto d = kelvo::parseUpdateConfig("[Server]\nPort=99999\nSecurity=tsl\n");
    // 99999 is above the highest TCP port, 65535, so the default takes its place. The value is
    // neither cut down nor wrapped around.
    EXPECT_EQ(d.port, 21);
    EXPECT_EQ(d.security, kelvo::FtpSecurity::Tls) << "anything but plain stays encrypted";
    EXPECT_TRUE(d.host.empty());
    // A file that cannot be read gives a config with an empty public key and no exception. With an
    // empty key verifyPackage refuses every package, so a lost update.ini stops updates.
    EXPECT_TRUE(kelvo::loadUpdateConfig("/nonexistent/update.ini").publicKey.empty());

    const kelvo::UpdateConfig defaults;
    EXPECT_EQ(defaults.lowSpeedLimit, 1024);
    EXPECT_EQ(defaults.lowSpeedTime, 30);
    EXPECT_EQ(defaults.fileTimeout, 900);
    const auto limits = kelvo::parseUpdateConfig(
        "[Server]\nLowSpeedLimit=5000\nlowspeedtime = 10\nFileTimeout=120\nUpdateTimeout=600\n");
    EXPECT_EQ(limits.updateTimeout, 600);
    EXPECT_EQ(defaults.updateTimeout, 1800);
    EXPECT_EQ(limits.lowSpeedLimit, 5000);
    EXPECT_EQ(limits.lowSpeedTime, 10);
    EXPECT_EQ(limits.fileTimeout, 120);
    // A limit outside its range or not a plain whole number leaves the default in force: "1.5"
    // does not become 1, and 0 is refused too. The same text goes to all four keys, so each is
    // checked with each bad value.
    for (const char* bad : {"0", "-5", "abc", "86401", "1.5", ""}) {
        const auto c =
            kelvo::parseUpdateConfig(std::string("[Server]\nLowSpeedLimit=") + bad + "\nLowSpeedTime=" + bad +
                                     "\nFileTimeout=" + bad + "\nUpdateTimeout=" + bad + "\n");
        EXPECT_EQ(c.updateTimeout, defaults.updateTimeout) << bad;
        EXPECT_EQ(c.lowSpeedLimit, defaults.lowSpeedLimit) << bad;
        EXPECT_EQ(c.lowSpeedTime, defaults.lowSpeedTime) << bad;
        EXPECT_EQ(c.fileTimeout, defaults.fileTimeout) << bad;
    }
}

// A program folder with an old main program and a downloaded package in its mirror.
class Install : public ::testing::Test {
protected:
    // The fixture leaves the mirror unsigned, because tests add or remove files first. Each test
    // must call signPackage itself once the mirror holds what it needs.
    void SetUp() override {
        writeFile(dir() / "KelvoExplorer", "old main");
        // 0750 differs from the owner-only mode that a new main program gets when there is no old
        // one, so a test can tell which mode was used.
        fs::permissions(dir() / "KelvoExplorer", fs::perms(0750));
        writeFile(dir() / "KelvoRestart", "running restarter");
        writeFile(mirror() / "KelvoExplorer.ex", "new main");
        writeFile(mirror() / "KelvoRestart.ex", "new restarter");
        writeFile(mirror() / "RefPatterns/Pattern01.tif", "new pattern");
        writeFile(mirror() / "csvcnv.ex", "new converter");
    }
    fs::path dir() const { return tmp.path(); }
    // The mirror lies inside the program folder, so a walk over dir() visits the package files as
    // well.
    fs::path mirror() const { return tmp.path() / kelvo::kMirrorFolderName; }
    TempDir tmp;
};

TEST_F(Install, CopiesListedFilesAndPutsTheNewMainProgramInPlace) {
    signPackage(mirror());
    // Written after signing, so the manifest does not know it. Such a file does not make the
    // package invalid, but it must not be copied either.
    writeFile(mirror() / "unlisted.txt", "came later");
    const auto r = kelvo::installPackage(dir(), publisher().publicHex, {});
    ASSERT_EQ(r.outcome, kelvo::InstallOutcome::Success) << r.detail;
    EXPECT_EQ(readFile(dir() / "KelvoExplorer"), "new main");
    EXPECT_EQ(fs::status(dir() / "KelvoExplorer").permissions(), fs::perms(0750)) << "keeps the old program's mode";
    // The main program goes straight to its final name without ".ex". The restarter and the
    // converter keep the suffix in the program folder and are renamed later.
    EXPECT_FALSE(fs::exists(dir() / "KelvoExplorer.ex"));
    EXPECT_EQ(readFile(dir() / "KelvoRestart"), "running restarter") << "the running restarter is not touched";
    EXPECT_EQ(readFile(dir() / "KelvoRestart.ex"), "new restarter");
    EXPECT_EQ(readFile(dir() / "csvcnv.ex"), "new converter") << "finished by the main program's start";
    EXPECT_EQ(readFile(dir() / "RefPatterns/Pattern01.tif"), "new pattern");
    EXPECT_FALSE(fs::exists(dir() / "unlisted.txt"));
    EXPECT_TRUE(fs::exists(mirror() / "KelvoExplorer.ex")) << "the mirror stays as it is";
    // New files are first written under names containing ".kelvo-new". None may be left over after
    // a successful run.
    for (const auto& e : fs::recursive_directory_iterator(dir()))
        EXPECT_EQ(e.path().filename().string().find(".kelvo-new"), std::string::npos) << e.path();
}

TEST_F(Install, PackageWithoutMainProgramIsRefusedWhole) {
    // The removal comes before signing, so the manifest and signature are valid and the missing
    // main program is the only reason to refuse.
    fs::remove(mirror() / "KelvoExplorer.ex");
    signPackage(mirror());
    const auto r = kelvo::installPackage(dir(), publisher().publicHex, {});
    EXPECT_EQ(r.outcome, kelvo::InstallOutcome::MainProgramNotReplaced);
    // The same outcome is also returned when the files were installed but no old main program was
    // there. The refused flag tells that nothing was copied.
    EXPECT_TRUE(r.refused);
    EXPECT_NE(r.detail.find("no main program"), std::string::npos) << r.detail;
    EXPECT_EQ(readFile(dir() / "KelvoExplorer"), "old main");
    EXPECT_FALSE(fs::exists(dir() / "RefPatterns")) << "nothing of the package is copied";
    EXPECT_FALSE(fs::exists(dir() / "csvcnv.ex"));
}

TEST_F(Install, NoOldMainProgramInstallsTheNewOneButReportsError1) {
    fs::remove(dir() / "KelvoExplorer");
    signPackage(mirror());
    EXPECT_EQ(kelvo::installPackage(dir(), publisher().publicHex, {}).outcome,
              kelvo::InstallOutcome::MainProgramNotReplaced);
    EXPECT_EQ(readFile(dir() / "KelvoExplorer"), "new main");
    // There is no old file whose mode could be kept, so the new main program gets read, write and
    // execute for its owner only.
    EXPECT_TRUE(fs::status(dir() / "KelvoExplorer").permissions() == fs::perms::owner_all);
}

TEST_F(Install, RefusedPackageTouchesNothing) {
    signPackage(mirror());
    // "tampered" has 8 bytes like "new main", so the size in the manifest still fits and only the
    // digest gives the change away.
    writeFile(mirror() / "KelvoExplorer.ex", "tampered");
    EXPECT_EQ(kelvo::installPackage(dir(), publisher().publicHex, {}).outcome, kelvo::InstallOutcome::CopyFailed);
    EXPECT_EQ(kelvo::installPackage(dir(), "", {}).outcome, kelvo::InstallOutcome::CopyFailed);
    EXPECT_EQ(readFile(dir() / "KelvoExplorer"), "old main");
    EXPECT_FALSE(fs::exists(dir() / "RefPatterns"));
    EXPECT_FALSE(fs::exists(dir() / "KelvoRestart.ex"));
}

TEST_F(Install, PackageBelowTheFloorTouchesNothing) {
    signPackage(mirror(), "20.3");
    // The floor 20.4 also allows its own version, but 20.3 lies below it. The detail must name the
    // version that was refused.
    const auto r = kelvo::installPackage(dir(), publisher().publicHex, {"20.4", true});
    EXPECT_EQ(r.outcome, kelvo::InstallOutcome::CopyFailed);
    EXPECT_NE(r.detail.find("20.3"), std::string::npos) << r.detail;
    EXPECT_EQ(readFile(dir() / "KelvoExplorer"), "old main");
    EXPECT_FALSE(fs::exists(dir() / "RefPatterns"));
    // The same folder is used again, so this also shows that the refusal left nothing behind that
    // blocks a later installation.
    EXPECT_EQ(kelvo::installPackage(dir(), publisher().publicHex, {"20.3", true}).outcome,
              kelvo::InstallOutcome::Success)
        << "the floor's own version is allowed";
}

TEST_F(Install, CopyFailureLeavesTheFolderAsItWas) {
    signPackage(mirror());
    // A folder where a file must go: the copy of that file fails after others were staged.
    fs::create_directories(dir() / "csvcnv.ex");
    EXPECT_EQ(kelvo::installPackage(dir(), publisher().publicHex, {}).outcome, kelvo::InstallOutcome::CopyFailed);
    EXPECT_EQ(readFile(dir() / "KelvoExplorer"), "old main");
    // The restarter's new file is part of the same package, so one failed copy has to keep the
    // other files from appearing too.
    EXPECT_FALSE(fs::exists(dir() / "KelvoRestart.ex"));
    for (const auto& e : fs::recursive_directory_iterator(dir()))
        EXPECT_EQ(e.path().filename().string().find(".kelvo-new"), std::string::npos) << e.path();
}

TEST_F(Install, RefusesLinksAndFilesOnTheWayToATarget) {
    signPackage(mirror());
    TempDir outside;
    const struct {
        const char* what;
        void (*prepare)(const fs::path& dir, const fs::path& outside);
    } cases[] = {
        {"linked folder",
         [](const fs::path& d, const fs::path& o) { fs::create_directory_symlink(o, d / "RefPatterns"); }},
        {"linked target",
         [](const fs::path& d, const fs::path& o) {
             fs::create_directories(d / "RefPatterns");
             fs::create_symlink(o / "Pattern01.tif", d / "RefPatterns/Pattern01.tif");
         }},
        {"linked main program",
         [](const fs::path& d, const fs::path& o) {
             fs::rename(d / "KelvoExplorer", o / "KelvoExplorer");
             fs::create_symlink(o / "KelvoExplorer", d / "KelvoExplorer");
         }},
        {"file where a folder goes", [](const fs::path& d, const fs::path&) { writeFile(d / "RefPatterns", "file"); }},
    };
    for (const auto& c : cases) {
        TempDir t;
        fs::copy(dir(), t.path(), fs::copy_options::recursive);
        // One case moves the main program into this folder, so it is emptied and filled again
        // before each case.
        fs::remove_all(outside.path());
        fs::create_directories(outside.path());
        // A file of the same name as the package's pattern. If the installation wrote through one
        // of the links, its content would change to "new pattern".
        writeFile(outside.path() / "Pattern01.tif", "outside");
        c.prepare(t.path(), outside.path());
        const auto r = kelvo::installPackage(t.path(), publisher().publicHex, {});
        EXPECT_EQ(r.outcome, kelvo::InstallOutcome::CopyFailed) << c.what;
        EXPECT_TRUE(r.refused) << c.what;
        // This text shows that the state of the program folder caused the refusal and not, for
        // instance, a bad signature.
        EXPECT_NE(r.detail.find("program folder is"), std::string::npos) << c.what << ": " << r.detail;
        EXPECT_EQ(readFile(outside.path() / "Pattern01.tif"), "outside") << c.what;
        EXPECT_FALSE(fs::exists(t.path() / "KelvoRestart.ex")) << c.what << ": nothing was installed";
        // is_regular_file follows links, so in the linked case this checks that the link still
        // leads to the moved program.
        EXPECT_TRUE(fs::is_regular_file(t.path() / "KelvoExplorer")) << c.what;
    }
}

namespace {

// Every file below `dir` but the mirror and the installation's lock, with its content.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), dir).generic_string();
        // Only these two names are left out. Any other remnant of an installation, such as a
        // staged or saved file, shows up as a difference between snapshots.
        if (rel == kelvo::kMirrorFolderName || rel == ".kelvo-install.lock") {
            // Without this, skipping the entry would leave out only the mirror folder itself, and
            // the walk would still go down into its files.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // Folders are recorded too, so an empty folder left by a rollback makes the snapshots
        // differ.
        files[rel] = it->is_directory() ? "<folder>" : readFile(it->path());
    }
    return files;
}

}  // namespace

// A kill at any step of the installation leaves a folder that the next start (of the
// restarter or of the main program) turns into the old or the new version, whole.
TEST(InstallKilled, EveryStepEndsInTheOldOrTheNewVersionWhole) {
    TempDir base;
    const fs::path tmpl = base.path() / "template", m = tmpl / kelvo::kMirrorFolderName;
    writeFile(tmpl / "KelvoExplorer", "old main");
    writeFile(tmpl / "KelvoRestart.ex", "old restarter");
    writeFile(tmpl / "RefPatterns/Pattern01.tif", "old pattern");
    writeFile(m / "KelvoExplorer.ex", "new main");
    writeFile(m / "KelvoRestart.ex", "new restarter");
    writeFile(m / "RefPatterns/Pattern01.tif", "new pattern");
    writeFile(m / "RefPatterns/Pattern16.tif", "added pattern");
    writeFile(m / "Guides/de/KelvoExplorerDE.pdf", "added guide");
    writeFile(m / "csvcnv.ex", "new converter");
    signPackage(m);
    const auto oldFiles = snapshot(tmpl);
    const fs::path clean = base.path() / "clean";
    // An undisturbed installation into a copy supplies the expected new state, so it need not be
    // written out by hand. The template itself stays old for the copies made below.
    fs::copy(tmpl, clean, fs::copy_options::recursive);
    ASSERT_EQ(kelvo::installPackage(clean, publisher().publicHex, {}).outcome, kelvo::InstallOutcome::Success);
    const auto newFiles = snapshot(clean);
    // A guard on the reference: if the new state equalled the old one, the comparisons below would
    // pass without proving anything.
    ASSERT_EQ(newFiles.at("KelvoExplorer"), "new main");

    int killed = 0, rolledBack = 0;
    // k is the step at which the installation is killed. The loop normally ends when k is past the
    // last step and the run completes; 100 is only an upper bound.
    for (int k = 1; k < 100; ++k) {
        const fs::path d = base.path() / ("k" + std::to_string(k));
        fs::copy(tmpl, d, fs::copy_options::recursive);
        if (!installKilledAt(d, publisher().publicHex, k)) {
            EXPECT_EQ(snapshot(d), newFiles) << "the installation that ran to its end";
            break;
        }
        ++killed;
        // A start killed again while it rolls back: the start after it finishes the work
        // (at every rollback step, for every fourth step of the installation: each kill
        // costs a round of fsyncs).
        for (int j = 1; k % 4 == 0 && j < 100; ++j) {
            const fs::path twice = base.path() / ("twice" + std::to_string(k) + "-" + std::to_string(j));
            // The killed folder d is copied for each j, so that every second kill starts from the
            // same half-finished state.
            fs::copy(d, twice, fs::copy_options::recursive);
            const bool interrupted = recoveryKilledAt(twice, j);
            EXPECT_TRUE(kelvo::recoverInstallation(twice).ok);
            const auto after = snapshot(twice);
            EXPECT_TRUE(after == oldFiles || after == newFiles) << "killed at step " << k << ", then at " << j;
            fs::remove_all(twice);
            // False means that the rollback ended before step j, so higher values of j would add
            // nothing. That last round has still been checked above.
            if (!interrupted) break;
        }
        // The main program's start.
        const fs::path viaMain = base.path() / ("main" + std::to_string(k));
        // Recovery changes the folder, so it runs on a copy. d has to stay as the kill left it for
        // the restarter's way below.
        fs::copy(d, viaMain, fs::copy_options::recursive);
        const kelvo::RecoveryResult rec = kelvo::recoverInstallation(viaMain);
        EXPECT_TRUE(rec.ok) << "killed at step " << k << ": " << rec.detail;
        const auto after = snapshot(viaMain);
        EXPECT_TRUE(after == oldFiles || after == newFiles) << "killed at step " << k;
        // The comparison counts as 0 or 1, so rolledBack ends up as the number of kills after
        // which the old version came back.
        rolledBack += after == oldFiles;
        // The restarter's next start installs the package whole.
        const auto r = kelvo::installPackage(d, publisher().publicHex, {});
        EXPECT_EQ(r.outcome, kelvo::InstallOutcome::Success) << "killed at step " << k << ": " << r.detail;
        // No recovery was called on d beforehand, so installPackage has to cope with the
        // half-finished state by itself.
        EXPECT_EQ(snapshot(d), newFiles) << "killed at step " << k;
        fs::remove_all(d);
        fs::remove_all(viaMain);
    }
    // Two folders, six files with three old ones and a commit: well over a dozen steps.
    EXPECT_GT(killed, 12);
    EXPECT_GT(rolledBack, 10) << "kills before the commit roll back";
    EXPECT_LT(rolledBack, killed) << "a kill after the commit keeps the new version";
}

TEST(ReplaceFile, KeepsTargetModeOrUsesTheNewOne) {
    TempDir tmp;
    writeFile(tmp.path() / "src", "new");
    EXPECT_TRUE([&] {
        std::error_code ec;
        // No file named "fresh" exists yet, so the mode passed in is used for it.
        return kelvo::replaceFileAtomically(tmp.path() / "src", tmp.path() / "fresh", fs::perms::owner_all, ec);
    }());
    EXPECT_EQ(fs::status(tmp.path() / "fresh").permissions(), fs::perms::owner_all);
    writeFile(tmp.path() / "old", "old");
    fs::permissions(tmp.path() / "old", fs::perms(0640));
    std::error_code ec;
    // The source is used a second time, so the first call must have copied it and not moved it.
    // The target's 0640 has to win over the mode passed in.
    EXPECT_TRUE(kelvo::replaceFileAtomically(tmp.path() / "src", tmp.path() / "old", fs::perms::owner_all, ec));
    EXPECT_EQ(readFile(tmp.path() / "old"), "new");
    EXPECT_EQ(fs::status(tmp.path() / "old").permissions(), fs::perms(0640));
    EXPECT_FALSE(kelvo::replaceFileAtomically(tmp.path() / "missing", tmp.path() / "old", fs::perms::owner_all, ec));
    // A failed call must leave the target with its earlier content, neither emptied nor removed.
    EXPECT_EQ(readFile(tmp.path() / "old"), "new");
}

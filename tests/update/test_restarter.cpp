// KelvoRestart's form: its look, and one finishing pass per case in a test program folder.
#include "KelvoRestartMain.h"
#include "UpdateNames.h"
#include "UpdateTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Used by the tests that run a whole pass; the two tests of the look take default timings because
// they never show the form.
constexpr TRestartTimings kQuick{0, 500, 0, 0};

// A main program that leaves `marker` with `text` in its folder when started.
void writeProgram(const fs::path& exe, const std::string& text) {
    // The script finds its folder from its own path, so started.txt lands beside the program
    // whatever the working folder is. The echo ends the line, which is why tests compare with
    // "new\n" or "old\n".
    writeFile(exe, "#!/bin/sh\necho " + text + " > \"$(dirname \"$0\")/started.txt\"\n");
    // Without the execute permission the script could not be started as a program.
    fs::permissions(exe, fs::perms::owner_all);
}

// Runs a copy of sleep rather than /bin/sleep itself, so that the process's executable path lies
// in the folder under test. The caller must reap the child.
pid_t startSleeper(const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(exe.c_str(), exe.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Until the exec, the link still names the test program, and a search by executable path would
    // miss the child. Gives up after about 2 seconds (200 times 10 ms) and returns the pid even
    // then.
    for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") != exe; ++i) ::usleep(10000);
    return pid;
}

// waitpid gives 0 while the child runs and its pid once it has ended. That call also reaps it, so
// a second call for the same pid returns false.
bool hasEnded(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

std::string waitForFile(const fs::path& p) {
    // Waits about 5 seconds at the longest; a program that was never started then shows up as a
    // failed comparison in the caller.
    for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the file before echo writes to it, so a file that exists may still be
    // empty for a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return readFile(p);
}

// Shows the form and serves events until its posted click has run and closed it.
void runForm(TFormMain& form) {
    form.show();
    // A thousand rounds of at least 5 ms each. Work that blocks inside processEvents lengthens its
    // round and does not use up the count.
    for (int i = 0; i < 1000 && form.isVisible(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_FALSE(form.isVisible()) << "the form closes itself";
}

}  // namespace

class Restarter : public ::testing::Test {
protected:
    // Lays out a program folder with a waiting update: key, marker and a package of two files. The
    // package stays unsigned, so a test that wants it accepted must call signPackage after its
    // last change to the mirror.
    void SetUp() override {
        writeFile(dir() / "update.ini", "[Package]\nPublicKey=" + publisher().publicHex + "\n");
        writeFile(dir() / kelvo::kUpdateMarkerName, "");
        writeProgram(mirror() / "KelvoExplorer.ex", "new");
        writeFile(mirror() / "RefPatterns/Pattern02.tif", "pattern");
    }
    fs::path dir() const { return tmp.path() / "program"; }
    fs::path mirror() const { return dir() / kelvo::kMirrorFolderName; }
    // Only a path: SetUp puts no file there, and the form runs inside the test process.
    QString restarterPath() const { return QString::fromStdString((dir() / kelvo::kRestarterName).string()); }
    TempDir tmp;
};

// The form is built but never shown, so no update work starts and the texts are still the initial
// ones.
TEST_F(Restarter, LooksAsDesigned) {
    TFormMain form(QString(), TRestartTimings{});
    EXPECT_EQ(form.windowTitle(), "vavAdazoroZaza");
    EXPECT_EQ(form.size(), QSize(651, 338));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0, 128, 128));
    const struct {
        QLabel* label;
        QRect geometry;
        const char* text;
        int pixels;
    } labels[] = {
        {form.Label1, {40, 64, 569, 41}, "Finalizing update and restarting KelvoExplorer", 32},
        {form.Label2, {48, 144, 553, 41}, "wait ...", 29},
        {form.Label3, {480, 312, 163, 13}, "KelvoRestart Service 16.5.1.0", 13},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(l.label->geometry(), l.geometry) << l.text;
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_EQ(l.label->font().pixelSize(), l.pixels) << l.text;
        EXPECT_EQ(l.label->palette().color(QPalette::WindowText), QColor(Qt::white)) << l.text;
    }
    // The label ends at x = 480 + 163 = 643, so right-aligned text stays 8 pixels from the edge of
    // the 651 wide form.
    EXPECT_TRUE(form.Label3->alignment() & Qt::AlignRight);
    EXPECT_TRUE(form.Label1->alignment() & Qt::AlignHCenter);
    // isVisible would be false for every child of a form that is not shown; isVisibleTo tells
    // whether the button itself is hidden.
    EXPECT_FALSE(form.Button1->isVisibleTo(&form));
    EXPECT_EQ(form.Button1->geometry(), QRect(8, 8, 75, 25));
    form.close();
}

TEST_F(Restarter, DrawsWhiteTextOnTeal) {
    TFormMain form(QString(), TRestartTimings{});
    const QImage shot = form.grab().toImage();
    shot.save(KELVO_SCREENSHOT_DIR "/restarter.png");
    EXPECT_EQ(shot.size(), QSize(651, 338));
    // This point lies outside the labels and the button, which starts at (8, 8), so it shows plain
    // background.
    EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(0, 128, 128));
    int white = 0;
    // The ranges are Label1's rectangle: x from 40 to 608, y from 64 to 104. Only pure white
    // counts, so blended glyph edges are left out, and 500 of 23329 pixels is a low bar that
    // tolerates other fonts.
    for (int y = 64; y < 105; ++y)
        for (int x = 40; x < 609; ++x) white += QColor(shot.pixel(x, y)) == QColor(Qt::white);
    EXPECT_GT(white, 500) << "the title line is drawn";
}

TEST_F(Restarter, InstallsEndsOnlyItsOwnMainProgramAndRestartsIt) {
    signPackage(mirror());
    TempDir elsewhere;
    // Both processes have the same file name and differ only in their folder, so ending programs
    // by name alone would fail the check on the foreign one.
    const pid_t own = startSleeper(dir() / kelvo::kMainProgramName);
    const pid_t foreign = startSleeper(elsewhere.path() / kelvo::kMainProgramName);

    TFormMain form(restarterPath(), kQuick);
    EXPECT_EQ(form.Label2->text(), "wait ...") << "the work waits for the shown window";
    runForm(form);
    EXPECT_EQ(form.Label2->text(), "Update completed successfully, restarting ...");
    EXPECT_FALSE(form.failed());
    EXPECT_TRUE(hasEnded(own));
    EXPECT_FALSE(hasEnded(foreign));
    EXPECT_FALSE(fs::exists(dir() / kelvo::kUpdateMarkerName));
    EXPECT_EQ(readFile(dir() / "RefPatterns/Pattern02.tif"), "pattern");
    EXPECT_EQ(waitForFile(dir() / "started.txt"), "new\n") << "the new main program was started";
    ::kill(foreign, SIGKILL);
    ::waitpid(foreign, nullptr, 0);
}

TEST_F(Restarter, ErrorsTurnTheFormRedKeepTheMarkerAndStillStartTheProgram) {
    // A refused package clears the marker (it would fail at every start) and says why; a
    // failure of the copy itself keeps it, so that the user can try again.
    const struct {
        const char* what;
        // Gets the mirror folder of the case's own copy; its parent is the program folder. Lambdas
        // without captures convert to this plain pointer.
        void (*prepare)(const fs::path& mirror);
        const char* text;
        // A fragment looked for both in the note file and in Label4, not the full message.
        const char* reason;
        bool markerKept;
    } cases[] = {
        {"package without main program",
         [](const fs::path& m) {
             // Removed before signing, so the signature fits what is left and the missing program
             // is the only fault.
             fs::remove(m / "KelvoExplorer.ex");
             signPackage(m);
         },
         "Update error #1, restart and try again.", "no main program", false},
        {"tampered package",
         [](const fs::path& m) {
             // Signed first and changed afterwards, so the file no longer matches what was signed.
             signPackage(m);
             writeFile(m / "RefPatterns/Pattern02.tif", "x");
         },
         "Update error #2, restart and try again.", "RefPatterns/Pattern02.tif", false},
        {"unsigned package", [](const fs::path&) {}, "Update error #2, restart and try again.", "no manifest", false},
        {"package older than the restarter", [](const fs::path& m) { signPackage(m, "1.0"); },
         "Update error #2, restart and try again.", "not newer", false},
        {"linked folder in the program folder",
         [](const fs::path& m) {
             // The package itself is valid here. Its RefPatterns file would be written through the
             // link into another folder, and the last check of the loop follows the same link to
             // see that it was not.
             signPackage(m);
             fs::create_directories(m.parent_path() / "elsewhere");
             fs::create_directory_symlink(m.parent_path() / "elsewhere", m.parent_path() / "RefPatterns");
         },
         "Update error #2, restart and try again.", "symbolic link", false},
        {"another installation under way",
         [](const fs::path& m) {
             // A flock lock belongs to the open file description, so another open of the lock file
             // conflicts with it even within this process.
             signPackage(m);
             // Held until the test program ends, as by an installer that still runs.
             const int fd = ::open((m.parent_path() / ".kelvo-install.lock").c_str(), O_RDWR | O_CREAT, 0600);
             ::flock(fd, LOCK_EX);
         },
         "Update error #2, restart and try again.", "under way", true},
    };
    for (const auto& c : cases) {
        TempDir t;
        const fs::path d = t.path(), m = d / kelvo::kMirrorFolderName;
        // Each case works on its own copy of the folder made by SetUp, so a cleared marker or a
        // changed package does not reach the next case.
        fs::copy(dir(), d, fs::copy_options::recursive);
        c.prepare(m);
        // Written outside the mirror, so the signature is unaffected; "old" in started.txt later
        // proves that this file was not replaced.
        writeProgram(d / kelvo::kMainProgramName, "old");
        TFormMain form(QString::fromStdString((d / kelvo::kRestarterName).string()), kQuick);
        runForm(form);
        EXPECT_EQ(form.Label2->text(), c.text) << c.what;
        EXPECT_TRUE(form.failed()) << c.what;
        EXPECT_EQ(form.palette().color(QPalette::Window), QColor(255, 0, 0)) << c.what;
        EXPECT_EQ(fs::exists(d / kelvo::kUpdateMarkerName), c.markerKept) << c.what;
        if (!c.markerKept) {
            EXPECT_NE(readFile(d / kelvo::kUpdateFailedNoteName).find(c.reason), std::string::npos)
                << c.what << ": the reason is left for the main program's start";
        }
        // The form has closed itself by now, so only isVisibleTo can tell whether the label was
        // switched on.
        EXPECT_TRUE(form.Label4->isVisibleTo(&form)) << c.what;
        EXPECT_NE(form.Label4->text().indexOf(c.reason), -1) << c.what << ": " << form.Label4->text().toStdString();
        EXPECT_EQ(waitForFile(d / "started.txt"), "old\n") << c.what << ": the old program is kept and started";
        EXPECT_FALSE(fs::exists(d / "RefPatterns/Pattern02.tif")) << c.what << ": nothing was installed";
    }
}

TEST_F(Restarter, UnknownOwnModuleIsError3AndStartsFromTheWorkingFolder) {
    // The working folder's main program still runs; its file is then replaced by one that
    // shows that it was started again.
    const pid_t running = startSleeper(dir() / kelvo::kMainProgramName);
    // A running executable cannot be opened for writing on Linux. The rename swaps the directory
    // entry instead, while the process keeps its old file.
    writeProgram(dir() / "next", "old");
    fs::rename(dir() / "next", dir() / kelvo::kMainProgramName);
    const QString before = QDir::currentPath();
    // With an empty module path the working folder is all the form has to go by. It is
    // process-wide, so it is put back before the checks.
    QDir::setCurrent(QString::fromStdString(dir().string()));
    TFormMain form(QString(), kQuick);
    runForm(form);
    QDir::setCurrent(before);
    // The package is unsigned, which would give error #2 if it were checked; #3 shows that the
    // pass stopped before that.
    EXPECT_EQ(form.Label2->text(), "Update error #3, restart and try again.");
    EXPECT_TRUE(form.failed());
    EXPECT_TRUE(fs::exists(dir() / kelvo::kUpdateMarkerName));
    EXPECT_TRUE(hasEnded(running)) << "the main program is ended before the error as well";
    EXPECT_EQ(waitForFile(dir() / "started.txt"), "old\n") << "nothing installed, the program started";
}

namespace {

// Counts the form's colour and its white text in a screen picture.
bool showsForm(const QImage& shot, const QColor& background) {
    // Colours must match exactly. The fill has to exceed half the form's area, 651 * 338 / 2 =
    // 110019 pixels, which leaves room for texts and partial cover; the white count shows that the
    // texts are painted too.
    int fill = 0, white = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c(shot.pixel(x, y));
            fill += c == background;
            white += c == QColor(Qt::white);
        }
    return fill > 651 * 338 / 2 && white > 500;
}

// Run on a display of its own: starts the real restarter in `folder` and watches the
// screen until it ends. Exit code: bit 0 teal form seen, bit 1 red form seen.
int watchRestarterOnScreen(const QString& folder) {
    // Must come before QApplication, which picks its platform when constructed; offscreen would
    // show nothing on the display.
    qunsetenv("QT_QPA_PLATFORM");
    int argc = 1;
    char name[] = "watch";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QProcess restarter;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    restarter.setProcessEnvironment(env);
    restarter.setWorkingDirectory(folder);
    restarter.start(QDir(folder).filePath(kelvo::kRestarterName), QStringList());
    // 64 leaves bits 0 and 1 clear, so both colour checks of the caller fail.
    if (!restarter.waitForStarted()) return 64;
    int seen = 0;
    // The wait for the end also paces the pictures: up to 120 rounds of 100 ms, about 12 seconds
    // plus the time for grabbing.
    for (int i = 0; i < 120 && !restarter.waitForFinished(100); ++i) {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        // Each colour is recorded and saved once, at its first sighting; a full run returns 1 + 2
        // = 3.
        if (!(seen & 1) && showsForm(shot, QColor(0, 128, 128))) {
            seen |= 1;
            shot.save(QDir(folder).filePath("teal.png"));
        }
        if (!(seen & 2) && showsForm(shot, QColor(255, 0, 0))) {
            seen |= 2;
            shot.save(QDir(folder).filePath("red.png"));
        }
    }
    restarter.waitForFinished(5000);
    return seen;
}

}  // namespace

// The waits block the restarter's loop: the form must already be on the screen while they
// run, teal with its texts at first and red after the error.
TEST(RestarterScreen, TheFormIsOnTheScreenDuringTheWaits) {
    TempDir t;
    fs::copy_file(KELVO_RESTART_PROGRAM, t.path() / kelvo::kRestarterName);  // no key: error #2
    QProcess watch;
    // Runs this same test program again under a virtual display, where main turns to the watcher.
    // xvfb-run passes the watcher's exit code on, and -a picks a free display number.
    watch.start("xvfb-run", {"-a", "-s", "-screen 0 800x600x24 -noreset", QCoreApplication::applicationFilePath(),
                             "--watch-restarter", QString::fromStdString(t.path().string())});
    ASSERT_TRUE(watch.waitForFinished(60000));
    EXPECT_EQ(watch.exitCode() & 1, 1) << "teal form with its texts seen";
    EXPECT_EQ(watch.exitCode() & 2, 2) << "red form seen";
    // Copied out because the picture lies in the test's temporary folder.
    if (fs::exists(t.path() / "red.png"))
        fs::copy_file(t.path() / "red.png", KELVO_SCREENSHOT_DIR "/restarter-error-screen.png",
                      fs::copy_options::overwrite_existing);
}

int main(int argc, char** argv) {
    // Checked before anything else because the watcher creates its own QApplication, and a process
    // may have only one.
    if (argc == 3 && std::strcmp(argv[1], "--watch-restarter") == 0) return watchRestarterOnScreen(argv[2]);
    // Listing the tests needs no display. The arguments are read before InitGoogleTest, which
    // removes the flags it knows, and the platform is set before QApplication is built.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0 && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

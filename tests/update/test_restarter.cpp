// KelvoRestart's form: its look, and one finishing pass per case in a test program folder.
#include "KelvoRestartMain.h"
#include "UpdateNames.h"
#include "UpdateTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

constexpr TRestartTimings kQuick{0, 500, 0, 0};

// A main program that leaves `marker` with `text` in its folder when started.
void writeProgram(const fs::path& exe, const std::string& text) {
    writeFile(exe, "#!/bin/sh\necho " + text + " > \"$(dirname \"$0\")/started.txt\"\n");
    fs::permissions(exe, fs::perms::owner_all);
}

pid_t startSleeper(const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(exe.c_str(), exe.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") != exe; ++i) ::usleep(10000);
    return pid;
}

bool hasEnded(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

std::string waitForFile(const fs::path& p) {
    for (int i = 0; i < 500 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return readFile(p);
}

// Shows the form and serves events until its posted click has run and closed it.
void runForm(TFormMain& form) {
    form.show();
    for (int i = 0; i < 1000 && form.isVisible(); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(form.isVisible()) << "the form closes itself";
}

}  // namespace

class Restarter : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir() / "update.ini", "[Package]\nPublicKey=" + publisher().publicHex + "\n");
        writeFile(dir() / kelvo::kUpdateMarkerName, "");
        writeProgram(mirror() / "KelvoExplorer.ex", "new");
        writeFile(mirror() / "RefPatterns/Pattern02.tif", "pattern");
    }
    fs::path dir() const { return tmp.path() / "program"; }
    fs::path mirror() const { return dir() / kelvo::kMirrorFolderName; }
    QString restarterPath() const { return QString::fromStdString((dir() / kelvo::kRestarterName).string()); }
    TempDir tmp;
};

TEST_F(Restarter, LooksAsDesigned) {
    TFormMain form(QString(), TRestartTimings{});
    EXPECT_EQ(form.windowTitle(), "vavAdazoroZaza");
    EXPECT_EQ(form.size(), QSize(651, 338));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0, 128, 128));
    const struct { QLabel* label; QRect geometry; const char* text; int pixels; } labels[] = {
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
    EXPECT_TRUE(form.Label3->alignment() & Qt::AlignRight);
    EXPECT_TRUE(form.Label1->alignment() & Qt::AlignHCenter);
    EXPECT_FALSE(form.Button1->isVisibleTo(&form));
    EXPECT_EQ(form.Button1->geometry(), QRect(8, 8, 75, 25));
    form.close();
}

TEST_F(Restarter, InstallsEndsOnlyItsOwnMainProgramAndRestartsIt) {
    signPackage(mirror());
    TempDir elsewhere;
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
    const struct { const char* what; void (*prepare)(const fs::path& mirror); const char* text; } cases[] = {
        {"package without main program", [](const fs::path& m) { fs::remove(m / "KelvoExplorer.ex"); signPackage(m); },
         "Update error #1, restart and try again."},
        {"tampered package", [](const fs::path& m) { signPackage(m); writeFile(m / "RefPatterns/Pattern02.tif", "x"); },
         "Update error #2, restart and try again."},
        {"unsigned package", [](const fs::path&) {}, "Update error #2, restart and try again."},
    };
    for (const auto& c : cases) {
        TempDir t;
        const fs::path d = t.path(), m = d / kelvo::kMirrorFolderName;
        fs::copy(dir(), d, fs::copy_options::recursive);
        c.prepare(m);
        writeProgram(d / kelvo::kMainProgramName, "old");
        TFormMain form(QString::fromStdString((d / kelvo::kRestarterName).string()), kQuick);
        runForm(form);
        EXPECT_EQ(form.Label2->text(), c.text) << c.what;
        EXPECT_TRUE(form.failed()) << c.what;
        EXPECT_EQ(form.palette().color(QPalette::Window), QColor(255, 0, 0)) << c.what;
        EXPECT_TRUE(fs::exists(d / kelvo::kUpdateMarkerName)) << c.what;
        EXPECT_EQ(waitForFile(d / "started.txt"), "old\n") << c.what << ": the old program is kept and started";
    }
}

TEST_F(Restarter, UnknownOwnModuleIsError3) {
    TFormMain form(QString(), kQuick);
    runForm(form);
    EXPECT_EQ(form.Label2->text(), "Update error #3, restart and try again.");
    EXPECT_TRUE(form.failed());
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0 && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

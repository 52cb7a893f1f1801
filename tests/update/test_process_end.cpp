// The restarter ends the main program of its own folder and no other process.
#include "ProcessEnd.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Starts a copy of `sleep` under the name `exe`; with `ignoreTerm` it ignores SIGTERM.
pid_t startProgram(const fs::path& exe, bool ignoreTerm) {
    fs::create_directories(exe.parent_path());
    if (!fs::exists(exe)) fs::copy_file("/bin/sleep", exe);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);
        ::execl(exe.c_str(), exe.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait until the exec has happened so /proc shows the new executable.
    for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string() != exe.string(); ++i)
        ::usleep(10000);
    return pid;
}

bool hasEnded(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

TEST(ProcessEnd, EndsOnlyTheProgramOfItsOwnFolder) {
    TempDir own, other;
    const pid_t mine = startProgram(own.path() / "KelvoExplorer", false);
    const pid_t stubborn = startProgram(own.path() / "KelvoExplorer", true);
    const pid_t foreign = startProgram(other.path() / "KelvoExplorer", false);

    EXPECT_EQ(kelvo::endProgramsOfExecutable((own.path() / "KelvoExplorer").string(), 300, 2000), 2);
    ::usleep(50000);
    EXPECT_TRUE(hasEnded(mine));
    EXPECT_TRUE(hasEnded(stubborn)) << "killed after the grace period";
    EXPECT_FALSE(hasEnded(foreign)) << "a program of another folder is left alone";

    ::kill(foreign, SIGKILL);
    ::waitpid(foreign, nullptr, 0);
}

TEST(ProcessEnd, AReplacedProgramFileStillCounts) {
    TempDir own;
    const fs::path exe = own.path() / "KelvoExplorer";
    const pid_t pid = startProgram(exe, false);
    fs::remove(exe);
    writeFile(exe, "new");
    EXPECT_EQ(kelvo::endProgramsOfExecutable(exe.string(), 1000, 1000), 1);
    ::usleep(50000);
    EXPECT_TRUE(hasEnded(pid));
    EXPECT_EQ(kelvo::endProgramsOfExecutable(exe.string(), 100, 100), 0) << "nothing left to end";
}

/*
 * Walks the numeric entries of /proc, collects the caller's processes whose executable link names
 * the target, sends them SIGTERM and, after the grace period, SIGKILL to those left. One aliveness
 * test serves the search, the waiting and the moment before SIGKILL, so a pid that is found to run
 * another program by then counts as ended.
 */
#include "ProcessEnd.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvo {
namespace {

// The executable of `pid` if it is the target file (also after it was replaced or deleted).
bool runsExecutable(pid_t pid, const std::string& target) {
    std::error_code ec;
    std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
    if (ec) return false;
    // The link of a running program whose file was unlinked reads like "/opt/k/App (deleted)";
    // cutting the suffix makes it comparable with the target path again.
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    return exe == target;
}

bool ownedByMe(pid_t pid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::getuid();
}

// A zombie has ended although its parent has not reaped it yet.
bool isAlive(pid_t pid, const std::string& target) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    // The line reads "pid (name) state ...", and the name may itself hold ')' or blanks, as in "42
    // (a) b) S 1". Only the last ')' marks its end, and the state letter stands two places after
    // it.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X' && runsExecutable(pid, target);
}

bool waitForEnd(const std::vector<pid_t>& pids, const std::string& target, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        bool any = false;
        for (pid_t p : pids) any = any || isAlive(p, target);
        if (!any) return true;
        // Tested after the look at the processes, so even a wait of 0 ms checks them once.
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int endProgramsOfExecutable(const std::string& executablePath, int graceMs, int killWaitMs) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(executablePath, ec);
    // weakly_canonical also accepts a path whose file is gone; if it fails, the path is compared
    // as given.
    const std::string target = ec ? executablePath : canonical.string();
    const pid_t self = ::getpid();
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != self && ownedByMe(pid) && isAlive(pid, target)) found.push_back(pid);
    }
    for (pid_t p : found) ::kill(p, SIGTERM);
    if (!waitForEnd(found, target, graceMs)) {
        for (pid_t p : found)
            if (isAlive(p, target)) ::kill(p, SIGKILL);
        waitForEnd(found, target, killWaitMs);
    }
    return static_cast<int>(found.size());
}

}  // namespace kelvo

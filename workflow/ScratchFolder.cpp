/*
 * Gives a process its own scratch folder and clears away those left by ended processes, telling
 * the two apart by an flock on a file inside each folder. The constructor sweeps the parent, makes
 * its folder and takes the lock, which lockFd_ holds until the destructor has removed the folder.
 * The kernel drops the lock when a process dies, so a killed one's folder falls to a later sweep.
 */
#include "ScratchFolder.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "kelvo-batch-";
constexpr const char* kLockName = ".owner.lock";

}  // namespace

int ScratchFolder::removeStale(const fs::path& parent) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kPrefix, 0) != 0 || !it->is_directory(ec) || it->is_symlink(ec)) continue;
        const int fd = ::open((it->path() / kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        // Without a lock file the owner may still be between mkdtemp() and the rename, so the
        // folder is left alone.
        if (fd < 0) continue;
        // Free only when its process has ended: then it is ours to remove.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            if (fs::remove_all(it->path(), ignored) != static_cast<std::uintmax_t>(-1)) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

ScratchFolder::ScratchFolder(fs::path parent) {
    if (parent.empty()) parent = fs::temp_directory_path();
    removeStale(parent);
    std::string pattern = (parent / (std::string(kPrefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder in " + parent.string());
    path_ = pattern;
    // Locked under another name and then renamed, so that no other process ever sees the
    // lock file unlocked while this one lives.
    const fs::path making = path_ / ".owner.new";
    lockFd_ = ::open(making.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(making.c_str(), (path_ / kLockName).c_str()) != 0) {
        if (lockFd_ >= 0) ::close(lockFd_);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        throw std::runtime_error("cannot lock the scratch folder " + path_.string());
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Removed while the lock is still held, so that no other process's sweep takes the folder for
    // a stale one meanwhile.
    fs::remove_all(path_, ignored);
    if (lockFd_ >= 0) ::close(lockFd_);
}

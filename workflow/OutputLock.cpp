#include "OutputLock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

OutputLock OutputLock::open(const fs::path& outFiles, Kind kind) {
    OutputLock l;
    if (kind == Kind::Append) {
        // The folder itself: no file of its own in the results or beside them.
        l.file_ = outFiles;
        l.fd_ = ::open(outFiles.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return l;
    }
    // Beside the folder, not in it: the OutFiles tree holds the results only.
    const fs::path folder = outFiles.filename().empty() ? outFiles.parent_path() : outFiles;
    l.file_ = folder.parent_path() / ("." + folder.filename().string() + ".run.lock");
    l.fd_ = ::open(l.file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    return l;
}

bool OutputLock::lock(bool wait) {
    if (fd_ < 0) {
        held_ = true;
        return true;
    }
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    // A file system without locks (some network mounts) guards nothing, as before.
    held_ = rc == 0 || errno != EWOULDBLOCK;
    return held_;
}

OutputLock OutputLock::tryTake(const fs::path& outFiles, Kind kind) {
    OutputLock l = open(outFiles, kind);
    l.lock(false);
    return l;
}

OutputLock OutputLock::take(const fs::path& outFiles, Kind kind, const std::function<void()>& waiting) {
    OutputLock l = open(outFiles, kind);
    if (l.lock(false)) return l;
    if (waiting) waiting();
    l.lock(true);
    return l;
}

OutputLock::OutputLock(OutputLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), held_(std::exchange(other.held_, false)), file_(std::move(other.file_)) {}

OutputLock& OutputLock::operator=(OutputLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        held_ = std::exchange(other.held_, false);
        file_ = std::move(other.file_);
    }
    return *this;
}

OutputLock::~OutputLock() {
    // Closing the last descriptor releases the lock; the file stays for the next run.
    if (fd_ >= 0) ::close(fd_);
}

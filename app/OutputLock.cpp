/*
 * Guards an output folder with flock on a small file whose content names the holder. open creates
 * the file if it can; lock takes it and writes this process's name, or reads the holder's name
 * when refused. tryTake makes one attempt, while take reports the holder and then waits. The lock
 * lasts as long as the object's descriptor, which moves hand over.
 */
#include "OutputLock.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string programName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::string("a KelvoExplorer program") : name;
}

}  // namespace

OutputLock OutputLock::open(const fs::path& outRoot, Kind kind) {
    OutputLock l;
    const fs::path outFiles = outRoot.empty() ? fs::path("OutFiles") : outRoot / "OutFiles";
    l.file_ = outFiles / (kind == Kind::Run ? ".run.lock" : ".append.lock");
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would hold
    // the lock after this object closes it.
    l.fd_ = ::open(l.file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Without the folder or the right to write there, no run can write either: nothing to guard.
    return l;
}

bool OutputLock::lock(bool wait) {
    if (fd_ < 0) {
        held_ = true;
        return true;
    }
    int rc;
    do {
        // A signal can interrupt a waiting flock with EINTR, which is no refusal, so the call
        // repeats.
        rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    held_ = rc == 0;
    if (held_) {
        const std::string me = programName() + ", process " + std::to_string(::getpid()) + "\n";
        // Empties the file first, so a shorter name leaves no tail of a longer earlier one.
        if (::ftruncate(fd_, 0) == 0) {
            [[maybe_unused]] const ssize_t n = ::pwrite(fd_, me.data(), me.size(), 0);
        }
        holder_.clear();
    } else {
        readHolder();
    }
    return held_;
}

void OutputLock::readHolder() {
    char buf[256] = {};
    const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
    holder_ = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    while (!holder_.empty() && (holder_.back() == '\n' || holder_.back() == '\r')) holder_.pop_back();
}

OutputLock OutputLock::tryTake(const fs::path& outRoot, Kind kind) {
    OutputLock l = open(outRoot, kind);
    l.lock(false);
    return l;
}

OutputLock OutputLock::take(const fs::path& outRoot, Kind kind,
                            const std::function<void(const std::string&)>& waiting) {
    OutputLock l = open(outRoot, kind);
    // The attempt without waiting comes first because a refusal fills holder_ for the message; the
    // second call clears it once it succeeds.
    if (l.lock(false)) return l;
    if (waiting) waiting(l.holder_);
    l.lock(true);
    return l;
}

// Leaves other with -1, so its destructor closes nothing.
OutputLock::OutputLock(OutputLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), held_(std::exchange(other.held_, false)),
      file_(std::move(other.file_)), holder_(std::move(other.holder_)) {}

OutputLock& OutputLock::operator=(OutputLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        held_ = std::exchange(other.held_, false);
        file_ = std::move(other.file_);
        holder_ = std::move(other.holder_);
    }
    return *this;
}

OutputLock::~OutputLock() {
    // Closing the last descriptor releases the lock; the file stays for the next run.
    if (fd_ >= 0) ::close(fd_);
}

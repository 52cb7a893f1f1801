#pragma once
// A second process that holds an output folder's run lock, as a kelvo-batch run into the
// same folder does, until it is released or goes out of scope.

#include "OutputLock.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

class OtherRunLock {
public:
    explicit OtherRunLock(const std::filesystem::path& outFiles) {
        // Not inherited by the programs a test starts meanwhile (kelvo-batch waiting for
        // this lock would otherwise hold the pipe open).
        int ready[2], done[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        if (pipe2(done, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(done[1]);
            const OutputLock lock = OutputLock::tryTake(outFiles, OutputLock::Kind::Run);
            char c = lock.held() ? 'y' : 'n';
            [[maybe_unused]] auto w = write(ready[1], &c, 1);
            [[maybe_unused]] auto r = read(done[0], &c, 1);  // returns once released or closed
            _exit(0);
        }
        close(ready[1]);
        close(done[0]);
        done_ = done[1];
        char c = 0;
        held_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    ~OtherRunLock() { release(); }
    OtherRunLock(const OtherRunLock&) = delete;
    OtherRunLock& operator=(const OtherRunLock&) = delete;

    /// Whether the other process took the lock (false: it was taken already, or no process).
    bool held() const { return held_; }
    /// Ends the other process, and with it its lock.
    void release() {
        if (done_ >= 0) {
            [[maybe_unused]] auto w = write(done_, "x", 1);
            close(done_);
        }
        done_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
        held_ = false;
    }

private:
    pid_t pid_ = -1;
    int done_ = -1;
    bool held_ = false;
};

#pragma once
// One run at a time into an output folder: a lock on a file of its OutFiles tree, taken for
// a whole batch (kelvo-batch, the window's batch) and, briefly, for each image's appends to
// the tables. The lock is the system's advisory file lock (flock), so it ends with its
// process, whatever way the process ends.

#include <filesystem>
#include <functional>
#include <string>

class OutputLock {
public:
    enum class Kind {
        Run,     ///< a whole batch: "OutFiles/.run.lock"
        Append,  ///< one image's table lines: "OutFiles/.append.lock"
    };

    /// Takes the lock of `kind` on `outRoot` (the folder that holds OutFiles; empty: the
    /// current folder) without waiting. Returns an unheld lock when another process holds
    /// it; `holder()` then says who.
    static OutputLock tryTake(const std::filesystem::path& outRoot, Kind kind);

    /// Takes the lock, waiting for it; `waiting` is called once, with the holder, when it
    /// is not free at once.
    static OutputLock take(const std::filesystem::path& outRoot, Kind kind,
                           const std::function<void(const std::string& holder)>& waiting = {});

    OutputLock(OutputLock&& other) noexcept;
    OutputLock& operator=(OutputLock&& other) noexcept;
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
    ~OutputLock();

    bool held() const { return fd_ >= 0 && held_; }
    /// Who holds the lock ("kelvo-batch, process 1234"), as its holder wrote it; empty
    /// when unknown.
    const std::string& holder() const { return holder_; }
    /// The lock file.
    const std::filesystem::path& file() const { return file_; }

private:
    OutputLock() = default;
    static OutputLock open(const std::filesystem::path& outRoot, Kind kind);
    bool lock(bool wait);
    void readHolder();

    int fd_ = -1;
    bool held_ = false;
    std::filesystem::path file_;
    std::string holder_;
};

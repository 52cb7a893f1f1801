#pragma once
// One run at a time into an output folder: a lock on a file of its OutFiles tree, taken for
// a whole batch (kelvo-batch, the window's batch) and, briefly, for each image's appends to
// the tables. The lock is the system's advisory file lock (flock) on an empty file, so it
// ends with its process, whatever way the process ends, and the file stays as it is.

#include <filesystem>
#include <functional>

class OutputLock {
public:
    enum class Kind {
        Run,     ///< a whole batch: "OutFiles/.run.lock"
        Append,  ///< one image's table lines: "OutFiles/.append.lock"
    };

    /// Takes the lock of `kind` on the output folder `outFiles` (the OutFiles folder itself)
    /// without waiting. Returns an unheld lock when another process holds it. Without the folder (or the right to write into it) there is nothing
    /// to guard: the lock counts as held.
    static OutputLock tryTake(const std::filesystem::path& outFiles, Kind kind);

    /// Takes the lock, waiting for it; `waiting` is called once when it is not free at once.
    static OutputLock take(const std::filesystem::path& outFiles, Kind kind,
                           const std::function<void()>& waiting = {});

    OutputLock(OutputLock&& other) noexcept;
    OutputLock& operator=(OutputLock&& other) noexcept;
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
    ~OutputLock();

    bool held() const { return held_; }
    /// The lock file.
    const std::filesystem::path& file() const { return file_; }

private:
    OutputLock() = default;
    static OutputLock open(const std::filesystem::path& outFiles, Kind kind);
    bool lock(bool wait);

    int fd_ = -1;
    bool held_ = false;
    std::filesystem::path file_;
};

#pragma once
// One run at a time into an output folder: a lock taken for a whole batch (kelvo-batch, the
// window's batch) on an empty file beside its OutFiles tree, and, briefly, for each image's
// appends to the tables, on the OutFiles folder itself. Both are the system's advisory locks
// (flock), so they end with their process, whatever way the process ends.

#include <filesystem>
#include <functional>

class OutputLock {
public:
    enum class Kind {
        Run,     ///< a whole batch: ".OutFiles.run.lock" beside the OutFiles folder
        Append,  ///< one image's table lines: the OutFiles folder itself
    };

    /// Takes the lock of `kind` on the output folder `outFiles` (the OutFiles folder itself)
    /// without waiting. Returns an unheld lock when another process holds it. Without the
    /// folder (or the right to write beside it), or on a file system without locks, there
    /// is nothing to guard: the lock counts as held.
    static OutputLock tryTake(const std::filesystem::path& outFiles, Kind kind);

    /// Takes the lock, waiting for it; `waiting` is called once when it is not free at once.
    static OutputLock take(const std::filesystem::path& outFiles, Kind kind, const std::function<void()>& waiting = {});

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

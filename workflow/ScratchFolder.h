#pragma once
// A scratch folder of one kelvo-batch process in the temporary folder, removed at its end.
// A process that was killed cannot remove its own, so each new one removes those whose
// process has ended: every folder holds a lock file that its process keeps locked.

#include <filesystem>

class ScratchFolder {
public:
    /// Makes "kelvo-batch-XXXXXX" in `parent` (default: the temporary folder) after removing
    /// the scratch folders there whose process has ended.
    /// @throws std::runtime_error when the folder cannot be made.
    explicit ScratchFolder(std::filesystem::path parent = {});
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Removes every scratch folder in `parent` whose lock is free (its process has ended).
    /// Folders without a lock file are left alone. Returns the number removed.
    static int removeStale(const std::filesystem::path& parent);

private:
    std::filesystem::path path_;
    int lockFd_ = -1;
};

#pragma once
// What kelvo-batch tells the user while it runs: a progress bar on a terminal, one plain
// line per image otherwise, only failures with --quiet. Everything goes to stderr.

#include <chrono>
#include <cstdio>
#include <string>

class BatchProgress {
public:
    /// @param bar draw a bar that rewrites its line (stderr is a terminal)
    /// @param quiet report failures only
    BatchProgress(int count, bool bar, bool quiet, std::FILE* out = stderr);

    /// One image finished (in list order); `failure` is empty when it was processed.
    void image(const std::string& path, const std::string& failure);
    /// Ends the bar's line.
    void finish();

    /// "[#####.....]  12/60  3.4 img/s  0:15 left" for `done` of `count` after `seconds`.
    static std::string barText(int done, int count, double seconds, int width = 30);

private:
    int count_;
    int done_ = 0;
    bool bar_;
    bool quiet_;
    std::FILE* out_;
    std::chrono::steady_clock::time_point start_;
};

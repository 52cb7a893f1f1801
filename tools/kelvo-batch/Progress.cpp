/*
 * Prints a batch's progress while its images finish. Each reported image raises the count, refused
 * or not, and the run is closed with one last call, so that later output starts below the bar.
 */
#include "Progress.h"

#include <cmath>

BatchProgress::BatchProgress(int count, bool bar, bool quiet, std::FILE* out)
    : count_(count), bar_(bar && !quiet), quiet_(quiet), out_(out), start_(std::chrono::steady_clock::now()) {}

// Expects `done` from 0 to `count`, since the dots fill what the marks leave of the width. 12 of
// 60 after 4 seconds at width 30 gives 6 marks, 24 dots, 3.0 img/s and 48 / 3 = 16, so "0:16
// left". A count of 0 gives a full bar.
std::string BatchProgress::barText(int done, int count, double seconds, int width) {
    const int filled = count > 0 ? done * width / count : width;
    std::string text = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    const double rate = seconds > 0 ? done / seconds : 0.0;
    char numbers[128];
    if (rate > 0) {
        const long left = std::lround((count - done) / rate);
        std::snprintf(numbers, sizeof numbers, " %4d/%d  %.1f img/s  %ld:%02ld left", done, count, rate, left / 60,
                      left % 60);
    } else {
        std::snprintf(numbers, sizeof numbers, " %4d/%d", done, count);
    }
    return text + numbers;
}

void BatchProgress::image(const std::string& path, const std::string& failure) {
    ++done_;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (bar_) {
        // The failure takes the bar's place and ends its line, so it stays on screen while the bar
        // is drawn again below.
        if (!failure.empty())
            std::fprintf(out_, "\r\033[Kkelvo-batch: %s left out: %s\n", path.c_str(), failure.c_str());
        std::fprintf(out_, "\r\033[K%s", barText(done_, count_, seconds).c_str());
    } else if (!failure.empty()) {
        std::fprintf(out_, "kelvo-batch: [%d/%d] %s left out: %s\n", done_, count_, path.c_str(), failure.c_str());
    } else if (!quiet_) {
        std::fprintf(out_, "kelvo-batch: [%d/%d] %s done\n", done_, count_, path.c_str());
    }
    // The bar's text ends without a newline, so a buffered stream could hold it back.
    std::fflush(out_);
}

void BatchProgress::finish() {
    if (bar_ && done_ > 0) std::fputc('\n', out_);
    std::fflush(out_);
}

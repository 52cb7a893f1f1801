#pragma once
// The picture files of one processing call, encoded while the call goes on.

#include <future>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "PrimitiveClock.h"

namespace kelvo {

/// Writes pictures with imwrite (format by extension, no parameters), each failure skipped
/// silently. When OpenCV may use more than one thread (cv::getNumThreads() > 1, as in the
/// window) every picture is encoded on a thread of its own while the caller goes on;
/// with one thread (a batch worker) it is written at once on the caller's thread, so a
/// worker never takes more than its core. Every file is complete when wait() or the
/// destructor returns.
class FileWriter {
public:
    explicit FileWriter(PrimitiveClock* clock = nullptr);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    /// Queues `image` for `path`. The writer keeps a reference to the pixels: the caller
    /// must not change them until wait() returns (a copy is the caller's to make).
    void write(const std::string& path, const cv::Mat& image);
    /// Waits until every queued picture is written (or skipped).
    void wait();

private:
    PrimitiveClock* clock_;
    bool background_;
    std::vector<std::future<void>> pending_;
};

/// Writes `image` to `path` at once (format by extension, no parameters); a failed write,
/// also one that OpenCV raises as an error, is skipped silently. @return true when written.
bool writeImageQuietly(const std::string& path, const cv::Mat& image, PrimitiveClock* clock);

}  // namespace kelvo

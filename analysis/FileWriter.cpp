#include "FileWriter.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

namespace kelvo {

namespace {

bool encode(const std::string& path, const cv::Mat& image) {
    try {
        return cv::imwrite(path, image);
    } catch (const cv::Exception&) {
        return false;
    }
}

}  // namespace

bool writeImageQuietly(const std::string& path, const cv::Mat& image, PrimitiveClock* clock) {
    ClockScope timed(clock, ClockScope::File);
    return encode(path, image);
}

FileWriter::FileWriter(PrimitiveClock* clock) : clock_(clock), background_(cv::getNumThreads() > 1) {}

FileWriter::~FileWriter() { wait(); }

void FileWriter::write(const std::string& path, const cv::Mat& image) {
    if (!background_) {
        writeImageQuietly(path, image, clock_);
        return;
    }
    try {
        // The Mat header shares the pixels; the string is copied into the task.
        pending_.push_back(std::async(std::launch::async, [path, image] { encode(path, image); }));
    } catch (const std::system_error&) {
        writeImageQuietly(path, image, clock_);  // no thread to be had: write it now
    }
}

void FileWriter::wait() {
    if (pending_.empty()) return;
    ClockScope timed(clock_, ClockScope::File);
    for (std::future<void>& f : pending_) f.wait();
    pending_.clear();
}

}  // namespace kelvo

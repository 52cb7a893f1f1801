#pragma once
// Optional stopwatch for benchmarks: sums the time spent inside OpenCV calls, inside file
// writes and in the charts of one processing call, so that our own code can be told apart.

#include <chrono>

namespace kelvo {

/// Seconds spent in OpenCV primitives, in image/list file writes and in the chart step.
struct PrimitiveClock {
    double opencvSeconds = 0.0;
    double fileSeconds = 0.0;
    double chartSeconds = 0.0;
};

/// Adds the lifetime of the scope to `clock` (no-op when `clock` is null).
class ClockScope {
public:
    enum Kind { OpenCv, File, Charts };
    explicit ClockScope(PrimitiveClock* clock, Kind kind = OpenCv) : clock_(clock), kind_(kind) {
        if (clock_) start_ = std::chrono::steady_clock::now();
    }
    ~ClockScope() {
        if (!clock_) return;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        (kind_ == OpenCv ? clock_->opencvSeconds : kind_ == File ? clock_->fileSeconds : clock_->chartSeconds) += s;
    }
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

private:
    PrimitiveClock* clock_;
    Kind kind_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace kelvo

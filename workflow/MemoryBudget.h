#pragma once
// How much memory the batch's workers may take together: each image reserves what its
// picture will need before it is read, and a worker waits while the others hold too much,
// so a folder of big pictures runs on fewer workers instead of exhausting the machine.

#include <QSize>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>

class MemoryBudget {
public:
    explicit MemoryBudget(std::int64_t bytes);

    /// Reserves `bytes`, waiting while the reservations of others leave too little. A
    /// reservation larger than the whole budget is granted when nothing else is held, so
    /// every image runs, the largest ones alone. Returns the amount reserved.
    std::int64_t reserve(std::int64_t bytes);
    /// Gives back a reservation.
    void release(std::int64_t bytes);

    std::int64_t budget() const { return budget_; }
    /// The most held at once so far.
    std::int64_t peak() const;

    /// The default budget: half of the machine's memory, or of the memory limit of the
    /// process's control groups when that is lower (a cluster job's share; see
    /// kelvo::usableMemoryBytes).
    static std::int64_t defaultBytes();

private:
    const std::int64_t budget_;
    std::int64_t held_ = 0;
    std::int64_t peak_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
};

/// What processing a picture of the `declared` size takes at most, in bytes: its decoding
/// (up to eight bytes a pixel), the workspace rows and the analysis of them (the top 950
/// rows, or with `wholePicture` every row that is read), and a fixed share for the worker.
/// An invalid size counts as the largest picture that is read.
std::int64_t pictureMemoryEstimate(QSize declared, bool wholePicture = false);

/// The declared size of the picture at `path` from its header alone (invalid when unknown).
QSize declaredPictureSize(const QString& path);

/// Reserves and releases a share of a budget within a scope.
class MemoryReservation {
public:
    MemoryReservation(MemoryBudget& budget, std::int64_t bytes) : budget_(budget), bytes_(budget.reserve(bytes)) {}
    ~MemoryReservation() { budget_.release(bytes_); }
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

private:
    MemoryBudget& budget_;
    std::int64_t bytes_;
};

/*
 * Shares out memory as a byte count under one mutex and estimates what a picture needs from its
 * declared size. Each release must give back exactly what its reserve returned, or held_ drifts.
 */
#include "MemoryBudget.h"

#include "AnalysedArea.h"
#include "ImageIO.h"
#include "ProcessLimits.h"

#include <algorithm>

MemoryBudget::MemoryBudget(std::int64_t bytes) : budget_(std::max<std::int64_t>(bytes, 1)) {}

std::int64_t MemoryBudget::reserve(std::int64_t bytes) {
    bytes = std::max<std::int64_t>(bytes, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    // With nothing held, any request passes: under a budget of 4 GiB, one of 6 GiB waits for the
    // others to finish and then runs alone.
    freed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= budget_; });
    held_ += bytes;
    peak_ = std::max(peak_, held_);
    return bytes;
}

void MemoryBudget::release(std::int64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= bytes;
    }
    // Wakes all waiters, because they want different amounts and a single one woken might still
    // not fit.
    freed_.notify_all();
}

std::int64_t MemoryBudget::peak() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
}

std::int64_t MemoryBudget::defaultBytes() { return kelvo::usableMemoryBytes() / 2; }

std::int64_t pictureMemoryEstimate(QSize declared, bool wholePicture) {
    std::int64_t width = declared.width(), height = declared.height();
    if (!declared.isValid()) {
        width = 10'000;
        height = MaxPicturePixels / width;
    }
    // For 2048 x 900 pixels, all rows analysed: 14745600 bytes decoded, 117964800 for the analysis
    // and the fixed 64 MiB, together 199819264.
    const std::int64_t decoded = width * height * 8;
    // The workspace copy, the exchange bitmap and the library's images of the analysed rows.
    const std::int64_t rows = wholePicture ? kMaxWholeSide + 1 : WorkspaceMaxRows;
    const std::int64_t analysed = width * std::min<std::int64_t>(height, rows) * 64;
    return decoded + analysed + (std::int64_t(64) << 20);
}

QSize declaredPictureSize(const QString& path) { return pictureSize(path); }

#include "MemoryBudget.h"

#include "ImageIO.h"
#include "ImageIO.h"


#include <algorithm>
#include <fstream>
#include <string>

#include <unistd.h>

MemoryBudget::MemoryBudget(std::int64_t bytes) : budget_(std::max<std::int64_t>(bytes, 1)) {}

std::int64_t MemoryBudget::reserve(std::int64_t bytes) {
    bytes = std::max<std::int64_t>(bytes, 0);
    std::unique_lock<std::mutex> lock(mutex_);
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
    freed_.notify_all();
}

std::int64_t MemoryBudget::peak() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
}

std::int64_t MemoryBudget::defaultBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    std::int64_t total = pages > 0 && pageSize > 0 ? std::int64_t(pages) * pageSize : std::int64_t(4) << 30;
    // cgroup v2, then v1: "max" or a huge number means no limit of its own.
    for (const char* limitFile : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(limitFile);
        std::string text;
        if (in >> text && !text.empty() && text != "max") {
            try {
                const std::int64_t limit = std::stoll(text);
                if (limit > 0) total = std::min(total, limit);
            } catch (...) {
            }
            break;
        }
    }
    return total / 2;
}

std::int64_t pictureMemoryEstimate(QSize declared) {
    std::int64_t width = declared.width(), height = declared.height();
    if (!declared.isValid()) {
        width = 10'000;
        height = MaxPicturePixels / width;
    }
    const std::int64_t decoded = width * height * 8;
    // The workspace copy, the exchange bitmap and the library's images of the analysed rows.
    const std::int64_t analysed = width * std::min<std::int64_t>(height, WorkspaceMaxRows) * 64;
    return decoded + analysed + (std::int64_t(64) << 20);
}

QSize declaredPictureSize(const QString& path) {
    return pictureSize(path);
}

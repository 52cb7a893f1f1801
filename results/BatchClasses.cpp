#include "BatchClasses.h"

namespace kelvo {

namespace {
constexpr std::size_t kWaiting = 8;  // images that may wait for their classes
}  // namespace

BatchClasses::~BatchClasses() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BatchClasses::add(std::vector<double> ecdUm, std::vector<double> areaUm2) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.wait(lock, [this] { return waiting_.size() < kWaiting; });
    waiting_.emplace_back(std::move(ecdUm), std::move(areaUm2));
    lock.unlock();
    changed_.notify_all();
}

const DiameterBinner& BatchClasses::all() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !adding_; });
    return binner_;
}

void BatchClasses::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !waiting_.empty() || ending_; });
        if (waiting_.empty()) return;
        auto image = std::move(waiting_.front());
        waiting_.pop_front();
        adding_ = true;
        lock.unlock();
        changed_.notify_all();
        binner_.add(image.first, image.second);
        lock.lock();
        adding_ = false;
        changed_.notify_all();
    }
}

}  // namespace kelvo

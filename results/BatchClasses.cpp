#include "BatchClasses.h"

namespace kelvo {

namespace {
constexpr std::size_t kWaiting = 8;  // images that may wait for their classes
constexpr std::size_t kWake = 4;     // the thread is woken for this many, not for each image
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
    const bool wake = waiting_.size() >= kWake || wanted_;
    lock.unlock();
    if (wake) changed_.notify_all();
}

const DiameterBinner& BatchClasses::all() {
    std::unique_lock<std::mutex> lock(mutex_);
    wanted_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return waiting_.empty() && !adding_; });
    return binner_;
}

void BatchClasses::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || (!waiting_.empty() && (waiting_.size() >= kWake || wanted_)); });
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

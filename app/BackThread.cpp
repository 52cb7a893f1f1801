/*
 * Runs a loop on its own thread that measures, formats and passes each result to the receiver's
 * thread through a queued call. handOver blocks until that call has run or stop is set, so calls
 * do not pile up in the queue. The mutex, condition variable and stop flag sit in Shared, which
 * the thread object, run() and each posted call hold by shared_ptr. Setting stop ends the probe,
 * the hand-over wait and the pause alike, and run() then leaves its loop.
 */
#include "BackThread.h"

#include "FtpConnection.h"

#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <fstream>
#include <sstream>

namespace kelvo {

MemoryStatus parseMeminfo(const std::string& text) {
    std::uint64_t totalKb = 0, availKb = 0;
    std::istringstream in(text);
    for (std::string key; in >> key;) {
        std::uint64_t value = 0;
        if (!(in >> value)) break;
        if (key == "MemTotal:")
            totalKb = value;
        else if (key == "MemAvailable:")
            availKb = value;
        in.ignore(1 << 10, '\n');
    }
    MemoryStatus m;
    m.totalBytes = totalKb * 1024;
    m.availableBytes = availKb * 1024;
    // Skips a zero total, which would divide by zero, and an available figure above the total,
    // which would wrap the unsigned difference. Total 1000 and available 250 give 75.
    if (m.totalBytes > 0 && m.availableBytes <= m.totalBytes)
        m.loadPercent = static_cast<unsigned>((m.totalBytes - m.availableBytes) * 100 / m.totalBytes);
    return m;
}

MemoryStatus readMemoryStatus() {
    std::ifstream f("/proc/meminfo");
    std::ostringstream ss;
    ss << f.rdbuf();
    return parseMeminfo(ss.str());
}

std::string ramStatusText(const MemoryStatus& m) {
    constexpr std::uint64_t kMb = 1048576;
    return "RAM available " + std::to_string(m.availableBytes / kMb) + " MB of total " +
           std::to_string(m.totalBytes / kMb) + " MB (" + std::to_string(m.loadPercent) + " percent of memory in use)";
}

bool probeUpdateServer(const UpdateConfig& cfg, const std::atomic<bool>* stop, long connectTimeoutSec) {
    if (cfg.host.empty()) return false;
    FtpConnection conn(cfg, connectTimeoutSec);
    conn.setCancelFlag(stop);
    conn.resetRequest();
    curl_easy_setopt(conn.handle(), CURLOPT_URL, conn.url("").c_str());
    // No body is fetched, as the log-in is what counts. The connection is closed afterwards, and
    // the whole attempt may take 9 seconds for a connect timeout of 3.
    curl_easy_setopt(conn.handle(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(conn.handle(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(conn.handle(), CURLOPT_TIMEOUT, connectTimeoutSec * 3);
    return conn.perform().ok();
}

}  // namespace kelvo

const char* const TBackThread::kNetOkText = "Internet connection OK";
const char* const TBackThread::kNetFailText = "NO INTERNET CONNECTION";

// Outlives the thread object: posted hand-overs may still sit in the window's queue.
struct TBackThread::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stop{false};
    std::uint64_t applied = 0;  ///< number of the last hand-over applied or dropped
};

TBackThread::TBackThread(bool CreateSuspended, const kelvo::UpdateConfig& cfg, QObject* receiver, ShowRamFn showRam,
                         ShowNetFn showNet, int cycleMs)
    : cfg_(cfg),
      receiver_(receiver),
      showRam_(std::move(showRam)),
      showNet_(std::move(showNet)),
      cycleMs_(cycleMs),
      shared_(std::make_shared<Shared>()) {
    if (!CreateSuspended) start();
}

TBackThread::~TBackThread() {
    // Both steps are needed: wait() alone would not return while run() keeps looping, and a
    // QThread must not be destroyed while it runs.
    Terminate();
    wait();
}

void TBackThread::Terminate() {
    {
        // Setting stop under the mutex keeps a waiter from testing the flag, missing the notify
        // and then sleeping on.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
}

bool TBackThread::handOver(std::function<void()> apply) {
    static thread_local std::uint64_t counter = 0;
    const std::uint64_t ticket = ++counter;
    std::shared_ptr<Shared> shared = shared_;
    QPointer<QObject> receiver(receiver_);
    if (!receiver) return false;
    QMetaObject::invokeMethod(
        receiver.data(),
        [shared, ticket, apply = std::move(apply)] {
            // apply() runs with the mutex held, so Terminate() waits for a show function under way
            // and none starts after it returns. A show function must not call Terminate() itself,
            // as this mutex is not recursive.
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (!shared->stop) apply();  // a hand-over after the close began is dropped
            shared->applied = ticket;
            shared->wake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->wake.wait(lock, [&] { return shared->stop || shared->applied >= ticket; });
    return !shared->stop;
}

void TBackThread::run() {
    const std::shared_ptr<Shared> shared = shared_;
    while (!shared->stop) {
        RamText = QString::fromStdString(kelvo::ramStatusText(kelvo::readMemoryStatus()));
        if (!handOver([show = showRam_, text = RamText] {
                if (show) show(text);
            }))
            break;

        const bool reachable = kelvo::probeUpdateServer(cfg_, &shared->stop);
        NetText = reachable ? kNetOkText : kNetFailText;
        NetColor = reachable ? netOkColor() : netFailColor();
        if (!handOver([show = showNet_, text = NetText, color = NetColor] {
                if (show) show(text, color);
            }))
            break;

        std::unique_lock<std::mutex> lock(shared->mutex);
        // Stop ends the pause early. The pause starts after both hand-overs, so a slow probe
        // lengthens the cycle.
        shared->wake.wait_for(lock, std::chrono::milliseconds(cycleMs_), [&] { return bool(shared->stop); });
    }
}

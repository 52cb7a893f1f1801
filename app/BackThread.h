#pragma once
// TBackThread: the status probe. Every cycle it reads the free RAM and tries an FTP log-in
// to the update server, and hands both status lines to the window thread, waiting until
// they are applied. Terminate() ends it at once, also while it sleeps or waits on the
// network, and drops a hand-over that has not been applied yet.

#include "UpdateConfig.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kelvo {

/// Physical memory figures of the machine.
struct MemoryStatus {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
    unsigned loadPercent = 0;  ///< used share, 0..100, rounded down
};

/// Reads MemTotal and MemAvailable (kB) from the text of /proc/meminfo; missing fields
/// give 0. The load is (total - available) * 100 / total, 0 for a zero total.
MemoryStatus parseMeminfo(const std::string& text);

/// The machine's figures from /proc/meminfo (all 0 when it cannot be read).
MemoryStatus readMemoryStatus();

/// "RAM available A MB of total T MB (L percent of memory in use)", A and T in bytes
/// divided by 1048576 with the remainder dropped.
std::string ramStatusText(const MemoryStatus& m);

/// One FTP log-in to the configured server (connect timeout `connectTimeoutSec`); true when
/// it succeeds. Returns false at once, without network, when no host is configured, and
/// aborts early when `*stop` becomes true.
bool probeUpdateServer(const UpdateConfig& cfg, const std::atomic<bool>* stop, long connectTimeoutSec = 3);

}  // namespace kelvo

/// The probe thread. Texts and colour are written by the thread and applied on the window
/// thread through the two show functions.
class TBackThread : public QThread {
    Q_OBJECT
public:
    using ShowRamFn = std::function<void(const QString& text)>;
    using ShowNetFn = std::function<void(const QString& text, const QColor& color)>;

    /// `receiver` lives on the window thread; the show functions run there, never after
    /// Terminate(). `cycleMs`: the pause between two cycles.
    TBackThread(bool CreateSuspended, const kelvo::UpdateConfig& cfg, QObject* receiver, ShowRamFn showRam,
                ShowNetFn showNet, int cycleMs = 3000);
    ~TBackThread() override;

    /// Stop request: wakes the pause, aborts a log-in under way and releases a pending
    /// hand-over. Safe to call from any thread, any number of times.
    void Terminate();

    QString RamText;
    QString NetText;
    QColor NetColor;

    /// Texts and colours of the Internet line.
    static const char* const kNetOkText;
    static const char* const kNetFailText;
    static QColor netOkColor() { return QColor(0, 128, 128); }
    static QColor netFailColor() { return QColor(255, 0, 0); }

protected:
    void run() override;

private:
    struct Shared;
    bool handOver(std::function<void()> apply);

    kelvo::UpdateConfig cfg_;
    QObject* receiver_;
    ShowRamFn showRam_;
    ShowNetFn showNet_;
    int cycleMs_;
    std::shared_ptr<Shared> shared_;
};

/*
 * Drives the online update as a state machine: a download run goes from Idle through Downloading
 * to Pending or back to Idle, and finalize leads from Pending to Finalising. The run works on its
 * own thread and posts its result to the controller's event loop, where runFinished joins the
 * thread and changes the state. The marker file carries Pending across a restart of the program.
 * After stop, no further run can start.
 */
#include "UpdateController.h"

#include "UpdateConfig.h"
#include "UpdateNames.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace kelvo {

UpdateController::UpdateController(fs::path programDir, QObject* parent)
    : QObject(parent), programDir_(std::move(programDir)) {}

// A std::thread destroyed while joinable terminates the process, so the worker is joined before
// the members go.
UpdateController::~UpdateController() { stop(); }

void UpdateController::setState(State s) {
    if (s == state_) return;
    state_ = s;
    emit stateChanged(s);
}

void UpdateController::restoreFromMarker() {
    std::error_code ec;
    if (state_ != State::Idle) return;
    const fs::path note = programDir_ / kUpdateFailedNoteName;
    std::string reason;
    // symlink_status does not follow a link, so a linked note is ignored, as is one above 1024
    // bytes; only the first line is shown.
    if (fs::is_regular_file(fs::symlink_status(note, ec)) && fs::file_size(note, ec) <= 1024) {
        std::ifstream in(note, std::ios::binary);
        std::getline(in, reason);
    }
    // Removed even when it was not read, so a reason appears once at most.
    fs::remove(note, ec);
    if (!reason.empty()) emit statusChanged(QStringLiteral("Update not installed: ") + QString::fromStdString(reason));
    if (!fs::exists(programDir_ / kUpdateMarkerName, ec)) return;
    setState(State::Pending);
    emit statusChanged(QStringLiteral("Click Finalize ... to complete update"));
}

bool UpdateController::startDownload() {
    if (state_ != State::Idle || stopped_) return false;
    joinWorker();  // a finished run whose end has not been handled yet
    const UpdateConfig cfg = loadUpdateConfig((programDir_ / kUpdateConfigFileName).string());
    UpdateRunView view;
    // Called on the worker thread: the signals reach the window's thread queued, in order.
    view.status = [this](const std::string& text) { emit statusChanged(QString::fromStdString(text)); };
    view.fileStarting = [this](const std::string& path) { emit fileStarting(QString::fromStdString(path)); };
    view.percent = [this](int percent) { emit percentDone(percent); };
    run_ = std::make_unique<UpdateDownloadRun>(cfg, programDir_, view);
    setState(State::Downloading);
    // The thread holds a plain pointer into run_, which must therefore outlive it; joinWorker
    // joins before it resets.
    worker_ = std::thread([this, run = run_.get()] {
        const UpdateRunResult result = run->Run();
        QMetaObject::invokeMethod(
            this, [this, result] { runFinished(result); }, Qt::QueuedConnection);
    });
    return true;
}

void UpdateController::runFinished(const UpdateRunResult& result) {
    // An end still queued when stop ran arrives here and is dropped.
    if (state_ != State::Downloading || stopped_) return;
    joinWorker();
    setState(result.armed ? State::Pending : State::Idle);
    emit downloadFinished(result.armed);
}

void UpdateController::cancel() {
    if (run_) run_->Cancel();
}

void UpdateController::joinWorker() {
    if (worker_.joinable()) worker_.join();
    run_.reset();
}

void UpdateController::stop() {
    // Set before the join, so an end posted during the wait is already ignored.
    stopped_ = true;
    cancel();
    joinWorker();
}

bool UpdateController::finalize(int delayMs) {
    if (state_ != State::Pending) return false;
    const UpdateConfig cfg = loadUpdateConfig((programDir_ / kUpdateConfigFileName).string());
    // Checked again here: the restarter that is about to run comes from the package.
    const std::string refusal = prepareRestarter(programDir_, cfg.publicKey);
    if (!refusal.empty()) {
        std::error_code ec;
        // Without the marker, the next start does not offer the refused package again.
        fs::remove(programDir_ / kUpdateMarkerName, ec);
        setState(State::Idle);
        emit statusChanged(QString::fromStdString(refusal));
        return false;
    }
    // Blocks the calling thread; delayMs must not be negative, since the cast would turn -1 into a
    // huge wait.
    QThread::msleep(static_cast<unsigned long>(delayMs));
    const QString folder = QString::fromStdString(programDir_.string());
    if (!QProcess::startDetached(QDir(folder).filePath(QLatin1String(kRestarterName)), {}, folder)) {
        // Closing now would leave nothing to finish the update.
        emit statusChanged(QStringLiteral("Problem starting KelvoRestart"));
        // State and marker stay, so finalize can be called again.
        return false;
    }
    setState(State::Finalising);
    return true;
}

}  // namespace kelvo

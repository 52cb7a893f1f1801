#pragma once
// The online update as the window sees it: one state, a download run on a worker thread,
// the finalisation, and signals for everything the window shows. No widgets.

#include "Update.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <thread>

namespace kelvo {

class UpdateController : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,         ///< nothing downloaded; a click starts a download run
        Downloading,  ///< a run is under way on the worker thread
        Pending,      ///< a verified package waits in the mirror (marker "UpdatePending")
        Finalising    ///< the restarter has been started; the program closes
    };
    Q_ENUM(State)

    /// `programDir`: the program folder with update.ini, the mirror and the marker.
    explicit UpdateController(std::filesystem::path programDir, QObject* parent = nullptr);
    /// Stops a run in progress and waits for its thread.
    ~UpdateController() override;

    State state() const { return state_; }

    /// At start-up: Pending (with its status text) when the marker exists; otherwise the
    /// reason of a package the restarter refused, once ("Update not installed: ...").
    void restoreFromMarker();

    /// Idle → Downloading: reads update.ini and runs the download on the worker thread.
    /// Returns false (and does nothing) in any other state.
    bool startDownload();

    /// Asks the run in progress to stop; it ends with "Update cancelled". Thread-safe.
    void cancel();

    /// Cancels and waits for the worker; no signal comes after it (the close sequence).
    void stop();

    /// Pending → Finalising: checks the mirror again, puts the delivered restarter in place,
    /// waits `delayMs` and starts the restarter in the program folder. A refused mirror
    /// removes the marker and goes back to Idle with its text; a restarter that cannot be
    /// started keeps Pending. Returns true when the restarter runs (the window closes then).
    bool finalize(int delayMs);

signals:
    /// The state changed (on the controller's thread).
    void stateChanged(kelvo::UpdateController::State state);
    /// A status text for the window; emitted on the worker thread during a run.
    void statusChanged(const QString& text);
    /// A file download starts (its remote path); emitted on the worker thread.
    void fileStarting(const QString& remotePath);
    /// Percent of the running transfer, 0 … 100; emitted on the worker thread.
    void percentDone(int percent);
    /// A download run ended (after stateChanged); `armed`: the finalisation may follow.
    void downloadFinished(bool armed);

private:
    void setState(State s);
    void runFinished(const UpdateRunResult& result);
    void joinWorker();

    std::filesystem::path programDir_;
    State state_ = State::Idle;
    bool stopped_ = false;                    ///< after stop(): a run's late end is not reported
    std::unique_ptr<UpdateDownloadRun> run_;  ///< lives while a run is under way
    std::thread worker_;
};

}  // namespace kelvo

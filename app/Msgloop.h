#pragma once
// The update's progress message: a custom event with the number of WM_UPDATE_PROGRESS,
// posted to the main window while a download runs, and the hook that turns it into the
// status text and the button's progress value.

#include <QEvent>
#include <QString>

#include <cstdint>
#include <functional>

/// WM_APP + 10, the number of the progress message and of its event type.
inline constexpr int WM_UPDATE_PROGRESS = 32778;

/// One progress message. wParam 8: a file download starts, `text` is its remote path
/// (carried in the event itself, so it stays valid however late the event is handled);
/// wParam 9: percent done in lParam.
class UpdateProgressEvent : public QEvent {
public:
    static constexpr int kFileStarting = 8;
    static constexpr int kPercent = 9;

    UpdateProgressEvent(int wParam, std::intptr_t lParam, QString text = {});

    /// The event type WM_UPDATE_PROGRESS, reserved with Qt on first use.
    static QEvent::Type eventType();

    const int wParam;
    const std::intptr_t lParam;
    const QString text;
};

/// The message hook. For a WM_UPDATE_PROGRESS event: wParam 8 sets the status text to
/// "Downloading " + the path, wParam 9 sets the progress value to lParam; other wParams
/// change nothing. Returns true for every WM_UPDATE_PROGRESS event, false for all others.
bool ApplicationEventsMessage(QEvent* e, const std::function<void(const QString&)>& setStatusText,
                              const std::function<void(int)>& setProgress);

/*
 * Carries download progress to the window as a custom Qt event and decodes it there into status
 * text or a percentage. Both sides take the type from eventType, since Qt may register another
 * number if the wanted one is taken.
 */
#include "Msgloop.h"

UpdateProgressEvent::UpdateProgressEvent(int w, std::intptr_t l, QString t)
    : QEvent(eventType()), wParam(w), lParam(l), text(std::move(t)) {}

QEvent::Type UpdateProgressEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType(WM_UPDATE_PROGRESS));
    return type;
}

bool ApplicationEventsMessage(QEvent* e, const std::function<void(const QString&)>& setStatusText,
                              const std::function<void(int)>& setProgress) {
    if (!e || e->type() != UpdateProgressEvent::eventType()) return false;
    // The type check above is what makes this cast valid.
    const auto* m = static_cast<const UpdateProgressEvent*>(e);
    if (m->wParam == UpdateProgressEvent::kFileStarting && setStatusText)
        setStatusText(QStringLiteral("Downloading ") + m->text);
    else if (m->wParam == UpdateProgressEvent::kPercent && setProgress)
        setProgress(static_cast<int>(m->lParam));
    return true;
}

#include "WindowTiling.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// A window keeps at least this much of its width in view when they must overlap, and the
// next one starts this much lower, so its title bar shows too.
constexpr int kTitleStep = 28;

// The 3D window changes its title once shown: place it by a name of its own.
QString placeKey(const QWidget* w) {
    if (qstrcmp(w->metaObject()->className(), "CPlotimDialog") == 0)
        return QStringLiteral("3D");
    return w->windowTitle();
}

}  // namespace

QList<QPoint> tileSlots(const QList<QSize>& sizes, const QRect& area) {
    QList<QPoint> corners;
    const int n = sizes.size();
    if (n == 0)
        return corners;
    int total = 0;
    for (const QSize& s : sizes)
        total += s.width();
    // Side by side when they fit; otherwise each steps right by an equal share of the room
    // the last one leaves, and down by a title bar.
    const bool fit = total <= area.width();
    const int room = std::max(0, area.width() - sizes.last().width());
    const int step = n > 1 ? room / (n - 1) : 0;
    int x = area.left();
    for (int i = 0; i < n; ++i) {
        const int y = fit ? area.top() : area.top() + i * kTitleStep;
        corners << QPoint(fit ? x : area.left() + i * step, std::max(area.top(), y));
        x += sizes[i].width();
    }
    return corners;
}

LibraryWindowTiling::LibraryWindowTiling(QWidget* mainWindow) : QObject(mainWindow), mainWindow_(mainWindow) {
    qApp->installEventFilter(this);
}

bool LibraryWindowTiling::isLibraryWindow(const QWidget* w) {
    if (!w || !w->isWindow())
        return false;
    const char* name = w->metaObject()->className();
    return qstrcmp(name, "CvWindow") == 0 || qstrcmp(name, "CPlotimDialog") == 0;
}

bool LibraryWindowTiling::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type t = e->type();
    if ((t == QEvent::Show || t == QEvent::Move) && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (isLibraryWindow(w)) {
            if (t == QEvent::Show && !open_.contains(w)) {
                open_.append(w);
                // The window takes its final size only when its picture is in: place it
                // once the opening call has returned.
                if (!pending_) {
                    pending_ = true;
                    QTimer::singleShot(0, this, [this] { arrange(); });
                }
            } else if (t == QEvent::Move && !arranging_ && !pending_ && w->isVisible() && open_.contains(w)) {
                places_[placeKey(w)] = w->pos();  // moved by the user
            }
        }
    }
    return QObject::eventFilter(watched, e);
}

void LibraryWindowTiling::arrange() {
    pending_ = false;
    open_.removeAll(nullptr);
    QList<QWidget*> shown;
    for (const QPointer<QWidget>& w : open_)
        if (w->isVisible())
            shown << w.data();
    // Closed windows leave the list; a window of the same title takes their place later.
    open_.erase(std::remove_if(open_.begin(), open_.end(), [](const QPointer<QWidget>& w) { return !w->isVisible(); }),
                open_.end());
    if (shown.isEmpty())
        return;
    const QScreen* screen = mainWindow_ && mainWindow_->screen() ? mainWindow_->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QList<QSize> sizes;
    for (QWidget* w : shown)
        sizes << w->frameGeometry().size();
    const QList<QPoint> corners = tileSlots(sizes, area);

    arranging_ = true;
    for (int i = 0; i < shown.size(); ++i) {
        QWidget* w = shown[i];
        if (w->property("kelvoPlaced").toBool())
            continue;
        w->setProperty("kelvoPlaced", true);
        const QString key = placeKey(w);
        w->move(places_.contains(key) ? places_.value(key) : corners[i]);
        places_[key] = w->pos();
        // Above the main window, also when the user clicks into it.
        if (mainWindow_ && w->windowHandle() && mainWindow_->windowHandle())
            w->windowHandle()->setTransientParent(mainWindow_->windowHandle());
        w->raise();
    }
    arranging_ = false;
}

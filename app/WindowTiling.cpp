#include "WindowTiling.h"

#include <QApplication>
#include <QCursor>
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

// True once a window manager has put a frame (title bar, borders) around the window.
bool framed(const QWidget* w) { return w && w->frameGeometry().topLeft() != w->geometry().topLeft(); }

// The places a window has stood at that the user did not choose: where it opened and each
// place this tiling gave it. A window manager answers moves (and places a new window
// itself) a while after they were asked for, so a window can be seen at one of them after a
// newer place was given: that is no move of the user's.
void noteNotTheUsers(QWidget* w) {
    QVariantList seen = w->property("kelvoNotTheUsers").toList();
    if (seen.contains(w->pos())) return;
    seen.append(w->pos());
    w->setProperty("kelvoNotTheUsers", seen);
}
bool standsWhereNotTheUsers(const QWidget* w) { return w->property("kelvoNotTheUsers").toList().contains(w->pos()); }

// How often a window found at such a place is put back at its own.
constexpr int kPlaceAgainLimit = 8;

// The 3D window changes its title once shown: place it by a name of its own.
QString placeKey(const QWidget* w) {
    if (qstrcmp(w->metaObject()->className(), "CPlotimDialog") == 0) return QStringLiteral("3D");
    return w->windowTitle();
}

}  // namespace

namespace {

// Rows left to right, top to bottom; false when a window does not fit.
bool packInRows(const QList<QSize>& sizes, const QRect& area, QList<QPoint>* corners) {
    int x = area.left(), y = area.top(), rowHeight = 0;
    for (const QSize& s : sizes) {
        if (x > area.left() && x + s.width() > area.left() + area.width()) {
            x = area.left();
            y += rowHeight;
            rowHeight = 0;
        }
        if (s.width() > area.width() || y + s.height() > area.top() + area.height()) return false;
        if (corners) *corners << QPoint(x, y);
        x += s.width();
        rowHeight = std::max(rowHeight, s.height());
    }
    return true;
}

// `corner` moved so that a window of `size` lies inside `screen`, its top left first.
QPoint inside(QPoint corner, const QSize& size, const QRect& screen) {
    corner.setX(std::max(screen.left(), std::min(corner.x(), screen.left() + screen.width() - size.width())));
    corner.setY(std::max(screen.top(), std::min(corner.y(), screen.top() + screen.height() - size.height())));
    return corner;
}

}  // namespace

bool fitsInRows(const QList<QSize>& sizes, const QRect& area) { return packInRows(sizes, area, nullptr); }

QList<QPoint> tileSlots(const QList<QSize>& sizes, const QRect& area, const QRect& screen) {
    QList<QPoint> corners;
    const int n = sizes.size();
    if (n == 0 || packInRows(sizes, area, &corners)) return corners;
    corners.clear();
    int widest = 0;
    for (const QSize& s : sizes) widest = std::max(widest, s.width());
    const int step = n > 1 ? std::max(0, area.width() - widest) / (n - 1) : 0;
    for (int i = 0; i < n; ++i)
        corners << inside(QPoint(area.left() + i * step, area.top() + i * kTitleStep), sizes[i], screen);
    return corners;
}

QRect libraryWindowArea(const QList<QSize>& sizes, const QRect& screen, const QRect& mainFrame, const QRect& view) {
    const QRect main = mainFrame.intersected(screen);
    const QRect strips[] = {
        QRect(QPoint(main.right() + 1, screen.top()), screen.bottomRight()),
        QRect(QPoint(screen.left(), main.bottom() + 1), screen.bottomRight()),
        QRect(screen.topLeft(), QPoint(main.left() - 1, screen.bottom())),
        QRect(screen.topLeft(), QPoint(screen.right(), main.top() - 1)),
    };
    QRect largest;
    const auto size = [](const QRect& r) { return r.isValid() ? qint64(r.width()) * r.height() : 0; };
    for (const QRect& strip : strips) {
        if (strip.isValid() && fitsInRows(sizes, strip)) return strip;
        if (size(strip) > size(largest)) largest = strip;
    }
    const QRect picture = view.intersected(screen);
    if (!picture.isEmpty()) return picture;
    if (main.isEmpty()) return screen;
    return largest.isValid() && !largest.isEmpty() ? largest : screen;
}

LibraryWindowTiling::LibraryWindowTiling(QWidget* mainWindow) : QObject(mainWindow), mainWindow_(mainWindow) {
    qApp->installEventFilter(this);
}

bool LibraryWindowTiling::isLibraryWindow(const QWidget* w) {
    if (!w || !w->isWindow()) return false;
    const char* name = w->metaObject()->className();
    return qstrcmp(name, "CvWindow") == 0 || qstrcmp(name, "CPlotimDialog") == 0;
}

bool LibraryWindowTiling::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type t = e->type();
    if (t == QEvent::Expose && watched->isWindowType()) {
        // Mapped by the window manager (after it framed and placed the window itself):
        // now its place can be given.
        QWidget* w = QWidget::find(static_cast<QWindow*>(watched)->winId());
        if (w && open_.contains(w) && !w->property("kelvoPlaced").toBool()) scheduleArrange();
    }
    if ((t == QEvent::Show || t == QEvent::Move || t == QEvent::Resize) && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (isLibraryWindow(w)) {
            if (t == QEvent::Show && !open_.contains(w)) {
                open_.append(w);
                // The window takes its final size only when its picture is in: place it
                // once the opening call has returned.
                scheduleArrange();
            } else if (t == QEvent::Resize && open_.contains(w) && w->isVisible()) {
                scheduleArrange();  // a window that grew would cover its neighbours
            } else if (t == QEvent::Move && !arranging_ && w->isVisible() && open_.contains(w)) {
                if (!w->property("kelvoPlaced").toBool()) {
                    noteNotTheUsers(w);  // where the window system or its manager put it first
                } else if (w->pos() != w->property("kelvoPlacedAt").toPoint()) {
                    // Under a window manager the user drags a window by its title bar, so the
                    // pointer is on it; any other move is the manager's (a late answer to an
                    // earlier move, its own first placing): the window goes back to its place,
                    // a few times at most should a manager insist.
                    const QRect frame = w->frameGeometry();
                    const QRect titleBar(frame.topLeft(), QPoint(frame.right(), w->geometry().top() - 1));
                    const bool dragged = !framed(mainWindow_) || titleBar.contains(QCursor::pos());
                    const int again = w->property("kelvoPlacedAgain").toInt();
                    if ((standsWhereNotTheUsers(w) || !dragged) && again < kPlaceAgainLimit) {
                        w->setProperty("kelvoPlacedAgain", again + 1);
                        scheduleArrange();
                    } else {
                        places_[placeKey(w)] = w->pos();  // moved by the user
                    }
                }
            }
        }
    }
    return QObject::eventFilter(watched, e);
}

void LibraryWindowTiling::scheduleArrange() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] { arrange(); });
}

void LibraryWindowTiling::arrange() {
    pending_ = false;
    open_.removeAll(nullptr);
    QList<QWidget*> shown;
    for (const QPointer<QWidget>& w : open_)
        if (w->isVisible()) shown << w.data();
    // Closed windows leave the list; a window of the same title takes their place later.
    open_.erase(std::remove_if(open_.begin(), open_.end(), [](const QPointer<QWidget>& w) { return !w->isVisible(); }),
                open_.end());
    if (shown.isEmpty()) return;
    const QScreen* screen =
        mainWindow_ && mainWindow_->screen() ? mainWindow_->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QList<QSize> sizes;
    for (QWidget* w : shown) sizes << w->frameGeometry().size();
    // Off the main window's controls: beside it, or over its picture.
    QRect mainFrame, view;
    if (mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized()) {
        mainFrame = mainWindow_->frameGeometry();
        const QWidget* picture = mainWindow_->findChild<QWidget*>(QStringLiteral("ScrollBox1"));
        if (picture && picture->isVisible()) view = QRect(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    }
    const QList<QPoint> corners = tileSlots(sizes, libraryWindowArea(sizes, available, mainFrame, view), available);

    // Under a window manager (it has framed the main window) a window is placed once the
    // manager has framed, placed and shown it: a place given before would be taken for its
    // inside, with the title bar above it, and the manager's own placing would come after.
    const bool managed = framed(mainWindow_);
    arranging_ = true;
    for (int i = 0; i < shown.size(); ++i) {
        QWidget* w = shown[i];
        const QString key = placeKey(w);
        const bool placed = w->property("kelvoPlaced").toBool();
        if (managed && !placed && !(framed(w) && w->windowHandle() && w->windowHandle()->isExposed())) continue;
        // Where the user put a window of its title (the user's moves are kept there); else
        // its slot, also again when the windows beside it changed.
        const QPoint target = places_.contains(key) ? places_.value(key) : corners[i];
        if (w->pos() != target) w->move(target);
        w->setProperty("kelvoPlacedAt", w->pos());
        noteNotTheUsers(w);
        if (placed) continue;
        w->setProperty("kelvoPlaced", true);
        // Above the main window, also when the user clicks into it.
        if (mainWindow_ && w->windowHandle() && mainWindow_->windowHandle())
            w->windowHandle()->setTransientParent(mainWindow_->windowHandle());
        w->raise();
    }
    arranging_ = false;
}

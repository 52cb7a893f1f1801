#include "BusyWindow.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QWidget>

BusyWindow::BusyWindow(QWidget* window) : window_(window) {
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyWindow::~BusyWindow() {
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
}

bool BusyWindow::isUserInput(const QObject*, const QEvent* e) {
    // A shortcut comes from a key even when Qt sends it on itself.
    if (e->type() == QEvent::Shortcut || e->type() == QEvent::ShortcutOverride) return true;
    // Otherwise only what the window system delivers: the window's own calls go on.
    if (!e->spontaneous()) return false;
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

bool BusyWindow::eventFilter(QObject* receiver, QEvent* e) {
    if (!window_ || !isUserInput(receiver, e)) return false;
    QWidget* widget = nullptr;
    for (QObject* o = receiver; o && !widget; o = o->parent()) widget = qobject_cast<QWidget*>(o);
    if (!widget || widget->window() != window_) return false;  // a box, a library window, the Pores window
    // Looking around changes nothing: the pages and the picture's scroll bars stay usable.
    for (QWidget* w = widget; w && w != window_; w = w->parentWidget())
        if (qobject_cast<QTabBar*>(w) || qobject_cast<QScrollBar*>(w)) return false;
    e->accept();
    return true;
}

#pragma once
// The main window while one of its commands is under way.
//
// The analysis library serves the event loop while it opens a chart window (highgui
// waits a moment there for the window to appear), and the batch serves it between images
// to show its progress. A click or key taken then would start a second command inside the
// first one: a processing run inside a processing run of the same library context, a
// clean-up under a batch, a load that changes the picture a step is working on. While a
// BusyWindow lives, the user's input to the main window's controls is not taken: the
// window still paints, its pages can be looked through and its picture scrolled, the
// library's windows and any box stay usable, and the pointer shows the wait.

#include <QObject>
#include <QPointer>

class QWidget;

class BusyWindow : public QObject {
public:
    /// Holds back the user's input to `window` and its controls until destroyed.
    explicit BusyWindow(QWidget* window);
    ~BusyWindow() override;
    BusyWindow(const BusyWindow&) = delete;
    BusyWindow& operator=(const BusyWindow&) = delete;

    /// True for an event that comes from the user's mouse, keyboard or touch.
    static bool isUserInput(const QObject* receiver, const QEvent* e);

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override;

private:
    QPointer<QWidget> window_;
};

#pragma once
// Places the analysis library's windows (charts, histograms, the 3D relief) as they open:
// each at the place the user last gave a window of its title, or else tiled beside the
// others, so that none is fully hidden behind another or behind the main window.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

/// The slots of `sizes` (frame sizes, in the order the windows opened) in `area`: side by
/// side while they fit, otherwise overlapping in steps, so that every window keeps a
/// strip of its own (at least its title bar) in view. Top-left corners, one per size.
QList<QPoint> tileSlots(const QList<QSize>& sizes, const QRect& area);

class LibraryWindowTiling : public QObject {
    Q_OBJECT
public:
    /// Watches every top-level window of the application; `mainWindow` is the window the
    /// library's windows stay above.
    explicit LibraryWindowTiling(QWidget* mainWindow);

    /// True for a window of the analysis library or of the 3D viewer.
    static bool isLibraryWindow(const QWidget* w);

    /// Where the window titled `title` was last seen (null when never).
    QPoint rememberedPlace(const QString& title) const { return places_.value(title); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void arrange();

    QPointer<QWidget> mainWindow_;
    QHash<QString, QPoint> places_;   ///< by window title: where it was last
    QList<QPointer<QWidget>> open_;   ///< library windows in the order they opened
    bool arranging_ = false;
    bool pending_ = false;
};

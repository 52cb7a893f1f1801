#pragma once
// Places the analysis library's windows (charts, histograms, the 3D relief) as they open:
// each at the place the user last gave a window of its title, or else tiled beside the
// others on the screen, off the main window's controls, so that none is fully hidden
// behind another or behind the main window.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

/// The slots of `sizes` (frame sizes, in the order the windows opened) in `area`: packed in
/// rows, left to right and top to bottom, while they fit without overlapping; otherwise
/// stepped, each later one lower by a title bar and further right by a share of the room,
/// so that every window keeps its title bar in view. Every window stays inside `screen` as
/// far as its size allows. Top-left corners, one per size.
QList<QPoint> tileSlots(const QList<QSize>& sizes, const QRect& area, const QRect& screen);
/// True when `sizes` fit into `area` packed in rows without overlapping.
bool fitsInRows(const QList<QSize>& sizes, const QRect& area);

/// Where the library's windows go on `screen`: the free strip beside the main window's
/// frame `mainFrame` that takes them all without overlapping (right, below, left, above),
/// else the picture view `view` (global; empty when it is not shown), else the largest
/// free strip; the whole screen when the main window leaves no strip and shows no picture.
QRect libraryWindowArea(const QList<QSize>& sizes, const QRect& screen, const QRect& mainFrame, const QRect& view);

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
    void scheduleArrange();
    void arrange();

    QPointer<QWidget> mainWindow_;
    QHash<QString, QPoint> places_;  ///< by window title: where the user put it last
    QList<QPointer<QWidget>> open_;  ///< library windows in the order they opened
    bool arranging_ = false;
    bool pending_ = false;
};

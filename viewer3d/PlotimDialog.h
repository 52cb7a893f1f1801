#pragma once
// The relief window: a fixed-size top-level dialog with the menus "Resolution" and "Color"
// over the GL view of "OutFiles/LastRun/LastEnhance.png".

#include "MyImage.h"
#include "PlotRules.h"

#include <QDialog>
#include <QRect>
#include <QSize>

class QAction;
class QMenu;
class QMenuBar;
class ReliefView;

class CPlotimDialog : public QDialog {
    Q_OBJECT
public:
    /// The window's menu commands, numbered as in its menu resource.
    enum Command {
        CmdBackgroundBlack = 32898,
        CmdBackgroundWhite = 32899,
        CmdTrueColour = 32902,
        CmdDecreaseResolution = 32913,
        CmdIncreaseResolution = 32914,
    };

    /// @brief Client area below the menu bar, in pixels: the 640 x 475 dialog-unit template
    /// at the 8-point dialog font, whose base units are 6 x 13 pixels at 96 dpi
    /// (640 * 6 / 4 = 960, 475 * 13 / 8 = 771.875, rounded to 772).
    static constexpr int kClientWidth = 960;
    static constexpr int kClientHeight = 772;

    /// Caption of the shown window (the dialog starts as "3D Plot").
    static const char* title();

    /// @brief Builds the window, hidden. Asks for the relief's GL format; when a context can
    /// be made, sets the icon and places the window: centred when @p savedFrame has zero
    /// width, otherwise at the top left of @p savedFrame (screen coordinates, frame included).
    /// Without a context the window gets a plain surface and never draws a relief.
    explicit CPlotimDialog(const QRect& savedFrame);
    ~CPlotimDialog() override;

    /// Whether the GL context could be made.
    bool hasContext() const { return hasContext_; }

    /// @brief Reads @p path into the picture and converts it to 32 bits per pixel (wait cursor
    /// meanwhile). A missing or unreadable file leaves the picture empty.
    void loadPicture(const QString& path);

    /// Shows the window with its title, triangles, step 2 and filled polygons.
    void showPlot();

    /// The menu action of @p command.
    QAction* action(Command command) const;
    /// The GL view; null without a context or after the user closed the window.
    ReliefView* view() const { return view_; }
    const PlotState& state() const { return state_; }
    const CMyImage& picture() const { return picture_; }

public slots:
    /// Escape closes the window like its close box instead of only hiding it.
    void reject() override;

signals:
    /// The window rectangle (screen coordinates, frame included) as the user closed it.
    void frameSaved(const QRect& frame);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    QAction* addCommand(QMenu* menu, const QString& text, Command command, bool checkable);
    void runCommand(Command command);
    void updateMenuStates();
    void redraw();

    PlotState state_;
    CMyImage picture_;
    QMenuBar* menuBar_ = nullptr;
    ReliefView* view_ = nullptr;
    QWidget* surface_ = nullptr;
    bool hasContext_ = false;
    QAction* actions_[5] = {};
};

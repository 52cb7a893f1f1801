/*
 * The dialog owns the view state and the picture, and turns menu commands into changes of that
 * state followed by a repaint of the surface. The constructor builds the menus and either a GL
 * view or a plain widget; the caller then loads a picture and shows the plot. After each command
 * the menu marks and enabled entries are set again from the state, which stays the single source
 * of truth. Closing reports the frame and deletes the GL view, so later code must accept a null
 * surface.
 */
#include "PlotimDialog.h"

#include "ReliefRenderer.h"
#include "ReliefView.h"
#include "WaitCursor.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QScreen>
#include <QVBoxLayout>

#include <new>

namespace {

// The position of a command here is its slot in actions_, so both arrays need the same length, as
// does the loop in commandSlot.
constexpr CPlotimDialog::Command kCommands[] = {CPlotimDialog::CmdDecreaseResolution,
                                                CPlotimDialog::CmdIncreaseResolution, CPlotimDialog::CmdBackgroundBlack,
                                                CPlotimDialog::CmdBackgroundWhite, CPlotimDialog::CmdTrueColour};

int commandSlot(CPlotimDialog::Command command) {
    for (int i = 0; i < 5; ++i)
        if (kCommands[i] == command) return i;
    // addCommand uses the slot unchecked, so a new command must be listed in kCommands before it
    // is added to a menu.
    return -1;
}

// Whether the system can give a context of the relief's format at all.
bool canMakeContext() {
    QOpenGLContext probe;
    probe.setFormat(reliefSurfaceFormat());
    return probe.create();
}

}  // namespace

const char* CPlotimDialog::title() { return "Kelvo Explorer - 3D Visualization of the Cross-Section (OpenGL Engine)"; }

CPlotimDialog::CPlotimDialog(const QRect& savedFrame)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("3D Plot"));
    setModal(false);
    // A helper window: closing the main program must not wait for this one.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The dialog keeps to its size hint, so the user cannot resize it and the fixed surface size
    // decides the window size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    buildMenus();
    layout->setMenuBar(menuBar_);

    hasContext_ = canMakeContext();
    if (hasContext_) {
        view_ = new ReliefView(state_, picture_, this);
        surface_ = view_;
    } else {
        surface_ = new QWidget(this);
    }
    surface_->setFixedSize(kClientWidth, kClientHeight);
    layout->addWidget(surface_);
    // The size must be final before the placement below, since centring uses width() and height().
    adjustSize();

    if (!hasContext_) return;
    setWindowIcon(QIcon(QStringLiteral(":/kelvo3dview/relief.png")));
    // A default-constructed QRect has width 0, which stands for no saved frame.
    if (savedFrame.width() == 0) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    } else {
        // move() places the frame's corner for a top-level window, which matches the
        // frameGeometry() that was saved.
        move(savedFrame.topLeft());
    }
}

CPlotimDialog::~CPlotimDialog() = default;

void CPlotimDialog::buildMenus() {
    // Each entry has its Alt key: the window is also used without a mouse.
    menuBar_ = new QMenuBar(this);
    QMenu* resolution = menuBar_->addMenu(QStringLiteral("&Resolution"));
    addCommand(resolution, QStringLiteral("&Decrease 1/2"), CmdDecreaseResolution, false);
    addCommand(resolution, QStringLiteral("&Increase 2x"), CmdIncreaseResolution, false);
    QMenu* colour = menuBar_->addMenu(QStringLiteral("&Color"));
    QMenu* background = colour->addMenu(QStringLiteral("&Background"));
    addCommand(background, QStringLiteral("&Black"), CmdBackgroundBlack, true);
    addCommand(background, QStringLiteral("&White"), CmdBackgroundWhite, true)->setChecked(true);
    addCommand(colour, QStringLiteral("&True Color"), CmdTrueColour, true)->setChecked(true);
}

QAction* CPlotimDialog::addCommand(QMenu* menu, const QString& text, Command command, bool checkable) {
    QAction* act = menu->addAction(text);
    act->setData(static_cast<int>(command));
    act->setCheckable(checkable);
    // triggered, unlike toggled, is not emitted by setChecked(), so updateMenuStates can set the
    // marks without running a command again.
    connect(act, &QAction::triggered, this, [this, command] { runCommand(command); });
    actions_[commandSlot(command)] = act;
    return act;
}

QAction* CPlotimDialog::action(Command command) const {
    const int slot = commandSlot(command);
    return slot < 0 ? nullptr : actions_[slot];
}

void CPlotimDialog::loadPicture(const QString& path) {
    try {
        // The result can be ignored: a failed load leaves an empty picture, for which the
        // conversion does nothing.
        picture_.load(path);
        WaitCursor wait;
        picture_.convertTo32Bit();
    } catch (const std::bad_alloc&) {
        // Too large to hold: the window shows the background only.
        picture_.clear();
    }
}

void CPlotimDialog::showPlot() {
    show();
    setWindowTitle(QString::fromLatin1(title()));
    state_.primitive = GL_TRIANGLES;
    state_.step = 2;
    state_.polygonMode = GL_FILL;
    // Runs after the step is reset. With step 2 and a limit of at least 4, both resolution entries
    // come out enabled.
    updateMenuStates();
    if (surface_) surface_->update();
}

void CPlotimDialog::runCommand(Command command) {
    switch (command) {
        case CmdDecreaseResolution:
            // For a 100 x 80 picture the limit is 79, so the step runs 2, 4, 8, 16, 32, 64 and
            // then stops, because 64 is above 79 / 2 = 39.
            decreaseResolution(state_, maxStepFor(picture_.width(), picture_.height()));
            break;
        case CmdIncreaseResolution:
            increaseResolution(state_);
            break;
        case CmdBackgroundBlack:
            state_.background = 0.0f;
            break;
        case CmdBackgroundWhite:
            state_.background = 1.0f;
            break;
        case CmdTrueColour:
            state_.trueColour = !state_.trueColour;
            break;
    }
    // Needed even when the state did not change: choosing Black twice makes Qt clear its mark, and
    // this sets it again.
    updateMenuStates();
    redraw();
}

void CPlotimDialog::updateMenuStates() {
    action(CmdDecreaseResolution)
        ->setEnabled(canDecreaseResolution(state_, maxStepFor(picture_.width(), picture_.height())));
    action(CmdIncreaseResolution)->setEnabled(canIncreaseResolution(state_));
    // Checkable actions toggle themselves when triggered; the state decides the marks.
    action(CmdBackgroundBlack)->setChecked(state_.background == 0.0f);
    action(CmdBackgroundWhite)->setChecked(state_.background == 1.0f);
    action(CmdTrueColour)->setChecked(state_.trueColour);
}

void CPlotimDialog::redraw() {
    state_.firstPaint = false;
    if (surface_) surface_->update();
}

// QDialog's own reject() hides the dialog without a close event, which would skip saving the frame
// and freeing the view. closeEvent does not call the base handler, which would lead back here.
void CPlotimDialog::reject() { close(); }

void CPlotimDialog::closeEvent(QCloseEvent* event) {
    // Sent while the window is still visible. The later destruction of a closed window saves no
    // frame, so this is the only record of its position.
    emit frameSaved(frameGeometry());
    // The window is gone for good: give back the GL context and the vertex arrays now.
    // It is never shown again (the next window is a new object).
    if (view_) {
        // view_ and surface_ name the same widget here, so both are reset; redraw then skips the
        // update.
        delete view_;
        view_ = nullptr;
        surface_ = nullptr;
    }
    event->accept();
}

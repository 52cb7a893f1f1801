#include "ReliefView.h"

#include "MyImage.h"
#include "PlotRules.h"
#include "ReliefRenderer.h"
#include "WaitCursor.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>

#include <new>

namespace {

// "MS Sans Serif", 10 pixels from the top of the tallest glyph cell to the bottom of the
// lowest, normal weight; crisp like the system's dialog text.
QFont hintFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setStyleStrategy(QFont::NoAntialias);
    int pixels = 10;
    font.setPixelSize(pixels);
    while (pixels > 1 && QFontMetrics(font).height() > 10) font.setPixelSize(--pixels);
    return font;
}

}  // namespace

ReliefView::ReliefView(PlotState& state, const CMyImage& picture, QWidget* parent)
    : QOpenGLWidget(parent), state_(state), picture_(picture) {
    setFormat(reliefSurfaceFormat());
}

ReliefView::~ReliefView() {
    releaseGl();
    // The base class destroys the context after this object is gone.
    if (context()) disconnect(context(), nullptr, this, nullptr);
}

void ReliefView::releaseGl() {
    if (!context()) return;
    makeCurrent();
    buffers_.destroy();
    inBuffers_ = false;
    meshValid_ = false;
    doneCurrent();
}

const char* ReliefView::hintText() { return "Left click+drag to rotate view, right click+drag to zoom"; }

void ReliefView::setDrawPath(DrawPath path) {
    if (path_ == path) return;
    path_ = path;
    update();
}

void ReliefView::initializeGL() {
    // The buffers belong to this context; free them before it goes (e.g. on reparenting).
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &ReliefView::releaseGl, Qt::UniqueConnection);
}

void ReliefView::resizeGL(int w, int h) { setReliefViewport(w, h); }

bool ReliefView::ensureMesh() {
    if (meshValid_ && meshStep_ == state_.step && meshTrueColour_ == state_.trueColour) return meshHeld_;
    try {
        mesh_ = buildReliefMesh(picture_, state_.step, state_.trueColour);
        inBuffers_ = buffers_.upload(mesh_);
        if (inBuffers_) mesh_ = ReliefMesh();
        meshHeld_ = true;
    } catch (const std::bad_alloc&) {
        // No room for the arrays: this step is drawn vertex by vertex instead.
        mesh_ = ReliefMesh();
        buffers_.destroy();
        inBuffers_ = false;
        meshHeld_ = false;
    }
    meshValid_ = true;
    meshStep_ = state_.step;
    meshTrueColour_ = state_.trueColour;
    ++meshBuilds_;
    return meshHeld_;
}

void ReliefView::paintGL() {
    WaitCursor wait;
    beginReliefFrame(state_, picture_.width(), picture_.height());
    if (path_ == DrawPath::VertexArrays && ensureMesh()) {
        if (inBuffers_)
            buffers_.draw(state_.primitive);
        else
            drawReliefArrays(mesh_, state_.primitive);
    } else {
        drawReliefImmediate(picture_, state_.step, state_.trueColour, state_.primitive);
    }
    lastCells_ = static_cast<long long>(reliefCellsAlong(picture_.width(), state_.step)) *
                 reliefCellsAlong(picture_.height(), state_.step);
    if (!picture_.isConverted()) lastCells_ = 0;
    endReliefFrame();
    if (state_.firstPaint) drawHint();
}

void ReliefView::redraw() {
    // Qt paints several times while a window appears (resize, expose), so the hint stays on
    // until the user's first command or drag draws the relief again.
    state_.firstPaint = false;
    update();
}

void ReliefView::drawHint() {
    QPainter painter(this);
    painter.setFont(hintFont());
    painter.setPen(QColor(200, 0, 0));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(hintText()));
}

void ReliefView::mousePressEvent(QMouseEvent* event) {
    // Qt grabs the mouse for the widget while a button is held, as a capture would.
    if (event->button() == Qt::LeftButton)
        pressButton(state_.left, event->x(), event->y());
    else if (event->button() == Qt::RightButton)
        pressButton(state_.right, event->x(), event->y());
}

void ReliefView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        releaseButton(state_.left);
    else if (event->button() == Qt::RightButton)
        releaseButton(state_.right);
}

void ReliefView::mouseMoveEvent(QMouseEvent* event) {
    if (moveTo(state_, event->x(), event->y())) redraw();
}

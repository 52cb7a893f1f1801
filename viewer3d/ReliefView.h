#pragma once
// The GL surface of the relief window: draws the relief of the window's picture and turns
// mouse drags into rotation and zoom.

#include "ReliefBuffers.h"
#include "ReliefMesh.h"

#include <QOpenGLWidget>

class CMyImage;
struct PlotState;

class ReliefView : public QOpenGLWidget {
    Q_OBJECT
public:
    /// How the mesh reaches GL. Both give the same picture. The vertex arrays are built once
    /// per picture, step and colouring and kept in GL buffer objects (client-side arrays when
    /// the context has none); immediate mode sends every vertex at every frame.
    enum class DrawPath { VertexArrays, Immediate };

    /// The view draws @p picture with @p state; both belong to the window and outlive the view.
    ReliefView(PlotState& state, const CMyImage& picture, QWidget* parent = nullptr);
    ~ReliefView() override;

    void setDrawPath(DrawPath path);
    DrawPath drawPath() const { return path_; }

    /// Cells drawn by the last frame (0 without a picture or a context).
    long long lastCellCount() const { return lastCells_; }
    /// Times the vertex arrays were built; rotating or zooming must not add to it.
    int meshBuildCount() const { return meshBuilds_; }
    /// Draws the relief again after a change by the user; the first-frame hint goes away.
    void redraw();

    /// The text written over the first frame.
    static const char* hintText();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool ensureMesh();  // false: no arrays for this step, draw vertex by vertex
    void drawHint();
    void releaseGl();

    PlotState& state_;
    const CMyImage& picture_;
    DrawPath path_ = DrawPath::VertexArrays;
    ReliefMesh mesh_;  // kept only when the buffers could not take it
    ReliefBuffers buffers_;
    bool inBuffers_ = false;
    bool meshValid_ = false;
    bool meshHeld_ = false;
    int meshStep_ = 0;
    bool meshTrueColour_ = false;
    int meshBuilds_ = 0;
    long long lastCells_ = 0;
};

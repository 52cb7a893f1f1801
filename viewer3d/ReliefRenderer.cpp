/*
 * Draws a relief with OpenGL's fixed-function pipeline, one frame at a time. A frame is opened,
 * its geometry is sent from client arrays or vertex by vertex, and the frame is closed. The calls
 * share only GL state, so they must keep that order, and each opened frame must be closed or its
 * pushed matrix stays on the stack.
 */
#include "ReliefRenderer.h"

#include "MyImage.h"
#include "ReliefMesh.h"

QSurfaceFormat reliefSurfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // The matrix stack, glBegin and client-side arrays used below do not exist in a core profile.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(0);
    format.setDepthBufferSize(32);
    format.setStencilBufferSize(0);
    format.setSamples(0);
    return format;
}

void setReliefViewport(int w, int h) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void beginReliefFrame(const PlotState& state, unsigned width, unsigned height) {
    const float z = state.zoom;
    // An empty picture draws nothing; keep the scale finite all the same.
    const float w = width ? static_cast<float>(width) : 1.0f;
    const float h = height ? static_cast<float>(height) : 1.0f;
    // At zoom 1 a box of w × 255 × h becomes 1 × 0.5 × 1. Its half diagonal is 0.75, so once
    // centred it is not clipped at any angle until the zoom passes 4/3.
    const float sx = z / w;
    const float sy = z / 510.0f;
    const float sz = z / h;

    glClearColor(state.background, state.background, state.background, 0.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(state.rotVertical, 0.0f, 1.0f, 0.0f);
    glRotatef(state.rotHorizontal, 1.0f, 0.0f, 0.0f);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(state.polygonMode));
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    // A vertex meets these calls in reverse: scale, centring shift, then the rotations, so the
    // relief turns about its middle. The z shift is positive because it centres depths from -h to
    // 0.
    glTranslatef(-w * 0.5f * sx, -127.5f * sy, h * 0.5f * sz);
    glScalef(sx, sy, sz);
}

void drawReliefArrays(const ReliefMesh& mesh, int primitive) {
    if (mesh.empty()) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // No buffer object may be bound here, or GL would take the pointers as offsets into it.
    glVertexPointer(3, GL_FLOAT, 0, mesh.positions.data());
    glColorPointer(3, GL_FLOAT, 0, mesh.colours.data());
    glDrawElements(static_cast<GLenum>(primitive), static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT,
                   mesh.indices.data());
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void drawReliefImmediate(const CMyImage& picture, int step, bool trueColour, int primitive) {
    if (!picture.isConverted()) return;
    const int cellsX = reliefCellsAlong(picture.width(), step);
    const int cellsY = reliefCellsAlong(picture.height(), step);
    if (cellsX == 0 || cellsY == 0) return;
    const unsigned s = static_cast<unsigned>(step);
    glBegin(static_cast<GLenum>(primitive));
    for (int j = 0; j < cellsY; ++j) {
        for (int i = 0; i < cellsX; ++i) {
            for (const auto& corner : kReliefCellCorners) {
                const ReliefVertex v = reliefVertex(picture, (i + corner[0]) * s, (j + corner[1]) * s, trueColour);
                // glVertex takes the colour current at that moment, so the colour goes first.
                glColor3f(v.colour.r, v.colour.g, v.colour.b);
                glVertex3f(v.x, v.y, v.z);
            }
        }
    }
    glEnd();
}

void endReliefFrame() {
    glPopMatrix();
    glDisable(GL_DEPTH_TEST);
    glFlush();
}

#pragma once
// GL 1.1 drawing of the relief: the frame's transformations and the mesh, either from vertex
// arrays or vertex by vertex in immediate mode. All functions need a current compatibility
// context.

#include "PlotRules.h"

#include <QSurfaceFormat>

class CMyImage;
struct ReliefMesh;

/// @brief The context format the window asks for: double-buffered RGBA with 8 bits per colour
/// (24 colour bits), 32 depth bits, no alpha, no stencil, compatibility profile. The system
/// gives the closest format it has.
QSurfaceFormat reliefSurfaceFormat();

/// @brief Sets the viewport to (0, 0, w, h), loads the identity into the projection matrix and
/// selects the model-view matrix: the view is orthographic onto the cube -1..1.
void setReliefViewport(int w, int h);

/// @brief Starts one frame of a @p width x @p height picture: clears to the background grey,
/// loads the model-view rotation (about (0,1,0) by the vertical-axis angle, then about (1,0,0)
/// by the horizontal-axis angle), sets the polygon mode, pushes the matrix, enables the depth
/// test, translates by (-W/2 sx, -127.5 sy, H/2 sz) and scales by (sx, sy, sz) with
/// sx = zoom / W, sy = zoom / 510, sz = zoom / H.
void beginReliefFrame(const PlotState& state, unsigned width, unsigned height);

/// Draws @p mesh from client-side vertex and colour arrays with @p primitive.
void drawReliefArrays(const ReliefMesh& mesh, int primitive);

/// @brief Draws the same cells as buildReliefMesh(), one glColor/glVertex pair per corner.
/// The reference the vertex arrays must match, and the baseline of the benchmark.
void drawReliefImmediate(const CMyImage& picture, int step, bool trueColour, int primitive);

/// Ends the frame: pops the matrix, turns the depth test off again and flushes.
void endReliefFrame();

#pragma once
// The relief window's view state and the rules that change it (menu commands, mouse drags).
// Plain data and functions, so the interaction can be checked without a window or GL.

#include <GL/gl.h>

/// One mouse button's drag: 1 while held, and the last point it was seen at (client pixels).
struct DragState {
    int active = 0;
    int lastX = 0;
    int lastY = 0;
};

/// The view state of one relief window; the defaults are the values of a shown window.
struct PlotState {
    int primitive = GL_TRIANGLES;  ///< GL primitive of the mesh
    bool trueColour = true;        ///< picture colours (true) or the five-colour mapping
    int polygonMode = GL_FILL;     ///< GL polygon mode of front and back faces
    int step = 2;                  ///< sampling step in pixels, both directions, >= 1
    float background = 1.0f;       ///< clear grey: 0.0 black, 1.0 white
    float zoom = 1.3f;             ///< relief width and depth in clip units
    bool firstPaint = true;        ///< paints write the usage hint until the user's first change
    DragState left;                ///< rotation drag
    DragState right;               ///< zoom drag
    float rotVertical = 10.0f;     ///< rotation about (0, 1, 0), degrees
    float rotHorizontal = -44.0f;  ///< rotation about (1, 0, 0), degrees
};

/// @brief Largest sampling step allowed for a picture of @p width x @p height pixels.
/// @return The smaller side less one, the largest step that still draws a cell; at least 4
///         (so a window opens at step 2 with "Decrease 1/2" enabled, whatever its picture)
///         and at most 2^30, so doubling the step can never overflow an int.
int maxStepFor(unsigned width, unsigned height);

/// True when "Decrease 1/2" may double the step without passing @p maxStep.
bool canDecreaseResolution(const PlotState& state, int maxStep);
/// True when "Increase 2x" may halve the step (the step is above 1).
bool canIncreaseResolution(const PlotState& state);

/// @brief "Decrease 1/2": doubles the step unless that would pass @p maxStep.
/// @return true when the step changed.
bool decreaseResolution(PlotState& state, int maxStep);
/// @brief "Increase 2x": halves the step when it is above 1.
/// @return true when the step changed.
bool increaseResolution(PlotState& state);

/// Button down at client point (x, y): starts @p drag (state.left rotates, state.right zooms).
void pressButton(DragState& drag, int x, int y);
/// Button up: ends @p drag.
void releaseButton(DragState& drag);

/// @brief Mouse moved to client point (x, y).
/// With the left drag on, the angles grow by (last x - x) and (last y - y) degrees (left wins
/// over right); with only the right drag on, the zoom grows by (last y - y) / 60. Neither the
/// zoom nor the angles are bounded.
/// @return true when the view changed and must be drawn again.
bool moveTo(PlotState& state, int x, int y);

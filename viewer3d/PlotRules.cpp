#include "PlotRules.h"

#include <algorithm>

int maxStepFor(unsigned width, unsigned height) {
    // A cell needs its right column and its lower row inside the picture: a step of the
    // smaller side or more would draw nothing at all and leave an empty window.
    constexpr unsigned kCeiling = 1u << 30;
    const unsigned smaller = std::min(width, height);
    return static_cast<int>(std::clamp(smaller > 0 ? smaller - 1 : 0u, 4u, kCeiling));
}

bool canDecreaseResolution(const PlotState& state, int maxStep) { return state.step <= maxStep / 2; }

bool canIncreaseResolution(const PlotState& state) { return state.step > 1; }

bool decreaseResolution(PlotState& state, int maxStep) {
    if (!canDecreaseResolution(state, maxStep)) return false;
    state.step *= 2;
    return true;
}

bool increaseResolution(PlotState& state) {
    if (!canIncreaseResolution(state)) return false;
    state.step /= 2;
    return true;
}

void pressButton(DragState& drag, int x, int y) {
    drag.lastX = x;
    drag.lastY = y;
    drag.active = 1;
}

void releaseButton(DragState& drag) { drag.active = 0; }

bool moveTo(PlotState& state, int x, int y) {
    if (state.left.active) {
        state.rotVertical += static_cast<float>(state.left.lastX - x);
        state.rotHorizontal += static_cast<float>(state.left.lastY - y);
    } else if (state.right.active) {
        state.zoom += static_cast<float>(state.right.lastY - y) / 60.0f;
    } else {
        return false;
    }
    DragState& drag = state.left.active ? state.left : state.right;
    drag.lastX = x;
    drag.lastY = y;
    return true;
}

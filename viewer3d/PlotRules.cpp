#include "PlotRules.h"

#include <algorithm>

int maxStepFor(unsigned width, unsigned height)
{
    constexpr unsigned kCeiling = 1u << 30;
    return static_cast<int>(std::clamp(std::max(width, height), 2u, kCeiling));
}

bool canDecreaseResolution(const PlotState& state, int maxStep)
{
    return state.step <= maxStep / 2;
}

bool canIncreaseResolution(const PlotState& state)
{
    return state.step > 1;
}

bool decreaseResolution(PlotState& state, int maxStep)
{
    if (!canDecreaseResolution(state, maxStep))
        return false;
    state.step *= 2;
    return true;
}

bool increaseResolution(PlotState& state)
{
    if (!canIncreaseResolution(state))
        return false;
    state.step /= 2;
    return true;
}

void pressLeft(PlotState& state, int x, int y)
{
    state.lastLeftX = x;
    state.lastLeftY = y;
    state.leftDrag = 1;
}

void releaseLeft(PlotState& state)
{
    state.leftDrag = 0;
}

void pressRight(PlotState& state, int x, int y)
{
    state.lastRightX = x;
    state.lastRightY = y;
    state.rightDrag = 1;
}

void releaseRight(PlotState& state)
{
    state.rightDrag = 0;
}

bool moveTo(PlotState& state, int x, int y)
{
    if (state.leftDrag) {
        state.rotVertical += static_cast<float>(state.lastLeftX - x);
        state.rotHorizontal += static_cast<float>(state.lastLeftY - y);
        state.lastLeftX = x;
        state.lastLeftY = y;
        return true;
    }
    if (state.rightDrag) {
        state.zoom += static_cast<float>(state.lastRightY - y) / 60.0f;
        state.lastRightX = x;
        state.lastRightY = y;
        return true;
    }
    return false;
}

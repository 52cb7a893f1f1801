// Menu and mouse rules of the relief window, without a window.
#include "PlotRules.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(StepRules, IncreaseGreysAtOneAndDecreaseEnablesAgain) {
    PlotState s;  // step 2 as shown
    const int bound = maxStepFor(1280, 950);
    EXPECT_TRUE(canIncreaseResolution(s));
    EXPECT_TRUE(increaseResolution(s));
    EXPECT_EQ(s.step, 1);
    EXPECT_FALSE(canIncreaseResolution(s));
    EXPECT_FALSE(increaseResolution(s));
    EXPECT_EQ(s.step, 1);
    EXPECT_TRUE(decreaseResolution(s, bound));
    EXPECT_EQ(s.step, 2);
    EXPECT_TRUE(canIncreaseResolution(s));
}

TEST(StepRules, DecreaseStopsWhileACellFitsAndNeverOverflows) {
    // A step of 1024 on a 950-row picture would draw no cell: the window would go blank.
    struct Case {
        unsigned w, h;
        int bound;
        int lastStep;
    };
    for (const Case c : {Case{1280, 950, 949, 512}, Case{950, 1280, 949, 512}, Case{1280, 1025, 1024, 1024},
                         Case{48, 20, 19, 16}, Case{2, 2, 4, 4}, Case{0, 0, 4, 4}, Case{3, 1, 4, 4}, Case{5, 1, 4, 4},
                         Case{UINT_MAX, 7, 6, 4}, Case{UINT_MAX, UINT_MAX, 1 << 30, 1 << 30}}) {
        EXPECT_EQ(maxStepFor(c.w, c.h), c.bound) << c.w << "x" << c.h;
        PlotState s;
        for (int i = 0; i < 100; ++i) decreaseResolution(s, c.bound);
        EXPECT_EQ(s.step, c.lastStep) << c.w << "x" << c.h;
        EXPECT_FALSE(canDecreaseResolution(s, c.bound));
    }
}

TEST(MouseRules, RightDragUpwardByNinetyPixelsRaisesTheZoomByOneAndAHalf) {
    PlotState s;
    pressButton(s.right, 100, 300);
    for (int y = 299; y >= 210; --y) EXPECT_TRUE(moveTo(s, 100, y));
    EXPECT_NEAR(s.zoom, 2.8f, 1e-4);
    EXPECT_FLOAT_EQ(s.rotVertical, 10.0f);
    releaseButton(s.right);
    EXPECT_FALSE(moveTo(s, 100, 0));
    EXPECT_NEAR(s.zoom, 2.8f, 1e-4);

    // Downward lowers it, past zero if the user insists: the zoom is not bounded.
    pressButton(s.right, 0, 0);
    moveTo(s, 0, 300);
    EXPECT_NEAR(s.zoom, 2.8f - 5.0f, 1e-4);
}

TEST(MouseRules, LeftDragTurnsAndWinsOverTheRightButton) {
    PlotState s;
    pressButton(s.left, 50, 50);
    pressButton(s.right, 50, 50);
    EXPECT_TRUE(moveTo(s, 20, 80));
    EXPECT_FLOAT_EQ(s.rotVertical, 10.0f + 30.0f);
    EXPECT_FLOAT_EQ(s.rotHorizontal, -44.0f - 30.0f);
    EXPECT_FLOAT_EQ(s.zoom, 1.3f);
    EXPECT_TRUE(moveTo(s, 25, 80));  // measured from the last point, not the press
    EXPECT_FLOAT_EQ(s.rotVertical, 35.0f);

    releaseButton(s.left);
    EXPECT_TRUE(moveTo(s, 25, 20));  // the right drag goes on from its own last point
    EXPECT_NEAR(s.zoom, 1.3f + 30.0f / 60.0f, 1e-5);
    EXPECT_FLOAT_EQ(s.rotVertical, 35.0f);
}

TEST(MouseRules, MovingWithoutAButtonChangesNothing) {
    PlotState s;
    EXPECT_FALSE(moveTo(s, 500, 500));
    EXPECT_FLOAT_EQ(s.zoom, 1.3f);
    EXPECT_FLOAT_EQ(s.rotVertical, 10.0f);
    EXPECT_FLOAT_EQ(s.rotHorizontal, -44.0f);
}

}  // namespace

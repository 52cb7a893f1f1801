/*
 * Pins the byte layout of ProcessParams and the result of the exported functions when no context
 * exists.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "kelvo/KelvoLibrary.h"

TEST(ProcessParams, LayoutIsThe32BitRecord) {
    EXPECT_EQ(sizeof(ProcessParams), 536u);
    EXPECT_EQ(offsetof(ProcessParams, areaPerPixel), 80u);
    // volumeSum ends exactly at the record's size, so nothing follows it, padding included.
    EXPECT_EQ(offsetof(ProcessParams, volumeSum) + sizeof(ProcessParams::volumeSum), 536u);
    EXPECT_EQ(sizeof(ProcessParams::lastFileName), 4u);
}

TEST(KelvoLibrary, ExportsWithoutContextReturnMinusOne) {
    // An earlier test in this process may have left a context.
    kelvoShutdown();
    ProcessParams p;
    // The nonzero fill makes a write by kelvoProcessImage show in memcmp.
    std::memset(&p, 0x5A, sizeof p);
    ProcessParams before = p;
    EXPECT_EQ(kelvoLoadImage("nothing.bmp"), -1);
    EXPECT_EQ(kelvoSaveImage("nothing.bmp"), -1);
    EXPECT_EQ(kelvoEnhanceImage(1), -1);
    EXPECT_EQ(kelvoProcessImage(1, &p), -1);
    EXPECT_EQ(kelvoShowHistogram(), -1);
    EXPECT_EQ(kelvoCorrectImage(0), -1);
    EXPECT_EQ(kelvoMeasureContours(0), -1);
    EXPECT_EQ(kelvoStatData(0), -1);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    EXPECT_EQ(kelvoShutdown(), 0);
}

// The pores a processing call keeps for the per-pore tables: the same pores, in the same
// order, as "LastAllSorted.txt", each with its own outer contour.

#include <array>
#include <cstdio>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "kelvo/KelvoLibrary.h"
#include "kelvo/PoreData.h"
#include "Scratch.h"

namespace kelvo::test {
namespace {

class PoreRecord : public ScratchTest {};

// A segmentation result (pores 255) over a grey picture: squares with equal areas and
// different greys, so that some differ only in volume; one pore cut by the border; a ring
// with a pore in its hole, which no outer contour of the mask reaches.
struct Scene {
    cv::Mat grey = plainPicture(200);
    cv::Mat segmented = plainPicture(100);
    void pore(int x, int y, int side, int value) {
        paintSquare(grey, x, y, side, value);
        paintSquare(segmented, x, y, side, 255);
    }
};

Scene scene() {
    Scene s;
    s.pore(100, 100, 6, 40);
    s.pore(200, 100, 6, 0);
    s.pore(300, 100, 6, 20);
    s.pore(400, 100, 12, 0);
    s.pore(600, 300, 30, 10);
    paintSquare(s.segmented, 610, 310, 10, 100);  // the ring's hole
    paintSquare(s.grey, 610, 310, 10, 200);
    s.pore(614, 314, 2, 0);  // a pore inside the hole
    s.pore(0, 500, 9, 0);    // cut by column 0
    return s;
}

// Processes the scene with no segmentation method, so the mask is exactly the scene's.
void processScene(AnalysisContext& ctx, ProcessParams& p) {
    const Scene s = scene();
    ctx.workImage = s.grey.clone();
    ctx.enhancedImage = s.grey.clone();
    ctx.segmentedImage = s.segmented.clone();
    p = testParams(0, 0);
    ASSERT_EQ(ctx.process(1, p), 0);
}

TEST_F(PoreRecord, FollowsThePoreListAndKeepsEveryContour) {
    AnalysisContext ctx;
    ProcessParams p;
    processScene(ctx, p);
    const PoreData& data = ctx.lastPores;
    ASSERT_TRUE(data.valid);

    std::istringstream list(readFile(lastRun() / "LastAllSorted.txt"));
    std::string line;
    size_t i = 0;
    while (std::getline(list, line)) {
        ASSERT_LT(i, data.pores.size());
        int position = -1;
        double area = 0, volume = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf", &position, &area, &volume), 3);
        EXPECT_EQ(data.pores[i].area, area) << line;
        EXPECT_EQ(data.pores[i].volume, volume) << line;
        ++i;
    }
    EXPECT_EQ(i, data.pores.size());
    EXPECT_EQ(i, 7u);

    std::set<int> labels, contours;
    for (const Pore& pore : data.pores) {
        labels.insert(pore.label);
        ASSERT_GE(pore.contour, 0);
        contours.insert(pore.contour);
        const auto& outline = data.contours[static_cast<size_t>(pore.contour)];
        for (const cv::Point& q : outline) ASSERT_EQ(data.labels.at<int>(q), pore.label);
        // Its pixel count is its area.
        EXPECT_EQ(cv::countNonZero(data.labels == pore.label), pore.area);
        const int expectedClass = pore.area < 50 ? 1 : pore.area < 200 ? 2 : pore.area < 500 ? 3 : 4;  // 800: 4
        EXPECT_EQ(pore.sizeClass, expectedClass);
    }
    EXPECT_EQ(labels.size(), 7u);
    EXPECT_EQ(contours.size(), 7u);
    // The analysis drew six outer contours; the pore in the ring's hole got its own.
    EXPECT_EQ(ctx.contours.size(), 6u);
    EXPECT_EQ(data.contours.size(), 7u);
    EXPECT_EQ(data.referenceArea, 1216000.0);
    EXPECT_EQ(data.areaPerPixel, 0.01);
}

// The class limits as set through the library go with the pores (for the legend) until
// they are forgotten.
TEST_F(PoreRecord, KeepsTheClassLimitsSetThroughTheLibrary) {
    ASSERT_TRUE(cv::imwrite("tmp.bmp", plainPicture(120)));
    ASSERT_EQ(kelvoStartup(), 0);
    const std::array<double, 7> limits = {0.5, 2.9, 8, 20.25, 100.4, 150, 250.5};
    EXPECT_EQ(kelvoSetClassLimits(limits.data()), 0);
    ProcessParams p = testParams(2, 0);
    ASSERT_EQ(kelvoLoadImage("tmp.bmp"), 0);
    ASSERT_EQ(kelvoProcessImage(1, &p), 0);
    ASSERT_TRUE(lastPoreData().valid);
    EXPECT_EQ(lastPoreData().classLimitsUm2, limits);
    EXPECT_EQ(kelvoSetClassLimits(nullptr), 0);
    ASSERT_EQ(kelvoProcessImage(1, &p), 0);
    for (double v : lastPoreData().classLimitsUm2) EXPECT_LT(v, 0.0);
    EXPECT_EQ(kelvoShutdown(), 0);
    EXPECT_EQ(kelvoSetClassLimits(limits.data()), -1);  // no context
}

// Image type 3 measures its pores within the object it finds, which they then carry.
TEST_F(PoreRecord, CarriesTheObjectOfImageTypeThree) {
    AnalysisContext ctx;
    cv::Mat picture = plainPicture(200);
    paintSquare(picture, 300, 200, 500, 90);  // a darker object
    ctx.workImage = picture.clone();
    ctx.enhancedImage = picture.clone();
    ProcessParams p = testParams(3, 0);
    ASSERT_EQ(ctx.process(1, p), 0);
    ASSERT_TRUE(ctx.lastPores.valid);
    ASSERT_EQ(ctx.lastPores.analysedMask.size(), picture.size());
    EXPECT_EQ(ctx.lastPores.analysedMask.type(), CV_8UC1);
    ctx.workImage = picture.clone();
    ctx.enhancedImage = picture.clone();
    p = testParams(2, 0);
    ASSERT_EQ(ctx.process(1, p), 0);
    EXPECT_TRUE(ctx.lastPores.analysedMask.empty());
}

TEST_F(PoreRecord, IsDroppedByACallThatMeasuresNoPores) {
    AnalysisContext ctx;
    ProcessParams p;
    processScene(ctx, p);
    ASSERT_TRUE(ctx.lastPores.valid);
    ctx.workImage = scene().grey;
    ASSERT_EQ(ctx.process(0, p), 0);  // run-length analysis
    EXPECT_FALSE(ctx.lastPores.valid);
    EXPECT_TRUE(ctx.lastPores.pores.empty());
}

}  // namespace
}  // namespace kelvo::test

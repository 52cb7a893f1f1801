/*
 * Gives each test its own current folder and builds the plain inputs the analysis tests share:
 * grey pictures, painted squares, parameter records and sums over eight classes.
 */
#include "Scratch.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kelvo::test {

void ScratchTest::SetUp() {
    // Must be saved before the switch, since TearDown returns there.
    previous_ = std::filesystem::current_path();
    std::filesystem::create_directories(lastRun());
    std::filesystem::current_path(dir_);
}

void ScratchTest::TearDown() {
    std::filesystem::current_path(previous_);  // the folder goes with scratch_
}

cv::Mat plainPicture(int grey) { return cv::Mat(950, 1280, CV_8UC1, cv::Scalar(grey)); }

// The region shares img's pixels, so setTo paints the picture itself; the square must lie wholly
// inside it.
void paintSquare(cv::Mat& img, int x, int y, int side, int grey) { img(cv::Rect(x, y, side, side)).setTo(grey); }

ProcessParams testParams(int imageType, int removeFlags) {
    ProcessParams p;
    std::memset(&p, 0, sizeof p);
    p.imageType = imageType;
    p.removeFlags = removeFlags;
    const int limits[7] = {50, 200, 500, 1000, 1500, 2500, 3000};
    // Copies all seven limits, so binThrPx must hold at least seven ints.
    std::memcpy(p.binThrPx, limits, sizeof limits);
    p.tooLargeThrPx = 5000;
    p.areaPerPixel = 0.01;
    return p;
}

double total(const double (&values)[8]) {
    double t = 0;
    for (double v : values) t += v;
    return t;
}

int total(const int (&values)[8]) {
    int t = 0;
    for (int v : values) t += v;
    return t;
}

}  // namespace kelvo::test

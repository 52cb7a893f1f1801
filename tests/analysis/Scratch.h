#pragma once
// Test helpers: a scratch folder per test (made current, with OutFiles/LastRun) and
// synthetic 1280 x 950 pictures.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "TempDir.h"
#include "kelvo/ProcessParams.h"

namespace kelvo::test {

/// Each test runs in a fresh temporary folder of its own, which is the current folder.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path lastRun() const { return dir_ / "OutFiles" / "LastRun"; }
    TempDir scratch_;
    std::filesystem::path dir_ = scratch_.path();

private:
    std::filesystem::path previous_;
};

/// A 1280 x 950 CV_8UC1 picture of one grey.
cv::Mat plainPicture(int grey);
/// Paints the square of `side` pixels with top-left (x, y) in `grey`.
void paintSquare(cv::Mat& img, int x, int y, int side, int grey);
/// A record with the in fields the tests use; out fields zero.
ProcessParams testParams(int imageType, int removeFlags);
using ::readFile;
/// Sum of an out array.
double total(const double (&values)[8]);
int total(const int (&values)[8]);

}  // namespace kelvo::test

// The PNG encoder of the overlays and plots: whatever the level and filter, a decoder gives
// back exactly the pixels (and palette colours) that went in.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "PngEncoder.h"

namespace {

using kelvo::PngColour;
using kelvo::PngFilter;
using kelvo::PngPicture;

cv::Mat decode(const std::string& png) {
    const std::vector<std::uint8_t> bytes(png.begin(), png.end());
    // IMREAD_UNCHANGED keeps a grey file at one channel, so the type checks in the tests can tell
    // grey from colour; colour pixels arrive in OpenCV's BGR order.
    return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

PngPicture pictureOf(const cv::Mat& m, PngColour colour) {
    PngPicture p;
    p.width = m.cols;
    p.height = m.rows;
    p.colour = colour;
    // The lambda holds a reference to the caller's matrix, so that matrix must outlive the
    // picture; a temporary passed here would dangle by the time a row is read.
    p.row = [&m](int y) { return m.ptr<std::uint8_t>(y); };
    return p;
}

// Odd sizes, flat runs beside noise: every filter byte and the deflate block edges are reached.
cv::Mat testRows(int rows, int cols, int type, int seed) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    // The upper bound is exclusive, so bytes run from 0 to 255.
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    // The end row is exclusive too: with 37 rows, rows 12 to 17 become flat.
    m.rowRange(rows / 3, rows / 2).setTo(cv::Scalar::all(200));
    return m;
}

TEST(PngEncoder, GreyAndRgbComeBackPixelForPixelAtEveryLevelAndFilter) {
    for (const int level : {1, 4, 12}) {
        for (const PngFilter filter : {PngFilter::None, PngFilter::Up}) {
            const cv::Mat grey = testRows(37, 53, CV_8UC1, level);
            const cv::Mat back = decode(kelvo::encodePng(pictureOf(grey, PngColour::Grey), filter, level));
            // Stops the test here on a mismatch, since cv::norm throws when the two types differ.
            ASSERT_EQ(back.type(), CV_8UC1);
            EXPECT_EQ(cv::norm(back, grey, cv::NORM_INF), 0) << "grey, level " << level;

            const cv::Mat rgb = testRows(41, 29, CV_8UC3, level + 1);
            cv::Mat bgr = decode(kelvo::encodePng(pictureOf(rgb, PngColour::Rgb), filter, level));
            ASSERT_EQ(bgr.type(), CV_8UC3);
            cv::Mat fromFile;
            // The source rows were handed over as RGB, so the decoded channels are swapped before
            // comparing.
            cv::cvtColor(bgr, fromFile, cv::COLOR_BGR2RGB);
            EXPECT_EQ(cv::norm(fromFile, rgb, cv::NORM_INF), 0) << "RGB, level " << level;
        }
    }
}

TEST(PngEncoder, PaletteIndicesComeBackAsTheirColours) {
    const cv::Mat indices = testRows(19, 23, CV_8UC1, 3);
    PngPicture p = pictureOf(indices, PngColour::Palette);
    // All 256 entries exist, so any random byte is a valid index. The third channel wraps modulo
    // 256: entry 37 is (37, 218, 3), as 259 becomes 3.
    for (int i = 0; i < 256; ++i) p.palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    const cv::Mat bgr = decode(kelvo::encodePng(p, PngFilter::None, 1));
    ASSERT_EQ(bgr.type(), CV_8UC3);
    for (int y = 0; y < indices.rows; ++y)
        for (int x = 0; x < indices.cols; ++x) {
            const auto& rgb = p.palette[indices.at<std::uint8_t>(y, x)];
            const cv::Vec3b got = bgr.at<cv::Vec3b>(y, x);
            // The expected colour is reversed into BGR: index 37 must decode as (3, 218, 37).
            ASSERT_EQ(got, cv::Vec3b(rgb[2], rgb[1], rgb[0])) << "at " << x << "," << y;
        }
}

TEST(PngEncoder, NothingToEncodeGivesNoFile) {
    const cv::Mat one(1, 1, CV_8UC1, cv::Scalar(9));
    PngPicture empty = pictureOf(one, PngColour::Grey);
    empty.width = 0;
    EXPECT_TRUE(kelvo::encodePng(empty, PngFilter::None, 1).empty());
    PngPicture noPalette = pictureOf(one, PngColour::Palette);
    EXPECT_TRUE(kelvo::encodePng(noPalette, PngFilter::None, 1).empty());
    // One entry more than an 8-bit index can address.
    noPalette.palette.assign(257, {0, 0, 0});
    EXPECT_TRUE(kelvo::encodePng(noPalette, PngFilter::None, 1).empty());
    // The picture itself can be encoded; the missing folder is what must make the write return
    // false.
    EXPECT_FALSE(kelvo::writePngFile("/nonexistent-folder/x.png", pictureOf(one, PngColour::Grey), PngFilter::None, 1));
}

}  // namespace

#pragma once
// The outline overlay, "OutFiles/Pores/<image name>-overlay.png": the measured picture with
// every pore's outline in the colour of its size class and its number from the per-pore
// table beside it, above a legend of the eight classes.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "PoreMeasures.h"

namespace kelvo {

/// Colour of size class 1 ... 8 (BGR); every two about 35 or more apart in CIELAB.
cv::Scalar classColour(int sizeClass);

/// The legend texts of the eight classes from the class limits in pixels and the
/// calibration: "< 3 um2", "3-8 um2", ..., ">= 300 um2", "< 0.5 um2", "< 250 nm2": the
/// limits as the charts show them (limitValue with `givenUm2`, the limits as set, negative
/// where unknown), in the unit that fits the largest.
std::vector<std::string> classLegend(const std::array<int, 7>& limitsPx, double areaPerPixel,
                                     const std::array<double, 7>& givenUm2 = {-1, -1, -1, -1, -1, -1, -1});

/// Height in pixels of one row of the legend strip below the picture.
constexpr int kOverlayLegendHeight = 30;

/// Where the legend's entries (colour box and text) stand in the strip below a picture
/// `width` pixels wide, relative to the strip: the eight side by side in equal slots when
/// their texts fit, else in as many rows of kOverlayLegendHeight as they need, so that no
/// text runs into the next entry or off the picture.
std::vector<cv::Rect> overlayLegendSlots(const std::vector<std::string>& legend, int width);

/// Draws the outline of every pore of `data` that has one, in list order, one pixel wide
/// (8-connected), in colourOf(its size class): the pixels of cv::drawContours of each
/// pore's contour index in turn.
void drawPoreOutlines(cv::Mat& image, const PoreData& data, const std::function<cv::Scalar(int)>& colourOf);

/// Text that stays readable on dark and bright ground: the pixels of cv::putText of `text`
/// at `at` (Hershey simplex, `scale`, 8-connected) three pixels wide in `rim`, then one
/// pixel wide in `colour`. On one-channel pictures a number drawn before is set from the
/// pixels it had then, rather than drawn stroke by stroke again.
void drawOutlinedText(cv::Mat& image, const std::string& text, cv::Point at, const cv::Scalar& colour,
                      const cv::Scalar& rim, double scale);

/// The overlay of `data` as palette indices (CV_8UC1: the grey on 240 steps, then the eight
/// class colours, black and white; the picture's width, its height plus the legend strip);
/// each pore numbered by its place in the list from 1, as the per-pore table numbers it.
/// Empty when `data` is not valid.
cv::Mat drawPoreOverlay(const PoreData& data);

/// The overlay as a palette PNG (fast compression); empty on failure.
std::string encodeOverlayPng(const cv::Mat& overlay);

}  // namespace kelvo

#include "Segment.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Alerts.h"
#include "kelvo/RowBands.h"
#include "ContrastSegment.h"
#include "PrimitiveClock.h"
#include "RegionFill.h"

namespace kelvo {

namespace {

struct FloodLimits {
    double factor;  // on the Otsu level: seeds are at or below it
    int upper1;     // upper grey limit of pass 1
    int upper2;     // upper grey limit of pass 2
};

FloodLimits floodLimits(int poreAppearance) {
    return poreAppearance == 2 ? FloodLimits{0.6, 45, 82} : FloodLimits{0.45, 40, 60};
}

void erodeOnce(cv::Mat& img, const cv::Mat& kernel) {
    cv::erode(img, img, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

void dilateOnce(cv::Mat& img, const cv::Mat& kernel) {
    cv::dilate(img, img, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

void outerContours(const cv::Mat& mask, std::vector<std::vector<cv::Point>>& contours,
                   std::vector<cv::Vec4i>& hierarchy) {
    cv::findContours(mask, contours, hierarchy, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
}

// Contour searches whose errors are shown and then ignored: the lists stay as they are.
void outerContoursReported(const cv::Mat& mask, std::vector<std::vector<cv::Point>>& contours,
                           std::vector<cv::Vec4i>& hierarchy) {
    try {
        outerContours(mask, contours, hierarchy);
    } catch (const cv::Exception& e) {
        showAlert(e.what(), "findContours exception");
    }
}

// Draws filled every contour with 0 < area <= maxArea and a positive perimeter. Each
// contour is filled on its own, exactly as drawContours fills a single contour (the same
// edge collection and scan), but without drawContours' set-up over the whole contour list
// on every call; all in 255, so bands of rows are filled side by side.
void drawAcceptedFilled(cv::Mat& target, const std::vector<std::vector<cv::Point>>& contours, double maxArea) {
    drawEachInBands(target.size(), contours, [&target, maxArea](const std::vector<cv::Point>& contour) {
        const double area = cv::contourArea(contour, false);
        if (!(area > 0.0 && area <= maxArea)) return;
        if (!(cv::arcLength(contour, true) > 0.0)) return;
        const cv::Point* points = contour.data();
        const int count = static_cast<int>(contour.size());
        cv::fillPoly(target, &points, &count, 1, cv::Scalar(255), cv::LINE_8, 0, cv::Point(0, 0));
    });
}

}  // namespace

double maskedOtsuLevel(const cv::Mat& grey, const cv::Mat& mask) {
    CV_Assert(grey.type() == CV_8UC1 && mask.type() == CV_8UC1 && grey.size() == mask.size());
    cv::Mat hist;
    const int channels[] = {0};
    const int bins[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(&grey, 1, channels, mask, hist, 1, bins, ranges, true, false);
    double h[256];
    double total = 0.0;
    for (int i = 0; i < 256; ++i) total += h[i] = hist.at<float>(i);
    if (total == 0.0) return 0.0;
    // The same operations in the same order as OpenCV's 8-bit Otsu, so the level is equal.
    double mu = 0.0;
    const double scale = 1.0 / static_cast<double>(total);
    for (int i = 0; i < 256; ++i) mu += i * static_cast<double>(h[i]);
    mu *= scale;
    double mu1 = 0.0, q1 = 0.0, maxSigma = 0.0, maxVal = 0.0;
    for (int i = 0; i < 256; ++i) {
        const double p_i = h[i] * scale;
        mu1 *= q1;
        q1 += p_i;
        const double q2 = 1.0 - q1;
        if (std::min(q1, q2) < FLT_EPSILON || std::max(q1, q2) > 1.0 - FLT_EPSILON) continue;
        mu1 = (mu1 + i * p_i) / q1;
        const double mu2 = (mu - q1 * mu1) / q2;
        const double sigma = q1 * q2 * (mu1 - mu2) * (mu1 - mu2);
        if (sigma > maxSigma) {
            maxSigma = sigma;
            maxVal = i;
        }
    }
    return maxVal;
}

void clearFrame(cv::Mat& mask) {
    mask.row(0).setTo(0);
    mask.row(mask.rows - 1).setTo(0);
    mask.col(0).setTo(0);
    mask.col(mask.cols - 1).setTo(0);
}

void adaptiveGaussianInv(const cv::Mat& src, cv::Mat& dst, int blockSize, double delta, int bands) {
    CV_Assert(src.type() == CV_8UC1 && blockSize % 2 == 1 && blockSize > 1);
    if (bands <= 0) bands = cv::getNumThreads();
    // Bands thinner than this would filter more border rows than rows of their own.
    bands = std::min(bands, std::max(1, src.rows / 32));
    if (bands <= 1) {
        cv::adaptiveThreshold(src, dst, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY_INV, blockSize, delta);
        return;
    }
    // The steps of adaptiveThreshold: the mean in 32-bit floats, rounded back to 8 bits,
    // and the comparison through the same table.
    cv::Mat srcFloat, meanFloat(src.size(), CV_32F), mean(src.size(), CV_8U);
    src.convertTo(srcFloat, CV_32F);
    dst.create(src.size(), CV_8UC1);
    const int idelta = cvFloor(delta);
    uchar table[768];
    for (int i = 0; i < 768; ++i) table[i] = static_cast<uchar>(i - 255 <= -idelta ? 255 : 0);
    cv::parallel_for_(
        cv::Range(0, bands),
        [&](const cv::Range& range) {
            for (int b = range.start; b < range.end; ++b) {
                const int y0 = src.rows * b / bands, y1 = src.rows * (b + 1) / bands;
                cv::Mat bandMean = meanFloat.rowRange(y0, y1);
                cv::GaussianBlur(srcFloat.rowRange(y0, y1), bandMean, cv::Size(blockSize, blockSize), 0, 0,
                                 cv::BORDER_REPLICATE);
                for (int y = y0; y < y1; ++y) {
                    cv::Mat row = mean.row(y);
                    meanFloat.row(y).convertTo(row, CV_8U);
                    const uchar* s = src.ptr<uchar>(y);
                    const uchar* m = mean.ptr<uchar>(y);
                    uchar* d = dst.ptr<uchar>(y);
                    for (int x = 0; x < src.cols; ++x) d[x] = table[s[x] - m[x] + 255];
                }
            }
        },
        bands);
}

void seededFloodFill(cv::Mat& work, double factor, int upperLimit, PrimitiveClock* clock) {
    std::vector<cv::Point> seeds;  // (row, column) of the transposed seed mask
    {
        ClockScope timed(clock);
        cv::Mat unused, mask, transposed;
        const double t = cv::threshold(work, unused, 0, 255, cv::THRESH_OTSU);
        cv::threshold(work, mask, t * factor, 255, cv::THRESH_BINARY_INV);
        erodeOnce(mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
        // Transposed, the row-major order of the seeds is the column-by-column scan.
        cv::transpose(mask, transposed);
        cv::findNonZero(transposed, seeds);
    }
    std::vector<cv::Point> stack;
    ClockScope timed(clock);
    for (const cv::Point& s : seeds) {
        const int x = s.y, y = s.x;
        const int v = work.at<uchar>(y, x);
        if (v == 255) continue;  // already filled from an earlier seed
        // floodFill with FLOODFILL_FIXED_RANGE, loDiff v and upDiff max(U - v, 0) fills the
        // 4-connected greys 0 .. max(U, v); the bound is below 255, the new value.
        const int bound = std::max(upperLimit, v);
        fillRegion(
            work, cv::Point(x, y), [bound](uchar g) { return g <= bound; }, 255, stack);
    }
}

void floodPass1(AnalysisContext& ctx, int poreAppearance) {
    const FloodLimits lim = floodLimits(poreAppearance);
    cv::Mat p;
    {
        ClockScope timed(ctx.clock);
        ctx.segmentedImage = ctx.workImage.clone();
        p = ctx.workImage.clone();
    }
    seededFloodFill(ctx.workImage, lim.factor, lim.upper1, ctx.clock);
    ClockScope timed(ctx.clock);
    cv::Mat m;
    cv::threshold(ctx.workImage, m, 254, 255, cv::THRESH_BINARY);
    erodeOnce(m, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    clearFrame(m);
    outerContoursReported(m, ctx.contours, ctx.hierarchy);
    drawAcceptedFilled(ctx.segmentedImage, ctx.contours, DBL_MAX);
    ctx.workImage = p;  // p is this pass's own copy
}

void floodPass2(AnalysisContext& ctx, int poreAppearance) {
    const FloodLimits lim = floodLimits(poreAppearance);
    cv::Mat p;
    {
        ClockScope timed(ctx.clock);
        p = ctx.workImage.clone();
    }
    seededFloodFill(ctx.workImage, lim.factor, lim.upper2, ctx.clock);
    cv::Mat rest;
    {
        ClockScope timed(ctx.clock);
        cv::threshold(ctx.workImage, rest, 254, 255, cv::THRESH_BINARY_INV);
    }
    const double t2 = maskedOtsuLevel(p, rest);
    ClockScope timed(ctx.clock);
    cv::Mat d;
    cv::threshold(p, d, 0.6 * t2, 255, cv::THRESH_BINARY_INV);
    clearFrame(d);
    outerContours(d, ctx.contours, ctx.hierarchy);
    drawAcceptedFilled(ctx.segmentedImage, ctx.contours, 800.0);
    ctx.workImage = ctx.segmentedImage;
}

void adaptiveMethod(AnalysisContext& ctx) {
    ClockScope timed(ctx.clock);
    ctx.segmentedImage = ctx.workImage.clone();
    cv::Mat m;
    adaptiveGaussianInv(ctx.workImage, m, 121, 1.0);
    clearFrame(m);
    ctx.contours.clear();
    ctx.hierarchy.clear();
    outerContoursReported(m, ctx.contours, ctx.hierarchy);
    drawAcceptedFilled(ctx.segmentedImage, ctx.contours, DBL_MAX);
    ctx.workImage = ctx.segmentedImage;
}

void objectRegion(AnalysisContext& ctx) {
    ClockScope timed(ctx.clock);
    // The edges of the enhanced picture itself: grey -> BGR -> grey gives every grey back
    // unchanged (the three weights of the 8-bit conversion add up to exactly 1 in its
    // fixed point), so the round trip is left out.
    cv::Mat c, e;
    cv::Canny(ctx.enhancedImage, e, 50, 40, 3, true);
    e = e / 5;  // edge pixels hold 51
    dilateOnce(e, cv::Mat());
    dilateOnce(e, cv::Mat());
    cv::cvtColor(e, c, cv::COLOR_GRAY2BGR);

    // Corner squares, seeds and centre follow the picture: at 1280 x 950 the squares start
    // at columns 0 and 879, the seeds are the corners and the centre is (639, 474).
    const int w = c.cols, h = c.rows;
    const int side = std::min({400, w - 1, h});
    const double m1 = cv::mean(c(cv::Rect(0, 0, side, side)))[0];
    const double m2 = cv::mean(c(cv::Rect(w - 1 - side, 0, side, side)))[0];
    const bool side2 = m1 > m2;
    const cv::Point first = side2 ? cv::Point(w - 1, 0) : cv::Point(0, 0);
    const cv::Point second = side2 ? cv::Point(0, h - 1) : cv::Point(w - 1, h - 1);
    const cv::Scalar blue(255, 0, 0);
    for (const cv::Point& seed : {first, second}) {
        const double v = c.at<cv::Vec3b>(seed)[0];
        cv::floodFill(c, seed, blue, nullptr, cv::Scalar(v, v, v), cv::Scalar(15, 15, 15), 8);
    }
    cv::floodFill(c, cv::Point((w - 1) / 2, (h - 1) / 2), cv::Scalar(0, 255, 0), nullptr, cv::Scalar(55, 55, 55),
                  cv::Scalar(55, 55, 55), 8 | cv::FLOODFILL_FIXED_RANGE);

    cv::Mat g, r;
    cv::cvtColor(c, g, cv::COLOR_BGR2GRAY);
    cv::threshold(g, r, 55, 255, cv::THRESH_BINARY);  // only the green fill passes
    for (int i = 0; i < 4; ++i) erodeOnce(r, cv::Mat());

    std::vector<std::vector<cv::Point>> objectContours;
    std::vector<cv::Vec4i> objectHierarchy;
    outerContoursReported(r, objectContours, objectHierarchy);
    ctx.objectArea =
        objectContours.size() == 1 ? cv::contourArea(objectContours[0], false) : static_cast<double>(w) * h;
    cv::bitwise_and(ctx.segmentedImage, r, ctx.segmentedImage);
    ctx.objectMask = r;  // the analysed area: pores reaching its outline touch its border
}

void contrastMethod(AnalysisContext& ctx) {
    ContrastOptions options;
    options.splitTouching = ctx.splitTouching;
    const cv::Mat pores = contrastSegment(ctx.workImage, options, nullptr, ctx.clock);
    ClockScope timed(ctx.clock);
    // The picture with the pores white: only pores may hold 255, which the tail takes.
    cv::min(ctx.workImage, 254, ctx.segmentedImage);
    ctx.segmentedImage.setTo(255, pores);
    ctx.workImage = ctx.segmentedImage;
}

void segmentPores(AnalysisContext& ctx, int imageType, int poreAppearance) {
    if (ctx.segmentation == Segmentation::Contrast && imageType >= 1 && imageType <= 3) {
        contrastMethod(ctx);
        if (imageType == 3) objectRegion(ctx);
        return;
    }
    switch (imageType) {
        case 1:
            floodPass1(ctx, poreAppearance);
            floodPass2(ctx, poreAppearance);
            break;
        case 2:
            adaptiveMethod(ctx);
            break;
        case 3:
            adaptiveMethod(ctx);
            objectRegion(ctx);
            break;
        default:
            break;
    }
}

}  // namespace kelvo

#include "PoreMask.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kelvo/RowBands.h"
#include "FileWriter.h"
#include "PrimitiveClock.h"
#include "RegionFill.h"

namespace kelvo {

void removeBorderObjects(cv::Mat& mask, int smallLimit, int largeLimit, PrimitiveClock* clock) {
    if (smallLimit <= 0 && largeLimit <= 0) return;
    CV_Assert(mask.type() == CV_8UC1 && mask.rows >= 3 && mask.cols >= 3);
    ClockScope timed(clock);
    // Each object met on the inner frame is marked with a value the mask does not hold
    // and counted; a removed one is then filled with 0 at once, the kept ones get 255
    // back at the end. The decision needs the object's size only and objects are
    // disjoint, so deciding one by one equals labelling them all first, and a marked
    // object is not met again. Any number of objects is handled.
    cv::Mat hist;
    const int channels[] = {0};
    const int bins[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(&mask, 1, channels, cv::Mat(), hist, 1, bins, ranges, true, false);
    int marker = 1;
    while (marker < 255 && hist.at<float>(marker) > 0) ++marker;
    CV_Assert(marker < 255);  // a mask holding every grey is no 0/255 mask
    const uchar mark = static_cast<uchar>(marker);
    std::vector<cv::Point> stack;
    bool kept = false;
    auto visit = [&](int x, int y) {
        if (mask.at<uchar>(y, x) != 255) return;
        const int size = fillRegion(
            mask, cv::Point(x, y), [](uchar v) { return v == 255; }, mark, stack);
        const bool remove = (smallLimit > 0 && size < smallLimit) || (largeLimit > 0 && size > largeLimit);
        if (remove)
            fillRegion(
                mask, cv::Point(x, y), [mark](uchar v) { return v == mark; }, 0, stack);
        else
            kept = true;
    };
    const int lastX = mask.cols - 2, lastY = mask.rows - 2;
    for (int x = 1; x <= lastX; ++x) visit(x, 1);
    for (int x = 1; x <= lastX; ++x) visit(x, lastY);
    for (int y = 1; y <= lastY; ++y) visit(1, y);
    for (int y = 1; y <= lastY; ++y) visit(lastX, y);
    if (kept) mask.setTo(255, mask == mark);
}

void removeEdgeObjects(cv::Mat& mask, int smallLimit, int largeLimit) {
    if (smallLimit <= 0 && largeLimit <= 0) return;
    CV_Assert(mask.type() == CV_8UC1);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    std::vector<uchar> remove(static_cast<size_t>(n), 0);
    bool any = false;
    for (int i = 1; i < n; ++i) {
        const int* s = stats.ptr<int>(i);
        const bool edge = s[cv::CC_STAT_LEFT] == 0 || s[cv::CC_STAT_TOP] == 0 ||
                          s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH] == mask.cols ||
                          s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT] == mask.rows;
        const int size = s[cv::CC_STAT_AREA];
        if (edge && ((smallLimit > 0 && size < smallLimit) || (largeLimit > 0 && size > largeLimit))) {
            remove[static_cast<size_t>(i)] = 1;
            any = true;
        }
    }
    if (!any) return;
    for (int y = 0; y < mask.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x)
            if (remove[static_cast<size_t>(l[x])]) m[x] = 0;
    }
}

PoreMask extractPores(AnalysisContext& ctx, const ProcessParams& params, FileWriter* files) {
    FileWriter own(ctx.clock);
    FileWriter& writer = files ? *files : own;
    const std::filesystem::path dir(ctx.lastRunDir);
    PrimitiveClock* clock = ctx.clock;
    const bool write = ctx.writeLastRunFiles;

    PoreMask out;
    {
        ClockScope timed(clock);
        // The copy without outlines: measurement reads it, and so does "LastEnhance.png",
        // which the writer may still be encoding while the outlines are drawn.
        out.enhanced = ctx.enhancedImage.clone();
    }
    // The 3D view reads the enhanced picture from its file, also when nothing else is kept.
    if (write || AnalysisContext::showsRelief(params)) writer.write((dir / "LastEnhance.png").string(), out.enhanced);
    if (write) writer.write((dir / "LastAfterProc.png").string(), ctx.segmentedImage);

    {
        ClockScope timed(clock);
        cv::threshold(ctx.segmentedImage, out.mask, 254, 255, cv::THRESH_BINARY);
    }
    if (ctx.segmentation == Segmentation::Contrast) {
        const double area = static_cast<double>(out.mask.cols) * out.mask.rows;
        const int smallLimit = (params.removeFlags & 1) ? static_cast<int>(std::ceil(area * kEdgeSmallShare)) : 0;
        const int largeLimit = (params.removeFlags & 2) ? static_cast<int>(area * kEdgeLargeShare) : 0;
        ClockScope timed(clock);
        removeEdgeObjects(out.mask, smallLimit, largeLimit);
    } else {
        const int smallLimit = (params.removeFlags & 1) ? params.binThrPx[6] : 0;
        const int largeLimit = (params.removeFlags & 2) ? params.tooLargeThrPx : 0;
        removeBorderObjects(out.mask, smallLimit, largeLimit, clock);
    }

    if (write) {
        writer.write((dir / "LastExtractWhite.png").string(), out.mask);
        cv::Mat grey;
        {
            ClockScope timed(clock);
            cv::threshold(out.mask, grey, 254, 255, cv::THRESH_BINARY_INV);
            cv::add(grey, out.enhanced, grey);  // saturating: background white
        }
        writer.write((dir / "LastExtractGray.png").string(), grey);
    }

    ClockScope timed(clock);
    cv::findContours(out.mask, ctx.contours, ctx.hierarchy, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
    // All outlines in one call. drawContours of one contour at a time with maximum level 0
    // draws each closed contour as the lines between its successive points and back to the
    // first, which is what a closed polyline draws; one colour for all makes the order of
    // the contours irrelevant, and so bands of rows are drawn side by side. (drawContours
    // for all at once, index -1 with maximum level 0, would draw only the first contour.)
    cv::Mat& outlined = ctx.enhancedImage;
    drawEachInBands(outlined.size(), ctx.contours, [&outlined](const std::vector<cv::Point>& contour) {
        if (contour.empty()) return;
        const cv::Point* points = contour.data();
        const int count = static_cast<int>(contour.size());
        cv::polylines(outlined, &points, &count, 1, true, cv::Scalar(255), 1, cv::LINE_8, 0);
    });
    ctx.workImage = ctx.enhancedImage;
    return out;
}

}  // namespace kelvo

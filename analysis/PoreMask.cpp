#include "PoreMask.h"

#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "PrimitiveClock.h"

namespace kelvo {

bool writeImageQuietly(const std::string& path, const cv::Mat& image, PrimitiveClock* clock) {
    ClockScope timed(clock, ClockScope::File);
    try {
        return cv::imwrite(path, image);
    } catch (const cv::Exception&) {
        return false;
    }
}

void removeBorderObjects(cv::Mat& mask, int smallLimit, int largeLimit, PrimitiveClock* clock) {
    if (smallLimit <= 0 && largeLimit <= 0) return;
    CV_Assert(mask.type() == CV_8UC1 && mask.rows >= 3 && mask.cols >= 3);
    ClockScope timed(clock);
    // Labels live in a 32-bit copy, starting above the pore value 255, so that any number
    // of objects can be told apart; the mask itself only sees the removals.
    cv::Mat labels;
    mask.convertTo(labels, CV_32S);
    struct FrameObject {
        cv::Point seed;
        int size;
    };
    std::vector<FrameObject> objects;
    auto visit = [&](int x, int y) {
        if (labels.at<int>(y, x) != 255) return;
        const int label = 256 + static_cast<int>(objects.size());
        const int size = cv::floodFill(labels, cv::Point(x, y), cv::Scalar(label), nullptr,
                                       cv::Scalar(0), cv::Scalar(0), 4);
        objects.push_back({cv::Point(x, y), size});
    };
    const int lastX = mask.cols - 2, lastY = mask.rows - 2;
    for (int x = 1; x <= lastX; ++x) visit(x, 1);
    for (int x = 1; x <= lastX; ++x) visit(x, lastY);
    for (int y = 1; y <= lastY; ++y) visit(1, y);
    for (int y = 1; y <= lastY; ++y) visit(lastX, y);

    for (const FrameObject& o : objects) {
        const bool remove =
            (smallLimit > 0 && o.size < smallLimit) || (largeLimit > 0 && o.size > largeLimit);
        if (remove)
            cv::floodFill(mask, o.seed, cv::Scalar(0), nullptr, cv::Scalar(0), cv::Scalar(0), 4);
    }
}

PoreMask extractPores(AnalysisContext& ctx, const ProcessParams& params) {
    const std::filesystem::path dir(ctx.lastRunDir);
    PrimitiveClock* clock = ctx.clock;
    writeImageQuietly((dir / "LastEnhance.png").string(), ctx.enhancedImage, clock);
    writeImageQuietly((dir / "LastAfterProc.png").string(), ctx.segmentedImage, clock);

    PoreMask out;
    {
        ClockScope timed(clock);
        cv::threshold(ctx.segmentedImage, out.mask, 254, 255, cv::THRESH_BINARY);
    }
    const int smallLimit = (params.removeFlags & 1) ? params.binThrPx[6] : 0;
    const int largeLimit = (params.removeFlags & 2) ? params.tooLargeThrPx : 0;
    removeBorderObjects(out.mask, smallLimit, largeLimit, clock);
    writeImageQuietly((dir / "LastExtractWhite.png").string(), out.mask, clock);

    cv::Mat grey;
    {
        ClockScope timed(clock);
        cv::threshold(out.mask, grey, 254, 255, cv::THRESH_BINARY_INV);
        cv::add(grey, ctx.enhancedImage, grey);  // saturating: background white
    }
    writeImageQuietly((dir / "LastExtractGray.png").string(), grey, clock);

    ClockScope timed(clock);
    out.enhanced = ctx.enhancedImage.clone();
    cv::findContours(out.mask, ctx.contours, ctx.hierarchy, cv::RETR_EXTERNAL,
                     cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
    // One call per contour: with maximum level 0 a single call for all (index -1) would
    // draw only the first contour.
    for (size_t i = 0; i < ctx.contours.size(); ++i)
        cv::drawContours(ctx.enhancedImage, ctx.contours, static_cast<int>(i), cv::Scalar(255), 1,
                         cv::LINE_8, ctx.hierarchy, 0, cv::Point(0, 0));
    ctx.workImage = ctx.enhancedImage;
    return out;
}

}  // namespace kelvo

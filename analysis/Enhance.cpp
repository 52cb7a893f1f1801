/*
 * Box filter, contrast stretch and median run in place on the work image; the result is copied out
 * before the work image alone is lowered.
 */
#include "Enhance.h"

#include <opencv2/imgproc.hpp>

#include "PrimitiveClock.h"

namespace kelvo {

int enhanceKernelSize(int poreSize) {
    switch (poreSize) {
        case 1:
            return 3;
        case 2:
            return 5;
        case 3:
            return 7;
        default:
            return 0;
    }
}

int enhanceImage(AnalysisContext& ctx, int poreSize) {
    if (ctx.workImage.empty()) return -1;
    ClockScope timed(ctx.clock);
    cv::Mat& work = ctx.workImage;
    const int k = enhanceKernelSize(poreSize);
    double largest = 0.0;
    if (k > 0) {
        cv::blur(work, work, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_DEFAULT);
        cv::normalize(work, work, 0, 255, cv::NORM_MINMAX, -1, cv::noArray());
        cv::medianBlur(work, work, k);
        // Read after the median, which can remove a lone 255; without filtering it stays 0, so no
        // shift follows.
        cv::minMaxLoc(work, nullptr, &largest);
    }
    ctx.enhancedImage = work.clone();
    if (largest == 255.0) cv::subtract(work, cv::Scalar(1), work);
    return 0;
}

}  // namespace kelvo

#include "AnalysisContext.h"

#include <opencv2/imgcodecs.hpp>

#include "Histogram.h"

namespace kelvo {

int AnalysisContext::load(const std::string& path) {
    try {
        workImage = cv::imread(path, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
        workImage.release();
    }
    if (workImage.empty()) return -1;
    if (workImage.cols < 1280 || workImage.rows < 950) return -1;
    workImage = workImage(cv::Rect(0, 0, 1280, 950));
    return 0;
}

int AnalysisContext::save(const std::string& path) const {
    if (workImage.empty()) return -1;
    try {
        return cv::imwrite(path, workImage) ? 0 : -1;
    } catch (const cv::Exception&) {
        return -1;
    }
}

int AnalysisContext::enhance(int) { return workImage.empty() ? -1 : 0; }

int AnalysisContext::process(int, ProcessParams&) { return workImage.empty() ? -1 : 0; }

int AnalysisContext::showHistogram() { return showGreyHistogram(*this); }

}  // namespace kelvo

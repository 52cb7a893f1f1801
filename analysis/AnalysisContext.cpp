#include "AnalysisContext.h"

#include <cstring>

#include <cstdio>
#include <exception>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "Charts.h"
#include "kelvo/CutSize.h"
#include "Enhance.h"
#include "FileWriter.h"
#include "Histogram.h"
#include "Measure.h"
#include "PoreMask.h"
#include "PoreRecord.h"
#include "Segment.h"
#include "Windows.h"

namespace kelvo {

namespace {

constexpr int kWidth = kCutWidth;
constexpr int kHeight = kCutHeight;

// Row by row, ending at the first difference: two different pictures of one size are told
// apart in their first rows.
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const size_t rowBytes = static_cast<size_t>(a.cols) * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), rowBytes) != 0) return false;
    return true;
}

}  // namespace

namespace {

// The top-left 1280 x 950 region of a grey picture as an image of its own: the filters
// must not see the cut-off rows and columns. The whole picture, as a copy, when `whole`.
int takeRegion(const cv::Mat& grey, cv::Mat& workImage, bool whole) {
    if (whole) {
        workImage = grey.clone();
        return 0;
    }
    workImage = grey(cv::Rect(0, 0, kWidth, kHeight)).clone();
    return 0;
}

}  // namespace

bool AnalysisContext::acceptsSize(const cv::Mat& picture) const {
    if (picture.empty()) return false;
    if (!wholePicture) return picture.cols >= kWidth && picture.rows >= kHeight;
    return picture.cols >= kMinSide && picture.rows >= kMinSide && picture.cols <= kMaxSide && picture.rows <= kMaxSide;
}

int AnalysisContext::load(const std::string& path) {
    int rc = -1;
    try {
        cv::Mat picture = cv::imread(path, cv::IMREAD_GRAYSCALE);
        // Emptied before the size check, so a rejected picture cannot leave the previous one in
        // place. imread gives an empty picture for an unreadable file, which acceptsSize() turns
        // down.
        workImage.release();
        if (acceptsSize(picture)) rc = takeRegion(picture, workImage, wholePicture);
    } catch (const cv::Exception&) {
        workImage.release();
    }
    dropStaleEnhancement(rc);
    return rc;
}

int AnalysisContext::loadPicture(const cv::Mat& picture) {
    workImage.release();
    const int rc =
        picture.type() == CV_8UC1 && acceptsSize(picture) ? takeRegion(picture, workImage, wholePicture) : -1;
    dropStaleEnhancement(rc);
    return rc;
}

void AnalysisContext::forgetEnhancement() {
    enhancementResult_.release();
    enhancedImage.release();
}

void AnalysisContext::dropStaleEnhancement(int loadResult) {
    // Pictures of one size are told apart by their pixels only: is this still the picture
    // the enhancement was made for? Without an enhancement in force, the copy that the last
    // processing left (its outlines drawn in) is of the picture before: the next picture's
    // segmentation and volumes must not be measured on it.
    const bool inForce = !enhancementResult_.empty() && loadResult == 0 && samePixels(workImage, enhancementResult_);
    if (checkStaleEnhancement && !inForce) {
        enhancementResult_.release();
        enhancedImage.release();
    }
}

bool AnalysisContext::showsRelief(const ProcessParams& params) {
    return (params.displayFlags & 4) && params.runMode == 1;
}

int AnalysisContext::save(const std::string& path) const {
    if (workImage.empty()) return -1;
    try {
        return cv::imwrite(path, workImage) ? 0 : -1;
    } catch (const cv::Exception&) {
        return -1;
    }
}

int AnalysisContext::enhance(int poreSize) {
    const int rc = enhanceImage(*this, poreSize);
    if (rc == 0 && checkStaleEnhancement) enhancementResult_ = workImage.clone();
    return rc;
}

int AnalysisContext::process(int poreAppearance, ProcessParams& params) {
    closeAllWindows();
    close3DRelief();
    // Reset before the first check, so that no early return or error leaves the pores of an
    // earlier call behind.
    lastPores = PoreData{};
    if (workImage.empty()) return -1;
    // Without wholePicture, acceptsSize() sets only a minimum, so the exact size is tested too:
    // 1400 x 1000 passes the first test and fails the second.
    if (workImage.type() != CV_8UC1 || !acceptsSize(workImage) ||
        (!wholePicture && (workImage.cols != kWidth || workImage.rows != kHeight)))
        return -1;
    try {
        if (poreAppearance != 1 && poreAppearance != 2) {
            runLengthAnalysis(*this);
            return 0;
        }
        return processPores(poreAppearance, params);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvoProcessImage: %s\n", e.what());
        return -1;
    }
}

int AnalysisContext::processPores(int poreAppearance, ProcessParams& params) {
    const int imageType = params.imageType;
    if ((imageType < 1 || imageType > 3) && segmentedImage.empty()) return -1;
    if (enhancedImage.type() != CV_8UC1 || enhancedImage.size() != workImage.size()) enhancedImage = workImage.clone();

    objectMask.release();
    segmentPores(*this, imageType, poreAppearance);
    // Every picture file of this call is complete before it returns: the report and the
    // 3D view read them right after.
    FileWriter files(clock);
    const PoreMask pores = extractPores(*this, params, &files);

    const std::filesystem::path dir(lastRunDir);
    cv::Mat labels;
    const PoreTable table =
        measurePores(pores.mask, pores.enhanced,
                     writeLastRunFiles ? (dir / "LastLabelled.png").string() : std::string(), clock, &files, &labels);
    if (writeLastRunFiles) {
        ClockScope timed(clock, ClockScope::File);
        writePoreList((dir / "LastAllSorted.txt").string(), table);
    }
    const double imageArea = static_cast<double>(workImage.cols) * workImage.rows;  // cols x rows, whatever the cut
    const double reference = imageType == 3 ? objectArea : imageArea;
    const MeasureSummary summary = classifyPores(table, reference, params, workImage.size());
    lastPores = recordPores(table, labels, pores.enhanced, contours, params, reference);
    lastPores.classLimitsUm2 = classLimitsUm2;
    lastPores.analysedMask = objectMask;
    // The legacy methods clear the mask's outermost rows and columns; the contrast method
    // keeps them, so its pores touch the border only in them.
    const bool contrast = segmentation == Segmentation::Contrast && imageType >= 1 && imageType <= 3;
    lastPores.edgeFrame = contrast ? 0 : 1;

    {
        ClockScope timed(clock, ClockScope::Charts);
        drawCharts(summary, params, objectArea, writeLastRunFiles ? lastRunDir : std::string(), &files,
                   classLimitsUm2.data());
    }
    files.wait();
    if (showsRelief(params)) show3DRelief();
    return 0;
}

int AnalysisContext::showHistogram() { return showGreyHistogram(*this); }

void AnalysisContext::setClassLimits(const double* limitsUm2) {
    for (size_t k = 0; k < classLimitsUm2.size(); ++k) classLimitsUm2[k] = limitsUm2 ? limitsUm2[k] : -1.0;
}

}  // namespace kelvo

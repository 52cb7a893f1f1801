#include "BatchWorker.h"

#include "AnalysisContext.h"

#include "ImageNames.h"
#include "ProcessRun.h"
#include "RunResults.h"

#include <cstring>

#include <malloc.h>

// clang names the address sanitizer this way, GCC by __SANITIZE_ADDRESS__.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_HAS_ASAN 1
#endif
#endif
#ifndef KELVO_HAS_ASAN
#define KELVO_HAS_ASAN 0
#endif

namespace {

namespace fs = std::filesystem;

// Pictures above this many pixels (a whole picture of about 3000 x 3000) hand their freed
// memory back to the system when done.
constexpr std::size_t kTrimAbovePixels = 8u << 20;

// The picture as the exchange file would carry it: a view of a grey picture's rows, and
// a copy of a grey matrix.
cv::Mat viewOf(const GreyImage& grey) {
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<std::uint8_t*>(grey.constBits()),
                   grey.bytesPerLine());
}

GreyImage copyOf(const cv::Mat& grey) {
    if (grey.empty() || grey.type() != CV_8UC1) return {};
    return GreyImage::fromRows(grey.cols, grey.rows, grey.ptr(), grey.step[0]);
}

}  // namespace

BatchWorker::BatchWorker(const fs::path& folder, const Settings& settings)
    : settings_(settings),
      lastRun_(folder / "LastRun"),
      context_(std::make_unique<kelvo::AnalysisContext>()),
      session_(Session::Folders{folder, folder / "tmp.bmp"}) {
    fs::create_directories(lastRun_);
    context_->lastRunDir = lastRun_.string();
    context_->checkStaleEnhancement = false;   // process() forgets it before every picture
    session_.setInputOptions(settings.input);  // before the first load: it reads whole pictures whole
    KelvoImageCalls& image = session_.imageCalls;
    image.loadImage = [this](const char* path) { return guarded([&] { return context_->load(path); }); };
    image.saveImage = [this](const char* path) { return guarded([&] { return context_->save(path); }); };
    image.correctImage = [](int) { return 0; };  // the library entry does nothing
    image.correctionKeepsPicture = true;
    image.enhanceImage = [this](int poreSize) { return guarded([&] { return context_->enhance(poreSize); }); };
    image.showHistogram = [] { return 0; };
    image.takeNotice = {};  // the library's notices are the global context's, never a worker's
    image.measureContours = [](int) { return 0; };
    image.statData = [](int) { return 0; };
    KelvoCalls& run = session_.runCalls;
    run.loadImage = image.loadImage;
    run.saveImage = image.saveImage;
    run.processImage = [this](int appearance, ProcessParams* params) {
        return guarded([&] { return context_->process(appearance, *params); });
    };
    run.setWholePicture = [this](int on) {
        context_->wholePicture = on != 0;
        return 0;
    };
    run.setClassLimits = [this](const double* limitsUm2) {
        context_->setClassLimits(limitsUm2);
        return 0;
    };
    run.setSegmentation = [this](int method, int options) {
        context_->segmentation = method == 1 ? kelvo::Segmentation::Contrast : kelvo::Segmentation::Legacy;
        context_->splitTouching = (options & 1) != 0;
        return 0;
    };
    run.handover.give = [this](const GreyImage& picture) {
        return guarded([&] { return context_->loadPicture(viewOf(picture)); });
    };
    run.handover.take = [this] { return copyOf(context_->workImage); };
    session_.poreData = [this]() -> const kelvo::PoreData& { return context_->lastPores; };
}

BatchWorker::~BatchWorker() = default;

void BatchWorker::forgetPicture() {
    const bool large = context_->workImage.total() > kTrimAbovePixels;
    context_->workImage.release();
    context_->enhancedImage.release();
    context_->segmentedImage.release();
    std::vector<std::vector<cv::Point>>().swap(context_->contours);
    std::vector<cv::Vec4i>().swap(context_->hierarchy);
    context_->lastPores = kelvo::PoreData{};
    session_.setPicture(GreyImage());
    // The C library keeps freed blocks in each thread's arena for that thread to use again;
    // handed back, they are the next picture's room, whichever worker takes it. Only after a
    // large picture: a 1280 x 950 picture's blocks are the next one's, faulted in once
    // (keepWorkingMemory), and the trim would give them back for every image. Not with the
    // sanitizers, whose allocator the C library's trim does not know.
#if !defined(__SANITIZE_ADDRESS__) && !KELVO_HAS_ASAN
    if (large) malloc_trim(0);
#else
    (void)large;
#endif
}

ImageResult BatchWorker::process(const QString& path, bool lastRunFiles, MemoryBudget& memory, const QString& runId,
                                 bool prepareHere) {
    context_->writeLastRunFiles = lastRunFiles;
    ImageResult result;
    // A name the tables cannot hold is refused before any work is done on it.
    result.reason = unusableImageNameReason(path);
    if (!result.reason.isEmpty()) return result;
    // Big pictures wait until the others leave room, so the batch stays within its memory.
    const MemoryReservation reserved(memory,
                                     pictureMemoryEstimate(declaredPictureSize(path), settings_.input.wholePicture));
    // Before the reservation ends: a picture counts against the budget only while it is
    // processed, so a worker must not keep it afterwards (six workers that each kept their
    // last whole picture would take as much as six running at once).
    struct Forget {
        BatchWorker* worker;
        ~Forget() { worker->forgetPicture(); }
    } forget{this};
    // Every picture is new to this worker: what it enhanced before belongs to another.
    context_->forgetEnhancement();
    if (!session_.load(path, &result.reason)) return result;
    result.sha256 = session_.readChecksum();
    session_.correct();
    session_.enhance(settings_.poreSizeChoice());
    const BinThresholdsMicro limits = settings_.limits;
    // The tables are appended in list order by the batch itself.
    const auto outcome = session_.process(
        runControls(settings_, 2), [limits] { return limits; }, false);
    if (outcome->status != RunStatus::Done) {
        result.reason = QString::fromStdString(outcome->message);
        return result;
    }
    result.done = true;
    result.params = session_.record();
    result.closest = outcome->closest;
    if (!runId.isEmpty() && context_->lastPores.valid) {
        kelvo::ImageFacts facts = imageFacts(path, *outcome, result.params, runId, settings_.sizeCalib.toStdString());
        if (prepareHere) {
            result.pores = kelvo::preparePoreOutputs(context_->lastPores, facts);
        } else {
            result.poresToPrepare = std::move(context_->lastPores);
            context_->lastPores = kelvo::PoreData{};  // the next processing call fills it again
            result.facts = std::move(facts);
        }
    }
    result.input = outcome->input;
    return result;
}

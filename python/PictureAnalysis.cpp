#include "PictureAnalysis.h"

#include "BatchWorker.h"
#include "Calibration.h"
#include "ImageSummary.h"
#include "ScratchFolder.h"

#include <QFile>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace kelvo {

void checkRunSettings(const Settings& settings) {
    try {
        parseSizeCalibration("SizeCalib/100um", settings.sizeCalib.toStdString());
    } catch (const InputValueError& e) {
        throw SettingsError(e.what());
    }
    if (!settings.limits.problem.empty()) throw SettingsError(settings.limits.problem);
    // Limits set one by one are only checked for their order once they are used.
    if (const std::string order = settings::classOrderProblem(settings.limits.binThr); !order.empty())
        throw SettingsError(order);
}

PictureAnalysis analysePicture(const std::filesystem::path& path, const Settings& settings) {
    checkRunSettings(settings);
    // Shared by every analysis of the process, so that threads stay within the memory the
    // batch would take.
    static MemoryBudget memory(MemoryBudget::defaultBytes());
    const ScratchFolder scratch;
    BatchWorker worker(scratch.path(), settings);
    // The run id only asks for the per-pore results; no run record is written.
    ImageResult r = worker.process(QFile::decodeName(path.c_str()), false, memory, QStringLiteral("-"), false);
    if (!r.done) throw PictureError(r.reason.toStdString());
    if (!r.poresToPrepare) throw PictureError("the analysis measured no pores of this picture");
    PictureAnalysis out;
    const PreparedPores prepared = preparePoreOutputs(*r.poresToPrepare, r.facts);
    out.poreTable = prepared.table;
    out.summaryRow = summaryRowWithRunId(prepared.summaryRow, "");
    out.overlayPng = prepared.overlayPng;
    if (!out.overlayPng.empty()) {
        const cv::Mat bytes(1, static_cast<int>(out.overlayPng.size()), CV_8UC1, out.overlayPng.data());
        const cv::Mat bgr = cv::imdecode(bytes, cv::IMREAD_COLOR);
        if (!bgr.empty()) cv::cvtColor(bgr, out.overlay, cv::COLOR_BGR2RGB);
    }
    out.labels = r.poresToPrepare->labels;
    out.enhanced = r.poresToPrepare->grey;
    out.closestPattern = r.closest + 1;
    out.input = r.input;
    return out;
}

}  // namespace kelvo

#include "PoreOutputs.h"

#include <cmath>
#include <system_error>

#include "PoreOverlay.h"
#include "RunRecord.h"

namespace kelvo {

namespace fs = std::filesystem;

PreparedPores preparePoreOutputs(const PoreData& data, const ImageFacts& facts) {
    PreparedPores out;
    out.imagePath = facts.imagePath;
    const std::vector<PoreMeasure> measures = measurePoreShapes(data);
    out.table = poreTableText(facts.imagePath, measures, data.areaPerPixel);
    out.overlayPng = encodeOverlayPng(drawPoreOverlay(data, measures));

    SummaryContext context;
    context.image = facts.imagePath;
    context.runId = facts.runId;
    context.time = isoTime(facts.time).toStdString();
    context.patternClass = facts.patternClass;
    context.closestPattern = facts.closestPattern;
    context.closestDistance = facts.closestDistance;
    context.calibration = facts.calibration;
    context.calibrationSource = facts.calibrationSource;
    out.summaryRow = summaryRow(context, summarizePores(measures, data.referenceArea, data.areaPerPixel));

    const double um = std::sqrt(data.areaPerPixel);
    for (const PoreMeasure& m : measures) {
        out.ecdUm.push_back(m.ecd * um);
        out.areaUm2.push_back(m.area * data.areaPerPixel);
    }
    return out;
}

PlotJob imagePlotJob(const PreparedPores& image, const QString& base) {
    PlotJob plot;
    plot.title = QString::fromStdString(fs::u8path(image.imagePath).filename().u8string());
    plot.base = base;
    plot.ecdUm = image.ecdUm;
    plot.areaUm2 = image.areaUm2;
    return plot;
}

PoreOutputWriter::PoreOutputWriter(fs::path outFiles)
    : outFiles_(std::move(outFiles)), pores_(outFiles_ / "Pores"), names_(pores_) {}

PoreOutputWriter::~PoreOutputWriter() = default;

void PoreOutputWriter::plotAsWritten(const QString& plotter, int processes) {
    pipe_ = std::make_unique<PlotPipe>(plotter, processes);
}

fs::path PoreOutputWriter::tableFile(const std::string& name) const { return pores_ / fs::u8path(name + ".csv"); }

fs::path PoreOutputWriter::overlayFile(const std::string& name) const {
    return pores_ / fs::u8path(name + "-overlay.png");
}

fs::path PoreOutputWriter::plotBase(const std::string& name) const {
    return pores_ / fs::u8path(name + "-distribution");
}

std::string PoreOutputWriter::note(const PreparedPores& image, bool* summaryWritten) {
    std::error_code ec;
    fs::create_directories(pores_, ec);
    const std::string name = names_.claim(image.imagePath);
    *summaryWritten = appendSummary(outFiles_ / "Summary.csv", image.summaryRow);
    PlotJob plot = imagePlotJob(image, QString::fromStdString(plotBase(name).u8string()));
    if (pipe_) pipe_->send(plot);
    plots_.push_back(std::move(plot));
    return name;
}

std::string PoreOutputWriter::write(const PreparedPores& image) {
    bool whole = false;
    const std::string name = note(image, &whole);
    whole = writeFileWhole(tableFile(name), image.table) && whole;
    if (!image.overlayPng.empty()) whole = writeFileWhole(overlayFile(name), image.overlayPng) && whole;
    return whole ? name : std::string();
}

PlotJob PoreOutputWriter::batchPlot(const QString& batchRunId, const QString& batchName) const {
    PlotJob all;
    all.title = "batch " + (batchName.isEmpty() ? batchRunId : batchName) + " (" + QString::number(plots_.size()) +
                (plots_.size() == 1 ? " image)" : " images)");
    all.base = QString::fromStdString((pores_ / ("_Batch-" + batchRunId.toStdString() + "-distribution")).u8string());
    for (const PlotJob& j : plots_) {
        all.ecdUm.insert(all.ecdUm.end(), j.ecdUm.begin(), j.ecdUm.end());
        all.areaUm2.insert(all.areaUm2.end(), j.areaUm2.begin(), j.areaUm2.end());
    }
    return all;
}

QString PoreOutputWriter::drawPlots(const QString& plotter, const QString& batchRunId,
                                   const QString& batchName) {
    std::vector<PlotJob> jobs;
    if (!pipe_) jobs = plots_;
    if (!batchRunId.isEmpty() && !plots_.empty()) jobs.push_back(batchPlot(batchRunId, batchName));
    if (!pipe_) return kelvo::drawPlots(plotter, jobs);
    for (const PlotJob& job : jobs) pipe_->send(job);
    return pipe_->finish();
}

QString PoreOutputWriter::drawBatchPlot(const QString& plotter, const QString& batchRunId,
                                       const QString& batchName) const {
    if (plots_.empty()) return {};
    return kelvo::drawPlots(plotter, {batchPlot(batchRunId, batchName)});
}

}  // namespace kelvo

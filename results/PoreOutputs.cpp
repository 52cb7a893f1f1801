/*
 * Turns one image's pores into its table text, overlay PNG, summary row and plot numbers, and puts
 * these on disk for a whole run. Preparing keeps no state between images, while the writer holds
 * the claimed names, the growing batch classes and the image count. An image may be announced
 * first, which names it and sends its plot early; writing it then reuses that name. The plots are
 * finished last, with one for the batch built from the accumulated classes.
 */
#include "PoreOutputs.h"

#include <cmath>
#include <future>
#include <stdexcept>
#include <system_error>

#include <opencv2/core/utility.hpp>

#include "BatchClasses.h"
#include "PoreOverlay.h"
#include "RunRecord.h"

namespace kelvo {

namespace fs = std::filesystem;

// Lengths scale with the square root of the area per pixel. With 0.25 µm² per pixel, a pore of 100
// pixels has a diameter of 11.28 pixels, so 5.64 µm, and an area of 25 µm².
PoreDiameters poreDiameters(const PoreData& data) {
    PoreDiameters d;
    const double um = std::sqrt(data.areaPerPixel);
    for (const Pore& pore : data.pores) {
        d.ecdUm.push_back(std::sqrt(4.0 * pore.area / M_PI) * um);  // as measurePoreShapes has it
        d.areaUm2.push_back(pore.area * data.areaPerPixel);
    }
    return d;
}

PreparedPores preparePoreOutputs(const PoreData& data, const ImageFacts& facts) {
    PreparedPores out;
    out.imagePath = facts.imagePath;
    // With threads to spare (the window) the shapes are measured beside the drawing of the
    // overlay (which stays on the calling thread, where the numbers drawn before are kept).
    const auto measure = [&data, &facts] {
        std::vector<PoreMeasure> measures = measurePoreShapes(data);
        std::string table = poreTableText(facts.imagePath, measures, data.areaPerPixel);
        return std::make_pair(std::move(measures), std::move(table));
    };
    std::pair<std::vector<PoreMeasure>, std::string> measured;
    if (cv::getNumThreads() > 1) {
        // The task holds references to data and facts. If the drawing below throws, the future's
        // destructor still waits for the task, so they outlive it.
        auto measuring = std::async(std::launch::async, measure);
        out.overlayPng = encodeOverlayPng(drawPoreOverlay(data));
        // An exception thrown while measuring is rethrown here, on the calling thread.
        measured = measuring.get();
    } else {
        measured = measure();
        out.overlayPng = encodeOverlayPng(drawPoreOverlay(data));
    }
    // Only the table is moved out below; the measures stay in place for the summary row.
    const std::vector<PoreMeasure>& measures = measured.first;
    out.table = std::move(measured.second);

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

    PoreDiameters d = poreDiameters(data);
    out.ecdUm = std::move(d.ecdUm);
    out.areaUm2 = std::move(d.areaUm2);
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

// Each member is built from the one before it, so their declaration order in the class matters;
// the parameter is already moved from after the first.
PoreOutputWriter::PoreOutputWriter(fs::path outFiles)
    : outFiles_(std::move(outFiles)),
      pores_(outFiles_ / "Pores"),
      names_(pores_),
      classes_(std::make_unique<BatchClasses>()) {}

// Defined here because the header only forward-declares BatchClasses, and unique_ptr needs the
// complete type to delete it.
PoreOutputWriter::~PoreOutputWriter() = default;

// Call before the first image: plots already collected in plots_ are not passed on to the pipe.
void PoreOutputWriter::plotAsWritten(const QString& plotter, int processes) {
    pipe_ = std::make_unique<PlotPipe>(plotter, processes);
}

// Holds one pending image; a second call before the write replaces the first. Only the fields
// imagePlotJob reads are filled in.
void PoreOutputWriter::announce(const std::string& imagePath, const PoreDiameters& diameters) {
    std::error_code ec;
    fs::create_directories(pores_, ec);  // before the plotter writes there
    announcedPath_ = imagePath;
    announcedName_ = names_.claim(imagePath);
    PreparedPores image;
    image.imagePath = imagePath;
    image.ecdUm = diameters.ecdUm;
    image.areaUm2 = diameters.areaUm2;
    plotted(imagePlotJob(image, QString::fromStdString(plotBase(announcedName_).u8string())));
}

fs::path PoreOutputWriter::tableFile(const std::string& name) const { return pores_ / fs::u8path(name + ".csv"); }

fs::path PoreOutputWriter::overlayFile(const std::string& name) const {
    return pores_ / fs::u8path(name + "-overlay.png");
}

fs::path PoreOutputWriter::plotBase(const std::string& name) const {
    return pores_ / fs::u8path(name + "-distribution");
}

std::string PoreOutputWriter::note(const PreparedPores& image, bool* summaryWritten, bool summaryAppended) {
    std::error_code ec;
    fs::create_directories(pores_, ec);
    // An image announced has its name, and its plot is on its way.
    const bool announced = !announcedName_.empty() && announcedPath_ == image.imagePath;
    const std::string name = announced ? announcedName_ : names_.claim(image.imagePath);
    // Cleared so that a later image with the same path claims a name of its own.
    announcedPath_.clear();
    announcedName_.clear();
    *summaryWritten = summaryAppended || appendSummary(summaryFile(), image.summaryRow);
    // An announced image went through plotted() already, so both branches skip it; otherwise its
    // pores would count twice in the batch.
    if (drawnElsewhere_ && !announced) {  // only its classes are wanted: no plot made of its numbers
        classes_->add(image.ecdUm, image.areaUm2);
        ++plottedImages_;
    } else if (!announced) {
        plotted(imagePlotJob(image, QString::fromStdString(plotBase(name).u8string())));
    }
    return name;
}

std::string PoreOutputWriter::write(const PreparedPores& image, bool summaryAppended) {
    bool whole = false;
    const std::string name = note(image, &whole, summaryAppended);
    // The write stands left of && so that it runs even after an earlier failure; the result still
    // turns false.
    whole = writeFileWhole(tableFile(name), image.table) && whole;
    if (!image.overlayPng.empty()) whole = writeFileWhole(overlayFile(name), image.overlayPng) && whole;
    return whole ? name : std::string();
}

void PoreOutputWriter::plotted(PlotJob plot) {
    // The batch's classes grow image by image; the pores themselves are not kept.
    classes_->add(plot.ecdUm, plot.areaUm2);
    // Counted before the return below, because the batch title states the number of images even
    // when their plots are drawn elsewhere.
    ++plottedImages_;
    if (drawnElsewhere_) return;
    if (pipe_)
        pipe_->send(std::move(plot));
    else
        plots_.push_back(std::move(plot));
}

// Passes on finished bins instead of diameters, as the single pores are not kept.
PlotJob PoreOutputWriter::batchPlot(const QString& batchRunId, const QString& batchName) const {
    const DiameterBinner& batch = classes_->all();
    if (!batch.exact())
        throw std::runtime_error("the batch plot was not drawn: its pores' diameters span too many decades");
    PlotJob all;
    all.title = "batch " + (batchName.isEmpty() ? batchRunId : batchName) + " (" + QString::number(plottedImages_) +
                (plottedImages_ == 1 ? " image)" : " images)");
    all.base = QString::fromStdString((pores_ / ("_Batch-" + batchRunId.toStdString() + "-distribution")).u8string());
    all.bins = batch.bins();
    return all;
}

QString PoreOutputWriter::drawPlots(const QString& plotter, const QString& batchRunId, const QString& batchName) {
    std::vector<PlotJob> jobs;
    if (!pipe_) jobs = plots_;
    QString problem;
    try {
        // A batch plot that cannot be made only leaves a message; the images' own plots are still
        // drawn.
        if (!batchRunId.isEmpty() && plottedImages_ > 0) jobs.push_back(batchPlot(batchRunId, batchName));
    } catch (const std::runtime_error& e) {
        problem = QString::fromStdString(e.what());
    }
    const auto withProblem = [&problem](const QString& drawn) {
        return problem.isEmpty() ? drawn : drawn.isEmpty() ? problem : drawn + "\n" + problem;
    };
    // Qualified because the member function of the same name hides the free one.
    if (!pipe_) return withProblem(kelvo::drawPlots(plotter, jobs));
    // With a pipe, jobs holds at most the batch plot, which must be sent before finish().
    for (const PlotJob& job : jobs) pipe_->send(job);
    return withProblem(pipe_->finish());
}

}  // namespace kelvo

#pragma once
// The new result files of one processed image, and of a run: the per-pore table, the
// outline overlay, the summary row and the size-distribution plots. Preparing is pure
// and may run on a worker thread; writing happens in list order, one image after another.

#include <QDateTime>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ImageSummary.h"
#include "PlotRequest.h"
#include "PoreMeasures.h"
#include "PoreTable.h"

namespace kelvo {

class BatchClasses;

/// What the workflow knows about an image besides its pores.
struct ImageFacts {
    std::string imagePath;  ///< UTF-8, as the tables name it
    std::string runId;
    QDateTime time;          ///< when it was processed
    int patternClass = 0;    ///< class 1 ... 3 of the closest pattern
    int closestPattern = 0;  ///< 1 ... 15
    double closestDistance = 0.0;
    double calibration = 0.0;  ///< pixels per 100 µm
    std::string calibrationSource = "settings";
};

/// One image's files, ready to be written.
struct PreparedPores {
    std::string imagePath;
    std::string table;       ///< the per-pore CSV text
    std::string overlayPng;  ///< PNG bytes (empty when it could not be drawn)
    std::string summaryRow;
    std::vector<double> ecdUm;  ///< for the plots
    std::vector<double> areaUm2;
};

/// The pores' equivalent diameters and areas in micrometres, in list order: what the
/// size-distribution plot shows, known as soon as the pores are (no shape measured).
struct PoreDiameters {
    std::vector<double> ecdUm;
    std::vector<double> areaUm2;
};
PoreDiameters poreDiameters(const PoreData& data);

/// Measures the pores of `data` and makes the image's files (`data` must be valid).
PreparedPores preparePoreOutputs(const PoreData& data, const ImageFacts& facts);

/// The size-distribution plot of one image, to be drawn as `base` + ".png" and ".svg".
PlotJob imagePlotJob(const PreparedPores& image, const QString& base);

/// Writes the prepared files of the images of one run under an "OutFiles" folder:
/// "Pores/<name>.csv", "Pores/<name>-overlay.png", a row of "Summary.csv", and at the end
/// the plots "Pores/<name>-distribution.png/.svg" (and for a batch
/// "Pores/_Batch-<run id>-distribution.png/.svg") drawn by kelvo-plot.
class PoreOutputWriter {
public:
    explicit PoreOutputWriter(std::filesystem::path outFiles);
    ~PoreOutputWriter();

    /// From now on each image's plot is drawn as soon as write() has written its files, by
    /// `processes` kelvo-plot programs `plotter` started now; drawPlots() then waits for
    /// them and draws the batch plot.
    void plotAsWritten(const QString& plotter, int processes = 1);

    /// Names the next image's files and, after plotAsWritten(), hands its plot to the
    /// plotters at once, before its files are prepared; write() of that image follows.
    void announce(const std::string& imagePath, const PoreDiameters& diameters);

    /// Writes one image's files; call in list order. @return the name its files got, or an
    /// empty text when a file could not be written (the others are still written).
    /// `summaryAppended`: its Summary.csv row was appended already, with its table lines.
    std::string write(const PreparedPores& image, bool summaryAppended = false);

    /// The Summary.csv file these images' rows go to.
    std::filesystem::path summaryFile() const { return outFiles_ / "Summary.csv"; }

    /// As write(), but for an image whose table and overlay are files made already: claims
    /// its name, appends its summary row (`summaryWritten` tells whether it was) and keeps
    /// its plot's numbers; the caller puts the files at tableFile() and overlayFile() of the
    /// name. @return the name.
    std::string note(const PreparedPores& image, bool* summaryWritten, bool summaryAppended = false);

    /// Where the files of the image named `name` (by write() or note()) go.
    std::filesystem::path tableFile(const std::string& name) const;
    std::filesystem::path overlayFile(const std::string& name) const;
    /// Its plot's files without the extension (".png", ".svg").
    std::filesystem::path plotBase(const std::string& name) const;

    /// Draws the plots of every image written so far and, when `batchRunId` is not empty,
    /// of all of them together, titled after `batchName` (the batch folder's name); after
    /// plotAsWritten() only the batch plot is left to draw, and it waits for all.
    /// @param plotter the kelvo-plot program (unused after plotAsWritten()).
    /// @return an empty text, or what went wrong.
    QString drawPlots(const QString& plotter, const QString& batchRunId, const QString& batchName = {});

    /// The plot of all the images written so far, as drawPlots() draws it for a batch (for
    /// a caller that draws the images' own plots elsewhere): their classes, accumulated as
    /// the images came. @throws std::runtime_error when they cannot be made.
    PlotJob batchPlot(const QString& batchRunId, const QString& batchName) const;

    /// The images' own plots are drawn elsewhere (a merge places its shards'): none is kept or drawn.
    void imagePlotsDrawnElsewhere() { drawnElsewhere_ = true; }

    const std::filesystem::path& poresFolder() const { return pores_; }

private:
    std::filesystem::path outFiles_;
    std::filesystem::path pores_;
    PoreFileNames names_;
    void plotted(PlotJob plot);

    std::vector<PlotJob> plots_;             ///< without plotters, the images' plots for drawPlots()
    std::unique_ptr<BatchClasses> classes_;  ///< the classes of every image's pores so far
    int plottedImages_ = 0;
    bool drawnElsewhere_ = false;
    std::unique_ptr<PlotPipe> pipe_;             ///< the plotters fed as images are written
    std::string announcedPath_, announcedName_;  ///< the image announced, not yet written
};

}  // namespace kelvo

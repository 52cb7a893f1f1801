#pragma once
// Size-distribution plots are drawn by the program kelvo-plot: charts need a GUI
// application object, which the window-free workflow and kelvo-batch do not have. A run
// starts kelvo-plot when it opens and hands it each plot over a pipe as soon as its image
// is written, so that the drawing goes on beside the analysis; the run waits for the last
// plot when it ends.

#include <QString>

#include <condition_variable>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiameterBins.h"

namespace kelvo {

/// One plot: the pores' equivalent diameters and areas, or (a batch's) their classes made
/// already, written as `base` + ".png" and `base` + ".svg".
struct PlotJob {
    QString title;  ///< the image or batch name shown in the title
    QString base;   ///< output path without extension
    std::vector<double> ecdUm;
    std::vector<double> areaUm2;
    std::optional<DiameterBins> bins;  ///< when set, drawn from these (no pores given)
};

/// What kelvo-plot writes in front of each of its own error lines on its standard error, so
/// that they stand apart from what Qt writes there ("QStandardPaths: ..." and the like).
inline constexpr const char* kPlotterErrorMark = "kelvo-plot: ";

/// One plot as a block of the plotters' pipe and of a shard's plot file: "KPLT", the number
/// of bytes that follow (8 bytes), then the plot: its kind (1 byte: 0 pores, 1 classes), its
/// title and base (each its length in 4 bytes, then its UTF-8), and its lists of numbers
/// (each its length in 8 bytes, then as many doubles): `ecdUm` and `areaUm2`, or the classes'
/// edges, counts and cumulative area per cent. Whole numbers little-endian, doubles as their
/// IEEE 754 bits (little-endian too): every number arrives as it was sent, and reading a
/// block costs no more than copying it.
std::string plotBlock(const PlotJob& job);

/// Reads plot blocks one after another from a stream (kelvo-plot's standard input).
class PlotBlockReader {
public:
    explicit PlotBlockReader(std::istream& in) : in_(in) {}

    /// The next plot; nothing at the end of the stream.
    /// @throws std::runtime_error naming what is wrong: in a block whose plot is wrong (the
    /// blocks after it are read on), or in a stream that holds no further block (cut short,
    /// or not a block: every further call gives nothing).
    std::optional<PlotJob> next();

private:
    std::istream& in_;
    bool ended_ = false;
};

/// The plots of `bytes`, whole blocks one after another; throws std::runtime_error naming
/// the first fault.
std::vector<PlotJob> readPlotBlocks(const std::string& bytes);

/// Running kelvo-plot processes fed over their standard input ("kelvo-plot -"), one plot
/// block after another. They draw offscreen, so they need no display. Each process
/// is fed by a thread of its own, which takes the next plot waiting as soon as its process
/// has taken the one before: a plot goes to a plotter that is free, and the caller never
/// waits for a busy one (only when many plots wait already).
class PlotPipe {
public:
    /// Starts `processes` (at least 1) copies of `plotter` and their feeding threads.
    PlotPipe(const QString& plotter, int processes = 1);
    ~PlotPipe();  ///< finishes, if finish() was not called
    PlotPipe(const PlotPipe&) = delete;
    PlotPipe& operator=(const PlotPipe&) = delete;

    /// Hands `job` to the next free process; it is drawn while the caller goes on. A process
    /// that cannot take it is named by finish(), and the others draw the plots.
    void send(PlotJob job);
    /// Ends the input and waits until every plot sent is drawn (a second call returns "").
    /// @return an empty text on success, else what went wrong.
    QString finish();

private:
    struct Process;
    void feed(Process& process);

    QString plotter_;
    std::vector<std::unique_ptr<Process>> processes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PlotJob> waiting_;  ///< sent, not yet taken by a process
    int feeding_ = 0;              ///< processes that still take plots
    bool closing_ = false;         ///< finish() was called: no more plots come
    bool finished_ = false;
};

/// Runs `plotter` (the kelvo-plot program) on `jobs` and waits for it.
/// @return an empty text on success, else what went wrong.
QString drawPlots(const QString& plotter, const std::vector<PlotJob>& jobs);

}  // namespace kelvo

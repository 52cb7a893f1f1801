#pragma once
// Size-distribution plots are drawn by the program kelvo-plot: charts need a GUI
// application object, which the window-free workflow and kelvo-batch do not have. A run
// starts kelvo-plot when it opens and hands it each plot over a pipe as soon as its image
// is written, so that the drawing goes on beside the analysis; the run waits for the last
// plot when it ends.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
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

/// The request as JSON text ({"plots": [{title, base, ecd_um, area_um2}, ...]}; a plot of
/// classes has edges, counts and cumulative_pct in place of the pores).
QByteArray plotRequestJson(const std::vector<PlotJob>& jobs);

/// One plot as a request line for the plotters' pipe: JSON that parsePlotRequest() reads
/// as it reads plotRequestJson({job}) (every number the same double), without a line
/// break, written directly rather than through a JSON document, which took longer than
/// drawing for a batch plot of many pores.
std::string plotRequestLine(const PlotJob& job);

/// The plots of a request in the compact form that plotRequestLine() and plotRequestJson()
/// write, read directly: the same plots as a JSON document reads from it. Anything else
/// (other spacing, keys or escapes, a number out of range, a fault) gives nothing, and the
/// document reads it (parsePlotRequest() does so).
std::optional<std::vector<PlotJob>> readPlotRequestLine(const QByteArray& json);

/// A plot's classes from a request's limits, counts and cumulative area per cent; throws
/// std::runtime_error when they do not fit together or a count is no whole number.
DiameterBins binsOf(std::vector<double> edges, const std::vector<double>& counts, std::vector<double> cumulativePct);

/// The plots of a request; throws std::runtime_error naming what is wrong in it.
std::vector<PlotJob> parsePlotRequest(const QByteArray& json);

/// Running kelvo-plot processes fed over their standard input ("kelvo-plot -"), one
/// request line after another. They draw offscreen, so they need no display. Each process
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

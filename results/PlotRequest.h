#pragma once
// Size-distribution plots are drawn by the program kelvo-plot: charts need a GUI
// application object, which the window-free workflow and kelvo-batch do not have. A run
// starts kelvo-plot when it opens and hands it each plot over a pipe as soon as its image
// is written, so that the drawing goes on beside the analysis; the run waits for the last
// plot when it ends.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QProcess;

namespace kelvo {

/// One plot: the pores' equivalent diameters and areas, written as `base` + ".png" and
/// `base` + ".svg".
struct PlotJob {
    QString title;   ///< the image or batch name shown in the title
    QString base;    ///< output path without extension
    std::vector<double> ecdUm;
    std::vector<double> areaUm2;
};

/// The request as JSON text ({"plots": [{title, base, ecd_um, area_um2}, ...]}).
QByteArray plotRequestJson(const std::vector<PlotJob>& jobs);

/// The plots of a request; throws std::runtime_error naming what is wrong in it.
std::vector<PlotJob> parsePlotRequest(const QByteArray& json);

/// Running kelvo-plot processes fed over their standard input ("kelvo-plot -"), one
/// request line after another. They draw offscreen, so they need no display.
class PlotPipe {
public:
    /// Starts `processes` (at least 1) copies of `plotter`; the plots sent go to them in turn.
    PlotPipe(const QString& plotter, int processes = 1);
    ~PlotPipe();  ///< finishes, if finish() was not called
    PlotPipe(const PlotPipe&) = delete;
    PlotPipe& operator=(const PlotPipe&) = delete;

    /// Hands `job` to the next process; it is drawn while the caller goes on. A process that
    /// cannot take it is named by finish().
    void send(const PlotJob& job);
    /// Ends the input and waits until every plot sent is drawn (a second call returns "").
    /// @return an empty text on success, else what went wrong.
    QString finish();

private:
    struct Process;
    QString plotter_;
    std::vector<std::unique_ptr<Process>> processes_;
    size_t next_ = 0;
    bool finished_ = false;
};

/// Runs `plotter` (the kelvo-plot program) on `jobs` and waits for it.
/// @return an empty text on success, else what went wrong.
QString drawPlots(const QString& plotter, const std::vector<PlotJob>& jobs);

}  // namespace kelvo

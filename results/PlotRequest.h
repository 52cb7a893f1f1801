#pragma once
// Size-distribution plots are drawn by the program kelvo-plot: charts need a GUI
// application object, which the window-free workflow and kelvo-batch do not have. The
// workflow hands it one request file for all the plots of a run.

#include <QByteArray>
#include <QString>

#include <vector>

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

/// Runs `plotter` (the kelvo-plot program) on `jobs` and waits for it. It draws offscreen,
/// so it needs no display. @return an empty text on success, else what went wrong.
QString drawPlots(const QString& plotter, const std::vector<PlotJob>& jobs);

}  // namespace kelvo

// kelvo-plot: draws the size-distribution plots of a request file written by the workflow
// (see PlotRequest.h). Its own program, so that the window-free workflow and kelvo-batch
// never load the widget libraries that charts need.
#include <QApplication>
#include <QFile>

#include <cstdio>
#include <exception>

#include "DistributionPlot.h"
#include "PlotRequest.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvo-plot REQUEST.json\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kelvo-plot: cannot read %s\n", argv[1]);
        return 2;
    }
    int failed = 0;
    try {
        for (const kelvo::PlotJob& job : kelvo::parsePlotRequest(file.readAll())) {
            const QString error = kelvo::writeDistributionPlot(job.title, job.ecdUm, job.areaUm2, job.base);
            if (!error.isEmpty()) {
                std::fprintf(stderr, "kelvo-plot: %s\n", error.toLocal8Bit().constData());
                ++failed;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvo-plot: %s\n", e.what());
        return 2;
    }
    return failed ? 1 : 0;
}

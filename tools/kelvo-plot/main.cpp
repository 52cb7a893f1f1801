// kelvo-plot: draws the size-distribution plots of the plot blocks (see PlotRequest.h) on its
// standard input ("-"), each as it comes, or of a file of them. Its own program, so that the
// window-free workflow and kelvo-batch never load the widget libraries that charts need.
// Its own errors are lines that begin with kPlotterErrorMark, apart from Qt's messages.
#include <QApplication>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>

#include "DistributionPlot.h"
#include "PlotRequest.h"
#include "WorkingMemory.h"

namespace {

void complain(const char* what) { std::fprintf(stderr, "%s%s\n", kelvo::kPlotterErrorMark, what); }

// Draws every plot of `in`; a bad block is named and the next one drawn, so that the plots
// of the other images stay. @return the number that failed.
int drawPlots(std::istream& in) {
    int failed = 0;
    kelvo::PlotBlockReader reader(in);
    for (;;) {
        try {
            const std::optional<kelvo::PlotJob> job = reader.next();
            if (!job) break;
            const QString error = job->bins
                                      ? kelvo::writeDistributionPlot(job->title, *job->bins, job->base)
                                      : kelvo::writeDistributionPlot(job->title, job->ecdUm, job->areaUm2, job->base);
            if (!error.isEmpty()) {
                complain(error.toLocal8Bit().constData());
                ++failed;
            }
        } catch (const std::exception& e) {
            complain(e.what());
            ++failed;
        }
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    kelvo::keepWorkingMemory();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvo-plot PLOTS | kelvo-plot -\n");
        return 2;
    }
    if (std::strcmp(argv[1], "-") == 0) {
        // Read by the stream itself, not through C's standard input: a batch plot of many
        // pores is a block of tens of megabytes.
        std::ios::sync_with_stdio(false);
        return drawPlots(std::cin) ? 1 : 0;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%scannot read %s\n", kelvo::kPlotterErrorMark, argv[1]);
        return 2;
    }
    return drawPlots(file) ? 1 : 0;
}

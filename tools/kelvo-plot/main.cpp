// kelvo-plot: draws the size-distribution plots of a request file written by the workflow
// (see PlotRequest.h), or with "-" of the request lines on its standard input, each drawn
// as it comes. Its own program, so that the window-free workflow and kelvo-batch never load
// the widget libraries that charts need.
#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "DistributionPlot.h"
#include "PlotRequest.h"
#include "WorkingMemory.h"

namespace {

// Draws the plots of one request. @return the number that failed.
int drawRequest(const QByteArray& json) {
    int failed = 0;
    for (const kelvo::PlotJob& job : kelvo::parsePlotRequest(json)) {
        const QString error = job.bins ? kelvo::writeDistributionPlot(job.title, *job.bins, job.base)
                                       : kelvo::writeDistributionPlot(job.title, job.ecdUm, job.areaUm2, job.base);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "kelvo-plot: %s\n", error.toLocal8Bit().constData());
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
        std::fprintf(stderr, "usage: kelvo-plot REQUEST.json | kelvo-plot -\n");
        return 2;
    }
    if (std::strcmp(argv[1], "-") == 0) {
        // A bad line is named and the next one drawn: the plots of the other images stay.
        int failed = 0;
        // Read by the stream itself, not a character at a time through C's standard input:
        // a batch plot of many pores is a line of tens of megabytes.
        std::ios::sync_with_stdio(false);
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            try {
                failed += drawRequest(QByteArray::fromStdString(line));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "kelvo-plot: %s\n", e.what());
                ++failed;
            }
        }
        return failed ? 1 : 0;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kelvo-plot: cannot read %s\n", argv[1]);
        return 2;
    }
    try {
        return drawRequest(file.readAll()) ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvo-plot: %s\n", e.what());
        return 2;
    }
}

// The plot block that a run hands to kelvo-plot, against the same plot as JSON text through
// nlohmann::json (the text form it could have been): bytes, writing and reading a batch's
// worth of pores. Median of several runs each, taking turns.
//   bench_plot_block [PORES [RUNS]]
#include "PlotRequest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Takes a copy, so sorting leaves the caller's times in order. Five runs give index 2, the true
// middle; four also give index 2, the upper of the two middle values. The vector must not be
// empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string asJson(const kelvo::PlotJob& job) {
    const nlohmann::json plot = {{"title", job.title.toStdString()},
                                 {"base", job.base.toStdString()},
                                 {"ecd_um", job.ecdUm},
                                 {"area_um2", job.areaUm2}};
    // The explicit array call makes "plots" a list with one object in it, which is what fromJson
    // reads with at(0).
    return nlohmann::json{{"plots", nlohmann::json::array({plot})}}.dump();
}

kelvo::PlotJob fromJson(const std::string& text) {
    // Copies the plot out of the parsed document, which is a temporary and gone after this
    // statement. The copy is part of the measured read time. Text that does not parse, or a
    // missing key, throws.
    const nlohmann::json plot = nlohmann::json::parse(text).at("plots").at(0);
    kelvo::PlotJob job;
    job.title = QString::fromStdString(plot.at("title").get<std::string>());
    job.base = QString::fromStdString(plot.at("base").get<std::string>());
    job.ecdUm = plot.at("ecd_um").get<std::vector<double>>();
    job.areaUm2 = plot.at("area_um2").get<std::vector<double>>();
    return job;
}

}  // namespace

int main(int argc, char** argv) {
    const int pores = argc > 1 ? std::atoi(argv[1]) : 850000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    kelvo::PlotJob job;
    job.title = "batch b (500 images)";
    job.base = "/out/Pores/_Batch-r-distribution";
    // The fixed seed gives the same values in every execution.
    std::mt19937_64 random(1);
    // Drawing the exponent evenly from -1 to 2 spreads the values over 0.1 to 100 with each decade
    // equally likely; an exponent of 0.5 gives about 3.16. Diameters and areas are drawn
    // independently, so the two values of a pore do not belong to one circle.
    std::uniform_real_distribution<double> exponent(-1, 2);
    for (int i = 0; i < pores; ++i) {
        job.ecdUm.push_back(std::pow(10.0, exponent(random)));
        job.areaUm2.push_back(std::pow(10.0, exponent(random)));
    }
    std::vector<double> blockWrite, blockRead, jsonWrite, jsonRead;
    std::size_t blockBytes = 0, jsonBytes = 0;
    for (int r = 0; r < runs; ++r) {
        // The clock is read anew before each of the four steps, so none includes another, and the
        // check at the end of the loop is not timed.
        Clock::time_point t = Clock::now();
        const std::string block = kelvo::plotBlock(job);
        blockWrite.push_back(ms(t));
        t = Clock::now();
        const std::vector<kelvo::PlotJob> back = kelvo::readPlotBlocks(block);
        blockRead.push_back(ms(t));
        t = Clock::now();
        const std::string json = asJson(job);
        jsonWrite.push_back(ms(t));
        t = Clock::now();
        const kelvo::PlotJob fromText = fromJson(json);
        jsonRead.push_back(ms(t));
        // The block must return every diameter bit for bit, whereas for JSON only the number of
        // diameters is compared. A mismatch ends the program with status 1 before any figures are
        // printed.
        if (back.size() != 1 || back[0].ecdUm != job.ecdUm || fromText.ecdUm.size() != job.ecdUm.size()) return 1;
        blockBytes = block.size();
        jsonBytes = json.size();
    }
    std::printf("%d pores, median of %d\n", pores, runs);
    std::printf("plot block:       %9zu bytes  write %7.1f ms  read %7.1f ms\n", blockBytes, median(blockWrite),
                median(blockRead));
    std::printf("nlohmann::json:   %9zu bytes  write %7.1f ms  read %7.1f ms\n", jsonBytes, median(jsonWrite),
                median(jsonRead));
    return 0;
}

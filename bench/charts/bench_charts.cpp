// Cost of the chart step, the run-length analysis and the grey histogram.

#include <cstring>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "AnalysisContext.h"
#include "Charts.h"
#include "Histogram.h"

namespace {

// A 1280 x 950 grey picture with many dark pores on a noisy bright background.
cv::Mat micrograph() {
    cv::Mat m(950, 1280, CV_8UC1);
    cv::RNG rng(12345);
    rng.fill(m, cv::RNG::UNIFORM, 150, 230);
    // The largest corner (1269, 939) plus the largest side of 9 pixels ends at 1278 x 948, so no
    // rectangle leaves the picture and the region access cannot throw.
    for (int i = 0; i < 3000; ++i)
        m(cv::Rect(rng.uniform(0, 1270), rng.uniform(0, 940), rng.uniform(1, 10), rng.uniform(1, 10))).setTo(20);
    return m;
}

void BM_DrawChartsAndWrite(benchmark::State& state) {
    ProcessParams p;
    std::memset(&p, 0, sizeof p);
    p.imageType = 1;
    p.binMask = 0x0f;
    p.areaPerPixel = 0.011;
    // Limits double from 100 up to 6400 pixels, so they rise strictly.
    for (int k = 0; k < 7; ++k) p.binThrPx[k] = 100 << k;
    for (int c = 0; c < 8; ++c) {
        p.areaCount[c] = p.volumeCount[c] = 10 * c + 1;
        p.areaSum[c] = p.volumeSum[c] = 1000.0 * (c + 1);
    }
    kelvo::MeasureSummary s;
    s.n = 100;
    const auto dir = std::filesystem::temp_directory_path() / "kelvo_bench_charts";
    std::filesystem::create_directories(dir);
    // Only this call is timed; making and removing the folder stay outside the loop.
    for (auto _ : state) kelvo::drawCharts(s, p, 0, dir.string());
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DrawChartsAndWrite)->Unit(benchmark::kMillisecond);

void BM_RunLengthAnalysis(benchmark::State& state) {
    const cv::Mat picture = micrograph();
    kelvo::AnalysisContext ctx;
    for (auto _ : state) {
        // Assigning a Mat copies its header and shares the pixels, so setting the input again in
        // each pass adds next to nothing to the time.
        ctx.workImage = picture;
        kelvo::runLengthAnalysis(ctx);
    }
}
BENCHMARK(BM_RunLengthAnalysis)->Unit(benchmark::kMillisecond);

void BM_GreyHistogramImage(benchmark::State& state) {
    const cv::Mat picture = micrograph();
    // Handing the result to DoNotOptimize keeps the compiler from dropping a call whose picture
    // nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(kelvo::greyHistogramImage(picture));
}
BENCHMARK(BM_GreyHistogramImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

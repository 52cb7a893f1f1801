// One processing call per image type on a synthetic 1280 x 950 membrane: the median time
// of the whole call, of the OpenCV calls inside it, of its file writes and of the chart
// step. Our own code (pixel loops, seed scan, labels, sorting) is what remains; it should
// stay under 25 % of the OpenCV time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"

namespace {

// Textured bright membrane with dark round pores of many sizes; type 3 gets a band object.
cv::Mat membrane(bool band) {
    cv::Mat img(950, 1280, CV_8UC1);
    cv::RNG rng(2026);
    cv::randn(img, 170, 12);
    if (band) {
        img(cv::Rect(0, 0, 1280, 120)).setTo(60);
        img(cv::Rect(0, 830, 1280, 120)).setTo(60);
    }
    for (int i = 0; i < 900; ++i) {
        const cv::Point c(rng.uniform(0, 1280), rng.uniform(0, 950));
        const int r = rng.uniform(1, 3) == 1 ? rng.uniform(6, 18) : rng.uniform(1, 6);
        cv::circle(img, c, r, cv::Scalar(rng.uniform(5, 50)), cv::FILLED, cv::LINE_8);
    }
    return img;
}

ProcessParams params(int imageType) {
    ProcessParams p;
    std::memset(&p, 0, sizeof p);
    p.imageType = imageType;
    p.removeFlags = 3;
    const int limits[7] = {20, 50, 100, 200, 400, 700, 1000};
    std::memcpy(p.binThrPx, limits, sizeof limits);
    p.tooLargeThrPx = 5000;
    p.areaPerPixel = 0.0625;
    return p;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "kelvo-bench-analysis";
    fs::create_directories(dir);
    constexpr int kRuns = 9;
    std::printf("%-6s %10s %10s %10s %10s %10s %8s\n", "type", "call ms", "opencv ms", "files ms", "charts ms",
                "own ms", "own %");
    int status = 0;
    for (int type = 1; type <= 3; ++type) {
        kelvo::AnalysisContext prepared;
        prepared.workImage = membrane(type == 3);
        prepared.enhance(1);
        std::vector<double> total, opencv, files, charts, own;
        for (int run = 0; run < kRuns; ++run) {
            kelvo::AnalysisContext ctx;
            ctx.lastRunDir = dir.string();
            ctx.workImage = prepared.workImage.clone();
            ctx.enhancedImage = prepared.enhancedImage.clone();
            kelvo::PrimitiveClock clock;
            ctx.clock = &clock;
            ProcessParams p = params(type);
            const auto start = std::chrono::steady_clock::now();
            if (ctx.process(1, p) != 0) status = 1;
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            total.push_back(t * 1e3);
            opencv.push_back(clock.opencvSeconds * 1e3);
            files.push_back(clock.fileSeconds * 1e3);
            charts.push_back(clock.chartSeconds * 1e3);
            own.push_back((t - clock.opencvSeconds - clock.fileSeconds - clock.chartSeconds) * 1e3);
        }
        const double o = median(opencv), m = median(own);
        std::printf("%-6d %10.2f %10.2f %10.2f %10.2f %10.2f %7.1f%%\n", type, median(total), o, median(files),
                    median(charts), m, 100.0 * m / o);
    }
    fs::remove_all(dir);
    return status;
}

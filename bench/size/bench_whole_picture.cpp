// Whole-picture analysis from 1024 x 1024 to 8192 x 8192: the peak memory and the time of
// one enhancement and processing call (default image type) per size, each size in a fresh
// process of its own so that its peak is its own. Memory should grow with the pixels: the
// bytes per pixel stay about the same from size to size.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"

namespace {

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A textured bright membrane with dark pores, as many per area at every size.
cv::Mat membrane(int side) {
    cv::Mat img(side, side, CV_8UC1);
    cv::RNG rng(static_cast<uint64_t>(side));
    cv::randn(img, 170, 12);
    const long pores = 900L * side * side / (1280L * 950L);
    for (long i = 0; i < pores; ++i) {
        const cv::Point c(rng.uniform(0, side), rng.uniform(0, side));
        const int r = rng.uniform(1, 3) == 1 ? rng.uniform(6, 18) : rng.uniform(1, 6);
        cv::circle(img, c, r, cv::Scalar(rng.uniform(5, 50)), cv::FILLED, cv::LINE_8);
    }
    return img;
}

int runOne(int side) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kelvo-bench-whole-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const long before = peakKilobytes();
    kelvo::AnalysisContext ctx;
    ctx.lastRunDir = dir.string();
    ctx.wholePicture = true;
    ProcessParams p;
    std::memset(&p, 0, sizeof p);
    p.imageType = 2;
    p.removeFlags = 3;
    const int limits[7] = {20, 50, 100, 200, 400, 700, 1000};
    std::memcpy(p.binThrPx, limits, sizeof limits);
    p.tooLargeThrPx = 5000;
    p.areaPerPixel = 0.0625;
    p.binMask = 0xFF;
    {
        const cv::Mat picture = membrane(side);
        if (ctx.loadPicture(picture) != 0) return 1;
    }
    const long loaded = peakKilobytes();
    const auto start = std::chrono::steady_clock::now();
    if (ctx.enhance(2) != 0 || ctx.process(1, p) != 0) return 1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long peak = peakKilobytes();
    const double pixels = static_cast<double>(side) * side;
    std::printf("%5d x %-5d %10.0f %12.1f %12.1f %10.1f %10.1f\n", side, side, ms, before / 1024.0, peak / 1024.0,
                (peak - before) * 1024.0 / pixels, (peak - loaded) * 1024.0 / pixels);
    fs::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--side") == 0) return runOne(std::atoi(argv[2]));
    std::printf("%-13s %10s %12s %12s %10s %10s\n", "picture", "call ms", "start MB", "peak MB", "B/px all",
                "B/px call");
    int status = 0;
    for (int side : {1024, 2048, 4096, 8192}) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            execl("/proc/self/exe", argv[0], "--side", std::to_string(side).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int rc = 0;
        waitpid(child, &rc, 0);
        if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) {
            std::printf("%5d x %-5d failed\n", side, side);
            status = 1;
        }
    }
    return status;
}

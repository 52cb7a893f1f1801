// Accuracy against ground truth: the generated micrographs of tools/groundtruth, analysed
// by the legacy methods and the contrast segmentation exactly as a run does (whole
// picture, enhancement with the small kernel, processing with the border rule off so that
// every method is judged on the same pores), side by side with ImageJ's default automatic
// threshold and scikit-image's Otsu and local thresholds. This program makes the set,
// writes each of our methods' pore masks and their cost, then score.py runs the peers and
// prints the figures of all of them.
//
// Usage: bench_accuracy [SET_FOLDER]   (default: a fresh set in the temporary folder;
// KELVO_ACCURACY_NO_IMAGEJ=1 leaves ImageJ out)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "AnalysisContext.h"
#include "Segment.h"

namespace fs = std::filesystem;

namespace {

struct Method {
    const char* name;
    kelvo::Segmentation segmentation;
    int imageType;
};

const Method kMethods[] = {
    {"legacy-type1", kelvo::Segmentation::Legacy, 1},
    {"legacy-type2", kelvo::Segmentation::Legacy, 2},
    {"contrast", kelvo::Segmentation::Contrast, 2},
};

ProcessParams record(int imageType) {
    ProcessParams p{};
    p.imageType = imageType;
    p.runMode = 2;
    p.binMask = 0xFF;
    const double m = 258 * 258 * 0.0001;
    p.areaPerPixel = 1.0 / m;
    const int limits[] = {3, 8, 20, 80, 100, 150, 300};
    for (int i = 0; i < 7; ++i) p.binThrPx[i] = static_cast<int>(limits[i] * m + 0.5);
    p.tooLargeThrPx = static_cast<int>(29600 * m + 0.5);
    return p;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int run(const std::string& command) {
    std::fflush(stdout);
    return std::system(command.c_str());
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
    const fs::path set = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "kelvo-bench-accuracy";
    const fs::path masks = set / "masks";
    fs::create_directories(masks);
    if (!fs::exists(set / "pictures.txt") &&
        run("/usr/bin/python3 " + quoted(KELVO_GROUNDTRUTH) + " --out " + quoted(set) + " > /dev/null") != 0) {
        std::fprintf(stderr, "bench_accuracy: the generator failed\n");
        return 1;
    }
    // "picture bar_rows" per line, as the generator lists them
    std::vector<std::pair<std::string, int>> list;
    {
        std::ifstream in(set / "pictures.txt");
        std::string name;
        int bar = 0;
        while (in >> name >> bar) list.emplace_back(name, bar);
    }

    constexpr int kRepeats = 3;
    double segmentSeconds[3] = {0, 0, 0}, callSeconds[3] = {0, 0, 0};
    int pictures = 0;
    const fs::path scratch = set / "lastrun";
    fs::create_directories(scratch);
    for (const auto& [name, barRows] : list) {
        const cv::Mat file = cv::imread((set / name).string(), cv::IMREAD_GRAYSCALE);
        if (file.empty()) {
            std::fprintf(stderr, "bench_accuracy: cannot read %s\n", name.c_str());
            return 1;
        }
        // The data bar is left out, as "Data bar" does.
        const cv::Mat picture = file.rowRange(0, file.rows - barRows).clone();
        ++pictures;
        for (int m = 0; m < 3; ++m) {
            const Method& method = kMethods[m];
            double bestSegment = 1e9, bestCall = 1e9;
            cv::Mat mask;
            for (int r = 0; r < kRepeats; ++r) {
                kelvo::AnalysisContext ctx;
                ctx.wholePicture = true;
                ctx.writeLastRunFiles = false;
                ctx.lastRunDir = scratch.string();
                ctx.segmentation = method.segmentation;
                if (ctx.loadPicture(picture) != 0 || ctx.enhance(1) != 0) return 1;
                // The segmentation alone, on a copy of the state a processing call starts from.
                kelvo::AnalysisContext alone;
                alone.segmentation = method.segmentation;
                alone.workImage = ctx.workImage.clone();
                alone.enhancedImage = ctx.enhancedImage.clone();
                auto t0 = std::chrono::steady_clock::now();
                kelvo::segmentPores(alone, method.imageType, 1);
                bestSegment = std::min(bestSegment, seconds(t0));

                ProcessParams p = record(method.imageType);
                t0 = std::chrono::steady_clock::now();
                if (ctx.process(1, p) != 0) return 1;
                bestCall = std::min(bestCall, seconds(t0));
                mask = ctx.lastPores.labels > 0;
            }
            segmentSeconds[m] += bestSegment;
            callSeconds[m] += bestCall;
            const std::string stem = fs::path(name).stem().string();
            cv::imwrite((masks / (stem + "-" + method.name + ".png")).string(), mask);
        }
    }
    const std::string score = std::string("/usr/bin/python3 ") + quoted(KELVO_ACCURACY_SCORE) + " " + quoted(set) +
                              " --ours legacy-type1,legacy-type2,contrast";
    const int scored = run(score + (std::getenv("KELVO_ACCURACY_NO_IMAGEJ") ? " --no-imagej" : ""));

    std::printf("\nCost per image (%d pictures, best of %d):\n", pictures, kRepeats);
    std::printf("  %-14s %14s %16s\n", "method", "segment ms", "process call ms");
    for (int m = 0; m < 3; ++m)
        std::printf("  %-14s %14.1f %16.1f\n", kMethods[m].name, 1000 * segmentSeconds[m] / pictures,
                    1000 * callSeconds[m] / pictures);
    std::printf("  contrast / legacy-type2: segmentation %.2f, whole processing call %.2f\n",
                segmentSeconds[2] / segmentSeconds[1], callSeconds[2] / callSeconds[1]);
    std::printf("  contrast / legacy-type1: segmentation %.2f, whole processing call %.2f\n",
                segmentSeconds[2] / segmentSeconds[0], callSeconds[2] / callSeconds[0]);
    return scored == 0 ? 0 : 1;
}

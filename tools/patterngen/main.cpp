// kelvo-patterns FOLDER [--list]
// Writes Pattern01.tif … Pattern15.tif into FOLDER (which must exist). With --list, prints
// every pore (pattern, class, drawn area, centre) and a summary per pattern.

#include "PatternGenerator.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--list")) {
        std::fprintf(stderr, "usage: kelvo-patterns FOLDER [--list]\n");
        return 2;
    }
    const bool list = argc == 3;

    // The patterns are independent: draw them side by side, write them in order.
    std::vector<patterns::Pattern> drawn(patterns::kPatternCount);
    std::vector<std::string> errors(patterns::kPatternCount);
    std::atomic<int> next{0};
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < workers; ++t) {
        pool.emplace_back([&] {
            for (int i; (i = next++) < patterns::kPatternCount;) {
                try {
                    drawn[i] = patterns::generatePattern(i + 1);
                } catch (const std::exception& e) {
                    errors[i] = e.what();
                }
            }
        });
    }
    for (std::thread& t : pool) t.join();

    for (int i = 0; i < patterns::kPatternCount; ++i) {
        if (!errors[i].empty()) {
            std::fprintf(stderr, "kelvo-patterns: %s\n", errors[i].c_str());
            return 1;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/Pattern%02d.tif", i + 1);
        const std::string path = std::string(argv[1]) + name;
        if (!cv::imwrite(path, drawn[i].image)) {
            std::fprintf(stderr, "kelvo-patterns: cannot write %s\n", path.c_str());
            return 1;
        }
        if (list) {
            std::fprintf(stderr, "Pattern%02d: %zu pores, %d outside their class, %d other objects\n", i + 1,
                         drawn[i].pores.size(), drawn[i].unfittedPores, drawn[i].extraObjects);
            for (const patterns::Pore& pore : drawn[i].pores)
                std::printf("%d %d %d %.1f %.1f\n", i + 1, pore.sizeClass, pore.drawnArea, pore.centre.x,
                            pore.centre.y);
        }
    }
    return 0;
}

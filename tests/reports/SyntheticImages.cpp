/*
 * Draws a repeatable grey test picture from a seed: a noisy bright ground with dark filled circles
 * over it.
 */
#include "SyntheticImages.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

bool writeSyntheticMicrograph(const std::filesystem::path& path, unsigned seed, int width, int height) {
    cv::RNG rng(seed);
    cv::Mat image(height, width, CV_8UC1);
    rng.fill(image, cv::RNG::UNIFORM, 165, 200);
    // From 150 to 270 pores; seed 100 gives 150 + 2 * 20 = 190.
    const int pores = 150 + static_cast<int>(seed % 7) * 20;
    for (int i = 0; i < pores; ++i) {
        const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
        // Mostly small pores with a tail of large ones, as in real membranes.
        const double u = rng.uniform(0.0, 1.0);
        // Cubing u favours small radii: u = 0.5 gives 2 + 5 = 7 pixels, and the largest possible
        // is 41.
        const int radius = 2 + static_cast<int>(u * u * u * 40);
        cv::circle(image, centre, radius, cv::Scalar(rng.uniform(20, 70)), cv::FILLED, cv::LINE_8);
    }
    return cv::imwrite(path.string(), image);
}

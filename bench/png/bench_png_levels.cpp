// bench_png_levels [PNG ...]: for each picture (an overlay, a plot: palette or RGB), the
// time and size of encoding it with libdeflate at levels 1 ... 9 and with libpng/zlib as the
// overlay (level 1, no filter) and the plot (level 3, Up) were written before. Without
// arguments it makes a kelvo-batch run's worth of pictures itself: a synthetic membrane's
// overlay-like palette picture and a chart-like RGB picture.
#include <png.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "PngEncoder.h"

namespace {

// Returns the element at index runs / 2 after sorting, so one slow run does not shift the result:
// with the default 15 runs that is index 7, the eighth smallest time. For an even count it is the
// upper of the two middle values, not their mean. There must be at least one run, or there is no
// element to return.
double medianMs(const std::function<void()>& f, int runs = 15) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// libpng's write callback. The io pointer is the string that libpngEncode registers with
// png_set_write_fn, so the picture grows in memory and no disk time enters the measurement.
void appendBytes(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
// Passed explicitly because with a null flush function libpng falls back to its own, which treats
// the io pointer as a FILE, while here it is a string.
void flushNothing(png_structp) {}

// libpng as the files were written before this encoder.
std::string libpngEncode(const cv::Mat& m, bool palette, int level, int filter) {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, appendBytes, flushNothing);
    png_set_IHDR(png, info, m.cols, m.rows, 8, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte(256);
    // Index i maps to grey i, the same table that measure gives to PngPicture, so both encoders
    // write the same palette.
    for (int i = 0; i < 256; ++i) plte[i] = {png_byte(i), png_byte(i), png_byte(i)};
    if (palette) png_set_PLTE(png, info, plte.data(), 256);
    png_set_filter(png, 0, filter);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    for (int y = 0; y < m.rows; ++y) png_write_row(png, const_cast<png_bytep>(m.ptr<png_byte>(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

void measure(const std::string& name, const cv::Mat& m, bool palette) {
    kelvo::PngPicture p;
    p.width = m.cols;
    p.height = m.rows;
    p.colour = palette ? kelvo::PngColour::Palette : kelvo::PngColour::Rgb;
    if (palette)
        for (int i = 0; i < 256; ++i) p.palette.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    // The lambda holds a reference to m, so p must not outlive it. Rows go through m.ptr, which
    // also steps correctly over a matrix with padding between its rows.
    p.row = [&m](int y) { return m.ptr<std::uint8_t>(y); };
    // The same filters as in the libpng call below, None for palette and Up for RGB, so that the
    // filter choice does not account for the difference in time and size.
    const kelvo::PngFilter filter = palette ? kelvo::PngFilter::None : kelvo::PngFilter::Up;
    std::printf("%s (%d x %d, %s)\n", name.c_str(), m.cols, m.rows, palette ? "palette" : "RGB");
    std::string before;
    // Each run overwrites the string, and the size printed below is that of the last one. The
    // input does not change between runs.
    const double tBefore = medianMs([&] {
        before = palette ? libpngEncode(m, true, 1, PNG_FILTER_NONE) : libpngEncode(m, false, 3, PNG_FILTER_UP);
    });
    std::printf("  libpng/zlib as before      %7.2f ms  %8zu bytes\n", tBefore, before.size());
    for (int level = 1; level <= 9; ++level) {
        std::string bytes;
        const double t = medianMs([&] { bytes = kelvo::encodePng(p, filter, level); });
        std::printf("  libdeflate level %d         %7.2f ms  %8zu bytes  (%.2f x the time)\n", level, t, bytes.size(),
                    t / tBefore);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            cv::Mat m = cv::imread(argv[i], cv::IMREAD_UNCHANGED);
            if (m.empty()) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            // A picture with one channel is written as a palette picture, its grey values serving
            // as the indices.
            const bool palette = m.channels() == 1;
            // OpenCV loads colour as BGR while both encoders are told the rows are RGB. A fourth
            // channel, alpha, is dropped here, since the rows must have three bytes per pixel.
            if (!palette) cv::cvtColor(m, m, m.channels() == 4 ? cv::COLOR_BGRA2RGB : cv::COLOR_BGR2RGB);
            measure(argv[i], m, palette);
        }
        return 0;
    }
    // A membrane-like grey picture with outlines (palette indices) and a chart-like RGB one.
    cv::Mat grey(950, 1280, CV_8U);
    cv::randn(grey, 150, 20);
    // Blurring ties neighbouring pixels together; pure noise would hardly compress and would say
    // little about real pictures.
    cv::GaussianBlur(grey, grey, cv::Size(5, 5), 0);
    // The fixed seed draws the same circles in every execution, so sizes can be compared between
    // builds.
    cv::RNG rng(7);
    for (int i = 0; i < 3000; ++i)
        cv::circle(grey, {rng.uniform(0, 1280), rng.uniform(0, 950)}, rng.uniform(2, 9), cv::Scalar(241), 1);
    measure("overlay-like", grey, true);
    cv::Mat chart(800, 1200, CV_8UC3, cv::Scalar(255, 255, 255));
    // Bar b starts at x = 100 + 85 b and ends on the baseline, row 700. Bar 0 is one row high,
    // thanks to the + 1; bar 11 starts at x = 1035, y = 260 and is 441 rows high, which still fits
    // the 1200 x 800 chart.
    for (int b = 0; b < 12; ++b)
        cv::rectangle(chart, cv::Rect(100 + b * 85, 700 - b * 40, 70, b * 40 + 1), cv::Scalar(60, 120, 200),
                      cv::FILLED);
    cv::polylines(chart, std::vector<cv::Point>{{100, 700}, {500, 300}, {1100, 100}}, false, cv::Scalar(200, 50, 50), 2,
                  cv::LINE_AA);
    cv::putText(chart, "Pores per class of equivalent diameter", {200, 50}, cv::FONT_HERSHEY_SIMPLEX, 1.0,
                cv::Scalar(0, 0, 0), 2, cv::LINE_AA);
    measure("chart-like", chart, false);
    return 0;
}

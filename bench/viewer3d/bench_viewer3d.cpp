// Frame time of the relief of a 1280 x 950 picture: vertex arrays against immediate mode,
// both on the same context, framebuffer and picture, at steps 1 and 2. The pictures: a real
// micrograph as the enhancement hands it over (5 x 5 box filter, stretch, 5 x 5 median), the
// same micrograph raw (the noisiest case), or a synthetic one when the micrographs are absent.
#include "MyImage.h"
#include "PlotRules.h"
#include "ReliefBuffers.h"
#include "ReliefMesh.h"
#include "ReliefRenderer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A micrograph-like grey picture: smooth hills, round dark pores and noise.
QImage syntheticMicrograph(int w, int h) {
    QImage image(w, h, QImage::Format_Grayscale8);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 12.0);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            double v = 150 + 40 * std::sin(x / 37.0) * std::cos(y / 29.0) + noise(rng);
            if (std::hypot((x % 64) - 32, (y % 48) - 24) < 9) v -= 110;
            line[x] = static_cast<uchar>(std::clamp(v, 0.0, 255.0));
        }
    }
    return image;
}

// The relief window's input after a run: box filter, stretch, median (the enhancement's order).
QImage enhanced(const QImage& grey) {
    cv::Mat src(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                static_cast<std::size_t>(grey.bytesPerLine()));
    cv::Mat work;
    cv::blur(src, work, cv::Size(5, 5));
    cv::normalize(work, work, 0, 255, cv::NORM_MINMAX);
    cv::medianBlur(work, work, 5);
    QImage out(work.cols, work.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < work.rows; ++y) std::copy_n(work.ptr<uchar>(y), work.cols, out.scanLine(y));
    return out;
}

double elapsedMs(const std::function<void()>& frame) {
    const auto t0 = Clock::now();
    frame();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Timing {
    double immediate = 0, client = 0, buffered = 0, ratio = 0;
};

// Renders every path in turn, frame after frame, so a change of load on the machine hits all
// of them alike; returns the medians and the median of the per-round ratios.
Timing timeFrames(const std::function<void(int path)>& frame, int runs) {
    for (int path = 0; path < 3; ++path) frame(path);  // warm-up
    std::vector<double> ms[3], ratios;
    for (int i = 0; i < runs; ++i) {
        for (int path = 0; path < 3; ++path) ms[path].push_back(elapsedMs([&] { frame(path); }));
        ratios.push_back(ms[2].back() / ms[0].back());
    }
    return {median(ms[0]), median(ms[1]), median(ms[2]), median(ratios)};
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QOffscreenSurface surface;
    surface.setFormat(reliefSurfaceFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(reliefSurfaceFormat());
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "bench_viewer3d: no OpenGL context\n");
        return 1;
    }
    std::printf("renderer: %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    // GL 3.0 can drop every triangle before the rasteriser: what is left is vertex submission.
    const bool canDiscard = context.format().version() >= qMakePair(3, 0);
    constexpr GLenum kRasterizerDiscard = 0x8C89;

    const int width = 960, height = 772;  // the window's client area
    QOpenGLFramebufferObject fbo(width, height, QOpenGLFramebufferObject::Depth);
    fbo.bind();
    setReliefViewport(width, height);

    const int runs = 7;
    auto benchPicture = [&](const char* name, const QImage& image) {
        CMyImage picture;
        picture.assign(image);
        picture.convertTo32Bit();
        std::printf("%s, %u x %u:\n", name, picture.width(), picture.height());
        for (const int step : {1, 2}) {
            PlotState state;
            state.step = step;
            const auto b0 = Clock::now();
            const ReliefMesh mesh = buildReliefMesh(picture, step, state.trueColour);
            const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - b0).count();
            ReliefBuffers buffers;
            const bool uploaded = buffers.upload(mesh);

            bool discard = false;
            // 0 immediate mode, 1 client-side vertex arrays, 2 arrays in buffer objects
            auto frame = [&](int path) {
                beginReliefFrame(state, picture.width(), picture.height());
                if (discard) glEnable(kRasterizerDiscard);
                if (path == 2 && uploaded)
                    buffers.draw(state.primitive);
                else if (path >= 1)
                    drawReliefArrays(mesh, state.primitive);
                else
                    drawReliefImmediate(picture, step, state.trueColour, state.primitive);
                if (discard) glDisable(kRasterizerDiscard);
                endReliefFrame();
                glFinish();
            };
            const Timing full = timeFrames(frame, runs);
            std::printf("  step %d, %lld cells (arrays built once in %.1f ms)%s\n", step,
                        static_cast<long long>(mesh.cellCount()), buildMs,
                        uploaded ? "" : ", no buffer objects: client arrays twice");
            std::printf(
                "    frame: immediate mode %.1f ms, client arrays %.1f ms, buffered "
                "arrays %.1f ms; ratio %.3f (target <= 0.6: %s)\n",
                full.immediate, full.client, full.buffered, full.ratio, full.ratio <= 0.6 ? "met" : "missed");
            if (canDiscard) {
                discard = true;
                const Timing submit = timeFrames(frame, runs);
                std::printf(
                    "    vertex submission alone: immediate mode %.1f ms, client arrays "
                    "%.1f ms, buffered arrays %.1f ms; ratio %.3f\n",
                    submit.immediate, submit.client, submit.buffered, submit.ratio);
            }
            buffers.destroy();
        }
    };

    const QString micrograph = QStringLiteral(KELVO_REAL_TESTDATA "/test_pore1.bmp");
    if (QFileInfo::exists(micrograph)) {
        const QImage raw = QImage(micrograph).copy(0, 0, 1280, 950).convertToFormat(QImage::Format_Grayscale8);
        benchPicture("enhanced micrograph test_pore1", enhanced(raw));
        benchPicture("raw micrograph test_pore1", raw);
    } else {
        benchPicture("synthetic micrograph", syntheticMicrograph(1280, 950));
    }
    fbo.release();
    context.doneCurrent();
    return 0;
}

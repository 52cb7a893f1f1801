// Frame time of the relief of a 1280 x 950 picture: vertex arrays against immediate mode,
// both on the same context, framebuffer and picture, at steps 1 and 2.
#include "MyImage.h"
#include "PlotRules.h"
#include "ReliefBuffers.h"
#include "ReliefMesh.h"
#include "ReliefRenderer.h"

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
QImage syntheticMicrograph(int w, int h)
{
    QImage image(w, h, QImage::Format_Grayscale8);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 12.0);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < w; ++x) {
            double v = 150 + 40 * std::sin(x / 37.0) * std::cos(y / 29.0) + noise(rng);
            if (std::hypot((x % 64) - 32, (y % 48) - 24) < 9)
                v -= 110;
            line[x] = static_cast<uchar>(std::clamp(v, 0.0, 255.0));
        }
    }
    return image;
}

double medianMs(const std::function<void()>& frame, int runs)
{
    frame();  // warm-up
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        frame();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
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

    const int width = 960, height = 772;  // the window's client area
    QOpenGLFramebufferObject fbo(width, height, QOpenGLFramebufferObject::Depth);
    fbo.bind();
    setReliefViewport(width, height);

    CMyImage picture;
    picture.assign(syntheticMicrograph(1280, 950));
    picture.convertTo32Bit();

    const int runs = 7;
    int status = 0;
    for (const int step : {1, 2}) {
        PlotState state;
        state.step = step;
        const auto b0 = Clock::now();
        const ReliefMesh mesh = buildReliefMesh(picture, step, state.trueColour);
        const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - b0).count();

        ReliefBuffers buffers;
        const bool uploaded = buffers.upload(mesh);

        enum class Path { Immediate, ClientArrays, Buffers };
        auto frame = [&](Path path) {
            beginReliefFrame(state, picture.width(), picture.height());
            if (path == Path::Buffers)
                buffers.draw(state.primitive);
            else if (path == Path::ClientArrays)
                drawReliefArrays(mesh, state.primitive);
            else
                drawReliefImmediate(picture, step, state.trueColour, state.primitive);
            endReliefFrame();
            glFinish();
        };
        const double immediate = medianMs([&] { frame(Path::Immediate); }, runs);
        const double client = medianMs([&] { frame(Path::ClientArrays); }, runs);
        const double buffered = uploaded ? medianMs([&] { frame(Path::Buffers); }, runs) : client;
        const double ratio = buffered / immediate;
        std::printf("step %d: %lld cells; immediate mode %.1f ms/frame; client vertex arrays "
                    "%.1f ms/frame; buffered vertex arrays %.1f ms/frame%s (mesh built once in "
                    "%.1f ms); ratio %.3f (target <= 0.6)\n",
                    step, static_cast<long long>(mesh.cellCount()), immediate, client, buffered,
                    uploaded ? "" : " (no buffer objects: client arrays)", buildMs, ratio);
        if (ratio > 0.6)
            status = 1;
        buffers.destroy();
    }
    fbo.release();
    context.doneCurrent();
    return status;
}

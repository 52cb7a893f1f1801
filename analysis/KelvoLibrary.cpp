// The C exports: one global context behind plain functions. Nothing thrown leaves here.

#include "kelvo/KelvoLibrary.h"

#include <algorithm>
#include <memory>
#include <string>

#include "Alerts.h"
#include "AnalysisContext.h"
#include "Windows.h"

namespace {

std::unique_ptr<kelvo::AnalysisContext> g_context;
// Module-level values that outlive a context: never reset, also not by kelvoStartup.
double g_objectArea = 0.0;
int g_histogramWindowCount = 0;

// Lends the two module-level values to the context for the length of one call, so a window count
// reached in one context goes on in the next. Gives -1 without a context or when `f` throws, else
// the result of `f`.
template <typename F>
int guarded(F&& f) {
    if (!g_context) return -1;
    try {
        g_context->objectArea = g_objectArea;
        g_context->histogramWindowCount = g_histogramWindowCount;
        int rc = f(*g_context);
        g_objectArea = g_context->objectArea;
        g_histogramWindowCount = g_context->histogramWindowCount;
        return rc;
    } catch (...) {
        // A call that throws may already have raised the window count, so both values are kept
        // here too; otherwise the next call would use the same number again.
        g_objectArea = g_context->objectArea;
        g_histogramWindowCount = g_context->histogramWindowCount;
        return -1;
    }
}

}  // namespace

extern "C" {

int kelvoStartup(void) {
    try {
        // The new context is built before the old one is released, so the old one stays in use
        // when construction throws.
        g_context = std::make_unique<kelvo::AnalysisContext>();
        return 0;
    } catch (...) {
        return -1;
    }
}

int kelvoShutdown(void) {
    try {
        g_context.reset();
    } catch (...) {
    }
    return 0;
}

int kelvoLoadImage(const char* path) {
    if (!path) return -1;
    return guarded([&](kelvo::AnalysisContext& c) { return c.load(path); });
}

int kelvoSaveImage(const char* path) {
    if (!path) return -1;
    return guarded([&](kelvo::AnalysisContext& c) { return c.save(path); });
}

int kelvoCorrectImage(int) { return g_context ? 0 : -1; }
int kelvoMeasureContours(int) { return g_context ? 0 : -1; }
int kelvoStatData(int) { return g_context ? 0 : -1; }

int kelvoEnhanceImage(int poreSize) {
    return guarded([&](kelvo::AnalysisContext& c) { return c.enhance(poreSize); });
}

int kelvoProcessImage(int poreAppearance, ProcessParams* params) {
    return guarded([&](kelvo::AnalysisContext& c) {
        if (params) return c.process(poreAppearance, *params);
        // Without a record the call fails, but like every processing call it closes the
        // windows of the previous one first.
        kelvo::closeAllWindows();
        kelvo::close3DRelief();
        return -1;
    });
}

int kelvoSetClassLimits(const double* limitsUm2) {
    return guarded([&](kelvo::AnalysisContext& c) {
        c.setClassLimits(limitsUm2);
        return 0;
    });
}

int kelvoSetWholePicture(int on) {
    return guarded([&](kelvo::AnalysisContext& c) {
        c.wholePicture = on != 0;
        return 0;
    });
}

int kelvoSetSegmentation(int method, int options) {
    if (method != 0 && method != 1) return -1;
    return guarded([&](kelvo::AnalysisContext& c) {
        c.segmentation = method == 1 ? kelvo::Segmentation::Contrast : kelvo::Segmentation::Legacy;
        // Only bit 0 counts: 3 turns splitting on like 1, and 2 turns it off like 0.
        c.splitTouching = (options & 1) != 0;
        return 0;
    });
}

int kelvoShowHistogram(void) {
    return guarded([&](kelvo::AnalysisContext& c) { return c.showHistogram(); });
}

// Works without a context. Returns 1 with both texts filled, 0 with the buffers untouched when no
// notice waits, -1 on a bad argument or an exception.
int kelvoTakeNotice(char* caption, int captionSize, char* text, int textSize) {
    if (!caption || !text || captionSize <= 0 || textSize <= 0) return -1;
    try {
        std::string c, t;
        if (!kelvo::takeAlert(c, t)) return 0;
        const auto copy = [](const std::string& from, char* to, int size) {
            // One byte is kept for the terminator: a size of 5 takes at most 4 bytes of text, a
            // size of 1 gives an empty text.
            const std::size_t n = std::min(from.size(), static_cast<std::size_t>(size - 1));
            from.copy(to, n);
            to[n] = '\0';
        };
        copy(c, caption, captionSize);
        copy(t, text, textSize);
        return 1;
    } catch (...) {
        return -1;
    }
}

}  // extern "C"

// The reference points into the context and is valid only until shutdown or the next successful
// startup; without a context it is a shared default record.
const kelvo::PoreData& kelvo::lastPoreData() {
    static const PoreData none;
    return g_context ? g_context->lastPores : none;
}

// The plot block reader on any bytes, as kelvo-plot reads its standard input: no crash, a
// bad block named and the blocks after it read on, no allocation far beyond the input (a
// length that lies must not make the reader take memory the input does not hold), every plot
// read the same after it is written as a block again, and a plot that was read drawn as
// kelvo-plot draws it (into a file of the fuzzer's own, not where the block says).
#include "DistributionPlot.h"
#include "FuzzInput.h"
#include "PlotRequest.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>

// The allocator's hooks where the fuzzer build's sanitizer has them (not in the replay of
// the normal build, where this check is left out).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*)) __attribute__((weak));

namespace {

std::size_t largestAllocation = 0;

void noteAllocation(const volatile void*, std::size_t size) {
    if (size > largestAllocation) largestAllocation = size;
}

void noteFree(const volatile void*) {}

bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), 8 * a.size()) == 0);
}

bool samePlot(const kelvo::PlotJob& a, const kelvo::PlotJob& b) {
    if (a.title != b.title || a.base != b.base || !sameNumbers(a.ecdUm, b.ecdUm) ||
        !sameNumbers(a.areaUm2, b.areaUm2) || a.bins.has_value() != b.bins.has_value())
        return false;
    return !a.bins || (sameNumbers(a.bins->edges, b.bins->edges) && a.bins->counts == b.bins->counts &&
                       sameNumbers(a.bins->cumulativeAreaPct, b.bins->cumulativeAreaPct));
}

// Drawing takes a hundred times longer than reading: only plots this small are drawn, the
// first of one input in kDrawnInputs (chosen by its bytes, so that a crash replays).
constexpr std::size_t kDrawnNumbers = 256;
constexpr std::size_t kDrawnInputs = 16;

void draw(kelvo::PlotJob plot) {
    const std::size_t numbers = plot.bins ? plot.bins->edges.size() : plot.ecdUm.size();
    if (numbers > kDrawnNumbers) return;
    plot.base = fuzz::inputFile("plot");
    // A plot that cannot be drawn is named, as kelvo-plot names it; only a crash is a fault.
    if (plot.bins)
        (void)kelvo::writeDistributionPlot(plot.title, *plot.bins, plot.base);
    else
        (void)kelvo::writeDistributionPlot(plot.title, plot.ecdUm, plot.areaUm2, plot.base);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QApplication app(*argc, *argv);
    if (__sanitizer_install_malloc_and_free_hooks) __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    largestAllocation = 0;
    std::vector<kelvo::PlotJob> plots;
    {
        std::istringstream in(bytes);
        kelvo::PlotBlockReader reader(in);
        // As kelvo-plot reads: a bad block is named and the next one read. Each round takes
        // at least a block's header from the input, or ends it.
        for (std::size_t round = 0;; ++round) {
            if (round > size / 12 + 1) std::abort();
            try {
                std::optional<kelvo::PlotJob> plot = reader.next();
                if (!plot) break;
                if (plot->base.isEmpty()) std::abort();
                if (plot->ecdUm.size() != plot->areaUm2.size()) std::abort();
                if (plot->bins && (plot->bins->edges.size() != plot->bins->counts.size() + 1 ||
                                   plot->bins->cumulativeAreaPct.size() != plot->bins->counts.size()))
                    std::abort();
                plots.push_back(std::move(*plot));
            } catch (const std::runtime_error& e) {
                if (std::strncmp(e.what(), "plot request: ", 14) != 0) std::abort();
            }
        }
    }
    // The reader takes the input as it comes, never the length a block claims at once.
    if (largestAllocation > 2 * size + (1u << 20)) std::abort();
    for (const kelvo::PlotJob& plot : plots) {
        const std::vector<kelvo::PlotJob> again = kelvo::readPlotBlocks(kelvo::plotBlock(plot));
        if (again.size() != 1 || !samePlot(again.front(), plot)) std::abort();
    }
    if (!plots.empty() && std::hash<std::string>()(bytes) % kDrawnInputs == 0) draw(plots.front());
    return 0;
}

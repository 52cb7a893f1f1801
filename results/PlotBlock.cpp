// The plot blocks that travel to the plotters: lengths and the numbers' own bits, so that
// neither side turns a hundred thousand pores into text and back.
#include "PlotRequest.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace kelvo {

namespace {

constexpr char kMagic[4] = {'K', 'P', 'L', 'T'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;
enum Kind : std::uint8_t { kPores = 0, kClasses = 1 };

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error("plot request: " + why); }

void putWhole(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint64_t wholeAt(const char* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
    return value;
}

void putText(std::string& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    putWhole(out, static_cast<std::uint64_t>(utf8.size()), 4);
    out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

template <typename Number>
void putNumbers(std::string& out, const std::vector<Number>& values) {
    putWhole(out, values.size(), 8);
    const std::size_t from = out.size();
    out.resize(from + 8 * values.size());
    char* at = &out[from];
    for (const Number v : values) {
        const double d = static_cast<double>(v);
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i) *at++ = static_cast<char>((bits >> (8 * i)) & 0xff);
    }
}

// The body of one block, read front to back; every length is checked against what is left
// before anything is made of it.
class BodyReader {
public:
    explicit BodyReader(const std::string& body) : at_(body.data()), end_(at_ + body.size()) {}

    std::uint64_t whole(int bytes, const char* what) {
        if (left() < static_cast<std::size_t>(bytes)) refuse(std::string("the block ends inside ") + what);
        const std::uint64_t value = wholeAt(at_, bytes);
        at_ += bytes;
        return value;
    }

    QString text(const char* key) {
        const std::uint64_t size = whole(4, key);
        if (size > left() || size > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            refuse(std::string("the block ends inside \"") + key + "\"");
        const QString out = QString::fromUtf8(at_, static_cast<int>(size));
        at_ += size;
        return out;
    }

    std::vector<double> numbers(const char* key) {
        const std::uint64_t count = whole(8, key);
        if (count > left() / 8) refuse(std::string("the block ends inside \"") + key + "\"");
        std::vector<double> out(static_cast<std::size_t>(count));
        for (double& v : out) {
            const std::uint64_t bits = wholeAt(at_, 8);
            at_ += 8;
            std::memcpy(&v, &bits, sizeof v);
            // The plots are of measured pores: what is not a finite number is no measure.
            if (!std::isfinite(v)) refuse(std::string("\"") + key + "\" holds a non-number");
        }
        return out;
    }

    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

private:
    const char* at_;
    const char* end_;
};

DiameterBins binsOf(std::vector<double> edges, const std::vector<double>& counts, std::vector<double> cumulativePct) {
    if (edges.size() < 2 || counts.size() + 1 != edges.size() || cumulativePct.size() != counts.size())
        refuse("\"edges\", \"counts\" and \"cumulative_pct\" do not fit together");
    DiameterBins bins;
    bins.edges = std::move(edges);
    for (const double c : counts) {
        if (!(c >= 0) || c > 2147483647.0 || c != std::floor(c)) refuse("\"counts\" holds what is no count");
        bins.counts.push_back(static_cast<int>(c));
    }
    bins.cumulativeAreaPct = std::move(cumulativePct);
    return bins;
}

PlotJob plotOfBody(const std::string& body) {
    BodyReader read(body);
    const std::uint64_t kind = read.whole(1, "the kind");
    if (kind != kPores && kind != kClasses) refuse("a plot of unknown kind " + std::to_string(kind));
    PlotJob plot;
    plot.title = read.text("title");
    plot.base = read.text("base");
    if (plot.base.isEmpty()) refuse("a plot without \"base\"");
    if (kind == kClasses) {
        std::vector<double> edges = read.numbers("edges");
        const std::vector<double> counts = read.numbers("counts");
        plot.bins = binsOf(std::move(edges), counts, read.numbers("cumulative_pct"));
    } else {
        plot.ecdUm = read.numbers("ecd_um");
        plot.areaUm2 = read.numbers("area_um2");
        if (plot.ecdUm.size() != plot.areaUm2.size()) refuse("\"ecd_um\" and \"area_um2\" differ in length");
    }
    if (read.left() != 0) refuse("the block holds more than its plot");
    return plot;
}

}  // namespace

std::string plotBlock(const PlotJob& job) {
    const std::size_t numbers =
        job.bins ? job.bins->edges.size() + 2 * job.bins->counts.size() : job.ecdUm.size() + job.areaUm2.size();
    std::string block;
    block.reserve(kHeaderSize + 1 + 8 + 3 * static_cast<std::size_t>(job.title.size() + job.base.size()) + 24 +
                  8 * numbers);
    block.append(kMagic, sizeof kMagic);
    block.resize(kHeaderSize);  // the length, filled in at the end
    block += static_cast<char>(job.bins ? kClasses : kPores);
    putText(block, job.title);
    putText(block, job.base);
    if (job.bins) {
        putNumbers(block, job.bins->edges);
        putNumbers(block, job.bins->counts);
        putNumbers(block, job.bins->cumulativeAreaPct);
    } else {
        putNumbers(block, job.ecdUm);
        putNumbers(block, job.areaUm2);
    }
    std::string length;
    putWhole(length, block.size() - kHeaderSize, 8);
    block.replace(sizeof kMagic, 8, length);
    return block;
}

std::optional<PlotJob> PlotBlockReader::next() {
    if (ended_) return std::nullopt;
    char header[kHeaderSize];
    in_.read(header, sizeof header);
    const std::size_t got = static_cast<std::size_t>(in_.gcount());
    if (got == 0) {
        ended_ = true;
        return std::nullopt;
    }
    ended_ = true;  // until the block is whole
    if (got < sizeof header) refuse("the input ends inside a block");
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) refuse("the input holds no plot block");
    const std::uint64_t size = wholeAt(header + sizeof kMagic, 8);
    // Read as it arrives rather than all at once, in parts that grow with what has come
    // (at most as much again): a length that is wrong never takes more than twice the memory
    // the input holds.
    std::string body;
    constexpr std::uint64_t kFirstPart = 64u << 10;
    constexpr std::uint64_t kPart = 16u << 20;
    while (body.size() < size) {
        const std::uint64_t grown = std::max<std::uint64_t>(kFirstPart, body.size());
        const std::size_t part = static_cast<std::size_t>(std::min({kPart, grown, size - body.size()}));
        const std::size_t from = body.size();
        body.resize(from + part);
        in_.read(&body[from], static_cast<std::streamsize>(part));
        if (static_cast<std::size_t>(in_.gcount()) != part) refuse("the input ends inside a block");
    }
    ended_ = false;
    return plotOfBody(body);
}

std::vector<PlotJob> readPlotBlocks(const std::string& bytes) {
    std::istringstream in(bytes);
    PlotBlockReader reader(in);
    std::vector<PlotJob> plots;
    while (std::optional<PlotJob> plot = reader.next()) plots.push_back(std::move(*plot));
    return plots;
}

}  // namespace kelvo

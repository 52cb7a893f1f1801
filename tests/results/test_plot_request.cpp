// The plot blocks on the plotters' pipe: every plot comes out as it went in, bit for bit,
// and a block that is wrong is named without losing the blocks after it.
#include "BatchClasses.h"
#include "PlotRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

namespace kelvo::test {
namespace {

// The raw bit patterns, so that a comparison tells -0.0 from 0.0 and sees a difference in the last
// bit, which == or a tolerance would let pass.
std::vector<std::uint64_t> bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> out(values.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(out.data(), values.data(), values.size() * sizeof(double));
    return out;
}

void expectSamePlot(const PlotJob& got, const PlotJob& wanted, const std::string& what) {
    EXPECT_EQ(got.title, wanted.title) << what;
    EXPECT_EQ(got.base, wanted.base) << what;
    EXPECT_EQ(bits(got.ecdUm), bits(wanted.ecdUm)) << what;
    EXPECT_EQ(bits(got.areaUm2), bits(wanted.areaUm2)) << what;
    ASSERT_EQ(got.bins.has_value(), wanted.bins.has_value()) << what;
    if (!got.bins) return;
    EXPECT_EQ(bits(got.bins->edges), bits(wanted.bins->edges)) << what;
    EXPECT_EQ(got.bins->counts, wanted.bins->counts) << what;
    EXPECT_EQ(bits(got.bins->cumulativeAreaPct), bits(wanted.bins->cumulativeAreaPct)) << what;
}

// Every finite bit pattern, sizes as pores have them, whole numbers and the awkward ones.
std::vector<double> awkwardNumbers() {
    std::vector<double> v = {0.0,
                             -0.0,
                             1.0,
                             3.0,
                             -7.0,
                             0.1,
                             1.0 / 3.0,
                             2.5e-5,
                             1e-300,
                             5e-324,
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             1e20,
                             1e21,
                             9007199254740993.0,
                             123456789012345680.0,
                             -1.5e300};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-30, 30);
    for (int i = 0; i < 5000; ++i) {
        std::uint64_t raw = random();
        double any;
        std::memcpy(&any, &raw, sizeof any);
        v.push_back(std::isfinite(any) ? any : 1.0);
        v.push_back(std::pow(10.0, exponent(random)));
        v.push_back(std::round(std::pow(10.0, exponent(random) / 2)));
    }
    return v;
}

TEST(PlotBlock, CarriesEveryPlotBitForBit) {
    const std::vector<double> numbers = awkwardNumbers();
    const QString names[] = {"img_1000.tif", "a \"quoted\" \\ back/slash", "line\nbreak\ttab\rreturn\x01\x1f",
                             QString::fromUtf8("zażółć gęślą jaźń 🧪.tif"), ""};
    PlotJob classes;
    classes.title = "batch b (3 images)";
    classes.base = "/out/Pores/_Batch-r-distribution";
    classes.bins = diameterBins({0.5, 3.0, 3.0, 47.0}, {0.2, 7.0, 7.1, 1700.0});
    for (const QString& name : names) {
        PlotJob job;
        job.title = name;
        job.base = "/out/Pores/" + name + "-distribution";
        job.ecdUm = numbers;
        job.areaUm2.assign(numbers.rbegin(), numbers.rend());
        PlotJob empty = job;
        empty.ecdUm.clear();
        empty.areaUm2.clear();
        const std::string what = name.toStdString();
        // One after another, as the pipe and a file of plots hold them.
        const std::vector<PlotJob> read = readPlotBlocks(plotBlock(job) + plotBlock(empty) + plotBlock(classes));
        ASSERT_EQ(read.size(), 3u) << what;
        expectSamePlot(read[0], job, what);
        expectSamePlot(read[1], empty, what);
        expectSamePlot(read[2], classes, what);
        EXPECT_TRUE(read[2].ecdUm.empty());
    }
}

// A block with `body` as what follows its length.
std::string blockOf(const std::string& body) {
    std::string block = "KPLT";
    for (int i = 0; i < 8; ++i) block += static_cast<char>((body.size() >> (8 * i)) & 0xff);
    return block + body;
}

std::string whole(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

std::string text(const std::string& s) { return whole(s.size(), 4) + s; }

std::string list(const std::vector<double>& values) {
    std::string out = whole(values.size(), 8);
    for (const double v : values) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        out += whole(b, 8);
    }
    return out;
}

TEST(PlotBlock, NamesWhatIsWrongInABlock) {
    const std::string good = std::string(1, '\0') + text("t") + text("/b") + list({1.5}) + list({2.0});
    ASSERT_EQ(readPlotBlocks(blockOf(good)).size(), 1u);
    ASSERT_EQ(blockOf(good), [] {
        PlotJob j;
        j.title = "t";
        j.base = "/b";
        j.ecdUm = {1.5};
        j.areaUm2 = {2.0};
        return plotBlock(j);
    }());
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const char kPores = '\0', kClasses = '\1';
    struct Case {
        std::string body;
        const char* named;  // a part of the message
    };
    const Case cases[] = {
        {kPores + text("t") + text("/b") + list({1.5, 2}) + list({2.0}),
         "\"ecd_um\" and \"area_um2\" differ in length"},
        {kPores + text("t") + text("") + list({1.5}) + list({2.0}), "a plot without \"base\""},
        {kPores + text("t") + text("/b") + list({nan}) + list({2.0}), "\"ecd_um\" holds a non-number"},
        {kPores + text("t") + text("/b") + list({1.5}) + list({-inf}), "\"area_um2\" holds a non-number"},
        {'\7' + text("t") + text("/b") + list({1.5}) + list({2.0}), "unknown kind 7"},
        {good + "x", "holds more than its plot"},
        {good.substr(0, good.size() - 1), "ends inside \"area_um2\""},
        {kPores + whole(1000, 4) + "t", "ends inside \"title\""},
        {kPores + text("t") + text("/b") + whole(std::uint64_t{1} << 61, 8), "ends inside \"ecd_um\""},
        {"", "ends inside the kind"},
        {kClasses + text("t") + text("/b") + list({1, 2}) + list({1, 2}) + list({1}), "do not fit together"},
        {kClasses + text("t") + text("/b") + list({1, 2}) + list({1.5}) + list({1}),
         "\"counts\" holds what is no count"},
        {kClasses + text("t") + text("/b") + list({1, 2}) + list({-1}) + list({1}),
         "\"counts\" holds what is no count"},
        {kClasses + text("t") + text("/b") + list({1, 2}) + list({1}) + list({nan}),
         "\"cumulative_pct\" holds a non-number"},
    };
    for (const Case& c : cases) {
        // The wrong block is named, and the good one after it still read.
        std::istringstream in(blockOf(c.body) + blockOf(good));
        PlotBlockReader reader(in);
        try {
            reader.next();
            ADD_FAILURE() << "not refused: " << c.named;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("plot request: ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
        const std::optional<PlotJob> next = reader.next();
        ASSERT_TRUE(next.has_value()) << c.named;
        EXPECT_EQ(next->base, "/b");
        EXPECT_FALSE(reader.next().has_value());
    }
}

TEST(PlotBlock, AStreamThatHoldsNoBlockEndsTheReading) {
    const std::string good = blockOf(std::string(1, '\0') + text("t") + text("/b") + list({1.5}) + list({2.0}));
    const std::string streams[] = {
        good + "KPL",                              // cut short in the header
        good + good.substr(0, good.size() - 3),    // cut short in the plot
        good + "{\"plots\":[]}\n" + good,          // no block
        good + blockOf("").replace(11, 1, "\x7f")  // a length far beyond the input
    };
    for (const std::string& bytes : streams) {
        std::istringstream in(bytes);
        PlotBlockReader reader(in);
        ASSERT_TRUE(reader.next().has_value());
        EXPECT_THROW(reader.next(), std::runtime_error);
        EXPECT_FALSE(reader.next().has_value());  // and nothing after it
        EXPECT_THROW(readPlotBlocks(bytes), std::runtime_error);
    }
    std::istringstream nothing;
    EXPECT_FALSE(PlotBlockReader(nothing).next().has_value());
}

// The batch's classes accumulated image by image (also on their own thread) are those of all
// its pores at once, bit for bit: diameters on a class limit and next to one, over several
// decades, the first pore in a high decade (the lower decades found later), and diameters just
// under a power of ten whose logarithm rounds up to it (the lowest class, in both).
TEST(BatchClasses, AccumulatedPoreByPoreEqualAllAtOnce) {
    std::vector<double> ecd = {47.0, 0.0, -1.0};
    for (int decade = -3; decade <= 2; ++decade) {
        for (int k = 0; k <= 10; ++k) {
            const double limit = std::pow(10.0, decade + static_cast<double>(k) / 10);
            ecd.push_back(limit);
            ecd.push_back(std::nextafter(limit, 0.0));
            ecd.push_back(std::nextafter(limit, INFINITY));
        }
    }
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> logs(-3.5, 2.5);
    for (int i = 0; i < 2000; ++i) ecd.push_back(std::pow(10.0, logs(random)));
    std::vector<double> area;
    for (double d : ecd) area.push_back(d * d * 0.785398 + 0.1);
    for (const std::size_t count : {std::size_t(1), std::size_t(40), ecd.size()}) {
        const std::vector<double> e(ecd.begin(), ecd.begin() + static_cast<std::ptrdiff_t>(count));
        const std::vector<double> a(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(count));
        DiameterBinner binner;
        BatchClasses onTheirThread;
        for (std::size_t i = 0; i < e.size(); i += 7) {  // images of seven pores
            const std::size_t end = std::min(e.size(), i + 7);
            const std::vector<double> ecdOf(e.begin() + i, e.begin() + end), areaOf(a.begin() + i, a.begin() + end);
            binner.add(ecdOf, areaOf);
            onTheirThread.add(ecdOf, areaOf);
        }
        const DiameterBins wanted = diameterBins(e, a);
        for (const DiameterBinner* b : {static_cast<const DiameterBinner*>(&binner), &onTheirThread.all()}) {
            ASSERT_TRUE(b->exact());
            const DiameterBins got = b->bins();
            EXPECT_EQ(bits(got.edges), bits(wanted.edges)) << count;
            EXPECT_EQ(got.counts, wanted.counts) << count;
            EXPECT_EQ(bits(got.cumulativeAreaPct), bits(wanted.cumulativeAreaPct)) << count;
        }
    }
}

// The lowest diameter just under a power of ten whose logarithm rounds up to that power
// (99.99999999999999: log10 gives exactly 2) lies below the lowest class limit, 100: it is
// counted in the lowest class, not in the last.
TEST(BatchClasses, ADiameterJustUnderAPowerOfTenIsInTheLowestClass) {
    const double under = std::nextafter(100.0, 0.0);
    ASSERT_EQ(std::log10(under), 2.0) << "the case needs a logarithm that rounds up";
    const DiameterBins bins = diameterBins({under, 110.0, 900.0}, {1.0, 2.0, 3.0});
    ASSERT_EQ(bins.edges.front(), 100.0);
    ASSERT_EQ(bins.counts.size(), 10u);
    EXPECT_EQ(bins.counts.front(), 2) << "the diameter under 100 and 110";
    EXPECT_EQ(bins.counts.back(), 1) << "900 alone";
}

}  // namespace
}  // namespace kelvo::test

// The plot requests on the plotters' pipe, written and read without a JSON document: every
// plot must come out as a JSON document reads the same text, number for number.
#include "PlotRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace kelvo::test {
namespace {

// The oracle: the request as a JSON document reads it.
std::vector<PlotJob> documentReads(const QByteArray& text) {
    std::vector<PlotJob> plots;
    for (const QJsonValue& v : QJsonDocument::fromJson(text).object().value("plots").toArray()) {
        const QJsonObject o = v.toObject();
        PlotJob p;
        p.title = o.value("title").toString();
        p.base = o.value("base").toString();
        for (const QJsonValue& x : o.value("ecd_um").toArray()) p.ecdUm.push_back(x.toDouble());
        for (const QJsonValue& x : o.value("area_um2").toArray()) p.areaUm2.push_back(x.toDouble());
        plots.push_back(std::move(p));
    }
    return plots;
}

std::vector<std::uint64_t> bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> out(values.size());
    if (!values.empty()) std::memcpy(out.data(), values.data(), values.size() * sizeof(double));
    return out;
}

void expectSamePlots(const std::vector<PlotJob>& got, const std::vector<PlotJob>& wanted, const std::string& what) {
    ASSERT_EQ(got.size(), wanted.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].title, wanted[i].title) << what;
        EXPECT_EQ(got[i].base, wanted[i].base) << what;
        EXPECT_EQ(bits(got[i].ecdUm), bits(wanted[i].ecdUm)) << what;
        EXPECT_EQ(bits(got[i].areaUm2), bits(wanted[i].areaUm2)) << what;
    }
}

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
                             12345678901234567000.0,
                             -1.5e300};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-30, 30);
    for (int i = 0; i < 5000; ++i) {
        std::uint64_t raw = random();
        double any;
        std::memcpy(&any, &raw, sizeof any);
        v.push_back(std::isfinite(any) ? any : 1.0);                    // every bit pattern
        v.push_back(std::pow(10.0, exponent(random)));                  // sizes as pores have them
        v.push_back(std::round(std::pow(10.0, exponent(random) / 2)));  // whole numbers
    }
    return v;
}

TEST(PlotRequestLine, ReadsEveryPlotAsTheJsonDocumentReadsIt) {
    const std::vector<double> numbers = awkwardNumbers();
    const QString names[] = {"img_1000.tif", "a \"quoted\" \\ back/slash", "line\nbreak\ttab\rreturn\x01\x1f",
                             QString::fromUtf8("zażółć gęślą jaźń 🧪.tif"), ""};
    for (const QString& name : names) {
        PlotJob job;
        job.title = name;
        job.base = "/out/Pores/" + name + "-distribution";
        job.ecdUm = numbers;
        job.areaUm2.assign(numbers.rbegin(), numbers.rend());
        PlotJob empty = job;
        empty.ecdUm.clear();
        empty.areaUm2.clear();
        // The pipe's line, and a request file as the JSON document writes it (keys sorted).
        const QByteArray texts[] = {QByteArray::fromStdString(plotRequestLine(job)), plotRequestJson({job, empty})};
        for (const QByteArray& text : texts) {
            const std::string what = name.toStdString() + ": " + text.left(60).toStdString();
            EXPECT_EQ(text.count('\n'), 0) << what;
            const std::optional<std::vector<PlotJob>> read = readPlotRequestLine(text);
            ASSERT_TRUE(read.has_value()) << what;
            expectSamePlots(*read, documentReads(text), what);
            expectSamePlots(parsePlotRequest(text), documentReads(text), what);
        }
    }
    // What the document writes as null is refused as the document refuses it.
    PlotJob job;
    job.base = "/out/p";
    job.ecdUm = {1.0, std::nan("")};
    job.areaUm2 = {1.0, 2.0};
    const QByteArray line = QByteArray::fromStdString(plotRequestLine(job));
    EXPECT_EQ(line, plotRequestJson({job}).replace(R"("area_um2":[1,2],"base":"/out/p","ecd_um":[1,null],"title":"")",
                                                   R"("title":"","base":"/out/p","ecd_um":[1,null],"area_um2":[1,2])"));
    EXPECT_THROW(parsePlotRequest(line), std::runtime_error);
}

TEST(PlotRequestLine, LeavesEveryOtherTextToTheJsonDocument) {
    const char* const base = R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.5],"area_um2":[2]}]})";
    ASSERT_TRUE(readPlotRequestLine(base).has_value());
    struct Case {
        const char* text;
        bool documentReadsIt;  // else parsePlotRequest names the fault
    };
    const Case cases[] = {
        {R"({ "plots": [{"title":"t","base":"/b","ecd_um":[1.5],"area_um2":[2]}]})", true},            // spacing
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.5],"area_um2":[2]}]} )", true},             // after the end
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.5],"area_um2":[2],"x":1}]})", true},        // another key
        {R"({"plots":[{"base":"/b","ecd_um":[1.5],"area_um2":[2]}]})", true},                          // no title
        {R"({"plots":[{"title":"t","title":"u","base":"/b","ecd_um":[1.5],"area_um2":[2]}]})", true},  // twice
        {R"({"plots":[{"title":"\u00e9\ud83e\uddea","base":"/b","ecd_um":[1.5],"area_um2":[2]}]})", true},
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.],"area_um2":[2]}]})", true},      // "1."
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1e999],"area_um2":[2]}]})", false},  // out of range
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[01],"area_um2":[2]}]})", false},
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[-],"area_um2":[2]}]})", false},
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":["1"],"area_um2":[2]}]})", false},
        {R"({"plots":[{"title":"t","base":"","ecd_um":[1.5],"area_um2":[2]}]})", false},                  // no base
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.5,2],"area_um2":[2]}]})", false},              // lengths
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.5],"area_um2":[2]}])", false},                 // cut short
        {"{\"plots\":[{\"title\":\"\xc3\",\"base\":\"/b\",\"ecd_um\":[1.5],\"area_um2\":[2]}]}", false},  // bad UTF-8
        {"{\"plots\":[{\"title\":\"\xc0\xaf\",\"base\":\"/b\",\"ecd_um\":[1.5],\"area_um2\":[2]}]}",
         false},                                                                                         // overlong
        {"{\"plots\":[{\"title\":\"a\tb\",\"base\":\"/b\",\"ecd_um\":[1.5],\"area_um2\":[2]}]}", true},  // raw tab
        {R"({"plots":{}})", false},
    };
    for (const Case& c : cases) {
        const QByteArray text(c.text);
        EXPECT_FALSE(readPlotRequestLine(text).has_value()) << c.text;
        if (c.documentReadsIt)
            expectSamePlots(parsePlotRequest(text), documentReads(text), c.text);
        else
            EXPECT_THROW(parsePlotRequest(text), std::runtime_error) << c.text;
    }
}

}  // namespace
// The batch plot's classes, accumulated image by image, are those of all its pores at once,
// bit for bit: images whose smallest pore lies decades below the first one's, pores on a
// class limit, non-positive diameters, and images without pores.
TEST(DiameterBinner, AccumulatedClassesAreThoseOfAllPores) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> exponent(-3, 4);
    const std::vector<std::vector<double>> images = {
        {12.0, 150.0, 3.5},
        {},
        {0.004, 0.0, -2.0, 1.0, 10.0, 100.0},  // two decades below the first image's
        {std::pow(10.0, 0.3), std::pow(10.0, -1 + 0.3), 99999.0},
    };
    std::vector<std::vector<double>> all = images;
    for (int k = 0; k < 30; ++k) {
        std::vector<double> image;
        for (int n = 0; n < 500; ++n) image.push_back(std::pow(10.0, exponent(random)));
        all.push_back(std::move(image));
    }
    for (const bool first : {true, false}) {  // the small image first, or after the others
        std::vector<std::vector<double>> order = all;
        if (!first) std::swap(order[0], order[2]);
        DiameterBinner binner;
        std::vector<double> ecd, area;
        for (const auto& image : order) {
            std::vector<double> areas;
            for (const double d : image) areas.push_back(d * d * 0.785398 + 0.1);
            binner.add(image, areas);
            ecd.insert(ecd.end(), image.begin(), image.end());
            area.insert(area.end(), areas.begin(), areas.end());
        }
        ASSERT_TRUE(binner.exact());
        const DiameterBins streamed = binner.bins(), whole = diameterBins(ecd, area);
        EXPECT_EQ(bits(streamed.edges), bits(whole.edges));
        EXPECT_EQ(streamed.counts, whole.counts);
        EXPECT_EQ(bits(streamed.cumulativeAreaPct), bits(whole.cumulativeAreaPct));
    }
    // No pore at all: the empty decade 1 ... 10 µm, as for an image without pores.
    const DiameterBins none = DiameterBinner().bins(), wholeNone = diameterBins({}, {});
    EXPECT_EQ(bits(none.edges), bits(wholeNone.edges));
    EXPECT_EQ(none.counts, wholeNone.counts);
    // A diameter further below the first than the classes reach is said, not drawn wrongly.
    DiameterBinner far;
    far.add(1000.0, 1.0);
    far.add(1e-12, 1.0);
    EXPECT_FALSE(far.exact());
}

// A plot of classes travels to the plotters as its limits, counts and sums, bit for bit,
// in the pipe's line and in a request file.
TEST(PlotRequestLine, CarriesAPlotOfClasses) {
    PlotJob job;
    job.title = "batch b (3 images)";
    job.base = "/out/Pores/_Batch-r-distribution";
    job.bins = diameterBins({0.5, 3.0, 3.0, 47.0}, {0.2, 7.0, 7.1, 1700.0});
    for (const QByteArray& text : {QByteArray::fromStdString(plotRequestLine(job)), plotRequestJson({job})}) {
        const std::vector<PlotJob> read = parsePlotRequest(text);
        ASSERT_EQ(read.size(), 1u);
        ASSERT_TRUE(read[0].bins.has_value()) << text.toStdString();
        EXPECT_EQ(read[0].title, job.title);
        EXPECT_EQ(bits(read[0].bins->edges), bits(job.bins->edges));
        EXPECT_EQ(read[0].bins->counts, job.bins->counts);
        EXPECT_EQ(bits(read[0].bins->cumulativeAreaPct), bits(job.bins->cumulativeAreaPct));
        EXPECT_TRUE(read[0].ecdUm.empty());
    }
    EXPECT_TRUE(readPlotRequestLine(QByteArray::fromStdString(plotRequestLine(job))).has_value());
    // Classes that do not fit together are refused by name.
    for (const char* bad :
         {R"({"plots":[{"title":"t","base":"/b","edges":[1,2],"counts":[1,2],"cumulative_pct":[1]}]})",
          R"({"plots":[{"title":"t","base":"/b","edges":[1,2],"counts":[1.5],"cumulative_pct":[1]}]})"})
        EXPECT_THROW(parsePlotRequest(bad), std::runtime_error) << bad;
}

}  // namespace kelvo::test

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
    // Qt gives empty values at each step for a text that is no JSON or has no plots array, so a
    // bad text yields no jobs here instead of an error.
    for (const QJsonValue& v : QJsonDocument::fromJson(text).object().value("plots").toArray()) {
        const QJsonObject o = v.toObject();
        PlotJob p;
        p.title = o.value("title").toString();
        p.base = o.value("base").toString();
        // An entry that is no number reads as 0 here, so this is an oracle only for texts whose
        // arrays hold numbers.
        for (const QJsonValue& x : o.value("ecd_um").toArray()) p.ecdUm.push_back(x.toDouble());
        for (const QJsonValue& x : o.value("area_um2").toArray()) p.areaUm2.push_back(x.toDouble());
        plots.push_back(std::move(p));
    }
    return plots;
}

// The raw bit patterns, so that a comparison tells -0.0 from 0.0 and sees a difference in the last
// bit, which == or a tolerance would let pass.
std::vector<std::uint64_t> bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> out(values.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(out.data(), values.data(), values.size() * sizeof(double));
    return out;
}

void expectSamePlots(const std::vector<PlotJob>& got, const std::vector<PlotJob>& wanted, const std::string& what) {
    // Stops before the loop, which indexes both vectors by the size of one. The assertion leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(got.size(), wanted.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].title, wanted[i].title) << what;
        EXPECT_EQ(got[i].base, wanted[i].base) << what;
        EXPECT_EQ(bits(got[i].ecdUm), bits(wanted[i].ecdUm)) << what;
        EXPECT_EQ(bits(got[i].areaUm2), bits(wanted[i].areaUm2)) << what;
    }
}

// 18 chosen values and 15000 random ones: zero with both signs, the smallest subnormal, the limits
// of double, and integers beyond 2^53, where neighbouring whole numbers share one double
// (9007199254740993 is stored as ...992). The fixed seed makes a failure repeatable.
std::vector<double> awkwardNumbers() {
    std::vector<double> v = {0.0, -0.0, 1.0, 3.0, -7.0, 0.1, 1.0 / 3.0, 2.5e-5, 1e-300, 5e-324,
                             std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), 1e20, 1e21,
                             9007199254740993.0, 123456789012345680.0, 12345678901234567000.0, -1.5e300};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-30, 30);
    for (int i = 0; i < 5000; ++i) {
        std::uint64_t raw = random();
        double any;
        std::memcpy(&any, &raw, sizeof any);
        // Random bits can also spell an infinity or NaN, for which JSON has no number; 1.0 takes
        // their place.
        v.push_back(std::isfinite(any) ? any : 1.0);  // every bit pattern
        v.push_back(std::pow(10.0, exponent(random)));  // sizes as pores have them
        // The halved exponent stays within 15, so the results are below 2^53 and exact; those
        // under 0.5 round to 0.
        v.push_back(std::round(std::pow(10.0, exponent(random) / 2)));  // whole numbers
    }
    return v;
}

TEST(PlotRequestLine, ReadsEveryPlotAsTheJsonDocumentReadsIt) {
    const std::vector<double> numbers = awkwardNumbers();
    // Quotes, backslashes and control characters need escapes in JSON; the Polish letters and the
    // emoji take two and four bytes in UTF-8, and the last name is empty.
    const QString names[] = {"img_1000.tif", "a \"quoted\" \\ back/slash", "line\nbreak\ttab\rreturn\x01\x1f",
                             QString::fromUtf8("zażółć gęślą jaźń 🧪.tif"), ""};
    for (const QString& name : names) {
        PlotJob job;
        job.title = name;
        job.base = "/out/Pores/" + name + "-distribution";
        job.ecdUm = numbers;
        // The same numbers backwards: both arrays keep one length, as a request must have, yet a
        // reader that mixed them up would be caught.
        job.areaUm2.assign(numbers.rbegin(), numbers.rend());
        // Puts empty arrays and a second plot into the document's text, which the pipe's line with
        // its single job does not have.
        PlotJob empty = job;
        empty.ecdUm.clear();
        empty.areaUm2.clear();
        // The pipe's line, and a request file as the JSON document writes it (keys sorted).
        const QByteArray texts[] = {QByteArray::fromStdString(plotRequestLine(job)), plotRequestJson({job, empty})};
        // Both texts must be taken by the direct reader, which shows that it does not depend on
        // the order of the keys. Each is then compared with the oracle's reading of the very same
        // bytes, first directly and then through parsePlotRequest.
        for (const QByteArray& text : texts) {
            const std::string what = name.toStdString() + ": " + text.left(60).toStdString();
            // The request has to stay on one line, so the line break in the third name may appear
            // only as an escape.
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
    // JSON cannot hold NaN, so both writers put null in its place.
    job.ecdUm = {1.0, std::nan("")};
    job.areaUm2 = {1.0, 2.0};
    const QByteArray line = QByteArray::fromStdString(plotRequestLine(job));
    // The document sorts its keys and the line does not; the replacement only reorders them, so
    // everything else must match byte for byte.
    EXPECT_EQ(line, plotRequestJson({job}).replace(R"("area_um2":[1,2],"base":"/out/p","ecd_um":[1,null],"title":"")",
                                                  R"("title":"","base":"/out/p","ecd_um":[1,null],"area_um2":[1,2])"));
    EXPECT_THROW(parsePlotRequest(line), std::runtime_error);
}

TEST(PlotRequestLine, LeavesEveryOtherTextToTheJsonDocument) {
    // The direct reader takes this text, so where a case below differs from it in one detail, that
    // detail is what makes the reader decline.
    const char* const base = R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.5],"area_um2":[2]}]})";
    ASSERT_TRUE(readPlotRequestLine(base).has_value());
    struct Case {
        const char* text;
        bool documentReadsIt;  // else parsePlotRequest names the fault
    };
    // The false cases are of two kinds: texts that are not valid JSON, such as 01 or a missing
    // brace, and valid JSON that is no usable plot, such as an empty base or two diameters against
    // one area.
    const Case cases[] = {
        {R"({ "plots": [{"title":"t","base":"/b","ecd_um":[1.5],"area_um2":[2]}]})", true},   // spacing
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.5],"area_um2":[2]}]} )", true},    // after the end
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.5],"area_um2":[2],"x":1}]})", true},  // another key
        {R"({"plots":[{"base":"/b","ecd_um":[1.5],"area_um2":[2]}]})", true},                 // no title
        {R"({"plots":[{"title":"t","title":"u","base":"/b","ecd_um":[1.5],"area_um2":[2]}]})", true},  // twice
        {R"({"plots":[{"title":"\u00e9\ud83e\uddea","base":"/b","ecd_um":[1.5],"area_um2":[2]}]})", true},
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.],"area_um2":[2]}]})", true},      // "1."
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1e999],"area_um2":[2]}]})", false},  // out of range
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[01],"area_um2":[2]}]})", false},
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[-],"area_um2":[2]}]})", false},
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":["1"],"area_um2":[2]}]})", false},
        {R"({"plots":[{"title":"t","base":"","ecd_um":[1.5],"area_um2":[2]}]})", false},     // no base
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.5,2],"area_um2":[2]}]})", false}, // lengths
        {R"({"plots":[{"title":"t","base":"/b","ecd_um":[1.5],"area_um2":[2]}])", false},    // cut short
        {"{\"plots\":[{\"title\":\"\xc3\",\"base\":\"/b\",\"ecd_um\":[1.5],\"area_um2\":[2]}]}", false},  // bad UTF-8
        {"{\"plots\":[{\"title\":\"\xc0\xaf\",\"base\":\"/b\",\"ecd_um\":[1.5],\"area_um2\":[2]}]}", false},  // overlong
        {"{\"plots\":[{\"title\":\"a\tb\",\"base\":\"/b\",\"ecd_um\":[1.5],\"area_um2\":[2]}]}", true},  // raw tab
        {R"({"plots":{}})", false},
    };
    for (const Case& c : cases) {
        const QByteArray text(c.text);
        // Declining is no verdict on the text: the direct reader returns no value for good and bad
        // texts alike, and parsePlotRequest then either gives the document's reading or throws.
        EXPECT_FALSE(readPlotRequestLine(text).has_value()) << c.text;
        if (c.documentReadsIt)
            expectSamePlots(parsePlotRequest(text), documentReads(text), c.text);
        else
            EXPECT_THROW(parsePlotRequest(text), std::runtime_error) << c.text;
    }
}

}  // namespace
}  // namespace kelvo::test

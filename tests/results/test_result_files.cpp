// The writers of the new result files: CSV text, per-image file names, the summary file and
// the run record.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "Csv.h"
#include "ImageSummary.h"
#include "PlotRequest.h"
#include "PoreTable.h"
#include "RunRecord.h"
#include "TempDir.h"

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// Checks result-file writers mostly by exact text: each test builds a small input, calls the
// writer and compares the bytes, or the parsed fields and keys, with values worked out by hand.
// Tests that touch the disk use the `Folder` fixture, which gives each its own temporary
// directory. There, text goes out through the writer and comes back through `readFile`, the CSV
// parser or Qt's JSON reader. The last tests send jobs down a `PlotPipe` to a plotter process and
// look at the one problem text that `finish` returns. `dir_` is a reference taken from `tmp_`, so
// `tmp_` must stay declared before it.
class Folder : public ::testing::Test {
protected:
    static std::string read(const fs::path& p) { return readFile(p); }
    TempDir tmp_;
    const fs::path& dir_ = tmp_.path();
};

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"plain.tif", "plain.tif"},
        {"", ""},
        {"a,b.tif", "\"a,b.tif\""},
        {"say \"x\".tif", "\"say \"\"x\"\".tif\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {" padded ", "\" padded \""},
        {"zażółć gęślą jaźń.tif", "zażółć gęślą jaźń.tif"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv::field(c.text), c.field);
        // Each text must also survive the way back as a row of one field. That includes the empty
        // text, which has to parse as one empty field and not as no field at all.
        EXPECT_EQ(csv::parseRow(csv::field(c.text)), std::vector<std::string>{c.text});
    }
    // `row` joins fields that are already in their written form and ends the line with CR LF. The
    // third one comes with its quotes on; quoting it again would give `"""b,c"""`.
    EXPECT_EQ(csv::row({"a", "", "\"b,c\""}), "a,,\"b,c\"\r\n");
}

TEST(Csv, NumbersReadBackExactlyAndUndefinedOnesAreEmpty) {
    // The comparison is exact, with no tolerance, so the text must carry enough digits to give the
    // same double again. 1.0 / 3.0 is the case that fails first if digits are cut.
    for (double v : {0.0, 0.1, 1.0 / 3.0, 1216000.0, 1e-7, -2.5, 123456789.125}) {
        const std::string text = csv::number(v);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
    // Reading back exactly is not enough by itself: the text must also be short, without padding
    // digits.
    EXPECT_EQ(csv::number(0.5), "0.5");
    EXPECT_EQ(csv::number(std::nan("")), "");
    EXPECT_EQ(csv::number(INFINITY), "");
    EXPECT_EQ(csv::number(std::optional<double>()), "");
}

// Polish writes a decimal comma; the tables keep their point.
TEST_F(Folder, NumbersKeepTheirPointUnderAPolishLocale) {
    const std::string locales = (dir_ / "locales").string();
    fs::create_directories(locales);
    // The locale is built inside the test's own folder, so the test does not depend on which
    // locales the machine has installed.
    const std::string build = "localedef -i pl_PL -f UTF-8 '" + locales + "/pl_PL.UTF-8' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "cannot build a pl_PL locale";
    // glibc looks for locales under LOCPATH, so this has to be set before `setlocale` asks for the
    // Polish one.
    setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "pl_PL.UTF-8"), nullptr);
    char probe[16];
    // Shows that the decimal comma is really in force while the row is built. Without this probe
    // the test would pass even if the locale had changed nothing.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string inForce = probe;
    ImageSummary s;
    s.pores = 1234567;
    s.analysedAreaUm2 = 1.5;
    s.porosityPct = 0.25;
    const std::string row = summaryRow({"a.tif", "r", "t", 1, 2, 0.75, 2560, "settings"}, s);
    // The locale is put back before the results are compared, so the rest of the process runs
    // under "C" whether or not they match.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(inForce, "1,5");
    // Both fractions keep their point and 1234567 gets no grouping. Summary values that were left
    // unset become empty fields, so the columns after them stay in place.
    EXPECT_EQ(row, "a.tif,r,t,1234567,1.5,0.25,,0,,,,,,,,1,2,0.75,2560,settings\r\n");
}

TEST_F(Folder, SummaryGetsItsHeaderOnce) {
    const fs::path path = dir_ / "Summary.csv";
    ASSERT_TRUE(appendSummary(path, "one\r\n"));
    ASSERT_TRUE(appendSummary(path, "two\r\n"));
    EXPECT_EQ(read(path), summaryHeader() + "one\r\ntwo\r\n");
    // A file that exists but holds no bytes must get the header too: what counts is whether the
    // file is empty, not whether it is there.
    std::ofstream(dir_ / "Empty.csv").close();
    ASSERT_TRUE(appendSummary(dir_ / "Empty.csv", "x\r\n"));
    EXPECT_EQ(read(dir_ / "Empty.csv"), summaryHeader() + "x\r\n");
    // The missing folder is reported as a failure and not created on the way.
    EXPECT_FALSE(appendSummary(dir_ / "missing" / "Summary.csv", "x\r\n"));
    // The checks above use `summaryHeader()` on both sides and would follow a change to it. This
    // one pins the first columns as literal text.
    EXPECT_EQ(summaryHeader().substr(0, 20), "image,run_id,time,po");
}

TEST_F(Folder, PerImageNamesNeverTakeAnotherImagesTable) {
    PoreFileNames names(dir_);
    EXPECT_EQ(names.claim("/a/x/sample.tif"), "sample");
    EXPECT_EQ(names.claim("/b/y/sample.TIF"), "sample-2");  // the same name within a run
    EXPECT_EQ(names.claim("/c/zażółć, \"q\".tif"), "zażółć, \"q\"");

    const PoreMeasure pore;
    // Leaves a table on disk whose row names /a/x/sample.tif. The claims further down are decided
    // by that row.
    ASSERT_TRUE(writeFileWhole(dir_ / "sample.csv", poreTableText("/a/x/sample.tif", {pore}, 1.0)));
    ASSERT_TRUE(writeFileWhole(dir_ / "empty.csv", poreTableText("/a/x/empty.tif", {}, 1.0)));
    // A new object knows nothing of earlier claims, as in a later run, so its answers must come
    // from the tables found in the folder.
    PoreFileNames next(dir_);
    EXPECT_EQ(next.claim("/a/x/sample.tif"), "sample");      // its own table: replaced
    EXPECT_EQ(next.claim("/other/sample.tif"), "sample-2");  // another image's: kept
    PoreFileNames third(dir_);
    // Nothing has claimed "sample" from this object, yet the name is refused because the table on
    // disk belongs to /a/x/sample.tif.
    EXPECT_EQ(third.claim("/other/sample.tif"), "sample-2");
    EXPECT_EQ(third.claim("/z/empty.tif"), "empty");  // a table without rows
    EXPECT_FALSE(fs::exists(dir_ / "sample.csv.part"));
    EXPECT_FALSE(writeFileWhole(dir_ / "missing" / "x.csv", "x"));
}

TEST_F(Folder, PoreTableHasTheColumnsInOrder) {
    PoreMeasure m;
    m.pore = 3;
    m.x = 2.5;
    m.y = 4.0;
    m.area = 16.0;
    // The diameter of the circle with the same area: sqrt(4 × 16 / π), about 4.51 pixels.
    m.ecd = std::sqrt(64.0 / M_PI);
    m.perimeter = 12.0;
    m.circularity = 1.0;
    m.feretMax = 5.0;
    m.feretMin = 4.0;
    m.aspectRatio = 1.25;
    m.solidity = 1.0;
    m.meanGrey = 12.5;
    m.volume = 3000;
    m.sizeClass = 8;
    m.touchesEdge = true;
    EXPECT_EQ(poreTableHeader(),
              "image,pore,x_px,y_px,x_um,y_um,area_px,area_um2,ecd_um,perimeter_um,circularity,"
              "feret_max_um,feret_min_um,aspect_ratio,solidity,mean_grey,volume,class,touches_edge\r\n");
    // 0.25 square micrometres per pixel: half a micrometre per pixel.
    const std::vector<std::string> f = csv::parseRow(poreTableRow("a, b.tif", m, 0.25));
    // Lengths and positions are multiplied by 0.5 and the area by 0.25: x 2.5 gives 1.25,
    // perimeter 12 gives 6, area 16 gives 4. Circularity, aspect ratio, solidity, grey, volume and
    // class stay as they are. `parseRow` leaves the line end on the last field.
    const std::vector<std::string> expected = {
        "a, b.tif", "3", "2.5",  "4", "1.25", "2",    "16", "4",       csv::number(m.ecd * 0.5), "6", "1",
        "2.5",      "2", "1.25", "1", "12.5", "3000", "8",  "true\r\n"};
    EXPECT_EQ(f, expected);
}

TEST_F(Folder, RunRecordHoldsEveryKey) {
    const QString image = QString::fromStdString((dir_ / "abc.tif").string());
    {
        // The inner scope closes the file, so its three bytes are on disk before they are hashed.
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc");
    }
    // The well-known SHA-256 test value for the text "abc".
    EXPECT_EQ(fileSha256(image), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(fileSha256(image + ".missing"), "");

    // A fixed offset of one hour, so the expected time stamps do not depend on the machine's time
    // zone.
    const QDateTime start(QDate(2026, 12, 21), QTime(14, 5, 9), QTimeZone(3600));
    RunRecord r;
    r.runId = makeRunId(start, dir_);
    EXPECT_TRUE(r.runId.startsWith("20261221-140509-")) << r.runId.toStdString();
    // Eight digits of date, six of time, two hyphens and a tail of four characters: 8 + 1 + 6 + 1
    // + 4 = 20.
    EXPECT_EQ(r.runId.size(), 20);
    r.version = "20.3.10.0";
    r.started = start;
    r.finished = start.addSecs(75);
    r.settings = QJsonObject{{"image_type", 1}};
    r.images.push_back({image, 1280, 950, fileSha256(image), true, "", {"enhancement", "processing"}, {}});
    r.images.push_back({"/x/small.tif", 640, 480, "", false, "too small", {}, {}});
    ASSERT_TRUE(writeRunRecord(dir_ / "Runs", r));

    QFile f(QString::fromStdString((dir_ / "Runs" / (r.runId.toStdString() + ".json")).string()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    // `QJsonObject` keeps its keys sorted, so the expected lists are alphabetical whatever order
    // the writer used.
    EXPECT_EQ(o.keys(), (QStringList{"finished", "images", "run_id", "settings", "started", "version"}));
    EXPECT_EQ(o["started"].toString(), "2026-12-21T14:05:09+01:00");
    EXPECT_EQ(o["finished"].toString(), "2026-12-21T14:06:24+01:00");
    EXPECT_EQ(o["settings"].toObject()["image_type"].toInt(), 1);
    const QJsonArray images = o["images"].toArray();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].toObject().keys(),
              (QStringList{"height", "outcome", "path", "reason", "sha256", "steps", "width"}));
    // An image without steps has no "steps" key at all, whereas "reason" and "sha256" are present
    // even when empty.
    EXPECT_EQ(images[1].toObject().keys(), (QStringList{"height", "outcome", "path", "reason", "sha256", "width"}));
    EXPECT_EQ(readRunRecord(dir_ / "Runs" / (r.runId.toStdString() + ".json")).images[0].steps,
              (QStringList{"enhancement", "processing"}));
    EXPECT_EQ(images[0].toObject()["outcome"].toString(), "done");
    EXPECT_EQ(images[1].toObject()["outcome"].toString(), "refused");
    EXPECT_EQ(images[1].toObject()["reason"].toString(), "too small");
    EXPECT_EQ(images[0].toObject()["width"].toInt(), 1280);
    // A second id for the same second is another one.
    EXPECT_NE(makeRunId(start, dir_ / "Runs"), r.runId);

    // Read back as written, and with extra keys beside the record's own.
    const RunRecord back = readRunRecord(dir_ / "Runs" / (r.runId.toStdString() + ".json"));
    EXPECT_EQ(runRecordJson(back), runRecordJson(r));
    EXPECT_THROW(readRunRecord(dir_ / "abc.tif"), std::runtime_error);
    EXPECT_THROW(readRunRecord(dir_ / "missing.json"), std::runtime_error);
    // The record's own six keys plus "shards".
    EXPECT_EQ(runRecordJson(r, QJsonObject{{"shards", QJsonArray{}}}).keys().size(), 7);
}

// A record whose images wait in a spool file is the same text as one holding them all: no
// images, one, several (with steps, a scale note, quotes and a line break to escape), some
// still in memory, and extra keys on either side of the list.
TEST_F(Folder, SpooledRunRecordIsTheSameBytesAsAWholeOne) {
    const std::vector<RunImage> images{
        {"/a/one.tif", 1280, 950, "ab12", true, "", {"enhancement", "processing"}, "the file's scale \"1 um\""},
        {"/a/two\nlines.tif", 640, 480, "", false, "too small", {}, {}},
        {"/a/three.tif", 3, 4, "ff", true, "", {"statistics"}, {}},
    };
    // "ab" sorts before "images" and "zz" after it. The nested "images" key and the bracket text
    // imitate the real list, to catch a writer that finds the list's place by a careless text
    // search.
    const QJsonObject extras{{"ab", QJsonArray{1, QJsonObject{{"images", QJsonArray{}}}}}, {"zz", "[\n    ]"}};
    for (const std::size_t count : {0u, 1u, 3u}) {
        for (const std::size_t inMemory : {0u, 1u}) {
            // `count - inMemory` is unsigned and would wrap round for no images with one in
            // memory.
            if (inMemory > count) continue;
            for (const QJsonObject& extra : {QJsonObject{}, extras}) {
                RunRecord r;
                r.runId = QString("whole-%1-%2-%3").arg(count).arg(inMemory).arg(extra.size());
                r.version = "1.0";
                r.started = QDateTime(QDate(2026, 12, 21), QTime(14, 5, 9), QTimeZone(3600));
                r.finished = r.started.addSecs(3);
                r.settings = QJsonObject{{"bins", QJsonArray{1, 2}}};
                r.images.assign(images.begin(), images.begin() + static_cast<long>(count));
                ASSERT_TRUE(writeRunRecord(dir_ / "Runs", r, extra));
                RunImageSpool spool(dir_ / "spool.json");
                // The first images go to the spool and the last stays in memory: with 3 and 1, two
                // are spooled and the third follows them in the list.
                for (std::size_t i = 0; i < count - inMemory; ++i) spool.append(images[i]);
                RunRecord spooled = r;
                spooled.runId = "spooled";
                spooled.images.assign(images.begin() + static_cast<long>(count - inMemory),
                                      images.begin() + static_cast<long>(count));
                ASSERT_TRUE(writeRunRecord(dir_ / "Runs", spooled, spool, extra));
                std::string whole = read(dir_ / "Runs" / (r.runId.toStdString() + ".json"));
                // The two records differ by their run id alone, so it is swapped in the text
                // before the bytes are compared.
                whole.replace(whole.find(r.runId.toStdString()), static_cast<std::size_t>(r.runId.size()), "spooled");
                EXPECT_EQ(read(dir_ / "Runs" / "spooled.json"), whole)
                    << count << " images, " << inMemory << " in memory, " << extra.size() << " extra keys";
            }
        }
    }
}

TEST(Summary, RowTakesAnotherRunIdAndKeepsEveryOtherByte) {
    ImageSummary s;
    s.pores = 3;
    s.porosityPct = 12.5;
    // The run id is the second field, so its start depends on where the image name ends. A comma
    // and quotes inside the name would mislead a plain split at the first comma.
    for (const std::string image : {"a.tif", "/d/a, \"b\".tif", " lead.tif", "zażółć.tif"}) {
        const std::string row = summaryRow({image, "20261221-140509-0a1b", "t", 1, 2, 0.75, 2560, "settings"}, s);
        const std::string other = summaryRow({image, "20261221-150000-ffff", "t", 1, 2, 0.75, 2560, "settings"}, s);
        EXPECT_EQ(summaryRowWithRunId(row, "20261221-150000-ffff"), other) << image;
    }
}

}  // namespace
}  // namespace kelvo::test

namespace kelvo::test {
namespace {

TEST_F(Folder, APlotterThatCannotStartIsNamedAndNothingHangs) {
    const QString missing = QString::fromStdString((dir_ / "no-such-plotter").string());
    PlotPipe pipe(missing, 2);
    PlotJob job;
    job.base = QString::fromStdString((dir_ / "plot").string());
    job.ecdUm = {1.0};
    job.areaUm2 = {0.8};
    // Nothing ever reads these jobs, so `send` has to return without a plotter at the other end.
    for (int i = 0; i < 3; ++i) pipe.send(job);
    const QString problem = pipe.finish();
    EXPECT_TRUE(problem.startsWith("cannot start " + missing)) << problem.toStdString();
    EXPECT_EQ(problem.count('\n'), 0) << problem.toStdString();  // said once
    // `finish` hands the problem over once; a second call has nothing left to tell.
    EXPECT_TRUE(pipe.finish().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "plot.png"));
}

// A plotter that cannot write a plot is quoted with its own line, not with what Qt wrote
// before it (without XDG_RUNTIME_DIR Qt warns on standard error as it starts).
TEST_F(Folder, APlotThatCannotBeWrittenIsNamedByThePlottersOwnLine) {
    const char* plotter = std::getenv("KELVO_PLOT_EXE");
    ASSERT_NE(plotter, nullptr) << "KELVO_PLOT_EXE names kelvo-plot";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied, because the pointer from `getenv` need not stay valid once the environment is
    // changed.
    const std::string keptRuntime = runtime ? runtime : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    // A plain file in the folder's place makes the write fail for any user, even one whom
    // permissions would not stop.
    writeFile(dir_ / "Pores", "a file where the plots' folder should be");
    PlotJob job;
    job.title = "a.tif";
    job.base = QString::fromStdString((dir_ / "Pores" / "a-distribution").string());
    job.ecdUm = {1.5, 2.0};
    job.areaUm2 = {1.8, 3.1};
    PlotJob fine = job;
    fine.base = QString::fromStdString((dir_ / "b-distribution").string());
    PlotPipe pipe(QString::fromLocal8Bit(plotter));
    pipe.send(job);
    pipe.send(fine);
    const QString problem = pipe.finish();
    // Put back only after `finish`, so the plotter runs without the variable, and before the
    // checks, so later tests find it again.
    if (runtime) ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    // The whole text is compared, so a Qt warning in front of the plotter's line would fail the
    // test.
    EXPECT_EQ(problem, QString::fromLocal8Bit(plotter) + " failed: cannot write " + job.base + ".png");
    EXPECT_TRUE(fs::exists(dir_ / "b-distribution.png"));  // the plot after it is drawn
}

}  // namespace
}  // namespace kelvo::test

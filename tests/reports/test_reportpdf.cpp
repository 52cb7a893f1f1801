// The PDF reports and batch summaries, read back with poppler's tools.
#include "PdfProbe.h"
#include "Reportpdf.h"
#include "OutFilesTree.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Compared verbatim with the first line of the summary file, so one changed space breaks the
// match. There is a mean, deviation and ratio for eight classes, then the folder; the tests add
// the CR LF themselves.
const std::string kFreqHeader =
    "Ave1 Std1 Std/Ave_1 Ave2 Std2 Std/Ave_2 Ave3 Std3 Std/Ave_3 Ave4 Std4 Std/Ave_4 Ave5 Std5 Std/Ave_5 "
    "Ave6 Std6 Std/Ave_6 Ave7 Std7 Std/Ave_7 Ave8 Std8 Std/Ave_8 Folder";
// Has one triple more than the frequency header: column nine holds the cumulative total.
const std::string kCumHeader =
    "Ave1 Std1 Std/Ave_1 Ave2 Std2 Std/Ave_2 Ave3 Std3 Std/Ave_3 Ave4 Std4 Std/Ave_4 Ave5 Std5 Std/Ave_5 "
    "Ave6 Std6 Std/Ave_6 Ave7 Std7 Std/Ave_7 Ave8 Std8 Std/Ave_8 Ave9 Std9 Std/Ave_9 Folder";

constexpr double kTol = 0.02;  // pdftotext prints six decimals of libharu's float coordinates

// Makes a chart of one flat colour. cv::Mat takes rows before columns, hence height first, and the
// colour is in blue, green, red order. A failed assertion leaves just this helper, and the caller
// goes on.
void writeChart(const fs::path& path, int width, int height, const cv::Scalar& bgr) {
    ASSERT_TRUE(cv::imwrite(path.string(), cv::Mat(height, width, CV_8UC3, bgr)));
}

// Positions are in points, with y measured up from the bottom of the page. The checks are
// non-fatal, so a wrong page does not hide a wrong x or y.
void expectAt(const probe::TextLine& line, int page, double x, double y, const std::string& what) {
    EXPECT_EQ(line.page, page) << what;
    EXPECT_NEAR(line.x, x, kTol) << what;
    EXPECT_NEAR(line.y, y, kTol) << what;
}

/// Lines on `page` whose baseline is at `y`, left to right.
std::vector<probe::TextLine> lineAt(const std::vector<probe::TextLine>& lines, int page, double y) {
    std::vector<probe::TextLine> result;
    for (const auto& l : lines) {
        // The filter keeps the order of `lines`, so left to right relies on the order they come
        // in. Table rows are 15 points apart, far more than the tolerance, so neighbouring rows do
        // not mix.
        if (l.page == page && std::fabs(l.y - y) < kTol) result.push_back(l);
    }
    return result;
}

// Counts newline characters, so a last line without one adds nothing and an empty string gives 0.
int countLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

constexpr double kPageWidth = 597.6;

/// What a reader says about `pdf` while it extracts the text (nothing for a sound file).
std::string readerComplaints(const std::string& pdf) {
    // The dash sends the extracted text to standard output, which leaves standard error holding
    // just the complaints.
    const probe::Finished run = probe::runProgram("pdftotext", {pdf, "-"});
    if (run.exitCode != 0) return "pdftotext failed: " + run.err;
    // qpdf checks the file's structure (cross-reference table, objects, streams) as well.
    const probe::Finished check = probe::runProgram("qpdf", {"--check", pdf});
    // Even when both programs succeed, what pdftotext wrote to standard error is returned, so a
    // mere warning also fails a comparison with the empty string.
    return check.exitCode == 0 ? run.err : "qpdf --check: " + check.out + check.err;
}

/// Every text line of `pdf` ends on the page.
void expectAllOnThePage(const std::string& pdf) {
    const auto lines = probe::textLines(pdf);
    // Without this check a PDF that yields no text would pass, as the loop below would have
    // nothing to compare.
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_LE(l.xEnd, kPageWidth) << l.text << " on page " << l.page;
}

// ---------------------------------------------------------------------------------------
// Single-run report

class SingleReport : public ::testing::Test {
protected:
    // The failure test calls this again between its cases, so it has to work on a folder that is
    // already filled.
    void SetUp() override {
        makeOutFiles(dir.path());
        // Volume charts get other sizes so the images tell which pair was placed.
        const fs::path last = dir.path() / "OutFiles/LastRun";
        // Red for the upper area chart and blue for the lower one let the rendering test find each
        // by colour. The sizes differ too: 500 against 600 pixels high.
        writeChart(last / "LastAreaFreq%.png", 880, 500, {0, 0, 255});
        writeChart(last / "LastAreaCum%.png", 880, 600, {255, 0, 0});
        writeChart(last / "LastVolumeFreq%.png", 440, 250, {0, 255, 0});
        writeChart(last / "LastVolumeCum%.png", 440, 300, {0, 255, 0});
        // `path` and the chart names in the failure test are relative, so they resolve just while
        // the temporary folder is the current one.
        fs::current_path(dir.path());
    }
    // Steps out of the temporary folder before `dir` is destroyed, which happens after TearDown.
    void TearDown() override { fs::current_path(fs::temp_directory_path()); }

    TempDir dir;
    // Kept relative on purpose: the report prints its own path, and a test expects that text
    // unchanged.
    const std::string path = "OutFiles/Reports/SingleRun/SingleReport_2026-01-02_03-04-05.pdf";
};

// The factor 72 / 25.2 equals 20 / 7, so 7 units give 20 points and 175 give 500. Many positions
// expected below are such products: 5 units are 14.2857 points, 10 are 28.5714 and 130 are
// 371.4286.
TEST(UnitsToPoints, IsSeventyTwoOverTwentyFivePointTwo) {
    EXPECT_DOUBLE_EQ(UnitsToPoints(290), 828.5714285714286);
    EXPECT_DOUBLE_EQ(UnitsToPoints(175), 500.0);
    EXPECT_DOUBLE_EQ(UnitsToPoints(7), 20.0);
    EXPECT_EQ(UnitsToPoints(0), 0.0);
}

TEST_F(SingleReport, PlacesEveryTextAtItsBaselineOnOnePage) {
    // The image path has letters outside ASCII, which must come back from the PDF unchanged.
    ASSERT_EQ(CreateSingleReport(path, "/home/łukasz/próbki/a.tif", "Pattern #07 / 1", "Distance = 0.42", 5), 0);
    EXPECT_EQ(readerComplaints(path), "");
    const probe::PageInfo info = probe::info(path);
    EXPECT_EQ(info.pages, 1);
    EXPECT_EQ(info.size, "597.6 x 848.68 pts");

    const auto lines = probe::textLines(path);
    expectAt(probe::findLine(lines, "<start of report>"), 1, 14.2857, 828.5714, "start");
    expectAt(probe::findLine(lines, "KelvoExplorer 20.3.10.0"), 1, 50, 815, "banner");
    expectAt(probe::findLine(lines, path), 1, 50, 800, "report path, relative and unchanged");
    expectAt(probe::findLine(lines, "/home/łukasz/próbki/a.tif"), 1, 50, 785, "image path");
    expectAt(probe::findLine(lines, "Closest reference pattern = Pattern #07 / 1"), 1, 50, 28.5714, "class");
    // The distance shares the baseline of the classification text; its x is left open here, so
    // just y is checked.
    EXPECT_NEAR(probe::findLine(lines, "Distance = 0.42").y, 28.5714, kTol);
    expectAt(probe::findLine(lines, "<end of report>"), 1, 500, 14.2857, "end");
}

TEST_F(SingleReport, EveryTextEndsOnThePageAtItsOwnPosition) {
    // The end marker is wider than the room right of x = 500 in the embedded face; a long
    // image path has less room still.
    const std::string image = "/data/" + std::string(200, 'p') + "/a.tif";
    ASSERT_EQ(CreateSingleReport(path, image, "Pattern #07 / 1", "Distance = 0.42", 5), 0);
    expectAllOnThePage(path);
    const auto lines = probe::textLines(path);
    expectAt(probe::findLine(lines, "<end of report>"), 1, 500, 14.2857, "end");
    // The long path still starts at its usual place: it is fitted by narrowing the text, not by
    // moving it.
    expectAt(probe::findLine(lines, image), 1, 50, 785, "narrowed image path");
    // The full text must still be extractable, which rules out fitting the path by cutting it.
    EXPECT_EQ(probe::findLine(lines, image).text, image);
    // Texts with room to spare keep their width.
    const auto banner = probe::findLine(lines, "KelvoExplorer 20.3.10.0");
    // Guards against narrowing text that already fits: a squeezed banner would end well left of
    // this point.
    EXPECT_NEAR(banner.xEnd, 501.56, 0.5);
}

TEST_F(SingleReport, DrawsBothChartsAtSixtyFiveHundredthsOfAPointPerPixel) {
    ASSERT_EQ(CreateSingleReport(path, "a.tif", "", "", 5), 0);
    const auto images = probe::images(path);
    ASSERT_EQ(images.size(), 2u);
    // The frequency chart is expected first and the cumulative one second; their heights, 500 and
    // 600, tell them apart.
    EXPECT_EQ(images[0].width, 880);
    EXPECT_EQ(images[0].height, 500);
    EXPECT_EQ(images[1].width, 880);
    EXPECT_EQ(images[1].height, 600);
    for (const auto& image : images) {
        EXPECT_EQ(image.xPpi, 111);  // 72 / 0.65 = 110.8 pixels per inch
        EXPECT_EQ(image.yPpi, 111);
    }

    // Rendered at 144 dpi (2 px per point), each chart's solid colour shows its box.
    probe::run("pdftoppm", {"-r", "144", "-png", "-singlefile", path, "page"});
    const cv::Mat page = cv::imread("page.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(page.empty());
    // Finds the rectangle of one pure colour: the chosen channel must be above 200 and the other
    // two below 60. White paper fails on the other two channels and black text on the chosen one,
    // so neither widens the box.
    auto box = [&](int channel) {
        cv::Mat mask;
        std::vector<cv::Mat> planes;
        cv::split(page, planes);
        cv::Mat others = (planes[(channel + 1) % 3] < 60) & (planes[(channel + 2) % 3] < 60);
        mask = (planes[channel] > 200) & others;
        return cv::boundingRect(mask);
    };
    // Image rows count down from the top while PDF positions count up from the bottom. A chart's
    // lower edge is therefore the page height minus its bottom pixel row divided by 2.
    const double h = 848.68;
    const cv::Rect upper = box(2);  // red
    const cv::Rect lower = box(0);  // blue
    EXPECT_NEAR(upper.x / 2.0, 13.0, 0.5);
    // 880 pixels at 0.65 points each give 572 points; the heights follow likewise, 500 giving 325
    // and 600 giving 390.
    EXPECT_NEAR(upper.width / 2.0, 572.0, 1.0);
    EXPECT_NEAR(h - (upper.y + upper.height) / 2.0, 445.714, 0.5);
    EXPECT_NEAR(upper.height / 2.0, 325.0, 1.0);
    EXPECT_NEAR(lower.x / 2.0, 13.0, 0.5);
    // The lower chart spans 46.429 to 436.429 points, so it ends below the upper one, which starts
    // at 445.714.
    EXPECT_NEAR(h - (lower.y + lower.height) / 2.0, 46.429, 0.5);
    EXPECT_NEAR(lower.height / 2.0, 390.0, 1.0);
}

TEST_F(SingleReport, ProfileBitTwoChoosesTheVolumeCharts) {
    // The bit meant is the one with value 2. It is set in 2, 6 and 7 and clear in 0, 1, 4 and 5,
    // whatever the other bits are.
    const struct {
        int profile;
        int upperWidth;
    } cases[] = {{5, 880}, {1, 880}, {0, 880}, {4, 880}, {2, 440}, {6, 440}, {7, 440}};
    for (const auto& c : cases) {
        ASSERT_EQ(CreateSingleReport(path, "a.tif", "", "", c.profile), 0) << c.profile;
        const auto images = probe::images(path);
        ASSERT_EQ(images.size(), 2u) << c.profile;
        EXPECT_EQ(images[0].width, c.upperWidth) << c.profile;
        // The second image is checked by height, so a mix of an area chart with a volume chart
        // would show up.
        EXPECT_EQ(images[1].height, c.upperWidth == 880 ? 600 : 300) << c.profile;
    }
}

// A chart that a full disk cut short or damaged fails the report as a missing one does: the
// PDF library would end the program on its damaged data.
TEST_F(SingleReport, FailureLeavesNoFileAndOneErrorLine) {
    // Removed deletes the file or folder, CutShort drops the second half of the file, and BadData
    // alters one byte and keeps the length.
    enum class Damage { Removed, CutShort, BadData };
    const struct {
        const char* file;
        Damage damage;
        // Text the error line must contain. When the report folder is gone, that is the report's
        // own name, not a chart's.
        const char* named;
    } cases[] = {
        {"OutFiles/LastRun/LastAreaCum%.png", Damage::Removed, "LastAreaCum%.png"},
        {"OutFiles/LastRun/LastAreaFreq%.png", Damage::Removed, "LastAreaFreq%.png"},
        {"OutFiles/Reports/SingleRun", Damage::Removed, "SingleReport_2026-01-02_03-04-05.pdf"},
        {"OutFiles/LastRun/LastAreaFreq%.png", Damage::CutShort, "LastAreaFreq%.png"},
        {"OutFiles/LastRun/LastAreaCum%.png", Damage::BadData, "LastAreaCum%.png"},
    };
    for (const auto& c : cases) {
        // Writes sound charts again, so the damage of the previous case cannot be what makes this
        // one fail.
        SetUp();
        if (c.damage == Damage::Removed) {
            // remove_all serves both kinds of target here: a single chart and the report folder.
            fs::remove_all(c.file);
        } else {
            // A chart of changing colours, so that its compressed data are long.
            cv::Mat chart(500, 880, CV_8UC3);
            cv::randu(chart, 0, 255);
            ASSERT_TRUE(cv::imwrite(c.file, chart));
            std::string png = readFile(c.file);
            // IDAT is the type name of a PNG chunk with compressed pixels. The byte changed below
            // lies 100 bytes past the start of this name, so inside the data and clear of the
            // image header.
            const std::size_t data = png.find("IDAT");
            ASSERT_NE(data, std::string::npos);
            // Halving the file leaves the pixel data incomplete. In the other case the XOR with a
            // nonzero value is sure to change the byte, so the length is right but the content is
            // not.
            if (c.damage == Damage::CutShort)
                png.resize(png.size() / 2);
            else
                png[data + 100] = static_cast<char>(png[data + 100] ^ 0x55);
            writeFile(c.file, png);
        }
        testing::internal::CaptureStderr();
        const int result = CreateSingleReport(path, "a.tif", "Pattern #01 / 1", "Distance = 1.00", 5);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1) << c.file;
        EXPECT_FALSE(fs::exists(path)) << c.file;
        EXPECT_EQ(countLines(err), 1) << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
    }
}

// ---------------------------------------------------------------------------------------
// Batch report

/// Batch lists of `count` images as the processing run writes them: image i (1-based) has
/// the value i + k in class k and the cumulative sum in the ninth column.
void writeLists(const fs::path& root, int count, const std::string& folder = "/data/batch",
                const std::string& classText = "07") {
    // Both lists hold space-separated values, then the path, and end in CR LF. Only the frequency
    // list adds a tab and the class; the cumulative list has the total before the path instead.
    std::string freq, cum;
    for (int i = 1; i <= count; ++i) {
        std::string values;
        double total = 0;
        for (int k = 0; k < 8; ++k) {
            values += std::to_string(i + k) + " ";
            // The total comes to 8i + 28, for example 36 for image 1 (1 to 8 added up).
            // expectedSummary relies on this formula for its ninth column.
            total += i + k;
        }
        char name[32];
        std::snprintf(name, sizeof name, "img_%03d.tif", i);
        freq += values + folder + "/" + name + "\t" + classText + "\r\n";
        cum += values + std::to_string(static_cast<int>(total)) + " " + folder + "/" + name + "\r\n";
    }
    writeFile(root / "OutFiles/LastRun/LastBatchAreaFreq%.txt", freq);
    writeFile(root / "OutFiles/LastRun/LastBatchAreaCum%.txt", cum);
}

// Two decimals, as in the summary files and the report's statistics.
std::string fixed2(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

/// The summary line expected for writeLists(count), from the plain formulas.
std::string expectedSummary(int count, int groups, const std::string& folder) {
    std::string line;
    for (int k = 0; k < groups; ++k) {
        std::vector<double> column;
        // Rebuilds the columns from the formulas instead of reading the lists back, so it must
        // change together with writeLists.
        for (int i = 1; i <= count; ++i) column.push_back(k < 8 ? i + k : 8.0 * i + 28.0);
        double sum = 0;
        for (double v : column) sum += v;
        const double ave = sum / count;
        double sq = 0;
        for (double v : column) sq += (v - ave) * (v - ave);
        // The sample deviation divides by count - 1, so this helper needs at least two images.
        const double dev = std::sqrt(sq / (count - 1));
        // Each number is followed by a space, the last one too, so the folder can be appended
        // directly.
        line += fixed2(ave) + " " + fixed2(dev) + " " + fixed2(dev / ave) + " ";
    }
    return line + folder + "\r\n";
}

class BatchReport : public ::testing::Test {
protected:
    void SetUp() override { makeOutFiles(dir.path()); }
    // An absolute path, unlike in the single-run tests: this fixture leaves the current folder
    // alone and passes the root to each call.
    std::string report() const { return (dir.path() / "OutFiles/Reports/BatchRun/BatchReport_x.pdf").string(); }
    TempDir dir;
};

TEST_F(BatchReport, PageBreaksFollowTheRowThatFillsAPage) {
    // Row i on page 1 stands at 700 - 15(i - 1), so row 31 is at 250 and row 44 at 55, the last
    // that fits. Later pages start at 800 and hold 51 rows. The statistics stand 45 below the last
    // row, as with 31 images (250 - 45 = 205), or at 770 on a page without rows.
    const struct {
        int images;
        int pages;
        int lastRowPage;
        double lastRowY;
        int statsPage;
        double statsY;
    } cases[] = {
        {31, 1, 1, 250, 1, 205},                            // y would be 205: still on the first page
        {32, 2, 1, 235, 2, 800},                            // y would be 190: statistics (with their headings) move on
        {44, 2, 1, 55, 2, 770},                             // page closed after row 44; page 2 holds no row
        {45, 2, 2, 800, 2, 755}, {120, 3, 3, 440, 3, 395},  // 44 + 51 rows, then 25 on page 3
    };
    // The cases share one report path, so each run also has to replace the longer or shorter PDF
    // before it.
    for (const auto& c : cases) {
        writeLists(dir.path(), c.images);
        ASSERT_EQ(CreateBatchReport(report(), "/data/batch", dir.path()), 0) << c.images;
        EXPECT_EQ(probe::info(report()).pages, c.pages) << c.images;
        EXPECT_EQ(readerComplaints(report()), "") << c.images;
        const auto lines = probe::textLines(report());
        char name[32];
        std::snprintf(name, sizeof name, "img_%03d.tif", c.images);
        expectAt(probe::findLine(lines, name), c.lastRowPage, 100, c.lastRowY, name);
        const auto row = lineAt(lines, c.lastRowPage, c.lastRowY);
        // A row is three separate texts: its number, the file name and the class.
        ASSERT_EQ(row.size(), 3u) << c.images;
        EXPECT_EQ(row[0].text, std::to_string(c.images) + ")");
        // The row number must begin well left of the name column at 100.
        EXPECT_LT(row[0].x + 5, 100.0);
        EXPECT_EQ(row[2].text, "07");
        EXPECT_NEAR(row[2].x, 371.4286, kTol);
        expectAt(probe::findLine(lines, "Overall group statistics in predefined ranges"), c.statsPage, 10, c.statsY,
                 "stats " + std::to_string(c.images));
        expectAt(probe::findLine(lines, "<end of report>"), c.pages, 500, 14.2857, "end");
    }
}

TEST_F(BatchReport, HeaderAndStatisticsBlocksStandAtTheirPositions) {
    writeLists(dir.path(), 3);
    ASSERT_EQ(CreateBatchReport(report(), "/data/batch", dir.path()), 0);
    const auto lines = probe::textLines(report());
    expectAt(probe::findLine(lines, "<start of report>"), 1, 14.2857, 828.5714, "start");
    expectAt(probe::findLine(lines, "KelvoExplorer 20.3.10.0"), 1, 50, 815, "banner");
    expectAt(probe::findLine(lines, "/data/batch"), 1, 50, 785, "folder");
    expectAt(probe::findLine(lines, "The list of all batch processed images from the selected folder"), 1, 50, 760,
             "title");
    EXPECT_NEAR(probe::findLine(lines, "#)").y, 720, kTol);
    EXPECT_NEAR(probe::findLine(lines, "Classification result (closest reference pattern identifier)").y, 720, kTol);
    expectAt(probe::findLine(lines, "img_001.tif"), 1, 100, 700, "first row");

    // Three rows of 15 points and a gap of 30 put the statistics title at 625; the positions below
    // are offsets from it.
    const double y = 700 - 45 - 30;
    // Paths with the system's separator; each block's columns named as the tables name them.
    expectAt(probe::findLine(lines, ".../OutFiles/_BatchAreaFreq%.txt"), 1, 50, y - 15, "freq label");
    expectAt(probe::findLine(lines, ".../OutFiles/_BatchAreaCum%.txt"), 1, 10, y - 90, "cum label");
    // Images 1 to 3 give class k the values k + 1 to k + 3, so the mean is k + 2 and the deviation
    // 1. The totals 36, 44 and 52 give 44, 8 and 0.18. The ratio 1 / 8 = 0.125 prints as 0.12,
    // since an exact half rounds to the even digit.
    const struct {
        double labelX, valuesX, y;
        const char* label;
        std::vector<std::string> values;
    } rows[] = {
        {150, 200, y - 30, "Bin1", {"Bin2", "Bin3", "Bin4", "Bin5", "Bin6", "Bin7", "Bin8"}},
        {50, 150, y - 45, "Ave:", {"2.00", "3.00", "4.00", "5.00", "6.00", "7.00", "8.00", "9.00"}},
        {50, 150, y - 60, "Std:", {"1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00"}},
        {50, 150, y - 75, "Std/Ave:", {"0.50", "0.33", "0.25", "0.20", "0.17", "0.14", "0.12", "0.11"}},
        {110, 160, y - 105, "Bin1", {"Bin2", "Bin3", "Bin4", "Bin5", "Bin6", "Bin7", "Bin8", "Total"}},
        {10, 110, y - 120, "Ave:", {"2.00", "3.00", "4.00", "5.00", "6.00", "7.00", "8.00", "9.00", "44.00"}},
        {10, 110, y - 135, "Std:", {"1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "1.00", "8.00"}},
        {10, 110, y - 150, "Std/Ave:", {"0.50", "0.33", "0.25", "0.20", "0.17", "0.14", "0.12", "0.11", "0.18"}},
    };
    // Bin1 stands where the first value column starts, so the other headings begin one column, 50
    // points, further right. The cumulative block starts 40 points further left than the frequency
    // block and has a ninth column.
    for (const auto& r : rows) {
        const auto found = lineAt(lines, 1, r.y);
        ASSERT_EQ(found.size(), r.values.size() + 1) << r.label << " at " << r.y;
        EXPECT_EQ(found[0].text, r.label);
        EXPECT_NEAR(found[0].x, r.labelX, kTol);
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            EXPECT_EQ(found[i + 1].text, r.values[i]) << r.label << " " << i;
            EXPECT_NEAR(found[i + 1].x, r.valuesX + 50.0 * i, kTol);
        }
    }
}

TEST_F(BatchReport, AveragesRunOverEveryRowOfTheList) {
    writeLists(dir.path(), 120);
    ASSERT_EQ(CreateBatchReport(report(), "/data/batch", dir.path()), 0);
    EXPECT_EQ(readFile(dir.path() / "OutFiles/_BatchAreaFreq%.txt"),
              kFreqHeader + "\r\n" + expectedSummary(120, 8, "/data/batch"));
    EXPECT_EQ(readFile(dir.path() / "OutFiles/_BatchAreaCum%.txt"),
              kCumHeader + "\r\n" + expectedSummary(120, 9, "/data/batch"));
    // With 120 rows the statistics title is at 395 on page 3 and the averages 45 below it. Class 0
    // runs from 1 to 120, mean 60.5; averaging just the rows of the last page would give another
    // number.
    const auto ave = lineAt(probe::textLines(report()), 3, 395 - 45);
    ASSERT_GE(ave.size(), 2u);
    EXPECT_EQ(ave[1].text, "60.50");
}

TEST_F(BatchReport, SecondReportAppendsUnderOneHeader) {
    writeLists(dir.path(), 3, "/data/first");
    ASSERT_EQ(CreateBatchReport(report(), "/data/first", dir.path()), 0);
    // Replaces the lists of the last run but not the summaries, which must keep the line of the
    // first folder.
    writeLists(dir.path(), 4, "/data/second");
    ASSERT_EQ(CreateBatchReport(report(), "/data/second", dir.path()), 0);
    EXPECT_EQ(readFile(dir.path() / "OutFiles/_BatchAreaFreq%.txt"),
              kFreqHeader + "\r\n" + expectedSummary(3, 8, "/data/first") + expectedSummary(4, 8, "/data/second"));
    EXPECT_EQ(readFile(dir.path() / "OutFiles/_BatchAreaCum%.txt"),
              kCumHeader + "\r\n" + expectedSummary(3, 9, "/data/first") + expectedSummary(4, 9, "/data/second"));
}

TEST_F(BatchReport, StatisticsWithoutAValuePrintNotAvailable) {
    // No rows leave nothing to average. One row has an average but no deviation, as that divides
    // by n - 1 = 0. With two rows a zero average still rules out the ratio, even where -1 and 1
    // give a deviation of 1.41.
    const struct {
        const char* freqList;
        const char* expected;
    } cases[] = {
        {"", "n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a n/a "},
        {"10 0 0 0 0 0 0 0 /d/a.tif\t01\r\n",
         "10.00 n/a n/a 0.00 n/a n/a 0.00 n/a n/a 0.00 n/a n/a 0.00 n/a n/a 0.00 n/a n/a 0.00 n/a n/a 0.00 n/a n/a "},
        {"2 0 0 0 0 0 0 -1 /d/a.tif\t01\r\n4 0 0 0 0 0 0 1 /d/b.tif\t01\r\n",
         "3.00 1.41 0.47 0.00 0.00 n/a 0.00 0.00 n/a 0.00 0.00 n/a 0.00 0.00 n/a 0.00 0.00 n/a 0.00 0.00 n/a "
         "0.00 1.41 n/a "},
    };
    for (const auto& c : cases) {
        // Summaries are appended to, so the line of the previous case has to go before the whole
        // file is compared.
        fs::remove(dir.path() / "OutFiles/_BatchAreaFreq%.txt");
        writeFile(dir.path() / "OutFiles/LastRun/LastBatchAreaFreq%.txt", c.freqList);
        writeFile(dir.path() / "OutFiles/LastRun/LastBatchAreaCum%.txt", "");
        ASSERT_EQ(CreateBatchReport(report(), "/d", dir.path()), 0);
        EXPECT_EQ(readFile(dir.path() / "OutFiles/_BatchAreaFreq%.txt"), kFreqHeader + "\r\n" + c.expected + "/d\r\n");
    }
    // The last case in the PDF: the ratio of class 2 and the empty cumulative list.
    const auto lines = probe::textLines(report());
    // The last case has two rows, so the title stands at 700 - 30 - 30 = 640, with the ratios 75
    // and the cumulative averages 120 below it.
    const double y = 700 - 30 - 30;
    const auto ratio = lineAt(lines, 1, y - 75);
    // The label and eight values, so index 2 is the second class.
    ASSERT_EQ(ratio.size(), 9u);
    EXPECT_EQ(ratio[2].text, "n/a");
    const auto cumAve = lineAt(lines, 1, y - 120);
    ASSERT_EQ(cumAve.size(), 10u);
    EXPECT_EQ(cumAve[9].text, "n/a");
}

TEST_F(BatchReport, LongAndNonAsciiPathsStayOneRowEach) {
    const std::string longFolder = "/data/" + std::string(300, 'x');
    const std::string freq =
        "1 1 1 1 1 1 1 1 " + longFolder + "/long.tif\t03\r\n" + "3 3 3 3 3 3 3 3 /data/próbki/łąka_02.tif\t12\r\n";
    writeFile(dir.path() / "OutFiles/LastRun/LastBatchAreaFreq%.txt", freq);
    writeFile(dir.path() / "OutFiles/LastRun/LastBatchAreaCum%.txt",
              "1 1 1 1 1 1 1 1 8 " + longFolder + "/long.tif\r\n3 3 3 3 3 3 3 3 24 /data/próbki/łąka_02.tif\r\n");
    ASSERT_EQ(CreateBatchReport(report(), "/data/próbki", dir.path()), 0);
    EXPECT_EQ(readerComplaints(report()), "");
    const auto lines = probe::textLines(report());
    expectAt(probe::findLine(lines, "long.tif"), 1, 100, 700, "long path row");
    expectAt(probe::findLine(lines, "łąka_02.tif"), 1, 100, 685, "non-ASCII row");
    // The list has two images. A third row would mean that the long line had been read in pieces;
    // page 0 stands for a text that was not found.
    EXPECT_EQ(probe::findLine(lines, "3)").page, 0) << "a cut line must not become a row";
    const std::string summary = readFile(dir.path() / "OutFiles/_BatchAreaCum%.txt");
    // Values 1 and 3 give mean 2, deviation 1.41 and ratio 0.71; the totals 8 and 24 give 16,
    // 11.31 and 0.71. Both lines therefore counted, the long one included.
    EXPECT_NE(summary.find("\r\n2.00 1.41 0.71 "), std::string::npos) << summary;
    EXPECT_NE(summary.find("16.00 11.31 0.71 /data/próbki\r\n"), std::string::npos) << summary;
}

// A backslash is a character of a file name here, not a folder's end.
TEST_F(BatchReport, ABackslashInANameStaysInTheRow) {
    writeFile(dir.path() / "OutFiles/LastRun/LastBatchAreaFreq%.txt",
              "1 1 1 1 1 1 1 1 /data/batch/back\\slash.tif\t03\r\n");
    writeFile(dir.path() / "OutFiles/LastRun/LastBatchAreaCum%.txt", "");
    ASSERT_EQ(CreateBatchReport(report(), "/data/batch", dir.path()), 0);
    const auto lines = probe::textLines(report());
    EXPECT_EQ(probe::findLine(lines, "back\\slash.tif").page, 1) << "the whole name in its row";
}

TEST_F(BatchReport, LongNamesStayOnThePageAndClearOfTheClassification) {
    const std::string folder = "/data/" + std::string(150, 'f');
    const std::string name = std::string(90, 'n') + ".tif";
    writeFile(dir.path() / "OutFiles/LastRun/LastBatchAreaFreq%.txt",
              "1 1 1 1 1 1 1 1 " + folder + "/" + name + "\t07\r\n2 2 2 2 2 2 2 2 " + folder + "/b.tif\t03\r\n");
    writeFile(dir.path() / "OutFiles/LastRun/LastBatchAreaCum%.txt", "");
    ASSERT_EQ(CreateBatchReport(report(), folder, dir.path()), 0);
    expectAllOnThePage(report());
    const auto lines = probe::textLines(report());
    expectAt(probe::findLine(lines, folder), 1, 50, 785, "folder");
    const auto row = lineAt(lines, 1, 700);
    ASSERT_EQ(row.size(), 3u);
    // The 94-character name must be complete in the extracted text, so it is made narrower rather
    // than shortened.
    EXPECT_EQ(row[1].text, name);
    EXPECT_NEAR(row[1].x, 100, kTol);
    // At least 8 points must stay free between the end of the name and the classification column.
    EXPECT_LT(row[1].xEnd, 371.4286 - 8);
    EXPECT_EQ(row[2].text, "07");
    EXPECT_NEAR(row[2].x, 371.4286, kTol);
    expectAt(probe::findLine(lines, "<end of report>"), 1, 500, 14.2857, "end");
}

TEST_F(BatchReport, UncreatableReportAppendsNothing) {
    writeLists(dir.path(), 3);
    // Without its folder the PDF cannot be created, while the place for the summaries is still
    // there.
    fs::remove_all(dir.path() / "OutFiles/Reports/BatchRun");
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateBatchReport(report(), "/data/batch", dir.path()), -1);
    EXPECT_EQ(countLines(testing::internal::GetCapturedStderr()), 1);
    EXPECT_FALSE(fs::exists(report()));
    // The summaries must stay untouched when the report fails, or they would gain a line for a run
    // that has no report.
    EXPECT_FALSE(fs::exists(dir.path() / "OutFiles/_BatchAreaFreq%.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "OutFiles/_BatchAreaCum%.txt"));
}

// A full disk (here /dev/full) leaves a summary unwritten: it is named, the other summary
// still gets its line, and a summary left empty gets its header once there is room.
TEST_F(BatchReport, UnwrittenSummaryIsNamedAndAnEmptyOneGetsItsHeader) {
    writeLists(dir.path(), 3);
    const fs::path freq = dir.path() / "OutFiles/_BatchAreaFreq%.txt";
    // Through the link the summary can be opened, but writing to it fails for lack of space.
    fs::create_symlink("/dev/full", freq);
    std::vector<fs::path> unwritten;
    // An unwritten summary does not fail the report: the result is still 0, and the path is handed
    // back through the last argument.
    ASSERT_EQ(CreateBatchReport(report(), "/data/batch", dir.path(), {}, {}, &unwritten), 0);
    EXPECT_EQ(unwritten, std::vector<fs::path>{freq});
    EXPECT_EQ(readFile(dir.path() / "OutFiles/_BatchAreaCum%.txt"),
              kCumHeader + "\r\n" + expectedSummary(3, 9, "/data/batch"));

    // Removes the link itself, not the device it points to.
    fs::remove(freq);
    // The file now exists but is empty, so the header must depend on the content and not on
    // whether the file is there.
    writeFile(freq, "");
    unwritten.clear();
    ASSERT_EQ(CreateBatchReport(report(), "/data/batch", dir.path(), {}, {}, &unwritten), 0);
    EXPECT_TRUE(unwritten.empty());
    EXPECT_EQ(readFile(freq), kFreqHeader + "\r\n" + expectedSummary(3, 8, "/data/batch"));
}

// The statistics of a list are taken one line at a time (the deviations from values kept
// aside until the averages are known): over a long list of values of every size they equal
// ColumnStats over the whole table bit for bit, rounding included.
TEST_F(BatchReport, ListStatisticsTakenLineByLineEqualTheWholeTablesBitForBit) {
    // The fixed seed makes the run repeatable, and the exponents from -6 to 6 mix sizes so that
    // rounding depends on the order of the additions.
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> mantissa(0.0, 1.0);
    std::uniform_int_distribution<int> exponent(-6, 6);
    const int rows = 3000;
    std::vector<double> table;
    std::string cum;
    for (int i = 0; i < rows; ++i) {
        for (int k = 0; k < 9; ++k) {
            table.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
            char v[40];
            // Seventeen significant digits are enough to read back the very same double; with
            // fewer, the comparison below could not be exact.
            std::snprintf(v, sizeof v, "%.17g ", table.back());
            cum += v;
        }
        cum += "/data/b/img.tif\r\n";
    }
    writeFile(dir.path() / "OutFiles/LastRun/LastBatchAreaCum%.txt", cum);
    double ave[9], dev[9], ratio[9], wantAve[9], wantDev[9], wantRatio[9];
    CumulativeStats(ave, dev, ratio, dir.path());
    ColumnStats(table.data(), 9, rows, wantAve, wantDev, wantRatio);
    // Comparing bytes is stricter than comparing values: even a difference in the last bit fails.
    EXPECT_EQ(std::memcmp(ave, wantAve, sizeof ave), 0);
    EXPECT_EQ(std::memcmp(dev, wantDev, sizeof dev), 0);
    EXPECT_EQ(std::memcmp(ratio, wantRatio, sizeof ratio), 0);
}

// The table is stored row by row, two columns wide, so column 0 is 2, 4, 4, 4, 5, 5, 7, 9 and
// column 1 holds ones.
TEST(ColumnStats, SampleDeviationPerColumn) {
    // Column 0 hand-computed: mean 5, squares 32, 32 / 7 under the root.
    const double table[] = {2, 1, 4, 1, 4, 1, 4, 1, 5, 1, 5, 1, 7, 1, 9, 1};
    double ave[2], dev[2], ratio[2];
    ColumnStats(table, 2, 8, ave, dev, ratio);
    EXPECT_DOUBLE_EQ(ave[0], 5.0);
    EXPECT_DOUBLE_EQ(dev[0], std::sqrt(32.0 / 7.0));
    EXPECT_DOUBLE_EQ(ratio[0], std::sqrt(32.0 / 7.0) / 5.0);
    EXPECT_DOUBLE_EQ(ave[1], 1.0);
    // Equal values must give a deviation of exactly zero, hence no tolerance.
    EXPECT_EQ(dev[1], 0.0);
    // Only the first rows count.
    ColumnStats(table, 2, 2, ave, dev, ratio);
    // The first two rows leave 2 and 4 in column 0: mean 3, squares 1 + 1, divided by 2 - 1, so
    // the root of 2.
    EXPECT_DOUBLE_EQ(ave[0], 3.0);
    EXPECT_DOUBLE_EQ(dev[0], std::sqrt(2.0));
}

}  // namespace

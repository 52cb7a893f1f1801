// The result tables: file names, headers, line formats, appending and skipping.

#include <clocale>
#include <cstring>

#include <gtest/gtest.h>

#include "ResultTables.h"
#include "OutFilesTree.h"
#include "TempDir.h"

namespace {

// Every bin gets its own values, so a swapped bin or a mixed-up table changes the expected text.
// The areas cover the number format's awkward cases: a repeating fraction, a zero, a tiny value
// and one above a million.
ProcessParams sampleResults() {
    ProcessParams p;
    // The loop below sets only the eight result arrays, so the rest must be zeroed here or it
    // would be indeterminate. Clearing by bytes is valid only while ProcessParams stays a trivial
    // type.
    std::memset(&p, 0, sizeof p);
    const double countPct[8] = {12.5, 33.3333333, 100, 0, 1e-05, 0.25, 50, 4};
    const double sumPct[8] = {1, 2, 3, 4, 5, 6, 7, 8.5};
    const double sum[8] = {1234567, 10, 0.5, 0, 0, 0, 0, 100};
    for (int i = 0; i < 8; ++i) {
        p.areaCount[i] = i * 10;
        p.areaCountPct[i] = countPct[i];
        p.areaSumPct[i] = sumPct[i];
        p.areaSum[i] = sum[i];
        p.volumeCount[i] = 100 + i;
        // The area percentages in reverse order: volume Bin1 is 4 and Bin8 is 12.5, so a volume
        // table filled from the area fields fails the comparison.
        p.volumeCountPct[i] = countPct[7 - i];
        p.volumeSumPct[i] = 0.125 * i;
        // Neighbouring values sit at the limit of six significant digits: 2000005 is still printed
        // as 2e+06, while 2000006 becomes 2.00001e+06.
        p.volumeSum[i] = 2e6 + i;
    }
    return p;
}

// The space in the name is deliberate test data: the columns are separated by spaces too, and the
// path is still expected unquoted.
const std::string kImage = "/data/membranes/sample 1.tif";

}  // namespace

// Numbers have six significant digits without trailing zeros, as printf's %g gives them. The
// exponent form starts below 0.0001 and where rounding reaches a million, so 123456 stays plain
// but 999999.5 becomes 1e+06.
TEST(ResultTables, NumberFormat) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{12.5, "12.5"},
                          {33.3333333, "33.3333"},
                          {100.0, "100"},
                          {1234567.0, "1.23457e+06"},
                          {1e-05, "1e-05"},
                          {0.0, "0"},
                          {0.0001, "0.0001"},
                          {123456.0, "123456"},
                          {999999.5, "1e+06"},
                          {-2.5, "-2.5"},
                          {66.666666, "66.6667"},
                          {1.5e-7, "1.5e-07"}}) {
        EXPECT_EQ(formatTableNumber(c.value), c.text) << c.value;
    }
    // The window's process locale must not leak into the tables.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // Reached only where the German locale is installed, since setlocale returns null
        // otherwise. That locale writes a decimal comma, so a formatter that followed it would
        // give "12,5".
        EXPECT_EQ(formatTableNumber(12.5), "12.5");
        // The locale belongs to the whole process, so without this the tests that run later would
        // inherit the comma.
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(ResultTables, FirstRunWritesHeadersAndLines) {
    TempDir tmp;
    const ResultTables tables(makeOutFiles(tmp.path()));
    // The last argument is the run mode and the result counts the tables written: outside a batch,
    // four for areas and four for volumes.
    EXPECT_EQ(tables.append(sampleResults(), kImage, 7, 0), 8);

    const std::string out = (tmp.path() / "OutFiles").string();
    struct Expected {
        const char* file;
        const char* content;
    };
    // Compared byte for byte, including the CRLF line ends. Class 7 is padded to 07 and appears
    // only in the percentage frequency tables. Totals are added before rounding: 1234567 + 10 +
    // 0.5 + 100 = 1234677.5, printed as 1.23468e+06.
    const Expected expected[] = {
        {"/_Raw/_AreaFreq.txt",
         "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image\r\n"
         "0 10 20 30 40 50 60 70 /data/membranes/sample 1.tif\r\n"},
        {"/_AreaFreq%.txt",
         "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image Class\r\n"
         "12.5 33.3333 100 0 1e-05 0.25 50 4 /data/membranes/sample 1.tif 07\r\n"},
        {"/_Raw/_AreaCum.txt",
         "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Total Image\r\n"
         "1.23457e+06 10 0.5 0 0 0 0 100 1.23468e+06 /data/membranes/sample 1.tif\r\n"},
        {"/_AreaCum%.txt",
         "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Total Image\r\n"
         "1 2 3 4 5 6 7 8.5 36.5 /data/membranes/sample 1.tif\r\n"},
        {"/_Raw/_VolumeFreq.txt",
         "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image\r\n"
         "100 101 102 103 104 105 106 107 /data/membranes/sample 1.tif\r\n"},
        {"/_VolumeFreq%.txt",
         "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image Class\r\n"
         "4 50 0.25 1e-05 0 100 33.3333 12.5 /data/membranes/sample 1.tif 07\r\n"},
        {"/_Raw/_VolumeCum.txt",
         "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Total Image\r\n"
         "2e+06 2e+06 2e+06 2e+06 2e+06 2e+06 2.00001e+06 2.00001e+06 1.6e+07 "
         "/data/membranes/sample 1.tif\r\n"},
        {"/_VolumeCum%.txt",
         "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Total Image\r\n"
         "0 0.125 0.25 0.375 0.5 0.625 0.75 0.875 3.5 /data/membranes/sample 1.tif\r\n"},
    };
    for (const Expected& e : expected) EXPECT_EQ(readFile(out + e.file), e.content) << e.file;
    // Outside a batch the batch lists are neither created nor changed.
    EXPECT_FALSE(std::filesystem::exists(out + "/LastRun/LastBatchAreaFreq%.txt"));
    EXPECT_FALSE(std::filesystem::exists(out + "/LastRun/LastBatchAreaCum%.txt"));
}

TEST(ResultTables, AppendsAndHeadersOnlyForNewFiles) {
    TempDir tmp;
    const ResultTables tables(makeOutFiles(tmp.path()));
    const auto areaFreq = tables.path(ResultTable::AreaFreqPct);
    const auto areaCum = tables.path(ResultTable::AreaCumPct);
    // The header depends on whether the file exists, not on its size, so this empty file gets two
    // lines and no header, while the absent cumulative table gets one.
    std::ofstream(areaFreq, std::ios::binary).flush();  // exists, empty

    tables.append(sampleResults(), kImage, 12, 1);
    tables.append(sampleResults(), kImage, 12, 1);
    // The line comes without its line end, which append adds, hence the "\r\n" in the comparisons.
    const std::string line = ResultTables::line(ResultTable::AreaFreqPct, sampleResults(), kImage, 12);
    EXPECT_EQ(readFile(areaFreq), line + "\r\n" + line + "\r\n");
    const std::string cumLine = ResultTables::line(ResultTable::AreaCumPct, sampleResults(), kImage, 12);
    EXPECT_EQ(readFile(areaCum),
              ResultTables::header(ResultTable::AreaCumPct) + "\r\n" + cumLine + "\r\n" + cumLine + "\r\n");

    std::filesystem::remove(areaCum);  // deleted between runs: a header again
    // The same object is used again, so the check for a new file has to be made at each append and
    // not remembered from construction.
    tables.append(sampleResults(), kImage, 12, 1);
    EXPECT_EQ(readFile(areaCum), ResultTables::header(ResultTable::AreaCumPct) + "\r\n" + cumLine + "\r\n");
}

TEST(ResultTables, BatchListsOnlyInBatchMode) {
    TempDir tmp;
    const ResultTables tables(makeOutFiles(tmp.path()));
    // Run mode 2 is the batch: the eight tables plus the two batch lists make ten.
    EXPECT_EQ(tables.append(sampleResults(), kImage, 3, 2), 10);
    tables.append(sampleResults(), kImage, 3, 2);
    // The lists have no header even when new, and the class follows a tab here, where the table
    // _AreaFreq% has a space and a Class column.
    EXPECT_EQ(readFile(tables.path(ResultTable::LastBatchAreaFreqPct)),
              "12.5 33.3333 100 0 1e-05 0.25 50 4 /data/membranes/sample 1.tif\t03\r\n"
              "12.5 33.3333 100 0 1e-05 0.25 50 4 /data/membranes/sample 1.tif\t03\r\n");
    EXPECT_EQ(readFile(tables.path(ResultTable::LastBatchAreaCumPct)),
              "1 2 3 4 5 6 7 8.5 36.5 /data/membranes/sample 1.tif\r\n"
              "1 2 3 4 5 6 7 8.5 36.5 /data/membranes/sample 1.tif\r\n");

    // Runs by hand or single runs leave existing batch lists as they are.
    const std::string before = readFile(tables.path(ResultTable::LastBatchAreaCumPct));
    tables.append(sampleResults(), kImage, 3, 0);
    tables.append(sampleResults(), kImage, 3, 1);
    EXPECT_EQ(readFile(tables.path(ResultTable::LastBatchAreaCumPct)), before);
}

TEST(ResultTables, MissingFolderIsSkippedOthersWritten) {
    TempDir tmp;
    const auto out = makeOutFiles(tmp.path());
    std::filesystem::remove_all(out / "_Raw");
    const ResultTables tables(out);
    // Ten files in a batch less the four under _Raw leave six. A missing folder costs only its own
    // tables and is not created again.
    EXPECT_EQ(tables.append(sampleResults(), kImage, 1, 2), 6);
    EXPECT_FALSE(std::filesystem::exists(out / "_Raw"));
    for (ResultTable t : {ResultTable::AreaFreqPct, ResultTable::LastBatchAreaFreqPct, ResultTable::AreaCumPct,
                          ResultTable::LastBatchAreaCumPct, ResultTable::VolumeFreqPct, ResultTable::VolumeCumPct})
        EXPECT_FALSE(readFile(tables.path(t)).empty()) << tables.path(t);

    // No OutFiles at all: nothing written, nothing created, no error.
    const ResultTables nowhere(tmp.path() / "NoSuchFolder");
    EXPECT_EQ(nowhere.append(sampleResults(), kImage, 1, 2), 0);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "NoSuchFolder"));
}

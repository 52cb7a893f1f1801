/*
 * Checks the export that starts the converter csvcnv for the jobs in kConverterJobs and tells
 * written, missing and failed tables apart. The fixture builds a program folder in a temporary
 * directory; tests that need a converter put into it either a small shell script or a copy of the
 * program at CSVCNV_PATH. Converter and tables must be in place before RunExcelExport is called.
 * Its outcome keeps the order of kConverterJobs, so results, targets and sheets are matched by
 * index. Finished spreadsheets are read back as JSON through a Python script.
 */
#include "ExcelExport.h"
#include "OutputFolders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include "TempDir.h"

#include <algorithm>
#include <iterator>

namespace {

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed when f
// goes out of scope, so the data is on disk before a converter starts.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Takes the column names out of the job's type list. The cut is at the last colon of each item, so
// "Std/Ave_1:N" gives "Std/Ave_1".
QStringList typeNames(const ConverterJob& job) {
    QStringList names;
    for (const QString& item : QString::fromUtf8(job.types).split(',')) names << item.left(item.lastIndexOf(':'));
    return names;
}

// Dumps a spreadsheet with a separate Python process and parses what it prints. Output that is not
// a JSON object gives an empty object, so callers see missing columns and rows, not a crash.
QJsonObject readSheet(const QString& path) {
    QProcess p;
    p.start("/usr/bin/python3", {SHEET_DUMP_PY, path});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Gives each test a fresh program folder that holds an empty OutFiles and nothing else: no
// converter, no tables and no Excel folder.
class ExcelExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        // Blanks and shell syntax in the folder must reach nobody's command line.
        program_ = tmp_.path() + "/my program; touch pwned $(touch pwned2)";
        ASSERT_TRUE(QDir().mkpath(program_ + "/OutFiles"));
    }
    QString at(const QString& relative) const { return program_ + "/" + relative; }
    QtTempDir tmp_;
    QString program_;
};

TEST_F(ExcelExportTest, JobsAreStartedWithTheirArgumentVectorsInTheProgramFolder) {
    // This converter records how it was called: its working directory first, then one argument per
    // line. The record is named after the process id, so jobs running side by side don't overwrite
    // each other. It is written as .tmp and then renamed, so a name without .tmp is a complete
    // record.
    writeFile(at("csvcnv"),
              "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"calls/$$.tmp\"\n"
              "mv \"calls/$$.tmp\" \"calls/$$\"\n");
    QFile::setPermissions(at("csvcnv"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script writes to the relative path calls/ and doesn't create it, so the folder must
    // exist before the export and the script must run in the program folder.
    QDir(program_).mkdir("calls");

    const ExcelExportOutcome outcome = RunExcelExport(program_);
    EXPECT_EQ(outcome.started, 6);
    EXPECT_TRUE(QFileInfo(at("OutFiles/Excel")).isDir());
    // The export makes OutFiles/Excel but not the _Raw folder below it; CreateOutputFolders was
    // not called here.
    EXPECT_FALSE(QFileInfo::exists(at("OutFiles/Excel/_Raw")));
    // There is no table yet: nothing was to be written, nothing failed.
    EXPECT_EQ(outcome.count(ConverterOutcome::Result::NoTable), 6);

    QDir calls(at("calls"));
    // Only finished records count: a converter still writing has its "<pid>.tmp" there.
    const auto finished = [&calls] {
        QStringList names = calls.entryList({"[0-9]*"}, QDir::Files);
        names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.endsWith(".tmp"); }),
                    names.end());
        return names;
    };
    ASSERT_EQ(finished().size(), 6);  // the export waited for every job
    QStringList seen;
    for (const QString& name : finished()) {
        QFile f(calls.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        // The first line is what pwd printed. The canonical path is compared because the temporary
        // folder may be reached through a symbolic link. What remains in lines is the argument
        // vector alone.
        EXPECT_EQ(lines.takeFirst(), QDir(program_).canonicalPath());
        seen << lines.join('|');
    }
    QStringList expected;
    for (const ConverterJob& job : kConverterJobs) expected << converterArguments(job).join('|');
    // Files are listed by process id, which says nothing about job order, so both lists are sorted
    // and only their contents are compared. The order itself is pinned by SixCommandLinesInOrder.
    seen.sort();
    expected.sort();
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(QFileInfo::exists(tmp_.path() + "/pwned"));
    EXPECT_FALSE(QFileInfo::exists(tmp_.path() + "/pwned2"));
}

// The six command lines in the order they are started, as the user's converter expects them.
TEST(ConverterJobs, SixCommandLinesInOrder) {
    const char* const expected[] = {
        "OutFiles/_AreaFreq%.txt OutFiles/Excel/_AreaFreq%.xls /SRCSEPSPACE /TYPES:Bin1:N,Bin2:N,Bin3:N,Bin4:N,Bin5:N,Bin6:N,Bin7:N,Bin8:N,Image:C,Class:N /SKIPDUPS",
        "OutFiles/_AreaCum%.txt OutFiles/Excel/_AreaCum%.xls /SRCSEPSPACE /TYPES:Bin1:N,Bin2:N,Bin3:N,Bin4:N,Bin5:N,Bin6:N,Bin7:N,Bin8:N,Total:N,Image:C /SKIPDUPS",
        "OutFiles/_Raw/_AreaFreq.txt OutFiles/Excel/_Raw/_AreaFreq.xls /SRCSEPSPACE /TYPES:Bin1:N,Bin2:N,Bin3:N,Bin4:N,Bin5:N,Bin6:N,Bin7:N,Bin8:N,Image:C /SKIPDUPS",
        "OutFiles/_Raw/_AreaCum.txt OutFiles/Excel/_Raw/_AreaCum.xls /SRCSEPSPACE /TYPES:Bin1:N,Bin2:N,Bin3:N,Bin4:N,Bin5:N,Bin6:N,Bin7:N,Bin8:N,Total:N,Image:C /SKIPDUPS",
        "OutFiles/_BatchAreaFreq%.txt OutFiles/Excel/_BatchAreaFreq%.xls /SRCSEPSPACE /TYPES:Ave1:N,Std1:N,Std/Ave_1:N,Ave2:N,Std2:N,Std/Ave_2:N,Ave3:N,Std3:N,Std/Ave_3:N,Ave4:N,Std4:N,Std/Ave_4:N,Ave5:N,Std5:N,Std/Ave_5:N,Ave6:N,Std6:N,Std/Ave_6:N,Ave7:N,Std7:N,Std/Ave_7:N,Ave8:N,Std8:N,Std/Ave_8:N,Folder:C /SKIPDUPS",
        "OutFiles/_BatchAreaCum%.txt OutFiles/Excel/_BatchAreaCum%.xls /SRCSEPSPACE /TYPES:Ave1:N,Std1:N,Std/Ave_1:N,Ave2:N,Std2:N,Std/Ave_2:N,Ave3:N,Std3:N,Std/Ave_3:N,Ave4:N,Std4:N,Std/Ave_4:N,Ave5:N,Std5:N,Std/Ave_5:N,Ave6:N,Std6:N,Std/Ave_6:N,Ave7:N,Std7:N,Std/Ave_7:N,Ave8:N,Std8:N,Std/Ave_8:N,Ave9:N,Std9:N,Std/Ave_9:N,Folder:C /SKIPDUPS",
    };
    // The loop below indexes expected by job, so a differing size has to stop the test here. No
    // argument contains a blank, so splitting at blanks yields the exact vector.
    ASSERT_EQ(kConverterJobs.size(), std::size(expected));
    for (std::size_t j = 0; j < kConverterJobs.size(); ++j)
        EXPECT_EQ(converterArguments(kConverterJobs[j]), QString(expected[j]).split(' ')) << j + 1;
}

// What the user is told of each job whose table is there but gives no spreadsheet.
TEST_F(ExcelExportTest, EveryFailureIsNamedWithItsReason) {
    CreateOutputFolders(program_.toStdString());
    // Every job gets a table, so no result can be NoTable and each case must end in Failed.
    for (const ConverterJob& job : kConverterJobs) writeFile(at(job.source), "Bin1 Image\r\n1 /a.tif\r\n");
    const struct {
        const char* name;
        QByteArray converter;  // empty: none in the program folder
        // Only the hanging converter gets a short limit, 300 ms against a sleep of 30 s. Its
        // script uses exec, so the sleep takes over the shell's process and stopping that process
        // ends the sleep itself.
        int timeoutMs;
        QString reason;
    } cases[] = {
        {"no converter", "", 60000, "the converter " + at("csvcnv") + " could not be started"},
        {"converter complains", "#!/bin/sh\necho 'csvcnv: cannot write the target' >&2\nexit 1\n", 60000,
         "csvcnv: cannot write the target"},
        {"converter ends with a code only", "#!/bin/sh\nexit 3\n", 60000, "the converter ended with code 3"},
        {"converter says it wrote but did not", "#!/bin/sh\nexit 0\n", 60000, "the converter wrote no file"},
        {"converter hangs", "#!/bin/sh\nexec sleep 30\n", 300, "the converter did not finish in time and was stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script of the previous case is removed first, so an empty converter really means
        // that there is none.
        QFile::remove(at("csvcnv"));
        if (!c.converter.isEmpty()) {
            writeFile(at("csvcnv"), c.converter);
            QFile::setPermissions(at("csvcnv"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QElapsedTimer clock;
        clock.start();
        const ExcelExportOutcome outcome = RunExcelExport(program_, c.timeoutMs);
        // The bound lies below the 30 s sleep, so an export that waited for the hanging converter
        // to end by itself would fail here.
        EXPECT_LT(clock.elapsed(), 20000);
        EXPECT_FALSE(outcome.busy);
        // Only processes that came to life count as started: a missing converter gives 0, while
        // one that fails later still counts.
        EXPECT_EQ(outcome.started, c.converter.isEmpty() ? 0 : 6);
        ASSERT_EQ(outcome.jobs.size(), kConverterJobs.size());
        for (std::size_t j = 0; j < kConverterJobs.size(); ++j) {
            // Addresses are compared: each outcome refers to the entry in kConverterJobs itself,
            // not to a copy.
            EXPECT_EQ(outcome.jobs[j].job, &kConverterJobs[j]);
            EXPECT_EQ(outcome.jobs[j].result, ConverterOutcome::Result::Failed) << j;
            EXPECT_EQ(outcome.jobs[j].reason, c.reason) << j;
        }
        EXPECT_TRUE(QFileInfo(at("OutFiles/Excel")).isDir());
    }
}

// The real converter, with one table missing and the raw folder gone: the others are
// written, the missing table is no failure, the raw ones fail with the converter's word.
TEST_F(ExcelExportTest, WrittenMissingAndFailedTablesAreToldApart) {
    CreateOutputFolders(program_.toStdString());
    // CreateOutputFolders has made this folder. Taking it away leaves the raw jobs without a place
    // for their target, which is the failure wanted here.
    ASSERT_TRUE(QDir(at("OutFiles/Excel/_Raw")).removeRecursively());
    ASSERT_TRUE(QFile::copy(CSVCNV_PATH, at("csvcnv")));
    const QByteArray bins = "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 ";
    writeFile(at("OutFiles/_AreaFreq%.txt"), bins + "Image Class\r\n1 2 3 4 5 6 7 72 /a.tif 3\r\n");
    writeFile(at("OutFiles/_AreaCum%.txt"), bins + "Total Image\r\n1 2 3 4 5 6 7 8 36 /a.tif\r\n");
    writeFile(at("OutFiles/_Raw/_AreaFreq.txt"), bins + "Image\r\n1 2 3 4 5 6 7 8 /a.tif\r\n");
    const ExcelExportOutcome outcome = RunExcelExport(program_);
    using R = ConverterOutcome::Result;
    ASSERT_EQ(outcome.jobs.size(), 6u);
    // Jobs 0 and 1 have table and folder. Job 2 has a table but no target folder, so it fails. Job
    // 3 lacks the same folder but has no table either, and that counts as NoTable, as for the two
    // batch jobs.
    const R expected[] = {R::Written, R::Written, R::Failed, R::NoTable, R::NoTable, R::NoTable};
    for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(outcome.jobs[j].result, expected[j]) << kConverterJobs[j].target;
    EXPECT_TRUE(outcome.jobs[2].reason.startsWith("csvcnv: ")) << outcome.jobs[2].reason.toStdString();
    EXPECT_TRUE(QFile::exists(at("OutFiles/Excel/_AreaFreq%.xls")));
    EXPECT_TRUE(QFile::exists(at("OutFiles/Excel/_AreaCum%.xls")));
}

// The folder is made one level only: without "OutFiles" nothing appears.
TEST_F(ExcelExportTest, WithoutOutFilesNoFolderIsMade) {
    ASSERT_TRUE(QDir(at("OutFiles")).removeRecursively());
    RunExcelExport(program_);
    EXPECT_EQ(QDir(program_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

// The six tables exactly as the runs and the batch report write them.
TEST_F(ExcelExportTest, SixTablesBecomeSixSpreadsheetsWithTheirColumns) {
    CreateOutputFolders(program_.toStdString());
    ASSERT_TRUE(QFile::copy(CSVCNV_PATH, at("csvcnv")));
    // The path holds blanks although blanks also separate the columns, so the converter must bring
    // it back as one Image cell.
    const QByteArray path = "/data/membranes/run 3/M 12.tif";
    const QByteArray freq = "12.5 33.3333 0 1e-05 4.16667 20.8333 8.33333 20.8333 ";
    const QByteArray counts = "3 8 0 1 1 5 2 5 ";
    const QByteArray sums = "1.23457e+06 100 0 1 2 3 4 5 ";
    QByteArray stats8, stats9;
    // Three numbers, Ave, Std and Std/Ave, go with each group: 8 x 3 = 24 here and 9 x 3 = 27 for
    // the cumulative table, whose last value is 26 + 0.5 = 26.5.
    for (int i = 0; i < 24; ++i) stats8 += QByteArray::number(i + 0.25, 'f', 2) + ' ';
    for (int i = 0; i < 27; ++i) stats9 += QByteArray::number(i + 0.5, 'f', 2) + ' ';
    const QByteArray bins = "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 ";
    QByteArray statsHead8, statsHead9;
    // Groups 1 to 8 go into statsHead8 and only group 9 into statsHead9. The prepend after the
    // loop then completes the longer header, so it must not come earlier.
    for (int i = 1; i <= 9; ++i) {
        const QByteArray n = QByteArray::number(i);
        (i <= 8 ? statsHead8 : statsHead9) += "Ave" + n + " Std" + n + " Std/Ave_" + n + " ";
    }
    statsHead9.prepend(statsHead8);
    const QByteArray line1 = freq + path + " 07\r\n";
    // The same line is written twice and a different one follows, so three data lines must become
    // two rows.
    writeFile(at("OutFiles/_AreaFreq%.txt"), bins + "Image Class\r\n" + line1 + line1 + freq + "/x.tif 15\r\n");
    writeFile(at("OutFiles/_AreaCum%.txt"), bins + "Total Image\r\n" + freq + "100 " + path + "\r\n");
    writeFile(at("OutFiles/_Raw/_AreaFreq.txt"), bins + "Image\r\n" + counts + path + "\r\n");
    writeFile(at("OutFiles/_Raw/_AreaCum.txt"), bins + "Total Image\r\n" + sums + "1.23472e+06 " + path + "\r\n");
    writeFile(at("OutFiles/_BatchAreaFreq%.txt"), statsHead8 + "Folder\r\n" + stats8 + "/data/run 3\r\n");
    writeFile(at("OutFiles/_BatchAreaCum%.txt"), statsHead9 + "Folder\r\n" + stats9 + "/data/run 3\r\n");

    const ExcelExportOutcome outcome = RunExcelExport(program_);
    ASSERT_EQ(outcome.count(ConverterOutcome::Result::Written), 6);
    QStringList targets;
    for (const ConverterJob& job : kConverterJobs) targets << at(job.target);

    std::vector<QJsonObject> sheets;
    for (std::size_t j = 0; j < kConverterJobs.size(); ++j) {
        SCOPED_TRACE(kConverterJobs[j].target);
        sheets.push_back(readSheet(targets[int(j)]));
        const QJsonObject& sheet = sheets.back();
        QStringList columns;
        for (const QJsonValue& v : sheet["columns"].toArray()) columns << v.toString();
        EXPECT_EQ(columns, typeNames(kConverterJobs[j]));
        const QJsonArray rows = sheet["rows"].toArray();
        ASSERT_FALSE(rows.isEmpty());
        const QJsonArray first = rows[0].toArray();
        ASSERT_EQ(first.size(), columns.size());
        // The text column is the last one except in job 0, where Class follows Image: of its 10
        // columns the path is at index 10 - 2 = 8. Jobs 0 to 3 name a picture, jobs 4 and 5 a
        // folder.
        const QString text = first[columns.size() - (j == 0 ? 2 : 1)].toString();
        EXPECT_EQ(text, j < 4 ? QString(path) : QString("/data/run 3"));
        EXPECT_TRUE(first[0].isDouble());
    }
    const QJsonArray freqRows = sheets[0]["rows"].toArray();
    ASSERT_EQ(freqRows.size(), 2);  // the repeated line is skipped
    EXPECT_EQ(freqRows[0].toArray()[1].toDouble(), 33.3333);
    EXPECT_EQ(freqRows[0].toArray()[3].toDouble(), 1e-05);
    // Class is a numeric column, so the text 07 must arrive as the number 7.
    EXPECT_EQ(freqRows[0].toArray()[9].toDouble(), 7);
    EXPECT_EQ(freqRows[1].toArray()[9].toDouble(), 15);
    EXPECT_EQ(sheets[3]["rows"].toArray()[0].toArray()[0].toDouble(), 1.23457e+06);
    // Index 26 is the last of the 27 numbers, so a value lost or shifted anywhere before it would
    // show here.
    EXPECT_EQ(sheets[5]["rows"].toArray()[0].toArray()[26].toDouble(), 26.5);
}

// Before the first run there are no tables: all six jobs still start, none writes a file,
// and none counts as failed.
TEST_F(ExcelExportTest, ExportBeforeAnyRunLeavesTheFolderEmpty) {
    CreateOutputFolders(program_.toStdString());
    ASSERT_TRUE(QFile::copy(CSVCNV_PATH, at("csvcnv")));
    const ExcelExportOutcome outcome = RunExcelExport(program_);
    EXPECT_EQ(outcome.started, 6);
    EXPECT_EQ(outcome.count(ConverterOutcome::Result::NoTable), 6);
    // The _Raw folder comes from CreateOutputFolders above, not from the export, so it is the one
    // entry allowed.
    EXPECT_EQ(QDir(at("OutFiles/Excel")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"_Raw"});
    EXPECT_TRUE(QDir(at("OutFiles/Excel/_Raw")).isEmpty());
}

}  // namespace

// The Work page driven in the orders a user clicks: whatever came before, a run belongs to
// the picture loaded, refused and unreadable pictures leave no results of another one, and
// the window says what happened and where.
#include "QtPicture.h"
#include "AppTestSupport.h"
#include "BatchRun.h"
#include "FileListBox.h"
#include "MainForm.h"
#include "OpenedUrls.h"
#include "OutputFolders.h"
#include "PdfProbe.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QTest>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

const char* const kTables[] = {"OutFiles/_Raw/_AreaFreq.txt",   "OutFiles/_AreaFreq%.txt",
                               "OutFiles/_Raw/_AreaCum.txt",    "OutFiles/_AreaCum%.txt",
                               "OutFiles/_Raw/_VolumeFreq.txt", "OutFiles/_VolumeFreq%.txt",
                               "OutFiles/_Raw/_VolumeCum.txt",  "OutFiles/_VolumeCum%.txt"};
const char* const kLists[] = {"OutFiles/LastRun/LastBatchAreaFreq%.txt", "OutFiles/LastRun/LastBatchAreaCum%.txt"};
const char* const kSummaries[] = {"OutFiles/_BatchAreaFreq%.txt", "OutFiles/_BatchAreaCum%.txt"};

class ClickOrders : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Area charts only: the 3D window is the tiling test's.
        writeIni(
            "[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n"
            "[Basic]\nImageType=2\nProfile=1\n[Methods]\nPoreSize=2\n[Work]\nReport=1\n");
        makeOutputFolders();
        for (const char* folder : {"images", "broken", "batch"}) QDir(dir.path()).mkdir(folder);
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "a.tif", 11));
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "b.tif", 12));
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "small.tif", 13, 1024, 768));
        // A TIFF cut off in the middle of its pixels.
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "broken" / "truncated.tif", 14));
        fs::resize_file(root() / "broken" / "truncated.tif", fs::file_size(root() / "broken" / "truncated.tif") / 2);
        restart();
    }
    void TearDown() override {
        w.reset();
        ProgramFolderTest::TearDown();
    }
    void restart() {
        w.reset();
        w = std::make_unique<TFormMain>(app);
        w->show();
    }
    QString image(const char* name) const { return path(QString("images/") + name); }
    void load(const QString& file) {
        w->setOpenPictureFileName(file);
        w->BtnEnh1_LoadClick();
    }
    QStringList reports(const char* folder) const {
        return QDir(path(QString("OutFiles/Reports/") + folder)).entryList({"*.pdf"}, QDir::Files, QDir::Name);
    }
    QString note() const { return w->findChild<QLabel*>("LabelRunNote")->text(); }
    std::unique_ptr<TFormMain> w;
};

// What a run leaves: the last line of every table, the last-run files and the picture shown.
struct RunResult {
    std::map<std::string, QByteArray> files;
    QImage shown;
};

QByteArray lastLine(const QByteArray& table) {
    const QList<QByteArray> lines = table.split('\n');
    return lines.size() >= 2 ? lines[lines.size() - 2] : QByteArray();
}

// Single Run starts from the picture as loaded, Proc uses only this picture's enhancement,
// and a failed load names nothing: every order gives the result of the plain order.
TEST_F(ClickOrders, ARunGivesTheSameResultsWhateverWasClickedBefore) {
    struct Order {
        const char* name;
        std::vector<std::string> before;  // clicks after loading a.tif
        const char* run;                  // "single" or "proc"
    };
    const Order orders[] = {
        {"Single Run after a fresh load", {}, "single"},
        {"Single Run after Proc", {"proc"}, "single"},
        {"Single Run after Enh", {"enh"}, "single"},
        {"Single Run after Enh and Proc", {"enh", "proc"}, "single"},
        {"Single Run after a failed load", {"truncated"}, "single"},
        {"Proc after a fresh load", {}, "proc"},
        {"Proc after another picture's Enh", {"b", "enh", "a"}, "proc"},
        {"Proc after a failed load", {"truncated"}, "proc"},
    };
    std::map<std::string, RunResult> plain;
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        QDir(path("OutFiles")).removeRecursively();
        makeOutputFolders();
        restart();
        OpenedUrls opened;
        DialogAnswers answers;  // confirms the read error of the truncated file
        load(image("a.tif"));
        for (const std::string& click : order.before) {
            if (click == "proc") QTest::mouseClick(controlsOf(*w)->BtnEnh1_Process, Qt::LeftButton);
            if (click == "enh") QTest::mouseClick(controlsOf(*w)->BtnEnh1_Enhance, Qt::LeftButton);
            if (click == "a" || click == "b") load(image(click == "a" ? "a.tif" : "b.tif"));
            if (click == "truncated") {
                w->setOpenPictureFileName(path("broken/truncated.tif"));
                QTest::mouseClick(controlsOf(*w)->BtnEnh1_Reload, Qt::LeftButton);
                ASSERT_EQ(answers.boxes.size(), 1u);
                EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Critical);
            }
        }
        QTest::mouseClick(
            order.run == std::string("single") ? controlsOf(*w)->BtnEnh1_Single : controlsOf(*w)->BtnEnh1_Process,
            Qt::LeftButton);

        RunResult r;
        for (const char* table : kTables) r.files[table] = lastLine(readFile(table));
        for (const char* file : {"LastEnhance.png", "LastAllSorted.txt", "LastLabelled.png", "LastAreaFreq%.png"})
            r.files[file] = readFile(QString("OutFiles/LastRun/") + file);
        r.shown = toQImage(w->picture());
        // Every line names a.tif, also after the failed load, and so does the window.
        EXPECT_TRUE(r.files["OutFiles/_AreaFreq%.txt"].contains(image("a.tif").toLocal8Bit()));
        EXPECT_EQ(controlsOf(*w)->Label1_LastLoad->text(), image("a.tif"));
        EXPECT_EQ(IniFile(iniPath()).readString("Files", "LastLoad", ""), image("a.tif"));
        if (order.run == std::string("single")) {
            ASSERT_EQ(reports("SingleRun").size(), 1);
            const std::string report = path("OutFiles/Reports/SingleRun/" + reports("SingleRun")[0]).toStdString();
            EXPECT_EQ(probe::findLine(probe::textLines(report), image("a.tif").toStdString()).y, 785);
            EXPECT_EQ(opened.files, QStringList({QString::fromStdString(report)}));
        }
        auto [reference, fresh] = plain.emplace(order.run, r);
        if (fresh) continue;
        for (const auto& [file, bytes] : reference->second.files) EXPECT_TRUE(r.files[file] == bytes) << file;
        EXPECT_TRUE(r.shown == reference->second.shown);
    }
}

// A picture below the analysis size says so at load and at Enh; a run on it stops with its
// reason and leaves no report and no table line behind, not even under an earlier name.
TEST_F(ClickOrders, APictureTooSmallForTheAnalysisSaysSoAndLeavesNoReport) {
    load(image("a.tif"));
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Process, Qt::LeftButton);
    QMap<QString, QByteArray> before;
    for (const char* table : kTables) before[table] = readFile(table);

    load(image("small.tif"));
    for (const QString& expected : {QString("small.tif"), QString("1024 × 768"), QString("1280 × 950")})
        EXPECT_TRUE(note().contains(expected)) << note().toStdString();
    w->findChild<QLabel*>("LabelRunNote")->clear();
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Enhance, Qt::LeftButton);
    EXPECT_TRUE(note().contains("1024 × 768")) << note().toStdString();

    DialogAnswers answers;
    OpenedUrls opened;
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Single, Qt::LeftButton);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "Processing stopped");
    EXPECT_TRUE(reports("SingleRun").isEmpty());
    EXPECT_TRUE(opened.files.isEmpty());
    for (const char* table : kTables) EXPECT_EQ(readFile(table), before[table]) << table;
    EXPECT_TRUE(note().contains("stopped")) << note().toStdString();
    EXPECT_TRUE(note().contains("No report")) << note().toStdString();
}

// A folder of a good picture, a header-only TIFF, a truncated one and a small one: the
// batch goes on past each, names all three with their reasons once, and its report covers
// the good one and lists the others after its rows.
TEST_F(ClickOrders, BatchLeavesOutUnreadableAndRefusedImagesAndReportsThem) {
    const fs::path folder = root() / "batch";
    ASSERT_TRUE(writeSyntheticMicrograph(folder / "a_good.tif", 21));
    writeFile("batch/b_header_only.tif", QByteArray("II*\0\x08\0\0\0", 8));
    fs::copy_file(root() / "broken" / "truncated.tif", folder / "c_truncated.tif");
    ASSERT_TRUE(writeSyntheticMicrograph(folder / "d_small.tif", 22, 800, 600));
    load(path("batch/a_good.tif"));
    OpenedUrls opened;
    DialogAnswers answers;
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Batch, Qt::LeftButton);

    ASSERT_EQ(answers.boxes.size(), 2u);  // the confirmation, then the one message
    const QString message = answers.boxes[1].text;
    for (const char* name : {"b_header_only.tif", "c_truncated.tif", "d_small.tif"})
        EXPECT_TRUE(message.contains(path(QString("batch/") + name))) << message.toStdString();
    EXPECT_TRUE(message.startsWith("3 images were left out")) << message.toStdString();
    for (const char* list : kLists) EXPECT_EQ(readFile(list).count('\n'), 1) << list;
    EXPECT_EQ(readFile("OutFiles/_AreaFreq%.txt").count('\n'), 2);

    ASSERT_EQ(reports("BatchRun").size(), 1);
    const QString report = path("OutFiles/Reports/BatchRun/" + reports("BatchRun")[0]);
    EXPECT_EQ(opened.files, QStringList({report}));
    const auto lines = probe::textLines(report.toStdString());
    const probe::TextLine row = probe::findLine(lines, "1)");
    const probe::TextLine heading = probe::findLine(lines, "Images left out of the batch results:");
    EXPECT_EQ(row.y, 700);
    EXPECT_EQ(heading.y, 685);  // the line after the last row
    // One entry each, in list order, each naming the file with its reason, at the size of
    // the report's text: a long one goes on over more lines instead of being squeezed.
    const auto perCharacter = [](const probe::TextLine& l) { return (l.xEnd - l.x) / l.text.size(); };
    std::string entries;
    double last = heading.y;
    for (const probe::TextLine& l : lines) {
        if (l.page != heading.page || l.y >= heading.y || l.y < heading.y - 15 * 12) continue;
        if (l.text.rfind("Overall group statistics", 0) == 0) break;
        EXPECT_GT(perCharacter(l), 0.85 * perCharacter(heading)) << l.text;
        EXPECT_EQ(l.y, last - 15) << l.text;
        last = l.y;
        entries += l.text + " ";
    }
    const char* const names[] = {"b_header_only.tif", "c_truncated.tif", "d_small.tif"};
    size_t at = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const size_t found = entries.find(path(QString("batch/") + name).toStdString(), at);
        ASSERT_NE(found, std::string::npos) << entries;
        at = found + 1;
    }
    EXPECT_GT(entries.size(), 3 * (path("batch/c_truncated.tif").size() + 20)) << entries;  // with the reasons
    // The statistics follow as they follow the rows: 30 points under the line after the last.
    EXPECT_EQ(probe::findLine(lines, "Overall group statistics").y, last - 15 - 30);
    EXPECT_TRUE(note().contains("1 image done")) << note().toStdString();
    EXPECT_TRUE(note().contains("3 left out")) << note().toStdString();
    EXPECT_TRUE(note().contains(QUrl::fromLocalFile(report).toString())) << note().toStdString();
}

// A folder without pictures: a message, and nothing run, emptied or written; the count is
// the folder's as the batch starts, not the list of the last load.
TEST_F(ClickOrders, BatchCountsTheFolderWhenItStarts) {
    load(image("a.tif"));
    for (const char* list : kLists) writeFile(list, "kept\r\n");
    for (const char* summary : kSummaries) writeFile(summary, "kept\r\n");
    for (const char* name : {"a.tif", "b.tif", "small.tif"}) QFile::remove(image(name));
    {
        DialogAnswers answers;
        QTest::mouseClick(controlsOf(*w)->BtnEnh1_Batch, Qt::LeftButton);
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].title, "Batch Run");
        EXPECT_TRUE(answers.boxes[0].text.contains(path("images"))) << answers.boxes[0].text.toStdString();
        EXPECT_TRUE(answers.boxes[0].text.contains("no TIFF image")) << answers.boxes[0].text.toStdString();
    }
    EXPECT_EQ(runModeOf(*w), 0);
    for (const char* list : kLists) EXPECT_EQ(readFile(list), "kept\r\n");
    for (const char* summary : kSummaries) EXPECT_EQ(readFile(summary), "kept\r\n");
    EXPECT_TRUE(reports("BatchRun").isEmpty());

    // Pictures added after the load are counted.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / ("n" + std::to_string(i) + ".tif"), 30 + i));
    DialogAnswers answers;
    answers.onBox = [](const MessageRequest&) { return QMessageBox::No; };
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Batch, Qt::LeftButton);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, BatchConfirmationText(path("images"), 2));
    EXPECT_TRUE(reports("BatchRun").isEmpty());
}

// After a single run, a batch, an export and a clean-up the status line says what was done
// and links the report or folder; without a viewer it says so and still shows the path.
TEST_F(ClickOrders, TheWindowSaysWhatHappenedAndWhere) {
    load(image("a.tif"));
    {
        OpenedUrls opened;
        QTest::mouseClick(controlsOf(*w)->BtnEnh1_Single, Qt::LeftButton);
        ASSERT_EQ(reports("SingleRun").size(), 1);
        const QString report = path("OutFiles/Reports/SingleRun/" + reports("SingleRun")[0]);
        EXPECT_TRUE(note().startsWith("Single run of a.tif done: report <a href=\"" +
                                      QUrl::fromLocalFile(report).toString() + "\""))
            << note().toStdString();
        // The link opens the report again.
        opened.files.clear();
        emit w->runNote()->linkActivated(QUrl::fromLocalFile(report).toString());
        EXPECT_EQ(opened.files, QStringList({report}));

        ASSERT_TRUE(QFile::copy(CSVCNV_PATH, path("csvcnv")));
        QTest::mouseClick(controlsOf(*w)->BtnEnh1_Excel, Qt::LeftButton);
        EXPECT_TRUE(note().startsWith("4 Excel files of the collected tables written to ")) << note().toStdString();
        EXPECT_TRUE(note().contains(QUrl::fromLocalFile(path("OutFiles/Excel")).toString())) << note().toStdString();
        EXPECT_EQ(opened.files.last(), path("OutFiles/Excel"));
    }

    // No viewer on this system: the note says so and keeps the path in view.
    const QByteArray pathVariable = qgetenv("PATH");
    QtTempDir nothing;
    qputenv("PATH", QFile::encodeName(nothing.path()));
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Single, Qt::LeftButton);
    qputenv("PATH", pathVariable);
    ASSERT_EQ(reports("SingleRun").size(), 2);
    const QString second = path("OutFiles/Reports/SingleRun/" + reports("SingleRun")[1]);
    EXPECT_TRUE(note().contains("No viewer is installed")) << note().toStdString();
    EXPECT_TRUE(note().contains(second.toHtmlEscaped())) << note().toStdString();

    DialogAnswers answers;  // confirms the clean-up
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Erase, Qt::LeftButton);
    EXPECT_TRUE(note().startsWith("Collected data erased")) << note().toStdString();
    EXPECT_TRUE(note().contains(QUrl::fromLocalFile(path("OutFiles")).toString())) << note().toStdString();
}

}  // namespace

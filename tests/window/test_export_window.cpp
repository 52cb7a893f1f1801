// The Work page's "Erase collected data" and "Generate Excel Files" buttons.
#include "AppTestSupport.h"
#include "MainForm.h"
#include "MessageBoxes.h"
#include "OpenedUrls.h"
#include "OutputFolders.h"
#include "ui_MainForm.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

// Answers every message box with `answer`, directly as it is asked, and keeps the last
// one's title and text.
class BoxAnswer {
public:
    // The handler captures `this`, so the object must stay where it was built while boxes may be
    // asked. `title` and `text` are declared before `answers_` and are therefore destroyed after
    // it.
    explicit BoxAnswer(QMessageBox::StandardButton answer) {
        answers_.onBox = [this, answer](const MessageRequest& r) {
            title = r.title;
            text = r.text;
            ++shown;
            return answer;
        };
    }
    // Each box overwrites these, while `shown` goes on counting; a test that expects one box has
    // to check `shown` too.
    QString title, text;
    int shown = 0;

private:
    DialogAnswers answers_;
};

class ExportWindowTest : public ProgramFolderTest {
protected:
    std::unique_ptr<TFormMain> w;

    // The base class comes first because it provides the folder. The output folders and the ini
    // are in place before the window is built, so it finds them from the start.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(QFile::encodeName(dir.path()).toStdString());
        writeIni("[Basic]\nImageType=1\n[SizeCalib]\n100um=258\n[Display]\nTask3=1\n");
        w = std::make_unique<TFormMain>(app);
        controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Work);
    }
    void TearDown() override {
        // The window goes before the base class tears down the folder it works in.
        w.reset();
        ProgramFolderTest::TearDown();
    }

    // Every entry below `folder`, relative, links not followed.
    QStringList tree(const QString& folder) const {
        QStringList out;
        // Hidden and System are asked for so that dot files, and links whose target is gone, are
        // listed as well: a leftover of that kind would otherwise go unnoticed.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
        // The iterator gives no fixed order, so the list is sorted to be comparable with another
        // tree or with sevenFolders().
        out.sort();
        return out;
    }
    QStringList sevenFolders() const {
        QStringList out;
        // Cuts the nine characters of "OutFiles/", so that "OutFiles/LastRun" becomes "LastRun",
        // the form tree(path("OutFiles")) gives.
        for (const char* f : kOutputFolders) out << QString(f).mid(QString("OutFiles/").size());
        out.sort();
        return out;
    }
    // A real sample picture processed by the Work page's button.
    void processSample(const QString& name) {
        const QString image = path(name);
        QDir().mkpath(QFileInfo(image).path());
        // QFile::copy refuses to overwrite, so a second call with the same name reuses the picture
        // and processes it again. A failed ASSERT here leaves only this helper; the calling test
        // goes on.
        if (!QFile::exists(image)) {
            ASSERT_TRUE(QFile::copy(KELVO_PATTERN_DIR "/Pattern01.tif", image));
        }
        w->setOpenPictureFileName(image);
        w->BtnEnh1_LoadClick();
        w->BtnEnh1_EnhanceClick();
        w->BtnEnh1_ProcessClick();
    }
};

// No, Enter (the default answer), Escape and the close box all keep every result.
TEST_F(ExportWindowTest, EraseAnsweredNoLeavesEveryFile) {
    writeFile("OutFiles/_AreaFreq%.txt", "Bin1\r\n");
    writeFile("OutFiles/Reports/SingleRun/SingleReport_x.pdf", "%PDF");
    const QStringList before = tree(path("OutFiles"));
    // These act on the real message box. BoxAnswer would not do here, as it replies to the request
    // itself and so tries neither the default button nor Escape.
    const std::pair<const char*, std::function<void(QMessageBox*)>> answers[] = {
        {"No button", [](QMessageBox* box) { box->button(QMessageBox::No)->click(); }},
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }},
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"close box", [](QMessageBox* box) { box->close(); }},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        QString title, text;
        int shown = 0;
        QTimer timer;
        timer.setInterval(10);
        // The erase call returns only once its box is answered, so the answer has to come from a
        // timer that fires in the box's own event loop. `answer` is copied by name because C++17
        // does not let a lambda capture a structured binding implicitly.
        QObject::connect(&timer, &QTimer::timeout, [&, answer = answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            title = box->windowTitle();
            text = box->text();
            // A box still open after its answer would be counted again at the next tick, 10 ms
            // later, and fail the check for exactly one.
            ++shown;
            answer(box);
        });
        timer.start();
        w->BtnEnh1_EraseClick(controlsOf(*w)->BtnEnh1_Erase);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(title, "Confirm");
        EXPECT_EQ(text,
                  "All your files containing previous results of analysis will be deleted from disk.\n"
                  "If necessary, copy OutFiles folder to some safe location before executing erase.\n\n"
                  "Continue with erasing ?");
        // Compares names only; a file emptied but left in place would pass.
        EXPECT_EQ(tree(path("OutFiles")), before);
    }
}

TEST_F(ExportWindowTest, EraseAnsweredYesLeavesTheSevenEmptyFoldersAndTouchesNothingElse) {
    writeFile("OutFiles/_AreaFreq%.txt", "Bin1\r\n");
    QDir(dir.path()).mkpath("OutFiles/Excel/my folder/deeper");
    writeFile("OutFiles/Excel/my folder/deeper/notes.txt", "x");
    // A folder outside the program's, reached through a link in LastRun: the erase has to remove
    // the link without following it, or keep.txt would go too.
    QtTempDir outside;
    QFile(outside.filePath("keep.txt")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.path(), path("OutFiles/LastRun/link")));
    writeFile("tmp.bmp", "BM");
    BoxAnswer answer(QMessageBox::Yes);
    w->BtnEnh1_EraseClick(controlsOf(*w)->BtnEnh1_Erase);
    EXPECT_EQ(answer.shown, 1);
    // Since tree() lists files as well as folders, equality proves both that the seven folders are
    // there and that nothing else is, the user's nested folder and the link included.
    EXPECT_EQ(tree(path("OutFiles")), sevenFolders());
    EXPECT_TRUE(QFile::exists(outside.filePath("keep.txt")));
    EXPECT_TRUE(QFile::exists(path("tmp.bmp")));
    EXPECT_TRUE(QFile::exists(iniPath()));
}

TEST_F(ExportWindowTest, AfterEraseTheNextRunWritesFreshTablesWithHeaders) {
    processSample("images/sample.tif");
    processSample("images/sample.tif");
    // Two runs of one picture add two lines: the table itself keeps repeats.
    ASSERT_EQ(readFile("OutFiles/_AreaFreq%.txt").count("\r\n"), 3);  // header and two lines
    {
        BoxAnswer answer(QMessageBox::Yes);
        w->BtnEnh1_EraseClick();
    }
    EXPECT_FALSE(QFile::exists(path("OutFiles/_AreaFreq%.txt")));
    processSample("images/sample.tif");
    const QList<QByteArray> lines = readFile("OutFiles/_AreaFreq%.txt").split('\n');
    // Splitting "header\r\nline\r\n" at '\n' gives three pieces, the last one empty; the '\r'
    // stays on the end of the others.
    ASSERT_EQ(lines.size(), 3);  // header, one line, and nothing after the last line end
    EXPECT_EQ(lines[0], "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image Class\r");
    EXPECT_TRUE(
        readFile("OutFiles/_Raw/_AreaCum.txt").startsWith("Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Total Image\r\n"));
}

TEST_F(ExportWindowTest, ExcelTurnsTheRunsTablesIntoSpreadsheetsAndShowsTheFolder) {
    ASSERT_TRUE(QFile::copy(CSVCNV_PATH, path("csvcnv")));
    // The spaces in the folder and file names check that the path comes through the conversion in
    // one piece.
    processSample("image folder/membrane 1.tif");
    processSample("image folder/membrane 1.tif");  // the same line again: skipped
    // With both folders gone, the export has to make OutFiles/Excel itself.
    QDir(path("OutFiles/Excel/_Raw")).removeRecursively();
    QDir(path("OutFiles/Excel")).removeRecursively();

    std::vector<MessageRequest> asked;
    setMessageAnswerer([&asked](const MessageRequest& r) {
        asked.push_back(r);
        return QMessageBox::Ok;
    });
    OpenedUrls opened;
    w->BtnEnh1_ExcelClick(controlsOf(*w)->BtnEnh1_Excel);
    // The answerer refers to the local `asked`, so it is taken out before the test ends.
    setMessageAnswerer({});
    ASSERT_EQ(opened.urls.size(), 1);
    const QString excel = QDir(dir.path()).absoluteFilePath("OutFiles/Excel");
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(excel));

    // The export waited for its converters: the spreadsheets are there as the folder shows.
    // Excel/_Raw is made by the clean-up only, so the raw tables have no place yet, and the
    // user learns which and why.
    const QString target = path("OutFiles/Excel/_AreaFreq%.xls");
    ASSERT_TRUE(QFile::exists(target));
    ASSERT_TRUE(QFile::exists(path("OutFiles/Excel/_AreaCum%.xls")));
    EXPECT_FALSE(QFile::exists(path("OutFiles/Excel/_Raw")));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Generate Excel Files");
    EXPECT_EQ(asked[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(asked[0].text.startsWith("2 of the collected tables could not be turned into Excel files:\n"))
        << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.contains("\nOutFiles/Excel/_Raw/_AreaFreq.xls: csvcnv: ")) << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.endsWith("\n\n2 Excel files written to " + excel + ".")) << asked[0].text.toStdString();
    EXPECT_EQ(w->runNote()->toolTip(),
              "2 Excel files of the collected tables written to " + excel + "; 2 could not be written.");

    QProcess dump;
    dump.start("/usr/bin/python3", {SHEET_DUMP_PY, target});
    ASSERT_TRUE(dump.waitForFinished(60000));
    const QJsonObject sheet = QJsonDocument::fromJson(dump.readAllStandardOutput()).object();
    const QJsonArray rows = sheet["rows"].toArray();
    // One row from two runs: neither the repeated line nor the header is counted. Its ten cells
    // are the eight bins, the image and the class.
    ASSERT_EQ(rows.size(), 1);
    const QJsonArray row = rows[0].toArray();
    ASSERT_EQ(row.size(), 10);
    EXPECT_EQ(row[8].toString(), path("image folder/membrane 1.tif"));
    EXPECT_EQ(row[9].toDouble(), 1.0);  // Pattern01 is closest to pattern 1
    double sum = 0;
    // The eight bins are percentages of one whole, so they add up to 100.
    for (int i = 0; i < 8; ++i) sum += row[i].toDouble();
    EXPECT_NEAR(sum, 100.0, 1e-9);
}

// However the export ends, the status line says what was written and where, and a failure
// is told in a box: also where no file manager can show the folder.
TEST_F(ExportWindowTest, ExcelSaysWhatWasWrittenAndWhereWithOrWithoutAFileManager) {
    const QString excel = QDir(dir.path()).absoluteFilePath("OutFiles/Excel");
    const QString noViewer = " No viewer is installed to open it: find it at that place.";
    const struct {
        const char* name;
        bool converter, tables, fileManager;
        QString note;  // plain, as the tooltip holds it
        QString box;   // the start of the box's text; empty: no box
    } cases[] = {
        {"written, no file manager", true, true, false,
         "4 Excel files of the collected tables written to " + excel + "." + noViewer, ""},
        {"written, shown", true, true, true, "4 Excel files of the collected tables written to " + excel + ".", ""},
        {"no converter", false, true, true, "No Excel file written to " + excel + ".",
         "4 of the collected tables could not be turned into Excel files:\n\nOutFiles/Excel/_AreaFreq%.xls: the "
         "converter " +
             path("csvcnv") + " could not be started"},
        {"no table yet", true, false, true,
         "No Excel file written: " + QDir(dir.path()).absoluteFilePath("OutFiles") + " holds no collected table yet.",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Each case starts from empty folders, so tables and spreadsheets of the case before
            // cannot change its counts.
            BoxAnswer yes(QMessageBox::Yes);
            w->BtnEnh1_EraseClick();
        }
        // The last case's converter has to go, both for the case without one and because
        // QFile::copy would fail on an existing file.
        QFile::remove(path("csvcnv"));
        if (c.converter) {
            ASSERT_TRUE(QFile::copy(CSVCNV_PATH, path("csvcnv")));
        }
        if (c.tables) processSample("images/sample.tif");
        std::vector<MessageRequest> asked;
        setMessageAnswerer([&asked](const MessageRequest& r) {
            asked.push_back(r);
            return QMessageBox::Ok;
        });
        const QByteArray pathVariable = qgetenv("PATH");
        QtTempDir nothing;  // no program at all, so no file manager either
        if (!c.fileManager) qputenv("PATH", QFile::encodeName(nothing.path()));
        std::unique_ptr<OpenedUrls> desktop;
        if (c.fileManager) desktop = std::make_unique<OpenedUrls>();
        w->BtnEnh1_ExcelClick(controlsOf(*w)->BtnEnh1_Excel);
        // Restored ahead of the checks, since a failing ASSERT leaves the test at once and would
        // pass the empty PATH on to later tests.
        qputenv("PATH", pathVariable);
        setMessageAnswerer({});
        EXPECT_EQ(w->runNote()->toolTip(), c.note);
        // The note links to the Excel folder, or to OutFiles itself when there was no table to
        // convert.
        EXPECT_TRUE(w->runNote()->text().contains(QUrl::fromLocalFile(c.tables ? excel : path("OutFiles")).toString()));
        ASSERT_EQ(asked.size(), c.box.isEmpty() ? 0u : 1u);
        if (!c.box.isEmpty()) {
            EXPECT_TRUE(asked[0].text.startsWith(c.box)) << asked[0].text.toStdString();
        }
        if (desktop) {
            // The folder is shown only when something was written: once for "written, shown", not
            // at all without a converter or a table.
            EXPECT_EQ(desktop->urls.size(), c.note.startsWith("4 Excel") ? 1 : 0);
        }
    }
}

}  // namespace

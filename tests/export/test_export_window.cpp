// The Work page's "Erase collected data" and "Generate Excel Files" buttons.
#include "../app/AppTestSupport.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "ui_MainForm.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

// Answers every message box with `answer`, directly as it is asked, and keeps the last
// one's title and text.
class BoxAnswer {
public:
    // The handler captures this, so the object has to stay in place and in scope until the click
    // under test has returned. No real box needs an event loop here, unlike the test of the four
    // ways to say no.
    explicit BoxAnswer(QMessageBox::StandardButton answer) {
        answers_.onBox = [this, answer](const MessageRequest& r) {
            title = r.title;
            text = r.text;
            ++shown;
            return answer;
        };
    }
    QString title, text;
    int shown = 0;

private:
    DialogAnswers answers_;
};

// QDesktopServices finds the slot by its name in the meta-object, which is why this small class
// needs Q_OBJECT, a slot and the moc include at the end of the file. Renaming open means changing
// the string given to setUrlHandler too.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class ExportWindowTest : public ProgramFolderTest {
protected:
    std::unique_ptr<TFormMain> w;

    // The base class comes first because it supplies dir and app. The output folders and the
    // settings file are then in place before the form is built on them.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(QFile::encodeName(dir.path()).toStdString());
        writeIni("[Basic]\nImageType=1\n[SizeCalib]\n100um=258\n[Display]\nTask3=1\n");
        w = std::make_unique<TFormMain>(app);
        w->ui->PageControl->setCurrentWidget(w->ui->TabSheet_Work);
    }
    void TearDown() override {
        // The form is destroyed before the base class tears down the app and the folder that it
        // was built with.
        w.reset();
        ProgramFolderTest::TearDown();
    }

    // Every entry below `folder`, relative, links not followed.
    QStringList tree(const QString& folder) const {
        QStringList out;
        // Hidden and System bring in dot files and dangling links, so that a leftover of either
        // kind makes a comparison fail instead of going unseen.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
        // QDirIterator promises no order, so both lists are sorted before they are compared.
        out.sort();
        return out;
    }
    QStringList sevenFolders() const {
        QStringList out;
        // Cuts the nine characters of "OutFiles/", so "OutFiles/LastRun" becomes "LastRun", the
        // form that tree gives. As tree lists parents as well as their children, kOutputFolders
        // has to name both.
        for (const char* f : kOutputFolders) out << QString(f).mid(QString("OutFiles/").size());
        out.sort();
        return out;
    }
    // A real sample picture processed by the Work page's button.
    void processSample(const QString& name) {
        // Missing parent folders are made, and the picture is copied just once, so a second call
        // with the same name processes the same file again. A failed ASSERT in here leaves this
        // helper only; the calling test goes on.
        const QString image = path(name);
        QDir().mkpath(QFileInfo(image).path());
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
    // Each entry acts on the real message box, because the default button and the Escape button
    // are properties of the box that a ready-made answer would skip.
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
        // The erase click blocks in the box's own event loop. A timer started beforehand still
        // fires inside that loop and can answer from there; it dies with each pass, so no tick
        // reaches the next one.
        QTimer timer;
        timer.setInterval(10);
        // The init-capture copies answer, since a C++17 lambda cannot capture a structured binding
        // by name.
        QObject::connect(&timer, &QTimer::timeout, [&, answer = answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick may come before the box is up; it is passed over and the next one, 10 ms
            // later, tries again.
            if (!box || !box->isVisible()) return;
            title = box->windowTitle();
            text = box->text();
            ++shown;
            answer(box);
        });
        timer.start();
        w->BtnEnh1_EraseClick(w->ui->BtnEnh1_Erase);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(title, "Confirm");
        EXPECT_EQ(text,
                  "All your files containing previous results of analysis will be deleted from disk.\n"
                  "If necessary, copy OutFiles folder to some safe location before executing erase.\n\n"
                  "Continue with erasing ?");
        // All four passes share the same files, so a deletion in one pass would also fail those
        // after it.
        EXPECT_EQ(tree(path("OutFiles")), before);
    }
}

TEST_F(ExportWindowTest, EraseAnsweredYesLeavesTheSevenEmptyFoldersAndTouchesNothingElse) {
    writeFile("OutFiles/_AreaFreq%.txt", "Bin1\r\n");
    QDir(dir.path()).mkpath("OutFiles/Excel/my folder/deeper");
    writeFile("OutFiles/Excel/my folder/deeper/notes.txt", "x");
    // The link inside LastRun leads to a folder elsewhere. Erasing has to remove the link itself
    // and not walk through it, or keep.txt would be lost.
    QTemporaryDir outside;
    QFile(outside.filePath("keep.txt")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside.path(), path("OutFiles/LastRun/link")));
    // This file lies beside OutFiles in the program folder, and so outside what may be erased.
    writeFile("tmp.bmp", "BM");
    BoxAnswer answer(QMessageBox::Yes);
    w->BtnEnh1_EraseClick(w->ui->BtnEnh1_Erase);
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(tree(path("OutFiles")), sevenFolders());
    EXPECT_TRUE(QFile::exists(outside.filePath("keep.txt")));
    EXPECT_TRUE(QFile::exists(path("tmp.bmp")));
    EXPECT_TRUE(QFile::exists(iniPath()));
}

TEST_F(ExportWindowTest, AfterEraseTheNextRunWritesFreshTablesWithHeaders) {
    processSample("images/sample.tif");
    processSample("images/sample.tif");
    ASSERT_EQ(readFile("OutFiles/_AreaFreq%.txt").count("\r\n"), 3);  // header and two lines
    {
        // The inner scope limits the Yes answer to the erase; the run that follows is not meant to
        // ask anything.
        BoxAnswer answer(QMessageBox::Yes);
        w->BtnEnh1_EraseClick();
    }
    EXPECT_FALSE(QFile::exists(path("OutFiles/_AreaFreq%.txt")));
    processSample("images/sample.tif");
    // Splitting "header\r\nline\r\n" at '\n' gives three parts, the last one empty, and leaves the
    // '\r' on the header compared below.
    const QList<QByteArray> lines = readFile("OutFiles/_AreaFreq%.txt").split('\n');
    ASSERT_EQ(lines.size(), 3);  // header, one line, and nothing after the last line end
    EXPECT_EQ(lines[0], "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image Class\r");
    EXPECT_TRUE(readFile("OutFiles/_Raw/_AreaCum.txt").startsWith("Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Total Image\r\n"));
}

TEST_F(ExportWindowTest, ExcelTurnsTheRunsTablesIntoSpreadsheetsAndShowsTheFolder) {
    ASSERT_TRUE(QFile::copy(CSVCNV_PATH, path("csvcnv")));
    processSample("image folder/membrane 1.tif");
    processSample("image folder/membrane 1.tif");  // the same line again: skipped
    // With the Excel folder gone, the click has to make it again before a converter can write
    // there.
    QDir(path("OutFiles/Excel/_Raw")).removeRecursively();
    QDir(path("OutFiles/Excel")).removeRecursively();

    UrlRecorder recorder;
    // The handler takes the place of the desktop's file manager and holds for the whole process.
    // It is removed again before the first ASSERT after the click, which could leave the test
    // early.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    QElapsedTimer pause;
    pause.start();
    w->BtnEnh1_ExcelClick(w->ui->BtnEnh1_Excel);
    EXPECT_GE(pause.elapsed(), 1000);  // the converters get their second before the folder is shown
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(QDir(dir.path()).absoluteFilePath("OutFiles/Excel")));

    // Excel/_Raw is made by the clean-up only, so the raw tables have no place yet.
    const QString target = path("OutFiles/Excel/_AreaFreq%.xls");
    // The converters may still be running when the click returns, so the test polls for both
    // spreadsheets, for 30 seconds at the longest.
    QElapsedTimer clock;
    clock.start();
    while (!(QFile::exists(target) && QFile::exists(path("OutFiles/Excel/_AreaCum%.xls"))) && clock.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_TRUE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(path("OutFiles/Excel/_Raw")));

    QProcess dump;
    dump.start("/usr/bin/python3", {SHEET_DUMP_PY, target});
    ASSERT_TRUE(dump.waitForFinished(60000));
    const QJsonObject sheet = QJsonDocument::fromJson(dump.readAllStandardOutput()).object();
    const QJsonArray rows = sheet["rows"].toArray();
    // The text table has a header and two equal lines; the sheet keeps neither the header nor the
    // repeat, which leaves one row.
    ASSERT_EQ(rows.size(), 1);
    const QJsonArray row = rows[0].toArray();
    // Eight bins, the image path and the class. The path contains blanks although blanks also part
    // the columns, so finding it whole in cell 8 shows that it was not split.
    ASSERT_EQ(row.size(), 10);
    EXPECT_EQ(row[8].toString(), path("image folder/membrane 1.tif"));
    EXPECT_EQ(row[9].toDouble(), 1.0);  // Pattern01 is closest to pattern 1
    // The bins are percentages of one whole. The narrow tolerance leaves little room for values
    // rounded on their way into the sheet.
    double sum = 0;
    for (int i = 0; i < 8; ++i) sum += row[i].toDouble();
    EXPECT_NEAR(sum, 100.0, 1e-9);
}

}  // namespace

#include "test_export_window.moc"

// The image workspace of the Work page: load, reload, save, the library exchange, the
// readout and the Welcome page's links and pulse.
#include "QtPicture.h"
#include "AppTestSupport.h"
#include "FileListBox.h"
#include "ImageIO.h"
#include "IniFile.h"
#include "MainForm.h"
#include "OpenedUrls.h"
#include "ProcessLimits.h"
#include "MessageBoxes.h"
#include "TBtnEnh.h"
#include "kelvo/KelvoLibrary.h"
#include "ui_MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <opencv2/core/utility.hpp>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// Builds a grey ramp whose value follows from its position: one level more per column, three more
// per row, wrapping at 256. A shifted, flipped or cropped picture therefore differs from the
// expected one. Example without a shift: column 10 of row 949 holds (10 + 2847) % 256 = 41.
QImage rampImage(int w, int h, int shift = 0) {
    QImage img(w, h, QImage::Format_Grayscale8);
    // Written row by row through scanLine because QImage pads rows to a multiple of four bytes; a
    // width of 65 takes 68 bytes a row, so the pixels are not one continuous block.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.scanLine(y)[x] = static_cast<uchar>((x + 3 * y + shift) % 256);
    return img;
}

// Gives a test a shown main window with the Work page in front and an empty picture folder. The
// helpers either call the window's handlers directly or send events to its widgets, and the tests
// then compare the window, the session and the ini file with each other.
class WorkspaceTest : public ProgramFolderTest {
protected:
    std::unique_ptr<TFormMain> w;
    QString images;  // a folder of pictures beside the program folder's files

    // The order matters: the base class makes the program folder that path() and writeIni() work
    // in, and the ini file is in place before the window is built, so that the window starts under
    // these settings.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        writeIni("[Display]\nTask1=1\nTask2=1\n");
        ASSERT_TRUE(QDir(dir.path()).mkdir("images"));
        images = path("images");
        w = std::make_unique<TFormMain>(app);
        w->resize(1280, 900);
        w->show();
        controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Work);
    }
    // The window goes first, while the app object it was built with and the program folder are
    // still there. Left to the fixture's destructor, it would outlive the base class's TearDown.
    void TearDown() override {
        w.reset();
        ProgramFolderTest::TearDown();
    }

    // Uses EXPECT and not ASSERT because ASSERT needs a function returning void; the path comes
    // back even when saving failed. The format is named explicitly, so it does not depend on the
    // ending of the file name.
    QString makeTiff(const QString& name, int width, int height, int shift = 0) const {
        const QString file = QDir(images).filePath(name);
        EXPECT_TRUE(rampImage(width, height, shift).save(file, "TIFF"));
        return file;
    }
    // Calls the handler directly instead of clicking, so no dialog opens and an exception of the
    // load reaches the test. The tests of unreadable files and of long paths rely on that.
    void loadWithoutDialog(const QString& file) {
        w->setOpenPictureFileName(file);
        w->BtnEnh1_LoadClick();
    }
    QString lastLoadInFile() const { return IniFile(iniPath()).readString("Files", "LastLoad", "<none>"); }
    // Delivers the event synchronously, wherever the real pointer is. A move needs a QMouseEvent,
    // which carries the position in the widget's coordinates; for Enter and Leave a plain QEvent
    // is sent and pos is ignored.
    void sendToImage1(QEvent::Type type, QPoint pos = {}) {
        if (type == QEvent::MouseMove) {
            QMouseEvent e(type, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(controlsOf(*w)->Image1, &e);
        } else {
            QEvent e(type);
            QApplication::sendEvent(controlsOf(*w)->Image1, &e);
        }
    }
};

// Follows one load through the real button and checks every place that names or shows the file:
// picture, labels, ini file, session and file list. It then checks that results belonging to the
// earlier picture are reset.
TEST_F(WorkspaceTest, LoadKeepsTheTop950RowsAndPointsEverythingAtTheFile) {
    const QString file = makeTiff("tall.tif", 1280, 1200);
    makeTiff("other.TIF", 8, 8);
    // The copy holds a valid TIFF under another ending. That it is absent from the list below
    // shows that the list goes by the name, while "other.TIF" shows that the case of the ending
    // does not matter.
    QFile::copy(file, QDir(images).filePath("notes.txt"));
    // Plants a comparison result as if left by an earlier picture; the load has to put back
    // "Distance = ?" and the white background.
    w->labelSim(4)->setText("Distance = 1.00");
    TFormMain::setLabelBackground(w->labelPat(4), Qt::green);

    DialogAnswers answers;
    answers.chooseFile(file);
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Load, Qt::LeftButton);
    ASSERT_EQ(answers.files.size(), 1u);
    EXPECT_EQ(answers.files[0].objectName, "OpenPictureDialog1");
    EXPECT_FALSE(answers.files[0].save);
    // It opens at the current image ("Sample.tif" of the program folder at first).
    EXPECT_EQ(answers.files[0].directory, QDir(dir.path()).absolutePath());
    EXPECT_EQ(answers.files[0].selectedFile, "Sample.tif");
    ASSERT_TRUE(answers.boxes.empty()) << answers.boxes[0].text.toStdString();

    EXPECT_EQ(toQImage(w->picture()).size(), QSize(1280, 950));
    // Tells the top rows from the bottom ones: row 949 of the file has 41 in column 10, whereas
    // keeping the last 950 rows would put file row 1199 here, with (10 + 3597) % 256 = 23.
    EXPECT_EQ(toQImage(w->picture()).constScanLine(949)[10], rampImage(1280, 1200).constScanLine(949)[10]);
    EXPECT_EQ(controlsOf(*w)->Image1->size(), QSize(1280, 950));
    EXPECT_EQ(controlsOf(*w)->Label1_LastLoad->text(), file);
    EXPECT_EQ(controlsOf(*w)->Label1_LastLoad->toolTip(), file);
    EXPECT_EQ(lastLoadInFile(), file);
    EXPECT_EQ(QString::fromLocal8Bit(sessionOf(*w).lastFileName()), file);
    EXPECT_EQ(controlsOf(*w)->FileListBox->directory(), images);
    EXPECT_EQ(controlsOf(*w)->FileListBox->fileNames(), QStringList({"other.TIF", "tall.tif"}));
    // The load must not move the working directory to the picture's folder, because the library
    // exchange uses the relative name "tmp.bmp", which is resolved against it.
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(w->labelSim(4)->text(), "Distance = ?");
    EXPECT_EQ(TFormMain::labelBackground(w->labelPat(4)), QColor(Qt::white));

    // The readout never goes below row 949.
    sendToImage1(QEvent::Enter);
    EXPECT_TRUE(controlsOf(*w)->Label1_GrayLevel->isVisible());
    sendToImage1(QEvent::MouseMove, {1279, 949});
    // (1279 + 2847) % 256 = 30, so the readout at the last pixel is "1279,949 30".
    const int g = rampImage(1280, 1200).constScanLine(949)[1279];
    EXPECT_EQ(controlsOf(*w)->Label1_GrayLevel->text(), QString("1279,949 %1").arg(g));
    // Row 950 is the first one outside the picture. The whole text stays as it was, column
    // included: the position is ignored, not pulled back to the edge, which would have given
    // "3,949".
    sendToImage1(QEvent::MouseMove, {3, 950});
    EXPECT_EQ(controlsOf(*w)->Label1_GrayLevel->text(), QString("1279,949 %1").arg(g));
    sendToImage1(QEvent::Leave);
    EXPECT_FALSE(controlsOf(*w)->Label1_GrayLevel->isVisible());
}

// Guards the layout: when a control is added to the column, this fails once the column no longer
// fits the viewport at 1024 x 768.
TEST_F(WorkspaceTest, CommandColumnFitsTheSmallestWindowWithoutScrolling) {
    w->resize(1024, 768);
    // Lets the pending resize and layout events run before anything is measured.
    QApplication::processEvents();
    // A window whose minimum size is larger would not take the requested size, and the
    // measurements below would then be of another window size.
    ASSERT_EQ(w->size(), QSize(1024, 768));
    QWidget* column = w->findChild<QWidget*>("Panel4");
    auto* holder = w->findChild<QScrollArea*>("Panel4Scroll");
    ASSERT_TRUE(column && holder);
    EXPECT_EQ(column->width(), 372);
    EXPECT_LE(column->height(), holder->viewport()->height());
    // A maximum of 0 means that the scroll bar has no way to go, so the whole column is in view.
    EXPECT_EQ(holder->verticalScrollBar()->maximum(), 0);
    // Everything of the column lies inside it, the bottom row and the last-load line too.
    for (QWidget* child : column->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(column->rect().contains(child->geometry())) << child->objectName().toStdString();
}

// A cancelled dialog has to leave no trace, so the ini file is compared byte for byte with its
// state before the click, besides the picture, the label and the names.
TEST_F(WorkspaceTest, CancellingTheOpenDialogChangesNothing) {
    const QString file = makeTiff("a.tif", 64, 32);
    loadWithoutDialog(file);
    const QByteArray before = readFile("KelvoExplorer.ini");
    DialogAnswers answers;  // cancels the dialog
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Load, Qt::LeftButton);
    ASSERT_EQ(answers.files.size(), 1u);
    EXPECT_EQ(answers.files[0].directory, images);  // at the current image
    EXPECT_EQ(answers.files[0].selectedFile, "a.tif");
    EXPECT_EQ(toQImage(w->picture()), rampImage(64, 32));
    EXPECT_EQ(controlsOf(*w)->Label1_LastLoad->text(), file);
    EXPECT_EQ(w->openPictureFileName(), file);
    EXPECT_EQ(readFile("KelvoExplorer.ini"), before);
    EXPECT_EQ(QString::fromLocal8Bit(sessionOf(*w).lastFileName()), file);
}

// Here the folder itself is gone. The window answers with a warning instead of a read error, opens
// no file dialog of its own accord, keeps the picture and moves the file list to the program
// folder, since the listed folder no longer exists.
TEST_F(WorkspaceTest, ReloadAfterTheFolderWasDeletedExplainsAndKeepsThePicture) {
    const QString file = makeTiff("a.tif", 64, 32);
    loadWithoutDialog(file);
    ASSERT_TRUE(QDir(images).removeRecursively());
    DialogAnswers answers;
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Reload, Qt::LeftButton);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "Problem reloading image file");
    EXPECT_EQ(answers.boxes[0].text,
              "Current reload folder or image doesn't exist.\nUse \"Load ...\" button to open the image you want.");
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(answers.boxes[0].owned);
    EXPECT_TRUE(answers.files.empty());
    EXPECT_EQ(toQImage(w->picture()), rampImage(64, 32));
    EXPECT_EQ(controlsOf(*w)->FileListBox->directory(), QDir(dir.path()).absolutePath());
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).absolutePath());
}

// Unlike the test before, the folder exists and the file does not: the outcome is the critical
// error box naming the file. The session's name stays empty, as no load has succeeded.
TEST_F(WorkspaceTest, ReloadOfTheDefaultNameShowsTheReadError) {
    DialogAnswers answers;
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Reload, Qt::LeftButton);  // "Sample.tif", not in the program folder
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].objectName, "ErrorMessageBox");
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(answers.boxes[0].text.contains("Sample.tif")) << answers.boxes[0].text.toStdString();
    EXPECT_TRUE(toQImage(w->picture()).isNull());
    EXPECT_STREQ(sessionOf(*w).lastFileName(), "");
    EXPECT_TRUE(w->isVisible());  // the program goes on
}

TEST_F(WorkspaceTest, UnreadableFileChangesNothing) {
    const QString good = makeTiff("a.tif", 64, 32);
    loadWithoutDialog(good);
    const QString junk = QDir(images).filePath("junk.tif");
    {
        // The inner block closes the file, so its bytes are on disk before the load reads them.
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("junk");
    }
    EXPECT_THROW(loadWithoutDialog(junk), std::runtime_error);
    EXPECT_EQ(toQImage(w->picture()), rampImage(64, 32));
    EXPECT_EQ(controlsOf(*w)->Image1->size(), QSize(64, 32));
    EXPECT_EQ(QString::fromLocal8Bit(sessionOf(*w).lastFileName()), good);
    // A picture that cannot be read renames nothing.
    EXPECT_EQ(controlsOf(*w)->Label1_LastLoad->text(), good);
    EXPECT_EQ(lastLoadInFile(), good);
}

// Checks both sides of the limit of a 260-byte field: a path over 300 characters is refused with
// nothing changed, and one of exactly 259 bytes is taken.
TEST_F(WorkspaceTest, PathLongerThanTheBufferIsRefusedBeforeAnythingChanges) {
    const QString good = makeTiff("a.tif", 64, 32);
    loadWithoutDialog(good);
    // Grows the path by 41 characters a step until it has at least 300. Many short folder names
    // are used because a file system also limits the length of a single name, commonly to 255
    // bytes.
    QString deep = images;
    while (deep.size() < 300) deep += "/" + QString(40, 'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString longFile = deep + "/long.tif";
    ASSERT_TRUE(rampImage(8, 8).save(longFile, "TIFF"));
    // A try block instead of EXPECT_THROW, because the wording of the message is checked too; the
    // failure after the call catches a load that does not throw.
    try {
        loadWithoutDialog(longFile);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("The image path is too long")) << e.what();
        // It says why the limit is there and what to do about it.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("in a field of 260 bytes")) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("make a link with a short name to its folder")) << e.what();
    }
    EXPECT_EQ(toQImage(w->picture()), rampImage(64, 32));
    EXPECT_EQ(QString::fromLocal8Bit(sessionOf(*w).lastFileName()), good);
    EXPECT_EQ(controlsOf(*w)->Label1_LastLoad->text(), good);
    EXPECT_EQ(lastLoadInFile(), good);

    // 259 bytes still fit with the terminator.
    QString edge = images + "/" + QString(259 - images.size() - 5, 'e') + ".tif";
    // The 5 taken off stands for the slash and ".tif". With a folder path of 40 characters there
    // are 214 letters: 40 + 1 + 214 + 4 = 259. The check counts encoded bytes, since the limit is
    // in bytes and a non-ASCII folder name would take more of them than characters.
    ASSERT_EQ(QFile::encodeName(edge).size(), 259);
    ASSERT_TRUE(rampImage(8, 8).save(edge, "TIFF"));
    loadWithoutDialog(edge);
    EXPECT_EQ(QString::fromLocal8Bit(sessionOf(*w).lastFileName()), edge);
    // Index 259 is the last byte of the field, so the terminator sits exactly at its end.
    EXPECT_EQ(sessionOf(*w).lastFileName()[259], '\0');
}

// The real dialog: under the TIFF filter the name it hands back gets a TIFF picture.
TEST_F(WorkspaceTest, SaveWithTheTiffFilterWritesATiffUnderTheGivenName) {
    ModalWatcher watcher;
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Save, Qt::LeftButton);  // nothing loaded: no dialog
    EXPECT_EQ(watcher.fileDialogs, 0);

    // An odd width makes the rows need padding, so a writer or reader that mistook the row length
    // would skew the picture.
    loadWithoutDialog(makeTiff("a.tif", 65, 31));
    const QString target = path("copy.tif");
    // Set before the click, because the dialog opens and is answered while the click is still
    // being handled.
    watcher.onFileDialog = [&](QFileDialog* d) {
        d->selectNameFilter("TIFF Images (*.tif)");
        d->selectFile(target);
        // The cast is needed because accept is protected in QFileDialog and public in QDialog; the
        // call is virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();  // QFileDialog::accept checks the name like a user click
    };
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Save, Qt::LeftButton);
    EXPECT_EQ(watcher.fileDialogs, 1);
    EXPECT_FALSE(QFile::exists(target + ".bmp"));
    // These are the two byte-order marks a TIFF file can begin with; a bitmap saved under the name
    // "copy.tif" would fail here.
    EXPECT_TRUE(readFile("copy.tif").startsWith("II*") || readFile("copy.tif").startsWith("MM"));
    EXPECT_EQ(toQImage(readWorkspaceImage(target, nullptr)), rampImage(65, 31));
}

// Library calls seen by the exchange; the fake "library" inverts the picture.
struct LibraryLog {
    // The fakes are plain functions and have no state of their own, so they share this record.
    // ExchangeTest clears it for each test; otherwise the calls of one test would show up in the
    // next.
    QStringList calls;
    QImage seenOnLoad;
};
LibraryLog gLog;

// Reads the file during the call, because the save that may follow writes to the same name. It
// returns 0 for success, as the real calls do.
int fakeLoad(const char* p) {
    gLog.calls << QString("load %1").arg(p);
    gLog.seenOnLoad = toQImage(readWorkspaceImage(p, nullptr));
    return 0;
}
// Writes a picture that differs from the one sent, so the window can show it only by reading the
// file back: grey 41 becomes 214. The inversion works on a copy, and seenOnLoad keeps the picture
// as it was received.
int fakeSave(const char* p) {
    gLog.calls << QString("save %1").arg(p);
    QImage inverted = gLog.seenOnLoad;
    inverted.invertPixels();
    return writeBmp8(inverted, p, nullptr) ? 0 : -1;
}
int fakeCorrect(int v) {
    gLog.calls << QString("correct %1").arg(v);
    return 0;
}
int fakeEnhance(int v) {
    gLog.calls << QString("enhance %1").arg(v);
    return 0;
}
int fakeHistogram() {
    gLog.calls << "histogram";
    return 0;
}

class ExchangeTest : public WorkspaceTest {
protected:
    // The window must exist before its session's calls are replaced. The entries go by position,
    // so a change of their order in the session's type must be repeated here. fakeCorrect fills
    // three places, and a call through any of them is logged as "correct".
    void SetUp() override {
        WorkspaceTest::SetUp();
        gLog = {};
        sessionOf(*w).imageCalls = {fakeLoad,      fakeSave,    fakeCorrect, fakeEnhance,
                                    fakeHistogram, fakeCorrect, fakeCorrect, {}};
    }
};

// Checks the exchange file as well as the calls: without a picture nothing may be written for the
// library either.
TEST_F(ExchangeTest, NothingHappensWithoutAPicture) {
    w->BtnEnh1_EnhanceClick();
    w->BtnEnh1_CorrectClick();
    w->Image1DblClick();
    EXPECT_TRUE(gLog.calls.isEmpty());
    EXPECT_FALSE(QFile::exists(path("tmp.bmp")));
}

// The order 3, 1, 2 differs at each step from a count of the clicks, so the value has to come from
// the checked button. The log also fixes the path of an exchange: the picture goes out, the step
// runs, the result comes back.
TEST_F(ExchangeTest, EnhancePassesTheCheckedObjectSize) {
    loadWithoutDialog(makeTiff("a.tif", 1300, 960));
    const std::pair<QRadioButton*, int> cases[] = {{controlsOf(*w)->RadioButtonMethodsPoreSize3, 3},
                                                   {controlsOf(*w)->RadioButtonMethodsPoreSize1, 1},
                                                   {controlsOf(*w)->RadioButtonMethodsPoreSize2, 2}};
    for (const auto& [radio, expected] : cases) {
        radio->setChecked(true);
        gLog.calls.clear();
        QTest::mouseClick(controlsOf(*w)->BtnEnh1_Enhance, Qt::LeftButton);
        EXPECT_EQ(gLog.calls, QStringList({"load tmp.bmp", QString("enhance %1").arg(expected), "save tmp.bmp"}));
    }
}

TEST_F(ExchangeTest, TheWindowShowsTheNoticesTheLibraryLeft) {
    loadWithoutDialog(makeTiff("a.tif", 1300, 960));
    std::vector<std::pair<std::string, std::string>> waiting = {{"upDiff", "-7"}, {"floodFill exception", "x"}};
    // Stands for the library's queue: each call hands over one notice and removes it, and false
    // says that none is left. The window has to go on asking until then, or the second notice
    // would not appear after the first.
    sessionOf(*w).imageCalls.takeNotice = [&waiting](std::string& caption, std::string& text) {
        if (waiting.empty()) return false;
        caption = waiting.front().first;
        text = waiting.front().second;
        waiting.erase(waiting.begin());
        return true;
    };
    // The boxes are answered directly, as they are asked.
    std::vector<MessageRequest> asked;
    // The answerer holds a reference to the local list, so it is taken away before the checks. An
    // ASSERT that fails leaves the function at once and would otherwise leave it in place for
    // later tests.
    setMessageAnswerer([&asked](const MessageRequest& r) {
        asked.push_back(r);
        return QMessageBox::Ok;
    });
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Enhance, Qt::LeftButton);
    // The second step finds the queue empty and must not show the earlier notices again.
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Enhance, Qt::LeftButton);
    setMessageAnswerer({});
    ASSERT_EQ(asked.size(), 2u);  // each notice once
    EXPECT_EQ(asked[0].title, "upDiff");
    EXPECT_EQ(asked[0].text, "-7");
    EXPECT_EQ(asked[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(asked[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(asked[0].owned);
    EXPECT_EQ(asked[1].title, "floodFill exception");
    EXPECT_EQ(asked[1].text, "x");
}

// The result of a step replaces the pixels and nothing else: the label still names the loaded file
// and the ini file stays the same byte for byte.
TEST_F(ExchangeTest, TheLibrarysPictureComesBackWithoutTouchingNameOrSize) {
    const QString file = makeTiff("a.tif", 70, 40);
    loadWithoutDialog(file);
    const QByteArray ini = readFile("KelvoExplorer.ini");
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Correct, Qt::LeftButton);
    EXPECT_EQ(gLog.calls, QStringList({"load tmp.bmp", "correct 0", "save tmp.bmp"}));
    EXPECT_EQ(gLog.seenOnLoad, rampImage(70, 40));  // tmp.bmp held the picture
    QImage inverted = rampImage(70, 40);
    inverted.invertPixels();
    EXPECT_EQ(toQImage(w->picture()), inverted);
    EXPECT_EQ(controlsOf(*w)->Image1->size(), QSize(70, 40));
    EXPECT_EQ(controlsOf(*w)->Label1_LastLoad->text(), file);
    EXPECT_EQ(readFile("KelvoExplorer.ini"), ini);

    gLog.calls.clear();
    QTest::mouseDClick(controlsOf(*w)->Image1, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // There is no save here: drawing a histogram does not change the picture, so none is fetched
    // back.
    EXPECT_EQ(gLog.calls, QStringList({"load tmp.bmp", "histogram"}));
}

// The histogram is of what a run analyses: the library holds, when it draws it, exactly the
// analysed area under the Picture choices (today's cut, the whole picture, either without
// the data bar), whatever the library's whole-picture flag was before. A picture that
// cannot be analysed still gets the histogram of the picture shown.
TEST_F(WorkspaceTest, TheHistogramIsOfTheAnalysedArea) {
    // One choice of the analysed area and the size that must result. The rows of the data bar come
    // off the file's height before the cut applies: 1000 - 64 = 936, which is under 950 and so
    // sets the height in both cases with a bar.
    struct Case {
        const char* name;
        QSize file;
        bool whole;
        int barRows;  // 0: data bar kept
        QSize expected;
    };
    const Case cases[] = {
        {"today's cut", {1400, 1000}, false, 0, {1280, 950}},
        {"whole picture", {1400, 1000}, true, 0, {1400, 1000}},
        {"whole picture without its data bar", {1400, 1000}, true, 64, {1400, 936}},
        // The 64 rows count from the picture's bottom edge: 14 of them are in the cut.
        {"today's cut without the data bar", {1400, 1000}, false, 64, {1280, 936}},
        {"too small to analyse", {400, 300}, false, 0, {400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controlsOf(*w)->CheckBoxWholePicture->setChecked(c.whole);
        // Entry 0 keeps the data bar; entry 2 is used together with the number of rows in the spin
        // box. The choices are set before the load, so that the load already works under them.
        controlsOf(*w)->ComboBoxDataBar->setCurrentIndex(c.barRows > 0 ? 2 : 0);
        if (c.barRows > 0) controlsOf(*w)->SpinBoxDataBarRows->setValue(c.barRows);
        loadWithoutDialog(makeTiff(QStringLiteral("%1.tif").arg(c.name), c.file.width(), c.file.height()));
        kelvoSetWholePicture(c.whole ? 0 : 1);  // the flag a step before left, the wrong way round
        w->Image1DblClick();
        const QString held = path("held.bmp");
        // Asks the real library to write out what it holds, which is why this test uses
        // WorkspaceTest and not the fixture with the fakes.
        ASSERT_EQ(kelvoSaveImage(QFile::encodeName(held).constData()), 0);
        const QImage seen = toQImage(readWorkspaceImage(held, nullptr, nullptr, 10000));
        EXPECT_EQ(seen.size(), c.expected);
        // Compares pixels as well as sizes: the area must begin at the top left corner of the
        // picture shown, not merely have the right extent.
        EXPECT_EQ(seen, toQImage(w->picture()).copy(QRect(QPoint(0, 0), c.expected)));
    }
    // Each double-click drew a histogram through the library; its windows are closed so that they
    // do not stay open into the next test.
    kelvoCloseWindows();
}

// The status line writes a folder of the user's home as "~/…", the link and the tooltip
// keep the whole path; any other folder is shown whole.
TEST_F(WorkspaceTest, TheNoteWritesAFolderOfTheHomeWithATilde) {
    const QByteArray home = qgetenv("HOME");
    const QString parent = QFileInfo(dir.path()).absolutePath();
    const QString name = QFileInfo(dir.path()).fileName();
    const QString outFiles = QDir(dir.path()).absoluteFilePath("OutFiles");
    // Pairs a home folder with the folder text expected in the note. For a program folder /tmp/ab,
    // the home /tmp gives "~/ab/OutFiles", while /tmp/a leaves the path whole: the text begins
    // alike, but the match does not end at a slash. The home "/" is left out, as it would shorten
    // every path.
    const struct {
        QString home;
        QString shown;
    } cases[] = {
        {parent, "~/" + name + "/OutFiles"},
        {dir.path(), "~/OutFiles"},
        {dir.path() + "/", "~/OutFiles"},
        {dir.path().left(dir.path().size() - 1), outFiles},  // a name that only begins like the home
        {"/", outFiles},
        {"/nowhere/else", outFiles},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home.toStdString());
        // Changed under the same window for each case, so the home has to be looked up when the
        // note is written and not once at the start.
        qputenv("HOME", QFile::encodeName(c.home));
        // The folder is given relative to the program folder; the link and the tooltip must carry
        // the absolute path.
        w->showNote("Written to %1.", "OutFiles");
        EXPECT_EQ(w->runNote()->text(), "Written to <a href=\"" + QUrl::fromLocalFile(outFiles).toString() +
                                            "\" style=\"color:#00d0d0;\">" + c.shown + "</a>.");
        EXPECT_EQ(w->runNote()->toolTip(), "Written to " + outFiles + ".");
    }
    // Puts the variable back, because it belongs to the whole process and later tests would
    // inherit the last case.
    qputenv("HOME", home);
}

TEST_F(WorkspaceTest, ReadoutShowsColumnRowAndGrey) {
    sendToImage1(QEvent::Enter);
    EXPECT_FALSE(controlsOf(*w)->Label1_GrayLevel->isVisible());  // no picture yet
    QImage img(200, 100, QImage::Format_Grayscale8);
    img.fill(0);
    // A single grey dot on black at column 120, row 45. Row 120 does not exist in a picture 100
    // rows high, so a readout that swapped the two could not show 87.
    img.scanLine(45)[120] = 87;
    const QString file = QDir(images).filePath("dot.tif");
    ASSERT_TRUE(img.save(file, "TIFF"));
    loadWithoutDialog(file);
    // Entered again because the first Enter came before there was a picture and left the readout
    // hidden.
    sendToImage1(QEvent::Enter);
    sendToImage1(QEvent::MouseMove, {120, 45});
    EXPECT_EQ(controlsOf(*w)->Label1_GrayLevel->text(), "120,45 87");
    sendToImage1(QEvent::MouseMove, {0, 0});
    EXPECT_EQ(controlsOf(*w)->Label1_GrayLevel->text(), "0,0 0");
}

TEST_F(WorkspaceTest, GuidesAndHomePageOpenThroughTheDesktop) {
    writeFile("KelvoExplorer.pdf", "%PDF-1.4\n");
    writeFile("KelvoExplorerPL.pdf", "%PDF-1.4\n");
    // Takes the file and https links in place of the desktop, so no viewer or browser opens, and
    // keeps them in the order of the clicks: two menu entries, the guide label, then the picture
    // with the home page.
    OpenedUrls recorder({"file", "https"});
    controlsOf(*w)->English->trigger();
    controlsOf(*w)->Polish->trigger();
    controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Welcome);
    // Fetches the colour anew at each use, so the same expression serves before and after the
    // pointer leaves.
    auto guideColour = [&] { return controlsOf(*w)->LabelGoToUserGuide->property("kelvoTextColor").value<QColor>(); };
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(controlsOf(*w)->LabelGoToUserGuide, &enter);
    EXPECT_EQ(guideColour(), QColor(Qt::white));
    QApplication::sendEvent(controlsOf(*w)->LabelGoToUserGuide, &leave);
    EXPECT_EQ(guideColour(), QColor(0, 128, 128));
    QTest::mouseClick(controlsOf(*w)->LabelGoToUserGuide, Qt::LeftButton);
    QTest::mouseClick(controlsOf(*w)->Image0_Orlent, Qt::LeftButton);
    const QString guide = QDir(dir.path()).absoluteFilePath("KelvoExplorer.pdf");
    // An ASSERT, since the lines below index the list and would read past its end if a link were
    // missing.
    ASSERT_EQ(recorder.urls.size(), 4);
    EXPECT_EQ(recorder.urls[0], QUrl::fromLocalFile(guide));
    EXPECT_EQ(recorder.urls[1], QUrl::fromLocalFile(QDir(dir.path()).absoluteFilePath("KelvoExplorerPL.pdf")));
    EXPECT_EQ(recorder.urls[2], QUrl::fromLocalFile(guide));
    EXPECT_EQ(recorder.urls[3], QUrl(app.homePageUrl));
}

// Besides starting and stopping with the page, the caption's brightness runs down and up one level
// a tick. Both ends are held for one tick: level 0 at call 50, 1 at call 51, 50 at call 100, 49 at
// call 101. A full round is thus 100 ticks, or five seconds at 50 ms.
TEST_F(WorkspaceTest, WelcomeCaptionPulsesOnlyWhileThePageShows) {
    EXPECT_FALSE(w->Timer1->isActive());  // Work page in front
    controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Welcome);
    EXPECT_TRUE(w->Timer1->isActive());
    EXPECT_EQ(w->Timer1->interval(), 50);
    // Light on the dark page at every step: 205 … 255.
    auto level = [&] { return controlsOf(*w)->Label2D3D->property("kelvoTextColor").value<QColor>().red() - 205; };
    // The ticks are called directly, with no event loop running between them, so the real timer
    // cannot add one and upset the count.
    for (int i = 0; i < 50; ++i) w->Timer1Timer();
    EXPECT_EQ(level(), 0);
    w->Timer1Timer();
    EXPECT_EQ(level(), 1);
    for (int i = 0; i < 49; ++i) w->Timer1Timer();
    EXPECT_EQ(level(), 50);
    w->Timer1Timer();
    EXPECT_EQ(level(), 49);
    controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Settings);
    EXPECT_FALSE(w->Timer1->isActive());
}

TEST_F(WorkspaceTest, OpenCvRunsOnTheCpusThisProcessMayUse) {
    // Run also under `taskset -c 0,1` and in a control group with a quota of two CPUs
    // (ctest, test_node_share.py), which say so in KELVO_EXPECT_CPUS.
    const QByteArray expected = qgetenv("KELVO_EXPECT_CPUS");
    // When the variable is set, the expected number comes from outside the program, so the count
    // is not merely compared with itself; without it, OpenCV's thread count must agree with the
    // program's own count of usable CPUs.
    EXPECT_EQ(cv::getNumThreads(), expected.isEmpty() ? kelvo::usableCpuCount() : expected.toInt());
}

}  // namespace

namespace {

// A link to /dev/zero named as a picture is neither listed nor read: the load says why and
// changes nothing, instead of reading for ever.
TEST_F(WorkspaceTest, AnEntryThatIsNoRegularFileIsNotListedAndNotLoaded) {
    const QString good = makeTiff("a.tif", 64, 32);
    const QString zero = QDir(images).filePath("zero.tif");
    // The link has a picture's ending and a target that exists, so neither the name nor a test for
    // existence would keep it out; the kind of file has to be looked at.
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    ASSERT_TRUE(controlsOf(*w)->FileListBox->setDirectory(images));
    EXPECT_EQ(controlsOf(*w)->FileListBox->fileNames(), QStringList{"a.tif"});
    loadWithoutDialog(good);
    DialogAnswers answers;
    // Handed over through the open dialog, since the file list does not offer the entry. Both ways
    // to a picture are covered: the list leaves it out, and the load refuses it.
    answers.chooseFile(zero);
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Load, Qt::LeftButton);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(answers.boxes[0].text.contains("it is no regular file")) << answers.boxes[0].text.toStdString();
    EXPECT_EQ(toQImage(w->picture()), rampImage(64, 32));
    // The session still names the last picture that was read, matching the one on screen.
    EXPECT_STREQ(sessionOf(*w).lastFileName(), good.toLocal8Bit().constData());
}

}  // namespace

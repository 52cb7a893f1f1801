// Results that belong to the picture and the choices shown: the input notes and the run
// record of every run name the picture as it was read and the steps that worked on it, the
// charts of another picture go, and every step button says what it did.
#include "QtPicture.h"
#include "AppTestSupport.h"
#include "MainForm.h"
#include "OpenedUrls.h"
#include "OutputFolders.h"
#include "ImageIO.h"
#include "RunRecord.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "WindowTiling.h"
#include "kelvo/PoreData.h"
#include "ui_MainForm.h"

#include <QFileDialog>
#include <QTest>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

class ResultsBelong : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        writeIni(
            "[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n"
            "[Basic]\nImageType=2\nProfile=1\n[Methods]\nPoreSize=2\n[Work]\nReport=0\n");
        makeOutputFolders();
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "a.tif", 11));
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "b.tif", 12));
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
    void load(const QString& file) {
        w->setOpenPictureFileName(file);
        QTest::mouseClick(controlsOf(*w)->BtnEnh1_Reload, Qt::LeftButton);
    }
    void click(TBtnEnh* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QString note() const { return w->runNote()->property("kelvoNoteText").toString(); }
    // The images of the record of the last run.
    std::vector<kelvo::RunImage> recorded() const {
        const QString id = sessionOf(*w).lastRunId();
        if (id.isEmpty()) return {};
        return kelvo::readRunRecord(root() / "OutFiles" / "Runs" / (id.toStdString() + ".json")).images;
    }
    static QList<QWidget*> libraryWindows() {
        QList<QWidget*> out;
        for (QWidget* l : QApplication::topLevelWidgets())
            if (LibraryWindowTiling::isLibraryWindow(l) && l->isVisible()) out << l;
        return out;
    }
    std::unique_ptr<TFormMain> w;
};

QByteArray lastLine(const QByteArray& table) {
    const QList<QByteArray> lines = table.split('\n');
    return lines.size() >= 2 ? lines[lines.size() - 2] : QByteArray();
}

// A data bar found after an enhancement made with the bar kept: the Single Run after the
// change finds it in the picture as read, as a Single Run after a fresh load does.
TEST_F(ResultsBelong, ASingleRunAfterEnhAndAChangedPictureChoiceIsThatOfAFreshLoad) {
    const QString real = QStringLiteral(KELVO_REAL_TESTDATA "/Sample.tif");
    ASSERT_TRUE(QFile::exists(real)) << "the real micrographs of the repository are missing: " << real.toStdString();
    ASSERT_TRUE(QFile::copy(real, path("Sample.tif")));
    struct Result {
        QByteArray table, input;
        int barRows = -1;
    };
    const auto run = [&](bool enhanceFirst) {
        restart();
        controlsOf(*w)->CheckBoxWholePicture->setChecked(true);
        controlsOf(*w)->ComboBoxDataBar->setCurrentIndex(enhanceFirst ? 0 : 1);  // "Keep", "Find it"
        load(path("Sample.tif"));
        if (enhanceFirst) {
            click(controlsOf(*w)->BtnEnh1_Enhance);
            controlsOf(*w)->ComboBoxDataBar->setCurrentIndex(1);
        }
        click(controlsOf(*w)->BtnEnh1_Single);
        Result r;
        r.table = lastLine(readFile("OutFiles/_AreaFreq%.txt"));
        r.input = readFile("OutFiles/LastRun/LastInput.txt");
        if (sessionOf(*w).lastOutcome()) r.barRows = sessionOf(*w).lastOutcome()->input.dataBarRows;
        return r;
    };
    const Result fresh = run(false);
    const Result afterEnh = run(true);
    EXPECT_GT(fresh.barRows, 0);
    EXPECT_EQ(afterEnh.barRows, fresh.barRows);
    EXPECT_EQ(afterEnh.input.toStdString(), fresh.input.toStdString());
    EXPECT_EQ(afterEnh.table.toStdString(), fresh.table.toStdString());
}

// Every analysed picture has its line in _Inputs.txt and is the one LastInput.txt names,
// the plain 1280 × 950 picture with nothing left out too.
TEST_F(ResultsBelong, EveryAnalysedPictureHasItsInputNotes) {
    load(path("a.tif"));
    click(controlsOf(*w)->BtnEnh1_Single);
    load(path("b.tif"));
    click(controlsOf(*w)->BtnEnh1_Process);
    const QList<QByteArray> lines = readFile("OutFiles/_Inputs.txt").split('\n');
    ASSERT_EQ(lines.size(), 4);  // the header, two lines, the empty rest
    EXPECT_TRUE(lines[1].startsWith("1280 950 1 1280 950 0 ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(path("a.tif").toLocal8Bit() + "\r")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(path("b.tif").toLocal8Bit() + "\r")) << lines[2].toStdString();
    EXPECT_TRUE(
        readFile("OutFiles/LastRun/LastInput.txt").startsWith("Image = " + path("b.tif").toLocal8Bit() + "\r\n"));
}

// The record holds the picture analysed, as it was read: a file replaced or deleted after
// the load changes neither its checksum nor its size. And it names the steps that ran.
TEST_F(ResultsBelong, TheRunRecordDescribesThePictureAsReadAndTheStepsThatRan) {
    const QString read = kelvo::fileSha256(path("a.tif"));
    load(path("a.tif"));
    ASSERT_TRUE(QFile::remove(path("a.tif")));
    ASSERT_TRUE(QFile::copy(path("b.tif"), path("a.tif")));
    click(controlsOf(*w)->BtnEnh1_Single);
    auto images = recorded();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].sha256, read);
    EXPECT_EQ(images[0].steps, (QStringList{"correction", "enhancement", "processing", "measurement", "statistics"}));

    ASSERT_TRUE(QFile::remove(path("a.tif")));
    click(controlsOf(*w)->BtnEnh1_Process);
    images = recorded();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].sha256, read);
    EXPECT_EQ(QSize(images[0].width, images[0].height), QSize(1280, 950));
    EXPECT_TRUE(images[0].done);
    // Proc works on the picture as the single run left it, and the record says so.
    EXPECT_EQ(images[0].steps,
              (QStringList{"correction", "enhancement", "processing", "measurement", "statistics", "processing"}));

    // Proc alone after a fresh load: the note says the picture was not enhanced; after Enh it does not.
    load(path("b.tif"));
    click(controlsOf(*w)->BtnEnh1_Process);
    EXPECT_TRUE(note().startsWith("Processing of b.tif done (the picture was not enhanced")) << note().toStdString();
    EXPECT_EQ(recorded()[0].steps, (QStringList{"processing"}));
    load(path("b.tif"));
    click(controlsOf(*w)->BtnEnh1_Enhance);
    click(controlsOf(*w)->BtnEnh1_Process);
    EXPECT_TRUE(note().startsWith("Processing of b.tif done: ")) << note().toStdString();
    EXPECT_EQ(recorded()[0].steps, (QStringList{"enhancement", "processing"}));
}

// The charts of a run go when another picture is loaded; a reload of the same one keeps them.
TEST_F(ResultsBelong, ChartsOfAnotherPictureAreClosedByALoad) {
    load(path("a.tif"));
    click(controlsOf(*w)->BtnEnh1_Single);
    ASSERT_TRUE(QTest::qWaitFor([] { return !libraryWindows().isEmpty(); }, 5000));
    const int charts = libraryWindows().size();
    load(path("a.tif"));
    EXPECT_EQ(libraryWindows().size(), charts);
    load(path("b.tif"));
    EXPECT_TRUE(libraryWindows().isEmpty());
}

// The outlines of a run stand out from what lies under them: on the bright solid of an
// enhanced picture as on the dark pores (the analysis draws them white).
TEST_F(ResultsBelong, OutlinesContrastWithWhatLiesUnderThem) {
    load(path("a.tif"));
    click(controlsOf(*w)->BtnEnh1_Single);
    const kelvo::PoreData& pores = sessionOf(*w).poreData();
    ASSERT_TRUE(pores.valid);
    const QImage shown =
        controlsOf(*w)->Image1->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
    int outline = 0, bright = 0;
    for (const auto& contour : pores.contours) {
        // Each outline as a whole against the ground along it.
        double under = 0, drawn = 0;
        for (const cv::Point& p : contour) {
            under += pores.grey.at<uchar>(p);
            drawn += qGray(shown.pixel(p.x, p.y));
        }
        under /= contour.size();
        drawn /= contour.size();
        bright += under >= 200;
        EXPECT_GE(std::abs(drawn - under), 80) << contour[0].x << "," << contour[0].y;
        ++outline;
    }
    EXPECT_GT(bright, outline / 4);  // the case that was invisible: white on white
}

// Each step says what it did, and its note replaces the note of the action before.
TEST_F(ResultsBelong, EveryStepSaysWhatItDid) {
    DialogAnswers answers;
    struct Step {
        const char* name;
        TBtnEnh* Ui::TFormMain::*button;
    };
    const Step steps[] = {{"Corr", &Ui::TFormMain::BtnEnh1_Correct},    {"Enh", &Ui::TFormMain::BtnEnh1_Enhance},
                          {"Proc", &Ui::TFormMain::BtnEnh1_Process},    {"Mea", &Ui::TFormMain::BtnEnh1_Measure},
                          {"Stat", &Ui::TFormMain::BtnEnh1_Statistics}, {"Save As", &Ui::TFormMain::BtnEnh1_Save}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        w->showNote("Single run of x.tif not started: another run is writing into OutFiles.");
        click((*controlsOf(*w)).*step.button);
        EXPECT_EQ(note(), QString(step.name) + " did nothing: no picture is loaded.");
    }
    load(path("a.tif"));
    const struct {
        TBtnEnh* Ui::TFormMain::*button;
        const char* starts;
    } loaded[] = {
        {&Ui::TFormMain::BtnEnh1_Measure, "Mea: a.tif has not been processed yet"},
        {&Ui::TFormMain::BtnEnh1_Statistics, "Stat: a.tif has not been processed yet"},
        {&Ui::TFormMain::BtnEnh1_Correct, "Correction of a.tif done."},
        {&Ui::TFormMain::BtnEnh1_Enhance, "Enhancement of a.tif done (pore size 2)"},
        {&Ui::TFormMain::BtnEnh1_Process, "Processing of a.tif done: its lines are in the tables of %1"},
        {&Ui::TFormMain::BtnEnh1_Measure, "Mea: the pores of a.tif were measured by Proc"},
        {&Ui::TFormMain::BtnEnh1_Statistics, "Stat: the statistics of a.tif were computed by Proc"},
    };
    for (const auto& c : loaded) {
        SCOPED_TRACE(c.starts);
        w->showNote("Single run of x.tif not started: another run is writing into OutFiles.");
        click((*controlsOf(*w)).*c.button);
        EXPECT_TRUE(note().startsWith(c.starts)) << note().toStdString();
    }
    EXPECT_TRUE(answers.boxes.empty());
    // A note about a.tif goes with it when another picture is loaded.
    load(path("b.tif"));
    EXPECT_EQ(note(), "");
}

// Save As gives the name the extension of the format it writes, and says where it went.
TEST_F(ResultsBelong, SaveAsGivesTheFileItsFormatsExtension) {
    load(path("a.tif"));
    DialogAnswers answers;
    auto* dialog = w->findChild<QFileDialog*>("SavePictureDialog1");
    const struct {
        const char* filter;
        const char* typed;
        const char* written;
        const char* signature;
    } cases[] = {
        {"Bitmaps (*.bmp)", "saved_enh", "saved_enh.bmp", "BM"},
        {"TIFF Images (*.tif)", "saved_tiff", "saved_tiff.tif", "II*"},
        {"Bitmaps (*.bmp)", "named.TIF", "named.TIF", "II*"},  // the typed extension names the format
        {"TIFF Images (*.tif)", "named.bmp", "named.bmp", "BM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog->selectNameFilter(c.filter);
        answers.chooseFile(path(c.typed));
        click(controlsOf(*w)->BtnEnh1_Save);
        EXPECT_TRUE(readFile(c.written).startsWith(c.signature));
        EXPECT_EQ(toQImage(readWorkspaceImage(path(c.written), nullptr)), toQImage(w->picture()));
        EXPECT_TRUE(note().startsWith("Picture saved as %1")) << note().toStdString();
        EXPECT_TRUE(w->runNote()->toolTip().contains(path(c.written))) << w->runNote()->toolTip().toStdString();
    }
    EXPECT_FALSE(QFile::exists(path("saved_enh")));
}

// The Load dialog offers every kind of picture the program reads, and each loads.
TEST_F(ResultsBelong, TheLoadDialogOffersEveryKindThatLoads) {
    const QImage picture = toQImage(readWorkspaceImage(path("a.tif"), nullptr));
    for (const char* name : {"c.tiff", "c.bmp", "c.png"}) ASSERT_TRUE(picture.save(path(name)));
    DialogAnswers answers;
    for (const char* name : {"c.tiff", "c.bmp", "c.png"}) {
        SCOPED_TRACE(name);
        answers.chooseFile(path(name));
        click(controlsOf(*w)->BtnEnh1_Load);
        EXPECT_EQ(sessionOf(*w).imagePath(), path(name));
        EXPECT_EQ(toQImage(w->picture()), picture);
    }
    ASSERT_FALSE(answers.files.empty());
    const QStringList filters = answers.files[0].nameFilters;
    ASSERT_GE(filters.size(), 3);
    for (const char* pattern : {"*.tif", "*.tiff", "*.bmp", "*.png", "*.jpg"})
        EXPECT_TRUE(filters[0].contains(pattern)) << filters[0].toStdString();
    EXPECT_TRUE(filters.contains("TIFF Images (*.tif *.tiff)")) << filters.join('|').toStdString();
    EXPECT_EQ(filters.last(), "All files (*)");
}

}  // namespace

// The processing run from the Work page, end to end with the real analysis library:
// highlight, distance captions, the tables, refused runs and the pattern thumbnails.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <memory>

#include "QtPicture.h"
#include "AppTestSupport.h"
#include "FileListBox.h"
#include "ImageIO.h"
#include "MainForm.h"
#include "ProcessRun.h"
#include "ResultTables.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

namespace {

// A membrane-like picture: light background with dark round pores of several sizes.
QImage syntheticMembrane(int width, int height) {
    // The painter runs without antialiasing, so the picture holds just two greys: 185 for the
    // solid and 35 for the pores. Tests further down rely on that gap when they split the pixels
    // at 100.
    QImage img(width, height, QImage::Format_Grayscale8);
    img.fill(185);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(35, 35, 35));
    // The radius cycles with the disc number. At 1280 wide a row has 18 discs, a multiple of 6, so
    // each column keeps one radius and each size is drawn equally often.
    const int radii[] = {2, 3, 5, 8, 12, 18};
    int i = 0;
    // A step of 70 against a largest diameter of about 36 keeps the pores from touching, and the
    // margin of 40 keeps them clear of the border. Every pore is therefore whole and separate,
    // which the counting test needs.
    for (int y = 40; y < height - 40; y += 70)
        for (int x = 40; x < width - 40; x += 70, ++i) p.drawEllipse(QPoint(x, y), radii[i % 6], radii[i % 6]);
    return img;
}

// Fixture for runs in a fresh program folder. Image type 2 and 258 pixels per 100 µm are the basis
// of the numbers the tests expect, so a change to the settings here changes those too.
class WindowRunTest : public ProgramFolderTest {
protected:
    // The folders and settings are written before any test creates its window, so the window finds
    // them in place.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        for (const char* sub : {"OutFiles/_Raw", "OutFiles/LastRun", "RefPatterns"}) QDir(dir.path()).mkpath(sub);
        writeIni("[Basic]\nImageType=2\n[SizeCalib]\n100um=258\n");
    }

    // Saves the picture into the program folder and loads it in a new window. The name has to be
    // set before the load click, which takes no argument. The save is checked with EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<TFormMain> startWith(const QString& imageName, const QImage& picture) {
        EXPECT_TRUE(picture.save(path(imageName), "tif"));
        auto w = std::make_unique<TFormMain>(app);
        w->setOpenPictureFileName(path(imageName));
        w->BtnEnh1_LoadClick();
        return w;
    }

    // Everything a refused run must leave alone: the tables and the pattern area.
    QString snapshot(const TFormMain& w) const {
        QString s;
        // Latin-1 turns every non-ASCII byte into its own character, so two tables that differ in
        // such a byte cannot compare equal, as they might after a failed UTF-8 decoding.
        for (int i = 0; i < kResultTableCount; ++i)
            s += QString::fromLatin1(
                readFile(QString::fromStdString(ResultTables("OutFiles").path(static_cast<ResultTable>(i)).string())));
        // Patterns are numbered from 1 here, while the tables above count from 0. The caption and
        // the background colour are both taken, so a moved highlight shows up even if the
        // distances stay the same.
        for (int n = 1; n <= kPatternCount; ++n)
            s += w.labelSim(n)->text() + TFormMain::labelBackground(w.labelPat(n)).name();
        return s;
    }
};

TEST_F(WindowRunTest, RunHighlightsClosestPatternAndAppendsTheTables) {
    auto w = startWith("membrane one.tif", syntheticMembrane(1280, 950));
    const std::string image = path("membrane one.tif").toStdString();
    w->BtnEnh1_ProcessClick();

    ASSERT_TRUE(sessionOf(*w).lastOutcome());
    ASSERT_EQ(sessionOf(*w).lastOutcome()->status, RunStatus::Done) << sessionOf(*w).lastOutcome()->message;
    EXPECT_EQ(w->picture(), readWorkspaceImage("tmp.bmp", nullptr));  // the processed picture shows
    const ProcessParams& p = sessionOf(*w).record();
    EXPECT_EQ(p.imageType, 2);
    EXPECT_EQ(p.binMask, 0xFF);
    // 300 × (258 / 100)² = 300 × 6.6564 = 1996.92, rounded to 1997; cutting off the fraction would
    // give 1996.
    EXPECT_EQ(p.binThrPx[6], 1997);  // bthr7 300 µm² at 258 pixels per 100 µm
    int pores = 0;
    double pct = 0;
    // The percentages are shares of the pore count over the eight bins, so they have to add up to
    // 100; the tolerance only covers floating-point rounding.
    for (int i = 0; i < 8; ++i) {
        pores += p.areaCount[i];
        pct += p.areaCountPct[i];
    }
    EXPECT_GT(pores, 0);  // the library really measured the picture
    EXPECT_NEAR(pct, 100.0, 1e-9);

    // The search is repeated here from the recorded percentages, so the captions and the highlight
    // are checked against the distances that belong to this very run and not against fixed
    // numbers.
    BinValues values;
    std::copy(std::begin(p.areaCountPct), std::end(p.areaCountPct), values.begin());
    PatternDistances d;
    const int k = FindClosestPattern(2, values, d, 2, 0xFF);
    ASSERT_TRUE(k == 10 || k == 11);  // image type 2: only patterns 11 and 12 compete
    // k counts from 0 and the labels from 1: k = 10 means label 11 is green, its distance is d[10]
    // and all other labels stay white.
    for (int n = 1; n <= kPatternCount; ++n) {
        EXPECT_EQ(w->labelSim(n)->text(), distanceCaption(d[n - 1], QLocale::system())) << n;
        EXPECT_EQ(TFormMain::labelBackground(w->labelPat(n)), n == k + 1 ? QColor(0, 255, 0) : QColor(Qt::white)) << n;
    }
    EXPECT_EQ(sessionOf(*w).closestPatternCaption(), QString("Pattern #%1 / 2").arg(k + 1));
    EXPECT_EQ(sessionOf(*w).closestDistanceCaption(), w->labelSim(k + 1)->text());

    const ResultTables tables("OutFiles");
    for (int i = 0; i < kResultTableCount; ++i) {
        const auto t = static_cast<ResultTable>(i);
        const QString file = QString::fromStdString(tables.path(t).string());
        // A single run must not create the batch lists, so for those the check is that the file is
        // absent.
        if (ResultTables::isBatchList(t)) {
            EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
            continue;
        }
        // The whole file is compared, so a second header, a doubled line or a missing line end
        // fails as well. The pattern is written with its number from 1, hence k + 1.
        EXPECT_EQ(readFile(file).toStdString(),
                  ResultTables::header(t) + "\r\n" + ResultTables::line(t, p, image, k + 1) + "\r\n")
            << file.toStdString();
    }

    // Measurement and statistics do nothing visible.
    const QImage shown = toQImage(w->picture());
    const QString before = snapshot(*w);
    w->BtnEnh1_MeasureClick();
    w->BtnEnh1_StatisticsClick();
    EXPECT_EQ(toQImage(w->picture()), shown);
    EXPECT_EQ(snapshot(*w), before);
}

TEST_F(WindowRunTest, RefusedRunsLeaveTablesDistancesAndHighlight) {
    auto w = startWith("good.tif", syntheticMembrane(1280, 950));
    w->BtnEnh1_ProcessClick();
    ASSERT_EQ(sessionOf(*w).lastOutcome()->status, RunStatus::Done);
    // Taken after a successful run, so there are table lines and a highlight that a refused run
    // could damage.
    const QString done = snapshot(*w);

    // The boxes add up over the whole test: the expected sizes 1, 2 and 3 are running totals, and
    // each index picks the newest box.
    DialogAnswers answers;
    // 0 is a readable number but below the lower limit of 0.01, so this is the range refusal; the
    // text 25x below fails earlier, as no number at all.
    controlsOf(*w)->EditSizeCalib->setText("0");
    w->BtnEnh1_ProcessClick();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(answers.boxes[0].text.contains("from 0.01 to 10000000")) << answers.boxes[0].text.toStdString();
    EXPECT_EQ(snapshot(*w), done);

    // Not an integer: the application's error display shows the conversion error.
    controlsOf(*w)->EditSizeCalib->setText("25x");
    // Clicks the button itself instead of calling the handler, so the connection between them is
    // covered too.
    QTest::mouseClick(controlsOf(*w)->BtnEnh1_Process, Qt::LeftButton);
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_EQ(answers.boxes[1].text, QString::fromUtf8("Size calibration: \"25x\" is not a number; it must be from "
                                                       "0.01 to 10000000 pixels per 100 \u00b5m."));
    EXPECT_EQ(snapshot(*w), done);

    // A microscope picture below the analysis size is named with its size.
    controlsOf(*w)->EditSizeCalib->setText("258");
    EXPECT_TRUE(syntheticMembrane(1024, 768).save(path("small.tif"), "tif"));
    w->setOpenPictureFileName(path("small.tif"));
    w->BtnEnh1_LoadClick();
    // A new baseline after the load, so that the comparison below judges the refused run alone.
    const QString loaded = snapshot(*w);
    w->BtnEnh1_ProcessClick();
    ASSERT_EQ(answers.boxes.size(), 3u);
    EXPECT_TRUE(answers.boxes[2].text.contains(path("small.tif")));
    EXPECT_TRUE(answers.boxes[2].text.contains(QString::fromUtf8("1024 × 768")));
    EXPECT_TRUE(answers.boxes[2].text.contains(QString::fromUtf8("1280 × 950")));
    EXPECT_EQ(snapshot(*w), loaded);
    EXPECT_EQ(toQImage(w->picture()).size(), QSize(1024, 768));

    // A batch asks for no box: the outcome is there for the caller.
    w->showProcessRefusals = false;
    // The small picture is still loaded, so the same refusal happens again. The box count stays at
    // 3 and the reason can only be read from the outcome.
    w->BtnEnh1_ProcessClick();
    EXPECT_EQ(answers.boxes.size(), 3u);
    EXPECT_EQ(sessionOf(*w).lastOutcome()->status, RunStatus::LoadFailed);
}

TEST_F(WindowRunTest, PatternDoubleClickLoadsItsSampleImage) {
    EXPECT_TRUE(syntheticMembrane(1280, 950).save(path("RefPatterns/Pattern15.tif"), "tif"));
    auto w = std::make_unique<TFormMain>(app);
    QTest::mouseDClick(w->imagePattern(15), Qt::LeftButton);
    const QString expected = app.programFolder + "/RefPatterns/Pattern15.tif";
    EXPECT_EQ(w->openPictureFileName(), expected);
    EXPECT_EQ(controlsOf(*w)->Label1_LastLoad->text(), expected);
    EXPECT_EQ(toQImage(w->picture()).size(), QSize(1280, 950));
    EXPECT_STREQ(sessionOf(*w).lastFileName(), expected.toLocal8Bit().constData());
    // Compared as directories and not as text, so a different spelling of the same folder does not
    // matter.
    EXPECT_EQ(QDir(controlsOf(*w)->FileListBox->directory()), QDir(app.programFolder + "/RefPatterns"));  // next batch

    // The shared handler tells the thumbnail by its sender; anything else loads nothing.
    EXPECT_TRUE(syntheticMembrane(1280, 950).save(path("RefPatterns/Pattern03.tif"), "tif"));
    w->ImagePattern1DblClick(w->labelPat(3));
    EXPECT_EQ(w->openPictureFileName(), expected);
    w->ImagePattern1DblClick(w->imagePattern(3));
    EXPECT_EQ(controlsOf(*w)->Label1_LastLoad->text(), app.programFolder + "/RefPatterns/Pattern03.tif");
}

// The segmentation chosen on the Picture tab is the one the run uses: every drawn pore once.
TEST_F(WindowRunTest, ContrastSegmentationChosenOnThePictureTabFindsTheDrawnPores) {
    const QImage membrane = syntheticMembrane(1280, 950);
    // Counts with the same limits and step as syntheticMembrane, here 13 rows of 18 = 234 pores.
    // If the grid there changes, these loops must change with it.
    int drawn = 0;
    for (int y = 40; y < 950 - 40; y += 70)
        for (int x = 40; x < 1280 - 40; x += 70) ++drawn;
    auto w = startWith("membrane.tif", membrane);
    EXPECT_FALSE(controlsOf(*w)->CheckBoxSplitTouching->isEnabled());  // legacy: no neck cuts to choose
    controlsOf(*w)->ComboBoxSegmentation->setCurrentIndex(1);
    EXPECT_TRUE(controlsOf(*w)->CheckBoxSplitTouching->isEnabled());
    w->BtnEnh1_ProcessClick();
    ASSERT_EQ(sessionOf(*w).lastOutcome()->status, RunStatus::Done) << sessionOf(*w).lastOutcome()->message;
    int pores = 0;
    // Each pore counts in one of the eight bins, so the sum is the number of pores found. A lost
    // small disc or a split large one would change it.
    for (int i = 0; i < 8; ++i) pores += sessionOf(*w).record().areaCount[i];
    EXPECT_EQ(pores, drawn);
    // A relative path, so it is resolved against the working directory, which has to be the
    // program folder here.
    const QImage mask(QStringLiteral("OutFiles/LastRun/LastExtractWhite.png"));
    ASSERT_FALSE(mask.isNull());
    int white = 0, dark = 0;
    for (int y = 0; y < membrane.height(); ++y)
        for (int x = 0; x < membrane.width(); ++x) {
            white += qGray(mask.pixel(x, y)) > 127;
            dark += qGray(membrane.pixel(x, y)) < 100;
        }
    EXPECT_EQ(white, dark);  // the mask is the drawn pores, pixel for pixel in number
}

TEST_F(WindowRunTest, RealMicrographsAreAnalysedWholeWithoutTheirDataBar) {
    const QString real = QStringLiteral(KELVO_REAL_TESTDATA "/");
    ASSERT_TRUE(QFile::exists(real + "sample_1.tif")) << real.toStdString();
    // One window goes through all the files, so every load also has to replace the size, scale and
    // data bar of the file before it.
    auto w = std::make_unique<TFormMain>(app);
    // The Advanced choices as a user sets them.
    controlsOf(*w)->CheckBoxWholePicture->setChecked(true);
    controlsOf(*w)->ComboBoxDataBar->setCurrentIndex(1);
    controlsOf(*w)->CheckBoxScaleFromFile->setChecked(true);
    const struct {
        const char* name;
        // barTop is the first row of the data bar and so also the number of rows analysed: in
        // test_pore1.bmp rows 0 to 895 are analysed and the 64 rows from 896 on are the bar.
        int width, height, barTop;
        bool scaleInFile;
    } cases[] = {{"test_pore1.bmp", 1280, 960, 896, false},
                 {"test_pore2.bmp", 1280, 960, 896, false},
                 {"Filename.tif", 1024, 768, 670, true},
                 {"Sample.tif", 1024, 768, 691, true},
                 {"sample_1.tif", 1536, 1103, 1024, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::copy(real + c.name, path(c.name)));  // each in its own file and size
        w->setOpenPictureFileName(path(c.name));
        w->BtnEnh1_LoadClick();
        ASSERT_EQ(toQImage(w->picture()).size(), QSize(c.width, c.height));
        EXPECT_EQ(controlsOf(*w)->LabelScaleSource->text().startsWith("From the file: "), c.scaleInFile)
            << controlsOf(*w)->LabelScaleSource->text().toStdString();
        w->BtnEnh1_EnhanceClick();
        ASSERT_EQ(toQImage(w->picture()).size(), QSize(c.width, c.height));
        w->BtnEnh1_ProcessClick();
        const auto& outcome = sessionOf(*w).lastOutcome();
        ASSERT_EQ(outcome->status, RunStatus::Done) << outcome->message;
        // The picture keeps its size, the bar below the processed area as it was.
        ASSERT_EQ(toQImage(w->picture()).size(), QSize(c.width, c.height));
        // Read afresh from the file, because the window's picture has been enhanced and processed
        // by now. Only the strip from barTop down is compared, as the area above it may change.
        const QImage original = toQImage(readWorkspaceImage(path(c.name), nullptr, nullptr, 100000));
        EXPECT_EQ(toQImage(w->picture()).copy(0, c.barTop, c.width, c.height - c.barTop),
                  original.copy(0, c.barTop, c.width, c.height - c.barTop));
        EXPECT_EQ(outcome->input.analysedHeight, c.barTop);
        EXPECT_EQ(outcome->input.scaleSource.empty(), !c.scaleInFile);
        const QString last = QString::fromUtf8(readFile("OutFiles/LastRun/LastInput.txt"));
        // For test_pore1.bmp this is 1280 x 896 = 1146880 pixels; the bar's rows must not count in
        // the area.
        EXPECT_TRUE(last.contains(
            QStringLiteral("Analysed = %1 x %2 = %3 pixels").arg(c.width).arg(c.barTop).arg(c.width * c.barTop)))
            << last.toStdString();
        // A plausible share of pores in what was analysed.
        const ProcessParams& p = sessionOf(*w).record();
        double porosity = 0;
        for (double v : p.areaSumPct) porosity += v;
        // The wide limits only catch a segmentation gone wrong, such as one that finds next to
        // nothing or takes the solid for pores.
        EXPECT_GT(porosity, 5.0);
        EXPECT_LT(porosity, 75.0);
    }
}

TEST_F(WindowRunTest, DeepGreyIsScaledByItsRangeAndTheRangeRecorded) {
    // A 12-bit detector's membrane in a 16-bit file: pores at 400, solid at 3200.
    const QImage membrane = syntheticMembrane(1280, 950);
    QImage deep(1280, 950, QImage::Format_Grayscale16);
    for (int y = 0; y < 950; ++y) {
        auto* row = reinterpret_cast<quint16*>(deep.scanLine(y));
        // The threshold of 100 lies between the greys 35 and 185, so the 16-bit picture has
        // exactly two values. The pores cover over 5 % of it, far more than 0.1 %, so the lower
        // percentile falls on 400 and the upper one on 3200.
        for (int x = 0; x < 1280; ++x) row[x] = membrane.constScanLine(y)[x] > 100 ? 3200 : 400;
    }
    ASSERT_TRUE(deep.save(path("deep.tif"), "tif"));
    auto w = std::make_unique<TFormMain>(app);
    controlsOf(*w)->CheckBoxWholePicture->setChecked(true);
    w->setOpenPictureFileName(path("deep.tif"));
    w->BtnEnh1_LoadClick();
    // The corner lies outside every disc. Its value 3200 becomes (3200 - 400) × 255 / 2800 = 255.
    EXPECT_EQ(toQImage(w->picture()).pixel(0, 0) & 0xFF, 255u);  // the solid: the top of the range
    w->BtnEnh1_ProcessClick();
    ASSERT_EQ(sessionOf(*w).lastOutcome()->status, RunStatus::Done) << sessionOf(*w).lastOutcome()->message;
    const QString last = QString::fromUtf8(readFile("OutFiles/LastRun/LastInput.txt"));
    EXPECT_TRUE(last.contains("Grey range = 400 to 3200 (0.1 and 99.9 percentiles) scaled to 0 to 255"))
        << last.toStdString();
    // The spaces at both ends make sure that whole fields match: the calibration, its origin and
    // the two ends of the grey range.
    EXPECT_TRUE(QString::fromUtf8(readFile("OutFiles/_Inputs.txt")).contains(" 258 typed 400 3200 "));
}

}  // namespace

// Start-up, settings file and close of the main window.
#include "AppTestSupport.h"
#include "FileListBox.h"
#include "MainForm.h"
#include "StartUp.h"
#include "ScreenFit.h"
#include "Settings.h"
#include "StartupDialog.h"
#include "TBtnEnh.h"
#include "TShape.h"
#include "ui_MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <sys/stat.h>

#include <memory>

namespace {

// Drives the main window through its settings file: a test writes the file's text into the
// temporary program folder, builds TFormMain on it and compares the controls with what the text
// should give. Tests of saving then change controls, close the window and read the file back from
// disk. The order matters: the file must be in place before start(), because the constructor loads
// it, and DialogAnswers must exist before the call that may open a box or file dialog. The tests
// share no window, as each builds its own from the fixture's app and dir.
class SettingsWindowTest : public ProgramFolderTest {
protected:
    // The window comes back loaded but not shown, so a test that checks isVisible() or sends
    // clicks calls show() first. A start that fails also returns a window, with endRequested()
    // true.
    std::unique_ptr<TFormMain> start() { return std::make_unique<TFormMain>(app); }
    // The tab is found through its page, so the helper still works if the tabs change places.
    static QString settingsCaption(const TFormMain& w) {
        return controlsOf(w)->PageControl->tabText(
            controlsOf(w)->PageControl->indexOf(controlsOf(w)->TabSheet_Settings));
    }
    // Qt delivers the close event to a hidden window too, so saving at close also runs for a
    // window that was never shown.
    static void closeWindow(TFormMain& w) { w.close(); }
};

TEST_F(SettingsWindowTest, EmptyFileGivesEveryDefault) {
    writeIni("");
    auto w = start();
    auto& ui = *controlsOf(*w);
    // Stops here if the start gave up, since the values below would then say nothing about
    // defaults.
    ASSERT_FALSE(w->endRequested());
    EXPECT_EQ(ui.Label1_LastLoad->text(), "Sample.tif");
    EXPECT_EQ(ui.Label1_LastLoad->toolTip(), "Sample.tif");
    EXPECT_EQ(w->openPictureFileName(), "Sample.tif");
    EXPECT_FALSE(ui.CheckBoxReport->isChecked());
    EXPECT_EQ(ui.ComboBoxMagni->currentText(), "Microscope magnification = 300");
    // The default calibration fits the default magnification: 86 for each 100, so 300 gives 3 × 86
    // = 258.
    EXPECT_EQ(ui.EditSizeCalib->text(), "258");
    EXPECT_TRUE(ui.CheckBoxRemoveSmall->isChecked());
    EXPECT_TRUE(ui.CheckBoxRemoveLarge->isChecked());
    EXPECT_EQ(ui.CheckBoxRemoveSmall->text(), QString::fromUtf8("Remove if < 300 µm²"));
    EXPECT_EQ(ui.CheckBoxRemoveLarge->text(), QString::fromUtf8("Remove if > 29600 µm²"));
    EXPECT_TRUE(ui.CheckBoxShowArea->isChecked());
    EXPECT_FALSE(ui.CheckBoxShowVolume->isChecked());
    EXPECT_TRUE(ui.CheckBoxShow3D->isChecked());
    EXPECT_EQ(w->IniProfile, 5);
    EXPECT_EQ(w->IniImageType, 2);
    // isHidden() reads the widget's own flag. isVisible() would be false for all three here,
    // because the window is not yet on screen.
    EXPECT_TRUE(ui.BevelType1->isHidden());
    EXPECT_FALSE(ui.BevelType2->isHidden());
    EXPECT_TRUE(ui.BevelType3->isHidden());
    EXPECT_EQ(settingsCaption(*w), "Settings (ImgType=2)");
    EXPECT_TRUE(ui.RadioButtonMethodsPoreSize1->isChecked());
    EXPECT_TRUE(ui.RadioButtonMethodsPoreAppear1->isChecked());
    EXPECT_TRUE(ui.RadioButtonMethodsVBrightness->isChecked());
    // Eight classes have seven borders between them, so there is one label fewer than there are
    // boxes and bars. Labels count from 1 and the list from 0, hence k - 1.
    const QStringList thresholds = {"3", "8", "20", "80", "100", "150", "300"};
    for (int k = 1; k <= 8; ++k) {
        EXPECT_TRUE(w->findChild<QCheckBox*>(QString("CheckBox%1").arg(k))->isChecked()) << k;
        // Red marks a class that is counted in, blue one that is switched off.
        EXPECT_EQ(w->findChild<TShape*>(QString("Shape%1").arg(k))->brushColor(), QColor(Qt::red)) << k;
    }
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(w->findChild<QLabel*>(QString("LabelThr%1").arg(k))->text(), thresholds[k - 1]);
    EXPECT_EQ(runModeOf(*w), 0);
    EXPECT_EQ(ui.PageControl->currentWidget(), ui.TabSheet_Welcome);
    EXPECT_EQ(ui.PageControlSettings->currentWidget(), ui.TabSheet1);
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).absolutePath());
    // Small enough for a 1024 × 768 laptop screen with a panel and a title bar.
    EXPECT_EQ(w->minimumSize(), QSize(kMainMinimumWidth, kMainMinimumHeight));
    // If the layout needed more room than the fixed minimum, controls would be squeezed or cut at
    // the smallest size the user can set.
    EXPECT_LE(w->minimumSizeHint().width(), kMainMinimumWidth);
    EXPECT_LE(w->minimumSizeHint().height(), kMainMinimumHeight);

    // The Work page then shows no step or run button, but everything else.
    w->show();
    // A widget counts as visible only when its window is shown and its page is the current one.
    // Without both steps the checks for hidden buttons would pass for any button.
    ui.PageControl->setCurrentWidget(ui.TabSheet_Work);
    for (TBtnEnh* b : {ui.BtnEnh1_Correct, ui.BtnEnh1_Enhance, ui.BtnEnh1_Process, ui.BtnEnh1_Measure,
                       ui.BtnEnh1_Statistics, ui.BtnEnh1_Single, ui.BtnEnh1_Batch})
        EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString();
    // The casts give the list one element type, which the range loop needs to deduce it from
    // buttons, a check box and a picture.
    for (QWidget* v : {static_cast<QWidget*>(ui.BtnEnh1_Load), static_cast<QWidget*>(ui.BtnEnh1_Reload),
                       static_cast<QWidget*>(ui.BtnEnh1_Save), static_cast<QWidget*>(ui.BtnEnh1_Excel),
                       static_cast<QWidget*>(ui.CheckBoxReport), static_cast<QWidget*>(ui.ImagePattern15)})
        EXPECT_TRUE(v->isVisible()) << v->objectName().toStdString();
}

// A user tells the Settings tabs apart by their captions: the processing choices keep
// "Advanced", the whole-picture, data bar and file-scale choices have a caption of their own.
TEST_F(SettingsWindowTest, EverySettingsTabHasACaptionOfItsOwn) {
    writeIni("");
    auto w = start();
    QTabWidget* tabs = controlsOf(*w)->PageControlSettings;
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
    // removeDuplicates() returns how many entries it took out, so 0 means that no two captions are
    // equal. On failure the message lists the captions left after the removal.
    EXPECT_EQ(captions.removeDuplicates(), 0) << captions.join(", ").toStdString();
    EXPECT_EQ(tabs->tabText(tabs->indexOf(controlsOf(*w)->TabSheetMethods)), "Advanced");
    EXPECT_EQ(tabs->tabText(tabs->indexOf(controlsOf(*w)->TabSheetAdvanced)), "Picture");
}

TEST_F(SettingsWindowTest, BadValuesKeepTheDesignChoiceAndTheControlIsWrittenBack) {
    // Mixes text where a number belongs (abc, junk, x, zz) with numbers outside the choices (7, 9,
    // 0). MagIndex=4 and TooLargeThr=5000 are good values and must survive beside the bad ones.
    writeIni(
        "[SizeCalib]\n100um=abc\nMagIndex=4\n[Basic]\nImageType=7\nProfile=junk\n"
        "[Methods]\nPoreSize=9\nPoreAppear=0\n3DModel=x\n[BinThrMicro]\nbthr3=zz\nTooLargeThr=5000\n");
    {
        // The window lives in this block only, so it is closed and destroyed before the file is
        // read back.
        auto w = start();
        auto& ui = *controlsOf(*w);
        EXPECT_EQ(ui.EditSizeCalib->text(), "258");
        // Index 4 would give 5 × 86 = 430. The calibration stays at 258, so loading the index does
        // not recompute it.
        EXPECT_EQ(ui.ComboBoxMagni->currentIndex(), 4);  // independent of the calibration
        EXPECT_FALSE(ui.BevelType1->isHidden());
        EXPECT_TRUE(ui.BevelType2->isHidden());
        EXPECT_TRUE(ui.BevelType3->isHidden());
        EXPECT_EQ(settingsCaption(*w), "Settings");
        // The member keeps the 7 as read while the controls show type 1. Closing saves the
        // control's choice, so the file then holds 1.
        EXPECT_EQ(w->IniImageType, 7);
        EXPECT_EQ(w->IniProfile, 5);
        // A number out of range is not treated like a missing key: an empty file selects the first
        // button, while 9 leaves the second one selected.
        EXPECT_TRUE(ui.RadioButtonMethodsPoreSize2->isChecked());
        EXPECT_TRUE(ui.RadioButtonMethodsPoreAppear2->isChecked());
        EXPECT_TRUE(ui.RadioButtonMethodsVBrightness->isChecked());
        EXPECT_EQ(w->findChild<QLabel*>("LabelThr3")->text(), "20");
        EXPECT_EQ(ui.CheckBoxRemoveLarge->text(), QString::fromUtf8("Remove if > 5000 µm²"));
        closeWindow(*w);
    }
    // Opened only after the window is gone, so it reads what the close left on disk.
    IniFile ini(iniPath());
    EXPECT_EQ(ini.readString("SizeCalib", "100um", ""), "258");
    EXPECT_EQ(ini.readString("Basic", "ImageType", ""), "1");
    EXPECT_EQ(ini.readString("Basic", "Profile", ""), "5");
    EXPECT_EQ(ini.readString("Methods", "PoreSize", ""), "2");
    EXPECT_EQ(ini.readString("Methods", "PoreAppear", ""), "2");
    EXPECT_EQ(ini.readString("Methods", "3DModel", ""), "2");
    EXPECT_EQ(ini.readString("BinThrMicro", "bthr3", ""), "zz");  // class limits are never written
}

TEST_F(SettingsWindowTest, ClassLimitEditedWhileRunningReachesTheNextRunButNotTheCaption) {
    writeIni("[BinThrMicro]\nbthr3=20\n");
    auto w = start();
    // Rewrites the file while the window still has it open, as a user with a text editor would.
    writeIni("[BinThrMicro]\nbthr3=25\nTooLargeThr=900\n");
    // Goes through the window's own settings object and still sees the new text, so the limits
    // come from the disk and not from values kept since the start.
    const settings::ClassLimits limits = settings::readClassLimits(*settingsFileOf(*w));
    // The array counts from 0 and the keys from 1: bthr3 is binThr[2].
    EXPECT_EQ(limits.binThr[2], 25);
    EXPECT_EQ(limits.tooLargeThr, 900);
    EXPECT_EQ(limits.binThr[0], 3);  // missing: default
    EXPECT_EQ(w->findChild<QLabel*>("LabelThr3")->text(), "20");
    EXPECT_EQ(controlsOf(*w)->CheckBoxRemoveLarge->text(), QString::fromUtf8("Remove if > 29600 µm²"));
}

TEST_F(SettingsWindowTest, CloseWritesTheControlsAndKeepsTheRestOfTheFile) {
    writeIni(
        "; lab notes\n[Files]\nLastLoad=/nowhere/a.tif\nOwner=lab 3\n[Display]\nTask2=1\n"
        "[BinThrMicro]\nbthr1=4\n[Unknown]\nx=y\n");
    {
        auto w = start();
        auto& ui = *controlsOf(*w);
        EXPECT_EQ(ui.FileListBox->directory(), QDir(dir.path()).absolutePath());  // missing folder: program folder
        ui.CheckBoxShowArea->setChecked(false);
        ui.CheckBoxShowVolume->setChecked(true);
        ui.CheckBoxReport->setChecked(true);
        // The handler takes the clicked picture as its argument, so it can be called directly on a
        // window that is not shown.
        w->ImageType1Click(ui.ImageType3);
        // Must come before the calibration is typed: a real change of index writes its own value,
        // here 7 × 86 = 602, over the edit field.
        ui.ComboBoxMagni->setCurrentIndex(6);
        ui.EditSizeCalib->setText(" 612x");
        ui.CheckBoxRemoveSmall->setChecked(false);
        ui.RadioButtonMethodsPoreSize3->setChecked(true);
        ui.RadioButtonMethodsPoreAppear2->setChecked(true);
        ui.RadioButtonMethodsVEllipsoid->setChecked(true);
        w->findChild<QCheckBox*>("CheckBox5")->setChecked(false);
        ui.CheckBoxDisplayTask7->setChecked(true);
        w->ExitClick();
        EXPECT_FALSE(w->isVisible());
        // Closing also releases the settings file, so the pointer must not be used after this.
        EXPECT_EQ(settingsFileOf(*w), nullptr);
    }
    // The raw bytes are compared because reading by key would not show a lost comment line,
    // changed order or altered unknown entries.
    const QByteArray text = readFile("KelvoExplorer.ini");
    EXPECT_TRUE(text.startsWith("; lab notes\n[Files]\nLastLoad=/nowhere/a.tif\nOwner=lab 3\n")) << text.constData();
    EXPECT_TRUE(text.contains("[Unknown]\nx=y\n"));
    // The bracket at the end proves that no key was added to the section: the next header follows
    // directly after bthr1.
    EXPECT_TRUE(text.contains("[BinThrMicro]\nbthr1=4\n["));
    IniFile ini(iniPath());
    struct Expect {
        const char* section;
        const char* key;
        const char* value;
    };
    // Holds changed controls and untouched ones, since closing writes both: Task1 was missing and
    // becomes 0, bin4 gets its default 1. Profile is 6 although no step sets it by name; an empty
    // file gives 5.
    const Expect expected[] = {
        {"Basic", "Profile", "6"},        {"Basic", "ImageType", "3"},    {"Work", "Report", "1"},
        {"SizeCalib", "MagIndex", "6"},   {"SizeCalib", "100um", "612x"}, {"Border", "RemoveSmall", "0"},
        {"Border", "RemoveLarge", "1"},   {"Methods", "PoreSize", "3"},   {"Methods", "PoreAppear", "2"},
        {"Methods", "3DModel", "1"},      {"HistoBins", "bin4", "1"},     {"HistoBins", "bin5", "0"},
        {"Display", "Task1", "0"},        {"Display", "Task2", "1"},      {"Display", "Task7", "1"},
        {"Display", "Intermediate", "0"},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(ini.readString(e.section, e.key, "<none>"), e.value) << e.section << "/" << e.key;
    // "100um" is stored as typed; the file's own blanks rule trims it on reading back.
    EXPECT_TRUE(text.contains("100um= 612x\n"));

    // The next start shows what was saved.
    auto again = start();
    // The saved index 6 does not bring 602 either; the fallback is the fixed default.
    EXPECT_EQ(controlsOf(*again)->EditSizeCalib->text(), "258");  // " 612x" is not an integer
    EXPECT_EQ(controlsOf(*again)->ComboBoxMagni->currentIndex(), 6);
    EXPECT_FALSE(controlsOf(*again)->BevelType3->isHidden());
    EXPECT_TRUE(controlsOf(*again)->RadioButtonMethodsVEllipsoid->isChecked());
    EXPECT_EQ(again->findChild<TShape*>("Shape5")->brushColor(), QColor(Qt::blue));
}

TEST_F(SettingsWindowTest, StartUpDialogOffersTheIniFilesOfTheProgramFolder) {
    // The caller owns the returned dialog. It is only inspected here and never run, so nothing
    // waits for an answer.
    std::unique_ptr<QFileDialog> dialog(makeSettingsFileDialog(dir.path()));
    EXPECT_EQ(dialog->windowTitle(), "Select Kelvo Application Initialization File");
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());

    writeIni("");
    // Answers the file dialogs from here on and records each request in files and each message box
    // in boxes.
    DialogAnswers answers;
    answers.chooseFile("KelvoExplorer.ini");  // a relative answer comes back absolute
    EXPECT_EQ(chooseSettingsFile(dir.path()), QFileInfo(iniPath()).absoluteFilePath());
    answers.onFile = nullptr;  // cancel
    // Cancelling gives an empty name, which callers must tell apart from a path.
    EXPECT_EQ(chooseSettingsFile(dir.path()), QString());
    // Asserted because files[0] is read next. Both calls were recorded, the cancelled one too.
    ASSERT_EQ(answers.files.size(), 2u);
    EXPECT_EQ(answers.files[0].title, "Select Kelvo Application Initialization File");
    EXPECT_EQ(answers.files[0].directory, QDir(dir.path()).absolutePath());
    EXPECT_EQ(answers.files[0].selectedFile, "*.ini");
    EXPECT_TRUE(answers.boxes.empty());
}

// The update configuration beside the settings file matches "*.ini" too: choosing it
// (or a copy under another name) is refused and the dialog comes again.
TEST_F(SettingsWindowTest, StartUpDialogRefusesTheUpdateConfiguration) {
    const QByteArray update = "; online update\n[Server]\nHost=\nPort=21\n[Package]\nPublicKey=\n";
    writeFile("update.ini", update);
    // Has another name, a lower-case section and only one key, so the refusal must come from the
    // content and not from the file name or the exact spelling.
    writeFile("server copy.ini", "[server]\nHost=ftp.example\n");
    writeIni("[Basic]\nImageType=2\n");
    for (const QString& refused : {QString("update.ini"), QString("server copy.ini")}) {
        SCOPED_TRACE(refused.toStdString());
        // Made anew for each refused file, so the counts below start from zero.
        DialogAnswers dialogs;
        // The first request gets the refused file and the second the good one. An empty list
        // afterwards shows that both were used.
        QStringList answers{path(refused), iniPath()};
        dialogs.onFile = [&](const FileRequest&) { return answers.takeFirst(); };
        EXPECT_EQ(chooseSettingsFile(dir.path()), QFileInfo(iniPath()).absoluteFilePath());
        EXPECT_EQ(dialogs.files.size(), 2u);  // offered again after the refusal
        EXPECT_TRUE(answers.isEmpty());
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QFileInfo(path(refused)).absoluteFilePath() + "\n"))
            << dialogs.boxes[0].text.toStdString();
        EXPECT_TRUE(dialogs.boxes[0].text.contains("online update")) << dialogs.boxes[0].text.toStdString();
    }
    // Refusing a file must not alter it, so its bytes are compared with what was written.
    EXPECT_EQ(readFile("update.ini"), update);
    EXPECT_FALSE(isUpdateConfiguration(iniPath()));
}

TEST_F(SettingsWindowTest, MissingFileEndsTheProgramAndCreatesNothing) {
    app.iniFileName = "KelvoExplorer.ini";  // the bare default, looked up in the start folder
    // Needed before start(), because the message box already appears while the window is being
    // built.
    DialogAnswers answers;
    auto w = start();
    EXPECT_TRUE(w->endRequested());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "No initialization file. Could not continue.");
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(answers.boxes[0].owned);
    w->close();
    // Destroys the window before the folder is listed, so that a file written by the destructor
    // would be found as well.
    w.reset();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(SettingsWindowTest, UnreadableFileEndsTheProgram) {
    // A folder with the right name exists but cannot be opened as a file. That leads to a
    // different message from the one for a missing file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    app.iniFileName = path("folder.ini");
    DialogAnswers answers;
    auto w = start();
    EXPECT_TRUE(w->endRequested());
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].text, "Problem opening initialization file. Could not continue.");
}

TEST_F(SettingsWindowTest, ReadOnlyFileAtCloseStillEndsCleanly) {
    writeIni("[Work]\nReport=0\n");
    auto w = start();
    w->show();
    controlsOf(*w)->CheckBoxReport->setChecked(true);
    // Made read-only only after the start, so loading works as usual and just the save at close
    // meets the obstacle.
    ASSERT_EQ(::chmod(iniPath().toLocal8Bit().constData(), 0444), 0);
    DialogAnswers answers;
    // True means the window accepted the close: a failed save is reported but does not keep the
    // user in the program.
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(settingsFileOf(*w), nullptr);
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(answers.boxes[0].text.startsWith("The settings could not be saved."))
        << answers.boxes[0].text.toStdString();
    // The old text is still complete. The ticked box is lost, but the file is neither emptied nor
    // half written.
    EXPECT_EQ(readFile("KelvoExplorer.ini"), "[Work]\nReport=0\n");
}

TEST_F(SettingsWindowTest, StartUpMarkersAreActedOn) {
    writeIni("");
    // The marker is an empty file, so only its presence can tell the start anything.
    writeFile("UpdatePending", "");
    writeFile("csvcnv.ex", "new");
    writeFile("csvcnv", "old");
    // Runs before the window is built and puts csvcnv.ex in place of csvcnv. The checks below
    // expect the new content, no leftover .ex file and a file that can be executed.
    EXPECT_EQ(finishUpdateAtStart(app), "");
    auto w = start();
    EXPECT_EQ(controlsOf(*w)->BtnEnh0_Update->caption(), "Finalize update");
    EXPECT_EQ(controlsOf(*w)->Label0_Update->text(), "Click Finalize ... to complete update");
    EXPECT_EQ(readFile("csvcnv"), "new");
    EXPECT_FALSE(QFile::exists(path("csvcnv.ex")));
    EXPECT_TRUE(QFileInfo(path("csvcnv")).isExecutable());
}

TEST_F(SettingsWindowTest, PatternThumbnailsShowTheSampleImagesThatExist) {
    writeIni("");
    ASSERT_TRUE(QDir(dir.path()).mkdir("RefPatterns"));
    QImage sample(1280, 950, QImage::Format_Grayscale8);
    sample.fill(200);
    // Only number 7 gets a sample, saved before the start that loads it. Number 8 serves as the
    // counter-check further down.
    ASSERT_TRUE(sample.save(path("RefPatterns/Pattern07.tif"), "TIFF"));
    auto w = start();
    const QImage seven = w->imagePattern(7)->pixmap(Qt::ReturnByValue).toImage();
    // The thumbnail has a fixed size. Fitting 1280 × 950 into 73 rows in proportion would make it
    // only about 98 pixels wide.
    EXPECT_EQ(seven.size(), QSize(105, 73));
    // The sample is one even grey, so scaling cannot change the value, and (50, 36) lies near the
    // middle, away from the edges.
    EXPECT_EQ(qGray(seven.pixel(50, 36)), 200);
    EXPECT_NE(qGray(w->imagePattern(8)->pixmap(Qt::ReturnByValue).toImage().pixel(50, 36)), 200);
    EXPECT_EQ(w->imagePattern(15)->toolTip(), "Double click to open this  image");
    EXPECT_EQ(w->labelPat(12)->text(), "Pattern #12 / 2");
    EXPECT_EQ(w->labelSim(1)->text(), "Distance = ?");
}

TEST_F(SettingsWindowTest, MagnificationSetsTheCalibrationOnlyOnARealChange) {
    // 300 is deliberately not the value that belongs to index 6, which is 602, so any recomputing
    // at the start would show.
    writeIni("[SizeCalib]\nMagIndex=6\n100um=300\n");
    auto w = start();
    auto& ui = *controlsOf(*w);
    EXPECT_EQ(ui.EditSizeCalib->text(), "300");  // the stored entry does not recompute it
    // Setting the index it already has makes the combo box send no change signal, so the typed
    // value stays.
    ui.ComboBoxMagni->setCurrentIndex(6);
    EXPECT_EQ(ui.EditSizeCalib->text(), "300");
    // The calibration is 86 × (index + 1): index 9 gives 860, index 6 gives 602 and index 0 gives
    // 86.
    ui.ComboBoxMagni->setCurrentIndex(9);
    EXPECT_EQ(ui.EditSizeCalib->text(), "860");
    ui.ComboBoxMagni->setCurrentIndex(6);
    EXPECT_EQ(ui.EditSizeCalib->text(), "602");
    // A value typed by hand lasts only until the next real change of magnification, which
    // overwrites it.
    ui.EditSizeCalib->setText("300");
    ui.ComboBoxMagni->setCurrentIndex(0);
    EXPECT_EQ(ui.EditSizeCalib->text(), "86");
}

TEST_F(SettingsWindowTest, BinBarsFollowTheirBoxesAndAClickTogglesTheClass) {
    writeIni("[HistoBins]\nbin4=0\n");
    auto w = start();
    auto bar = [&](int k) { return w->findChild<TShape*>(QString("Shape%1").arg(k)); };
    auto box = [&](int k) { return w->findChild<QCheckBox*>(QString("CheckBox%1").arg(k)); };
    EXPECT_EQ(bar(4)->brushColor(), QColor(Qt::blue));
    EXPECT_FALSE(box(4)->isChecked());

    w->show();
    controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Settings);
    // The click on the bar switches the box, and the bar then takes its colour from the box's
    // state.
    QTest::mouseClick(bar(3), Qt::LeftButton);
    EXPECT_FALSE(box(3)->isChecked());
    EXPECT_EQ(bar(3)->brushColor(), QColor(Qt::blue));
    QTest::mouseClick(bar(3), Qt::RightButton);  // any button
    EXPECT_TRUE(box(3)->isChecked());
    EXPECT_EQ(bar(3)->brushColor(), QColor(Qt::red));
    // The other direction: a click on the box itself must recolour the bar too.
    QTest::mouseClick(box(8), Qt::LeftButton);
    EXPECT_FALSE(box(8)->isChecked());
    EXPECT_EQ(bar(8)->brushColor(), QColor(Qt::blue));
}

TEST_F(SettingsWindowTest, ClickingAnExamplePictureSelectsItsImageType) {
    // Starts from type 1, so that the frame has to move when type 3 is clicked.
    writeIni("[Basic]\nImageType=1\n");
    auto w = start();
    auto& ui = *controlsOf(*w);
    w->show();
    ui.PageControl->setCurrentWidget(ui.TabSheet_Settings);
    // Sends a real mouse click and so covers the link from picture to handler, which the test of
    // closing skips by calling the handler directly.
    QTest::mouseClick(ui.ImageType3, Qt::LeftButton);
    EXPECT_EQ(settingsCaption(*w), "Settings (ImgType=3)");
    EXPECT_TRUE(ui.BevelType1->isHidden());
    EXPECT_TRUE(ui.BevelType2->isHidden());
    EXPECT_FALSE(ui.BevelType3->isHidden());
}

TEST_F(SettingsWindowTest, DisplayTasksDecideWhichStepButtonsShow) {
    // Task6=5 shows that a value other than 1 can also switch a button on. Keys that are missing
    // leave their buttons hidden, as Task7=0 does.
    writeIni("[Display]\nTask2=1\nTask6=5\nTask7=0\n");
    auto w = start();
    auto& ui = *controlsOf(*w);
    EXPECT_FALSE(ui.TabSheetDisplay->isVisible());
    // Asks the tab bar itself, whose answer does not depend on the window being shown.
    EXPECT_FALSE(ui.PageControlSettings->isTabVisible(ui.PageControlSettings->indexOf(ui.TabSheetDisplay)));
    w->show();
    ui.PageControl->setCurrentWidget(ui.TabSheet_Work);
    EXPECT_TRUE(ui.BtnEnh1_Enhance->isVisible());
    EXPECT_TRUE(ui.BtnEnh1_Single->isVisible());
    for (TBtnEnh* b :
         {ui.BtnEnh1_Correct, ui.BtnEnh1_Process, ui.BtnEnh1_Measure, ui.BtnEnh1_Statistics, ui.BtnEnh1_Batch})
        EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString();
}

}  // namespace

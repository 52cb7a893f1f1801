// The Settings pages' typed fields as a user types into them: the class limits, the
// calibration and the data bar's rows are checked on the field as they are typed, the
// captions follow the limits, and a run uses what the fields hold.
#include "AppTestSupport.h"
#include "Calibration.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "RowsSpinBox.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

class SettingsFields : public ProgramFolderTest {
protected:
    void start(const QByteArray& ini = "") {
        writeIni("[Display]\nTask3=1\nTask6=1\n[Basic]\nImageType=2\nProfile=0\n[Work]\nReport=0\n" + ini);
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(QFile::encodeName(dir.path()).toStdString());
        w = std::make_unique<TFormMain>(app);
        w->show();
        controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Settings);
    }
    void TearDown() override {
        w.reset();
        ProgramFolderTest::TearDown();
    }
    // Types `text` into `field` as a user does: select all, then the keys.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    static QString problem(const QWidget* field) { return field->property("kelvoProblem").toString(); }
    QLineEdit* limit(int k) const {
        return w->findChild<QLineEdit*>(k == 8 ? "EditTooLargeThr" : QString("EditThr%1").arg(k));
    }
    QString caption(int k) const { return w->findChild<QLabel*>(QString("LabelThr%1").arg(k))->text(); }
    QString note() const { return w->runNote()->property("kelvoNoteText").toString(); }
    void loadPicture() {
        ASSERT_TRUE(writeSyntheticMicrograph(QFile::encodeName(path("a.tif")).toStdString(), 5, 1280, 950));
        w->setOpenPictureFileName(path("a.tif"));
        w->BtnEnh1_LoadClick();
    }
    std::vector<QJsonObject> runRecords() const {
        std::vector<QJsonObject> records;
        for (const QFileInfo& f : QDir(path("OutFiles/Runs")).entryInfoList({"*.json"}, QDir::Files))
            records.push_back(QJsonDocument::fromJson(readFile("OutFiles/Runs/" + f.fileName())).object());
        return records;
    }
    std::unique_ptr<TFormMain> w;
    DialogAnswers answers;
};

TEST_F(SettingsFields, TypedLimitsAreCheckedOnTheirFieldAndTheCaptionsFollow) {
    start();
    EXPECT_EQ(limit(3)->text(), "20");
    EXPECT_EQ(limit(8)->text(), "29600");

    // Decimals are taken, and every caption that shows a limit follows it.
    type(limit(7), "250.5");
    type(limit(8), "40000.25");
    type(limit(1), "0.05");
    EXPECT_EQ(caption(7), "250.5");
    EXPECT_EQ(caption(1), "0.05");
    EXPECT_EQ(controlsOf(*w)->CheckBoxRemoveSmall->text(), QString::fromUtf8("Remove if < 250.5 µm²"));
    EXPECT_EQ(controlsOf(*w)->CheckBoxRemoveLarge->text(), QString::fromUtf8("Remove if > 40000.25 µm²"));
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(problem(limit(k)), "") << k;
    EXPECT_EQ(w->currentSettings().limits.binThr[6], 250.5);
    EXPECT_EQ(w->currentSettings().limits.problem, "");

    const struct {
        int field;
        const char* typed;
        int marked;  // the field that says what is wrong
        const char* said;
        const char* right;
    } cases[] = {
        {1, "-3", 1, "BinThrMicro/bthr1: -3 is out of range; it must be from 0.05 to 1000000000", "0.05"},
        {2, "abc", 2, "BinThrMicro/bthr2: \"abc\" is not a number", "8"},
        {8, "", 8, "BinThrMicro/TooLargeThr: \"\" is not a number", "40000.25"},
        {3, "500", 4, "BinThrMicro/bthr3 = 500 is not below BinThrMicro/bthr4 = 80", "20"},
        {6, "0.01", 6, "BinThrMicro/bthr6: 0.01 is out of range", "150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString before = caption(std::min(c.field, 7));
        type(limit(c.field), c.typed);
        EXPECT_TRUE(problem(limit(c.marked)).startsWith(c.said)) << problem(limit(c.marked)).toStdString();
        EXPECT_EQ(limit(c.marked)->toolTip(), problem(limit(c.marked)));
        EXPECT_TRUE(limit(c.marked)->styleSheet().contains("border"));
        EXPECT_EQ(controlsOf(*w)->LabelLimitsProblem->toolTip(), problem(limit(c.marked)));
        EXPECT_EQ(w->currentSettings().limits.problem, problem(limit(c.marked)).toStdString());
        if (c.marked == c.field && c.field != 3) {
            EXPECT_EQ(caption(std::min(c.field, 7)), before);  // unusable: the caption keeps the last usable value
        }
        // Put right, the mark goes.
        type(limit(c.field), c.right);
        EXPECT_EQ(problem(limit(c.marked)), "");
        EXPECT_EQ(limit(c.marked)->styleSheet(), "");
    }
    EXPECT_EQ(controlsOf(*w)->LabelLimitsProblem->text(), "");

    // The calibration is checked as typed too; the run still says it in full.
    type(controlsOf(*w)->EditSizeCalib, "25x");
    EXPECT_TRUE(problem(controlsOf(*w)->EditSizeCalib).startsWith("Size calibration: \"25x\" is not a number"));
    type(controlsOf(*w)->EditSizeCalib, "258.5");
    EXPECT_EQ(problem(controlsOf(*w)->EditSizeCalib), "");
}

// What the fields hold is what a run uses (not the file read again), and what the close
// writes where it was changed.
TEST_F(SettingsFields, RunsUseTheFieldsAndTheCloseWritesTheChangedLimits) {
    start("[BinThrMicro]\nbthr2=7\n");
    loadPicture();
    type(limit(1), "0.5");
    writeIni("[BinThrMicro]\nbthr1=2\n");  // the file edited meanwhile does not count
    w->BtnEnh1_ProcessClick();
    ASSERT_EQ(sessionOf(*w).lastOutcome()->status, RunStatus::Done) << sessionOf(*w).lastOutcome()->message;
    const double m = pixelsPerSquareMicron(258);
    EXPECT_EQ(sessionOf(*w).record().binThrPx[0], thresholdPixels(0.5, m));
    EXPECT_EQ(sessionOf(*w).record().binThrPx[1], thresholdPixels(7, m));

    // A typed limit that cannot be right refuses the run, naming it.
    type(limit(5), "90");
    type(limit(4), "95");
    w->BtnEnh1_ProcessClick();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(answers.boxes[0].text.startsWith("BinThrMicro/bthr4 = 95 is not below BinThrMicro/bthr5 = 90"))
        << answers.boxes[0].text.toStdString();
    type(limit(4), "80");
    type(limit(5), "100");

    w->close();
    IniFile ini(iniPath());
    EXPECT_EQ(ini.readString("BinThrMicro", "bthr1", ""), "0.5");
    EXPECT_EQ(ini.readString("BinThrMicro", "bthr2", ""), "");  // unchanged since the start: left alone
    EXPECT_EQ(ini.readString("BinThrMicro", "bthr4", "<none>"), "<none>");
}

// A run refused for its calibration names the image in its record: no record of no image.
TEST_F(SettingsFields, ARefusedRunLeavesNoRecordWithoutItsImage) {
    start();
    loadPicture();
    for (const char* calibration : {"25x", "0"}) {
        SCOPED_TRACE(calibration);
        type(controlsOf(*w)->EditSizeCalib, calibration);
        QTest::mouseClick(controlsOf(*w)->BtnEnh1_Single, Qt::LeftButton);
    }
    EXPECT_EQ(answers.boxes.size(), 2u);
    const std::vector<QJsonObject> records = runRecords();
    ASSERT_EQ(records.size(), 2u);
    for (const QJsonObject& r : records) {
        const QJsonArray images = r.value("images").toArray();
        ASSERT_EQ(images.size(), 1) << QJsonDocument(r).toJson().toStdString();
        EXPECT_NE(images[0].toObject().value("outcome").toString(), "done");
    }
}

TEST_F(SettingsFields, WrongRowsAreShownAsTypedAndNotTakenUnseen) {
    start("[Advanced]\nDataBar=64\n");
    TRowsSpinBox* box = controlsOf(*w)->SpinBoxDataBarRows;
    controlsOf(*w)->PageControlSettings->setCurrentWidget(controlsOf(*w)->TabSheetAdvanced);
    ASSERT_TRUE(box->isEnabled());
    QLineEdit* field = box->findChild<QLineEdit*>();
    for (const char* typed : {"-3", "0"}) {
        SCOPED_TRACE(typed);
        type(field, typed);
        EXPECT_EQ(field->text(), typed);  // not "3", not "64"
        EXPECT_TRUE(problem(box).startsWith(
            QString("Data bar rows: \"%1\" is not a number of rows from 1 to 100000").arg(typed)))
            << problem(box).toStdString();
        EXPECT_EQ(controlsOf(*w)->LabelDataBarProblem->toolTip(), problem(box));
        QTest::keyClick(field, Qt::Key_Return);  // left: the box puts 64 back, and says so
        EXPECT_EQ(box->value(), 64);
        EXPECT_EQ(problem(box), "");
        EXPECT_EQ(
            controlsOf(*w)->LabelDataBarProblem->toolTip(),
            QString("Data bar rows: \"%1\" was not taken (it must be from 1 to 100000); 64 rows hold.").arg(typed));
    }
    type(field, "40");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(box->value(), 40);
    EXPECT_EQ(controlsOf(*w)->LabelDataBarProblem->toolTip(), "");
    EXPECT_EQ(w->currentSettings().input.dataBar.rows, 40);
}

TEST_F(SettingsFields, TheLoadNamesEveryValueThatCannotBeRight) {
    start("[SizeCalib]\n100um=nan\n[Methods]\nPoreSize=9\n[BinThrMicro]\nbthr3=500\nbthr4=80\n");
    for (const char* key : {"SizeCalib/100um: \"nan\" is not a number", "Methods/PoreSize: 9 is out of range",
                            "BinThrMicro/bthr3 = 500 is not below BinThrMicro/bthr4 = 80"})
        EXPECT_TRUE(note().contains(key)) << key << "\n" << note().toStdString();
    EXPECT_EQ(controlsOf(*w)->EditSizeCalib->text(), "258");
    EXPECT_TRUE(problem(controlsOf(*w)->EditSizeCalib).startsWith("SizeCalib/100um: \"nan\" is not a number"));
    // The fields show what the file held; the one out of order is marked.
    EXPECT_EQ(limit(3)->text(), "500");
    EXPECT_TRUE(problem(limit(4)).startsWith("BinThrMicro/bthr3 = 500 is not below"));
}

}  // namespace

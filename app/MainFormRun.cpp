// The Work page's processing run, its two neighbouring step buttons and the pattern
// thumbnails: the form reads its controls into the window-free run and shows the result.

#include <cstdio>
#include <memory>

#include <QCheckBox>
#include <QColor>
#include <QLocale>
#include <QMessageBox>

#include "Globals.h"
#include "MainForm.h"
#include "ProcessRun.h"
#include "kelvo/KelvoLibrary.h"
#include "ui_MainForm.h"

namespace {

RunControls readControls(const Ui::TFormMain& ui, int runMode) {
    RunControls c;
    c.poreAppear1 = ui.RadioButtonMethodsPoreAppear1->isChecked();
    c.showArea = ui.CheckBoxShowArea->isChecked();
    c.showVolume = ui.CheckBoxShowVolume->isChecked();
    c.show3D = ui.CheckBoxShow3D->isChecked();
    // The frame's own visibility, not whether the Settings page happens to be on screen.
    c.bevelType1Visible = !ui.BevelType1->isHidden();
    c.bevelType2Visible = !ui.BevelType2->isHidden();
    c.bevelType3Visible = !ui.BevelType3->isHidden();
    c.runMode = runMode;
    c.removeSmall = ui.CheckBoxRemoveSmall->isChecked();
    c.removeLarge = ui.CheckBoxRemoveLarge->isChecked();
    const QCheckBox* bins[8] = {ui.CheckBox1, ui.CheckBox2, ui.CheckBox3, ui.CheckBox4,
                                ui.CheckBox5, ui.CheckBox6, ui.CheckBox7, ui.CheckBox8};
    for (int i = 0; i < 8; ++i) c.bins[i] = bins[i]->isChecked();
    c.sizeCalib = ui.EditSizeCalib->text().toStdString();
    return c;
}

}  // namespace

void TFormMain::BtnEnh1_ProcessClick(QObject*) {
    IntegerSetting setting = [](const std::string&, const std::string&, int def) { return def; };
    if (iniFile) setting = integerSetting(*iniFile);
    ProcessRun run(gProcessParams, setting, ProcessRun::Paths{});

    QImage processed = picture();
    auto outcome = std::make_shared<RunOutcome>(run.run(processed, readControls(*ui, RunMode), gLastFileName));
    lastProcessOutcome = outcome;
    const RunOutcome& r = *outcome;
    if (r.status == RunStatus::NoImage) return;
    if (r.status != RunStatus::Done) {
        if (showProcessRefusals)
            QMessageBox::warning(this, QStringLiteral("Processing stopped"), QString::fromStdString(r.message));
        return;
    }
    setPicture(processed);

    const QLocale locale = QLocale::system();
    for (int i = 1; i <= kPatternCount; ++i) {
        labelSim(i)->setText(distanceCaption(r.distances[i - 1], locale));
        setLabelBackground(labelPat(i), Qt::white);
    }
    setLabelBackground(labelPat(r.closest + 1), QColor(0, 255, 0));
    ClosestPatternCaption = labelPat(r.closest + 1)->text();
    ClosestDistanceCaption = labelSim(r.closest + 1)->text();
}

void TFormMain::BtnEnh1_MeasureClick(QObject*) { kelvoMeasureContours(0); }

void TFormMain::BtnEnh1_StatisticsClick(QObject*) { kelvoStatData(0); }

void TFormMain::ImagePattern1DblClick(QObject* sender) {
    int number = 0;
    for (int n = 1; n <= kPatternCount && number == 0; ++n)
        if (sender && sender == imagePattern(n)) number = n;
    if (number == 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "Pattern%02d.tif", number);
    setOpenPictureFileName(programFolder() + "/RefPatterns/" + name);
    BtnEnh1_LoadClick();
}

void TFormMain::ImagePatternDblClick(int patternNumber) {
    if (patternNumber >= 1 && patternNumber <= kPatternCount) ImagePattern1DblClick(imagePattern(patternNumber));
}

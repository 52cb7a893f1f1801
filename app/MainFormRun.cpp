// The Work page's processing run, its two neighbouring step buttons and the pattern
// thumbnails: the form hands its settings to the session and shows the result.

#include <cstdio>
#include <memory>

#include <QColor>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>

#include "MainForm.h"
#include "MessageBoxes.h"
#include "ProcessRun.h"

void TFormMain::BtnEnh1_ProcessClick(QObject*) {
    if (!picture().isNull() && !outputWritable(QStringLiteral("Processing"))) return;
    const auto before = session.lastOutcome();
    const Settings s = currentSettings();
    session.process(runControls(s, RunMode), [limits = s.limits] { return limits; });
    showRunResult(before, showProcessRefusals);
}

void TFormMain::showRunResult(const std::shared_ptr<const RunOutcome>& before, bool tellRefusal) {
    if (!picture().isNull()) setPicture(session.picture());
    showLibraryNotices();
    const auto& outcome = session.lastOutcome();
    if (!outcome || outcome == before || outcome->status == RunStatus::NoImage) return;
    const RunOutcome& r = *outcome;
    if (r.status != RunStatus::Done) {
        if (tellRefusal)
            showMessage(this, QMessageBox::Warning, QStringLiteral("Processing stopped"),
                        QString::fromStdString(r.message), QStringLiteral("ProcessingStoppedBox"));
        return;
    }
    const QLocale locale = QLocale::system();
    for (int i = 1; i <= kPatternCount; ++i) {
        labelSim(i)->setText(distanceCaption(r.distances[i - 1], locale));
        setLabelBackground(labelPat(i), Qt::white);
    }
    setLabelBackground(labelPat(r.closest + 1), QColor(0, 255, 0));
    refreshPoresView();
}

void TFormMain::BtnEnh1_MeasureClick(QObject*) { session.measure(); }

void TFormMain::BtnEnh1_StatisticsClick(QObject*) { session.statistics(); }

void TFormMain::ImagePattern1DblClick(QObject* sender) {
    int number = 0;
    for (int n = 1; n <= kPatternCount && number == 0; ++n)
        if (sender && sender == imagePattern(n)) number = n;
    if (number == 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "Pattern%02d.tif", number);
    setOpenPictureFileName(app_.programFolder + "/RefPatterns/" + name);
    BtnEnh1_LoadClick();
}

void TFormMain::ImagePatternDblClick(int patternNumber) {
    if (patternNumber >= 1 && patternNumber <= kPatternCount) ImagePattern1DblClick(imagePattern(patternNumber));
}

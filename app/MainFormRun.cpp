// The Work page's processing run, its two neighbouring step buttons and the pattern
// thumbnails: the form hands its settings to the session and shows the result.

#include <cstdio>
#include <memory>

#include <QColor>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>

#include "MainForm.h"
#include "MessageBoxes.h"
#include "ProcessRun.h"
#include "TImage.h"

// The processing handler has the session do the work and compares the outcome before and after, so
// that only a new outcome is reported. showRunResult, which the single run uses too, brings the
// picture, the pattern captions and the pores up to date. The measure and statistics buttons share
// one note, worded by the steps that have run on the picture. A double click on a pattern
// thumbnail makes that pattern's file the current picture and loads it.
void TFormMain::BtnEnh1_ProcessClick(QObject*) {
    if (picture().isNull()) {
        showNote(QStringLiteral("Proc did nothing: no picture is loaded."));
        return;
    }
    if (!outputWritable(QStringLiteral("Processing"))) return;
    // Holding the old outcome keeps it alive, so a new one cannot get the same address and the
    // pointer comparisons here and in showRunResult hold.
    const auto before = session.lastOutcome();
    const Settings s = currentSettings();
    // The lambda owns a copy of the limits: the run gets them as they stood at the click.
    session.process(runControls(s, RunMode), [limits = s.limits] { return limits; });
    showRunResult(before, showProcessRefusals);
    const auto& outcome = session.lastOutcome();
    if (!outcome || outcome == before) return;
    const QString name = imageName();
    if (outcome->status == RunStatus::OutputBusy) {
        showNote(
            QStringLiteral("Processing of ") + name + QStringLiteral(" not started: another run is writing into %1."),
            QStringLiteral("OutFiles"));
    } else if (outcome->status != RunStatus::Done) {
        // Only the message's first line goes into the note; the box in showRunResult has the whole
        // text.
        showImageNote(QStringLiteral("Processing of ") + name + QStringLiteral(" stopped: ") +
                      QString::fromStdString(outcome->message).section(QLatin1Char('\n'), 0, 0));
    } else {
        // Proc works on the picture as it is: say so when no enhancement came before it.
        const QString how =
            session.stepsRan().contains(QStringLiteral("enhancement"))
                ? QString()
                : QStringLiteral(" (the picture was not enhanced: Enh or Single Run enhances it first)");
        showImageNote(QStringLiteral("Processing of ") + name + QStringLiteral(" done") + how +
                          QStringLiteral(": its lines are in the tables of %1"),
                      QStringLiteral("OutFiles"));
    }
}

void TFormMain::showRunResult(const std::shared_ptr<const RunOutcome>& before, bool tellRefusal) {
    // Done before the outcome is looked at, so the picture is refreshed even when the run was
    // refused or gave no new outcome.
    if (!picture().isNull()) setPicture(session.picture());
    showLibraryNotices();
    const auto& outcome = session.lastOutcome();
    if (!outcome || outcome == before || outcome->status == RunStatus::NoImage) return;
    const RunOutcome& r = *outcome;
    // A refused run returns here, which leaves the captions, the green mark and the pores of the
    // earlier result standing.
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
    // `closest` counts from 0 and the labels from 1: a value of 2 marks pattern 3. The loop has to
    // whiten the labels first, or the mark of an earlier run would remain.
    setLabelBackground(labelPat(r.closest + 1), QColor(0, 255, 0));
    refreshPoresView();
}

// `done` has two places: the image name goes into %1, and %2 becomes a new %1, kept for `folder`.
void TFormMain::showAnalysisStepNote(const QString& button, const QString& notYet, const QString& done,
                                     const QString& folder) {
    // Mea and Stat are part of Proc's analysis: their buttons say where their results are.
    const QString name = imageName();
    if (picture().isNull())
        showNote(button + QStringLiteral(" did nothing: no picture is loaded."));
    else if (!session.stepsRan().contains(QStringLiteral("processing")))
        showImageNote(button + QStringLiteral(": ") + name + QStringLiteral(" has not been processed yet; ") + notYet);
    else
        showImageNote(button + QStringLiteral(": ") + done.arg(name, QStringLiteral("%1")), folder);
}

void TFormMain::BtnEnh1_MeasureClick(QObject*) {
    session.measure();
    showAnalysisStepNote(QStringLiteral("Mea"), QStringLiteral("Proc measures its pores."),
                         QStringLiteral("the pores of %1 were measured by Proc; their areas and volumes are in %2."),
                         QStringLiteral("OutFiles/LastRun"));
}

void TFormMain::BtnEnh1_StatisticsClick(QObject*) {
    session.statistics();
    showAnalysisStepNote(QStringLiteral("Stat"), QStringLiteral("Proc computes its statistics."),
                         QStringLiteral("the statistics of %1 were computed by Proc; they are in the tables of %2."),
                         QStringLiteral("OutFiles"));
}

void TFormMain::ImagePattern1DblClick(QObject* sender) {
    int number = 0;
    // The thumbnail is known by its pointer; a null or foreign sender leaves 0 and nothing is
    // loaded.
    for (int n = 1; n <= kPatternCount && number == 0; ++n)
        if (sender && sender == imagePattern(n)) number = n;
    if (number == 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "Pattern%02d.tif", number);
    // The number is padded to two digits, so pattern 3 gives Pattern03.tif. The name must be set
    // before the load, which is given none.
    setOpenPictureFileName(app_.programFolder + "/RefPatterns/" + name);
    BtnEnh1_LoadClick();
}

// A number outside 1 to kPatternCount is ignored before any thumbnail is looked up.
void TFormMain::ImagePatternDblClick(int patternNumber) {
    if (patternNumber >= 1 && patternNumber <= kPatternCount) ImagePattern1DblClick(imagePattern(patternNumber));
}

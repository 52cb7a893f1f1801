// Single and batch runs: the buttons hand the settings to the session and show the outcome.
#include "BatchRun.h"
#include "FileListBox.h"
#include "ImageNames.h"
#include "MainForm.h"
#include "MessageBoxes.h"
#include "ProcessLimits.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include <algorithm>

namespace {

// The button's own Enabled property, whatever its parents are.
bool enabled(const QWidget* button) { return !button->testAttribute(Qt::WA_ForceDisabled); }

// The class limits of the Settings page's fields, as they stand when the run starts.
ClassLimitsSource limitsOf(const Settings& s) {
    return [limits = s.limits] { return limits; };
}

// Holds the run mode at `during` while a run is under way and sets it back to 0 however the
// run ends (done, refused, stopped, busy or by an error): otherwise a step pressed by hand
// after a batch would still append to the batch lists, and after a single run open its charts.
class RunModeScope {
public:
    RunModeScope(int& mode, int during) : mode_(mode) { mode_ = during; }
    ~RunModeScope() { mode_ = 0; }
    RunModeScope(const RunModeScope&) = delete;
    RunModeScope& operator=(const RunModeScope&) = delete;

private:
    int& mode_;
};

}  // namespace

SingleRunSteps TFormMain::enabledSteps() const {
    SingleRunSteps steps;
    steps.correct = enabled(ui->BtnEnh1_Correct);
    steps.enhance = enabled(ui->BtnEnh1_Enhance);
    steps.process = enabled(ui->BtnEnh1_Process);
    steps.measure = enabled(ui->BtnEnh1_Measure);
    steps.statistics = enabled(ui->BtnEnh1_Statistics);
    return steps;
}

void TFormMain::BtnEnh1_SingleClick(QObject* sender) {
    if (picture().isNull()) {
        showNote(QStringLiteral("Single Run did nothing: no picture is loaded."));
        return;
    }
    if (!outputWritable(QStringLiteral("Single Run"))) return;
    const RunModeScope mode(RunMode, sender == ui->BtnEnh1_Single ? 1 : RunMode);
    const auto before = session.lastOutcome();
    const SingleRunResult run =
        session.singleRun(enabledSteps(), currentSettings(), RunMode, limitsOf(currentSettings()), IniProfile);
    const QString name = QFileInfo(session.imagePath()).fileName();
    if (run.busy) {
        showOutputBusy(
            QStringLiteral("Single Run"),
            QStringLiteral("Nothing was run or written; start the single run again when that run has ended."),
            QStringLiteral("SingleBusyBox"),
            QStringLiteral("Single run of ") + name + QStringLiteral(" not started: another run is writing into %1."));
        return;
    }
    showRunResult(before, showProcessRefusals);
    if (!run.refusal.isEmpty()) {
        showNote(QStringLiteral("Single run of ") + name + QStringLiteral(" stopped: ") + run.refusal +
                 QStringLiteral(" No report was written."));
    } else if (!run.reportPath.empty()) {
        openDocument(QString::fromLocal8Bit(run.reportPath.c_str()),
                     QStringLiteral("Single run of ") + name + QStringLiteral(" done: report %1"));
    } else if (RunMode == 1 && ui->CheckBoxReport->isChecked() && run.processed) {
        // A full disk, or a folder that went read-only: the user asked for a report.
        showNote(QStringLiteral("Single run of ") + name +
                     QStringLiteral(" done, but its report could not be written into %1."),
                 QStringLiteral("OutFiles/Reports/SingleRun"));
    } else {
        showNote(QStringLiteral("Single run of ") + name + QStringLiteral(" done: its lines are in the tables of %1"),
                 QStringLiteral("OutFiles"));
    }
}

void TFormMain::BtnEnh1_BatchClick(QObject*) {
    const QString folder = ui->FileListBox->directory();
    // The folder as it is now, not as it was at the last load.
    ui->FileListBox->setDirectory(folder);
    const QStringList names = ui->FileListBox->fileNames();
    // Files whose names a listing by name cannot show are counted and named as left out.
    const std::vector<RefusedImage> unlisted =
        folder.isEmpty() ? std::vector<RefusedImage>{} : UndecodableBatchImages(folder);
    if (names.isEmpty() && unlisted.empty()) {
        showMessage(this, QMessageBox::Information, QStringLiteral("Batch Run"),
                    QStringLiteral("The folder\n%1\nholds no TIFF image (*.tif).\n\nNothing was run and no result "
                                   "was changed.")
                        .arg(QDir::toNativeSeparators(folder)),
                    QStringLiteral("BatchNoImagesBox"));
        return;
    }
    if (!outputWritable(QStringLiteral("Batch Run"))) return;

    if (showMessage(this, QMessageBox::Question, QStringLiteral("Confirm"),
                    BatchConfirmationText(folder, names.size() + static_cast<int>(unlisted.size())),
                    QStringLiteral("BatchConfirmBox"), QMessageBox::Yes | QMessageBox::No) == QMessageBox::No)
        return;

    const RunModeScope mode(RunMode, 2);
    TBtnEnh* progress = ui->BtnEnh1_Batch;
    progress->setProgress(0);
    // Kept as the batch goes, so that a batch ended by an error still names them.
    std::vector<RefusedImage> refused;
    const auto showRefused = [this, &refused] {
        if (refused.empty()) return;
        showMessage(this, QMessageBox::Warning, QStringLiteral("Batch Run"), RefusedImagesMessage(refused),
                    QStringLiteral("BatchRefusedBox"));
    };
    const int count = names.size() + static_cast<int>(unlisted.size());
    const QString shownFolder = QDir::toNativeSeparators(folder);
    // The progress line, in the status line and in the box that holds the Stop: the window
    // itself takes no input while the batch runs, the box does.
    QProgressDialog box(this);
    box.setObjectName(QStringLiteral("BatchProgressBox"));
    box.setWindowTitle(QStringLiteral("Batch Run"));
    box.setCancelButtonText(QStringLiteral("Stop"));
    box.setWindowModality(Qt::NonModal);
    box.setAutoClose(false);
    box.setAutoReset(false);
    box.setMinimumDuration(0);
    box.setRange(0, count);
    QElapsedTimer clock;
    clock.start();
    int leftOutSoFar = 0;
    const auto showProgress = [&](int finished) {
        QString line = QStringLiteral("Batch run over ") + shownFolder + QStringLiteral(": ") +
                       QString::number(finished - leftOutSoFar) + QStringLiteral(" of ") + QString::number(count) +
                       QStringLiteral(" images done, ") + QString::number(leftOutSoFar) + QStringLiteral(" left out");
        if (finished > 0 && finished < count) {
            const qint64 left = clock.elapsed() * (count - finished) / finished / 1000;
            line += left < 60 ? QStringLiteral(", about %1 s left").arg(std::max<qint64>(left, 1))
                              : QStringLiteral(", about %1 min left").arg((left + 30) / 60);
        }
        if (session.batchRunning() && box.wasCanceled()) line += QStringLiteral("; stopping at the next image");
        box.setLabelText(line);
        box.setValue(finished);
        showNote(line);
        progress->setProgress(BatchProgressPercent(finished, count));
    };
    showProgress(0);
    box.show();
    connect(&box, &QProgressDialog::canceled, this, [&] {
        session.stopBatch();
        showProgress(box.value());
    });
    Session::BatchHooks hooks;
    hooks.afterImage = [&](const ImageOutcome& image, int finished, int) {
        if (!image.done) {
            refused.push_back({image.path, image.reason});
            ++leftOutSoFar;
        }
        showProgress(finished);
    };

    // The bar goes back to 0 whatever way the batch ends.
    struct Restore {
        TBtnEnh* progress;
        ~Restore() { progress->setProgress(0); }
    } restore{progress};

    Session::BatchOutcome outcome;
    const int jobs = batchJobs > 0 ? batchJobs : kelvo::usableCpuCount();
    try {
        outcome = session.batch(folder, names, currentSettings(), jobs, hooks, unlisted);
    } catch (...) {
        // The error itself reaches the application's handler after this message.
        box.hide();
        showRefused();
        throw;
    }
    box.hide();
    if (outcome.busy) {
        showOutputBusy(QStringLiteral("Batch Run"),
                       QStringLiteral("Nothing was changed; start the batch again when that run has ended."),
                       QStringLiteral("BatchBusyBox"), QString());
        return;
    }
    // The last image processed is shown, as after its own run.
    if (!outcome.lastImage.isEmpty() && !closeWanted_) {
        setOpenPictureFileName(outcome.lastImage);
        QString unreadable;
        if (loadCurrentName(&unreadable)) ui->Image1->repaint();
    }
    showRefused();
    const QString counts =
        QStringLiteral("Batch run over ") + shownFolder + QStringLiteral(": ") +
        (outcome.done == 1 ? QStringLiteral("1 image") : QString::number(outcome.done) + QStringLiteral(" images")) +
        QStringLiteral(" done, ") + QString::number(outcome.leftOut.size()) + QStringLiteral(" left out") +
        (outcome.stopped ? QStringLiteral("; stopped before its end") : QString());
    if (!outcome.reportWritten) {
        showNote(counts + QStringLiteral("; the batch report could not be written."));
    } else if (ui->CheckBoxReport->isChecked() && !closeWanted_) {
        openDocument(QString::fromLocal8Bit(outcome.reportPath.c_str()), counts + QStringLiteral("; report %1"));
    } else {
        showNote(counts + QStringLiteral("; report %1"), QString::fromLocal8Bit(outcome.reportPath.c_str()));
    }
}

// Single and batch runs: the buttons hand the settings to the session and show the outcome.
#include "BatchRun.h"
#include "FileListBox.h"
#include "ImageNames.h"
#include "Globals.h"
#include "MainForm.h"
#include "MessageBoxes.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QUrl>

namespace {

// The button's own Enabled property, whatever its parents are.
bool enabled(const QWidget* button) { return !button->testAttribute(Qt::WA_ForceDisabled); }

void openReport(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(programFolder()).absoluteFilePath(QString::fromLocal8Bit(path.c_str()))));
}

ClassLimitsSource limitsOf(const IniFile* ini) {
    if (ini) return classLimitsSource(*ini);
    return [] { return settings::ClassLimits{}; };
}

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
    if (picture().isNull()) return;
    if (sender == ui->BtnEnh1_Single) RunMode = 1;
    const auto before = session.lastOutcome();
    const std::string report =
        session.singleRun(enabledSteps(), currentSettings(), RunMode, limitsOf(iniFile.get()), IniProfile);
    showRunResult(before, showProcessRefusals);
    if (!report.empty()) openReport(report);
}

void TFormMain::BtnEnh1_BatchClick(QObject*) {
    const QStringList names = ui->FileListBox->fileNames();
    const QString folder = ui->FileListBox->directory();
    // Files whose names a listing by name cannot show are counted and named as left out.
    const std::vector<RefusedImage> unlisted = folder.isEmpty() ? std::vector<RefusedImage>{} : UndecodableBatchImages(folder);

    QMessageBox confirm(QMessageBox::Question, QStringLiteral("Confirm"),
                        BatchConfirmationText(folder, names.size() + static_cast<int>(unlisted.size())),
                        QMessageBox::Yes | QMessageBox::No, this);
    confirm.setObjectName(QStringLiteral("BatchConfirmBox"));
    if (confirm.exec() == QMessageBox::No) return;

    const int runModeBefore = RunMode;
    RunMode = 2;
    TBtnEnh* progress = ui->BtnEnh1_Batch;
    progress->setProgress(0);
    // Kept as the batch goes, so that a batch ended by an error still names them.
    std::vector<RefusedImage> refused = unlisted;
    const auto showRefused = [this, &refused] {
        if (refused.empty()) return;
        showMessage(this, QMessageBox::Warning, QStringLiteral("Batch Run"), RefusedImagesMessage(refused),
                    QStringLiteral("BatchRefusedBox"));
    };
    Session::BatchHooks hooks;
    std::shared_ptr<const RunOutcome> before;
    hooks.loadImage = [this, &before](const QString& path) {
        before = session.lastOutcome();
        setOpenPictureFileName(path);
        // A load that stopped without an error (its folder vanished) has shown its message.
        if (!loadCurrentName()) return false;
        ui->Image1->repaint();
        return true;
    };
    hooks.afterImage = [this, progress, &before](int done, int count) {
        // A refused image is named in the one message after the batch.
        showRunResult(before, false);
        progress->setProgress(BatchProgressPercent(done, count));
        QCoreApplication::processEvents();
    };
    hooks.refusedImage = [&refused](const RefusedImage& image) { refused.push_back(image); };

    // The bar goes back to 0 whatever way the batch ends.
    struct Restore {
        TBtnEnh* progress;
        ~Restore() { progress->setProgress(0); }
    } restore{progress};

    Session::BatchOutcome outcome;
    try {
        outcome = session.batch(folder, names, currentSettings(), enabledSteps(), limitsOf(iniFile.get()), hooks);
    } catch (...) {
        // The error itself reaches the application's handler after this message.
        showRefused();
        throw;
    }
    if (outcome.busy) {
        RunMode = runModeBefore;
        showMessage(this, QMessageBox::Warning, QStringLiteral("Batch Run"),
                    QStringLiteral("Another run is writing into the output folder OutFiles (kelvo-batch, or the "
                                   "batch of another window).\n\nNothing was changed; start the batch again "
                                   "when that run has ended."),
                    QStringLiteral("BatchBusyBox"));
        return;
    }
    showRefused();
    if (outcome.reportWritten && ui->CheckBoxReport->isChecked()) openReport(outcome.reportPath);
}

// Single and batch runs: the step chain, the reports and the loop over a folder.
#include "BatchRun.h"
#include "FileListBox.h"
#include "Globals.h"
#include "ProcessRun.h"
#include "MainForm.h"
#include "Reportpdf.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

#include <cstring>

namespace {

// The button's own Enabled property, whatever its parents are.
bool enabled(const QWidget* button) { return !button->testAttribute(Qt::WA_ForceDisabled); }

void openReport(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(programFolder()).absoluteFilePath(QString::fromLocal8Bit(path.c_str()))));
}

}  // namespace

void TFormMain::BtnEnh1_SingleClick(QObject* sender) {
    if (picture().isNull()) return;
    if (sender == ui->BtnEnh1_Single) RunMode = 1;
    RunEnabledSteps({
        {enabled(ui->BtnEnh1_Correct), [this] { BtnEnh1_CorrectClick(); }},
        {enabled(ui->BtnEnh1_Enhance), [this] { BtnEnh1_EnhanceClick(); }},
        {enabled(ui->BtnEnh1_Process), [this] { BtnEnh1_ProcessClick(); }},
        {enabled(ui->BtnEnh1_Measure), [this] { BtnEnh1_MeasureClick(); }},
        {enabled(ui->BtnEnh1_Statistics), [this] { BtnEnh1_StatisticsClick(); }},
    });
    if (RunMode == 1 && ui->CheckBoxReport->isChecked()) {
        const std::string path = SingleReportPath(QDateTime::currentDateTime());
        const int result = CreateSingleReport(path, ui->Label1_LastLoad->text().toLocal8Bit().toStdString(),
                                              ClosestPatternCaption.toLocal8Bit().toStdString(),
                                              ClosestDistanceCaption.toLocal8Bit().toStdString(), IniProfile);
        // A failed report leaves no file: there is nothing to show.
        if (result == 0) openReport(path);
    }
}

void TFormMain::BtnEnh1_BatchClick(QObject*) {
    const QStringList names = ui->FileListBox->fileNames();
    const QString folder = ui->FileListBox->directory();

    QMessageBox confirm(QMessageBox::Question, QStringLiteral("Confirm"), BatchConfirmationText(folder, names.size()),
                        QMessageBox::Yes | QMessageBox::No, this);
    confirm.setObjectName(QStringLiteral("BatchConfirmBox"));
    if (confirm.exec() == QMessageBox::No) return;

    RunMode = 2;
    ClearBatchLists();

    TBtnEnh* progress = ui->BtnEnh1_Batch;
    progress->setProgress(0);
    // Kept as the batch goes, so that a batch ended by an error still names them.
    std::vector<RefusedImage> refused;
    const auto showRefused = [this, &refused] {
        if (refused.empty()) return;
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Batch Run"), RefusedImagesMessage(refused),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("BatchRefusedBox"));
        box.exec();
    };
    BatchRun::Hooks hooks;
    hooks.runImage = [this](int, const QString& path) -> QString {
        setOpenPictureFileName(path);
        BtnEnh1_LoadClick();
        // A load that stopped without an error (its folder vanished) has shown its message.
        if (QFile::decodeName(gLastFileName) != path) throw BatchStopped();
        ui->Image1->repaint();
        const auto before = lastProcessOutcome;
        BtnEnh1_SingleClick();
        // A refused run wrote nothing; it is named in the one message after the batch.
        const auto after = lastProcessOutcome;
        if (after && after != before && after->status != RunStatus::Done && after->status != RunStatus::NoImage)
            return QString::fromStdString(after->message);
        return {};
    };
    hooks.afterImage = [progress](int done, int count) {
        progress->setProgress(BatchProgressPercent(done, count));
        QCoreApplication::processEvents();
    };
    hooks.refusedImage = [&refused](const RefusedImage& image) { refused.push_back(image); };

    // No modal box per refused image during the batch, whatever way the batch ends.
    struct Restore {
        TFormMain* form;
        TBtnEnh* progress;
        bool showRefusals;
        ~Restore() {
            form->showProcessRefusals = showRefusals;
            progress->setProgress(0);
        }
    } restore{this, progress, showProcessRefusals};
    showProcessRefusals = false;

    try {
        BatchRun::run(folder, names, hooks);
    } catch (const BatchStopped&) {
        showRefused();
        return;
    } catch (...) {
        // The error itself reaches the application's handler after this message.
        showRefused();
        throw;
    }

    bool reportWritten = false;
    std::string reportPath;
    if (RunMode == 2) {
        reportPath = BatchReportPath(QDateTime::currentDateTime());
        reportWritten =
            CreateBatchReport(reportPath, ui->FileListBox->directory().toLocal8Bit().toStdString()) == 0;
    }
    showRefused();
    if (reportWritten && ui->CheckBoxReport->isChecked()) openReport(reportPath);
}

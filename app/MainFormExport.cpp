// Output clean-up and spreadsheet export (the two Work page buttons).
#include "ExcelExport.h"
#include "MainForm.h"
#include "MessageBoxes.h"
#include "OutputFolders.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

namespace {

// Both handlers pass the program folder to a routine that does the file work, then turn its
// outcome into a status note and, where needed, a box. Erasing asks for confirmation first,
// exporting starts at once. Either one ends early with the busy report when its routine says that
// another run is writing, so the success notes further down can take the work as carried out.
const char* const kEraseQuestion =
    "All your files containing previous results of analysis will be deleted from disk.\n"
    "If necessary, copy OutFiles folder to some safe location before executing erase.\n\n"
    "Continue with erasing ?";

}  // namespace

void TFormMain::BtnEnh1_EraseClick(QObject*) {
    // Enter must not delete every result: No is the default.
    if (showMessage(this, QMessageBox::Question, QStringLiteral("Confirm"), QString::fromLatin1(kEraseQuestion),
                    QStringLiteral("EraseConfirmBox"), QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No) == QMessageBox::No)
        return;
    // False is taken to mean that another run holds the output folder: the user is told that
    // nothing was deleted, and the note of success is skipped.
    if (!EraseCollectedData(QFile::encodeName(app_.programFolder).toStdString())) {
        showOutputBusy(QStringLiteral("Erase collected data"),
                       QStringLiteral("Nothing was deleted; erase the collected data when that run has ended."),
                       QStringLiteral("EraseBusyBox"),
                       QStringLiteral("Collected data not erased: another run is writing into %1."));
        return;
    }
    showNote(QStringLiteral("Collected data erased: %1 holds its seven empty folders again."),
             QStringLiteral("OutFiles"));
}

void TFormMain::BtnEnh1_ExcelClick(QObject*) {
    const QString folder = app_.programFolder;
    // The export call blocks until it is over. Qt stacks override cursors, so this one needs its
    // own restore, and no return may come between the two.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ExcelExportOutcome outcome = RunExcelExport(folder);
    QApplication::restoreOverrideCursor();
    if (outcome.busy) {
        showOutputBusy(QStringLiteral("Generate Excel Files"),
                       QStringLiteral("No spreadsheet was written; generate them when that run has ended."),
                       QStringLiteral("ExcelBusyBox"),
                       QStringLiteral("No Excel file written: another run is writing into %1."));
        return;
    }
    // A job that was neither written nor failed is in neither count, so both can be 0; the last
    // note below covers that case.
    const int written = outcome.count(ConverterOutcome::Result::Written);
    const int failed = outcome.count(ConverterOutcome::Result::Failed);
    // The number is filled in before the note is put together, so the note's own %1 stays free for
    // the folder. With 3 written and 1 failed it reads "3 Excel files of the collected tables
    // written to %1; 1 could not be written."
    const QString files = written == 1 ? QStringLiteral("1 Excel file") : QStringLiteral("%1 Excel files").arg(written);
    // The note says where the files are whether or not a file manager can show the folder.
    QString note = files + QStringLiteral(" of the collected tables written to %1") +
                   (failed > 0 ? QStringLiteral("; %1 could not be written.").arg(failed) : QStringLiteral("."));
    if (failed > 0) {
        QString text = QStringLiteral("%1 of the collected tables could not be turned into Excel files:\n").arg(failed);
        for (const ConverterOutcome& job : outcome.jobs)
            if (job.result == ConverterOutcome::Result::Failed)
                text += QStringLiteral("\n%1: %2").arg(QString::fromUtf8(job.job->target), job.reason);
        text += QStringLiteral("\n\n") +
                (written == 0
                     ? QStringLiteral("No Excel file was written.")
                     : files + QStringLiteral(" written to ") +
                           QDir::toNativeSeparators(QDir(folder).absoluteFilePath(QStringLiteral("OutFiles/Excel"))) +
                           QStringLiteral("."));
        showMessage(this, QMessageBox::Warning, QStringLiteral("Generate Excel Files"), text,
                    QStringLiteral("ExcelFailedBox"));
    }
    // One written file is enough to open the folder, even after failures, as the note already
    // carries their number.
    if (written > 0)
        openDocument(QStringLiteral("OutFiles/Excel"), note);
    else if (failed > 0)
        showNote(QStringLiteral("No Excel file written to %1."), QStringLiteral("OutFiles/Excel"));
    else
        showNote(QStringLiteral("No Excel file written: %1 holds no collected table yet."), QStringLiteral("OutFiles"));
}

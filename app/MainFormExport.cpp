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
#include <QThread>
#include <QUrl>

namespace {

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
    EraseCollectedData(QFile::encodeName(app_.programFolder).toStdString());
    showNote(QStringLiteral("Collected data erased: %1 holds its seven empty folders again."), QStringLiteral("OutFiles"));
}

void TFormMain::BtnEnh1_ExcelClick(QObject*) {
    const QString folder = app_.programFolder;
    StartExcelExport(folder);
    // The converters run on their own; give them a moment before the folder is shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QThread::msleep(1000);
    QApplication::restoreOverrideCursor();
    openDocument(QStringLiteral("OutFiles/Excel"), QStringLiteral("Excel files of the collected tables written to %1"));
}

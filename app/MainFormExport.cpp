// Output clean-up and spreadsheet export (the two Work page buttons).
#include "ExcelExport.h"
#include "Globals.h"
#include "MainForm.h"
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
    QMessageBox confirm(QMessageBox::Question, QStringLiteral("Confirm"), QString::fromLatin1(kEraseQuestion),
                        QMessageBox::Yes | QMessageBox::No, this);
    confirm.setObjectName(QStringLiteral("EraseConfirmBox"));
    confirm.setDefaultButton(QMessageBox::No);  // Enter must not delete every result
    if (confirm.exec() == QMessageBox::No) return;
    EraseCollectedData(QFile::encodeName(programFolder()).toStdString());
}

void TFormMain::BtnEnh1_ExcelClick(QObject*) {
    const QString folder = programFolder();
    StartExcelExport(folder);
    // The converters run on their own; give them a moment before the folder is shown.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QThread::msleep(1000);
    QApplication::restoreOverrideCursor();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(folder).absoluteFilePath(QStringLiteral("OutFiles/Excel"))));
}

#include "StartupDialog.h"

#include "Globals.h"

#include <QFileDialog>
#include <QFileInfo>

#include <memory>

QFileDialog* makeSettingsFileDialog(QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("Select Kelvo Application Initialization File"), programFolder());
    dialog->setObjectName(QStringLiteral("SettingsFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("Initialization files (*.ini)"), QStringLiteral("All files (*)")});
    dialog->selectFile(QStringLiteral("*.ini"));  // a typed wildcard acts as a filter
    dialog->resize(760, 480);
    return dialog;
}

QString chooseSettingsFile() {
    std::unique_ptr<QFileDialog> dialog(makeSettingsFileDialog());
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return QFileInfo(dialog->selectedFiles().first()).absoluteFilePath();
}

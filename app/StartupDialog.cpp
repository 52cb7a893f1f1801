#include "StartupDialog.h"

#include "FileDialogs.h"
#include "MessageBoxes.h"
#include "UpdateConfig.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

QFileDialog* makeSettingsFileDialog(const QString& programFolder, QWidget* parent) {
    auto* dialog =
        new QFileDialog(parent, QStringLiteral("Select Kelvo Application Initialization File"), programFolder);
    dialog->setObjectName(QStringLiteral("SettingsFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("Initialization files (*.ini)"), QStringLiteral("All files (*)")});
    dialog->selectFile(QStringLiteral("*.ini"));  // a typed wildcard acts as a filter
    dialog->resize(760, 480);
    closeCompletionListOnFinish(dialog);
    return dialog;
}

bool isUpdateConfiguration(const QString& path) {
    const QFileInfo info(path);
    if (info.fileName().compare(QLatin1String(kelvo::kUpdateConfigFileName), Qt::CaseInsensitive) == 0) return true;
    // A copy under another name still carries the update server's sections, which no
    // settings file has.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    static const QRegularExpression section(
        QStringLiteral("^\\s*\\[\\s*(server|package)\\s*\\]"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return section.match(QString::fromUtf8(file.read(1 << 20))).hasMatch();
}

QString chooseSettingsFile(const QString& programFolder) {
    std::unique_ptr<QFileDialog> dialog(makeSettingsFileDialog(programFolder));
    for (;;) {
        const QString answer = chooseFile(*dialog);
        if (answer.isEmpty()) return {};
        const QString chosen = QFileInfo(answer).absoluteFilePath();
        if (!isUpdateConfiguration(chosen)) return chosen;
        // Its keys would be overwritten by the settings at close and the program would
        // start without its own: refuse it and offer the choice again.
        showMessage(nullptr, QMessageBox::Warning, QStringLiteral("Select Kelvo Application Initialization File"),
                    QStringLiteral("%1\nholds the configuration of the online update, not the program's settings.\n"
                                   "Choose a settings file such as KelvoExplorer.ini.")
                        .arg(QDir::toNativeSeparators(chosen)),
                    QStringLiteral("UpdateConfigRefusedBox"));
        dialog->selectFile(QStringLiteral("*.ini"));
    }
}

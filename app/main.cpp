// KelvoExplorer: chooses the settings file, builds the main window, runs the event loop.
#include "Globals.h"
#include "KelvoApplication.h"
#include "MainForm.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <exception>

int main(int argc, char** argv) {
    KelvoApplication app(argc, argv);
    KelvoApplication::setApplicationName(QStringLiteral("KelvoExplorer"));
    KelvoApplication::setApplicationVersion(QStringLiteral("20.3.10.0"));

    QFileDialog dialog(nullptr, QStringLiteral("Select Kelvo Application Initialization File"), programFolder());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Initialization files (*.ini)"), QStringLiteral("All files (*)")});
    dialog.selectFile(QStringLiteral("*.ini"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        IniFileName = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();

    try {
        TFormMain window;
        if (window.endRequested())
            return 0;  // the message has been shown; nothing is saved
        window.showMaximized();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("KelvoExplorer"), QString::fromUtf8(e.what()));
        return 0;
    }
}

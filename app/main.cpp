// KelvoExplorer: chooses the settings file, builds the main window, runs the event loop.
#include "Globals.h"
#include "KelvoApplication.h"
#include "MainForm.h"
#include "MessageBoxes.h"
#include "StartupDialog.h"
#include "Version.h"

#include <QMessageBox>

#include <exception>

int main(int argc, char** argv) {
    KelvoApplication app(argc, argv);
    KelvoApplication::setApplicationName(QStringLiteral("KelvoExplorer"));
    KelvoApplication::setApplicationVersion(QLatin1String(kKelvoVersion));

    applyMessageBoxStyle();
    const QString chosen = chooseSettingsFile();
    if (!chosen.isEmpty())
        IniFileName = chosen;  // cancelled: "KelvoExplorer.ini" of the working folder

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

// KelvoExplorer: chooses the settings file, builds the main window, runs the event loop.
#include "AppContext.h"
#include "KelvoApplication.h"
#include "MainForm.h"
#include "MessageBoxes.h"
#include "StartUp.h"
#include "StartupDialog.h"
#include "Version.h"

#include <QDir>

#include <exception>

int main(int argc, char** argv) {
    KelvoApplication app(argc, argv);
    KelvoApplication::setApplicationName(QStringLiteral("KelvoExplorer"));
    KelvoApplication::setApplicationVersion(QLatin1String(kKelvoVersion));

    applyMessageBoxStyle();
    AppContext context;
    try {
        context = AppContext::ofThisProgram();
    } catch (const std::exception& e) {
        showMessage(nullptr, QMessageBox::Critical, QStringLiteral("KelvoExplorer"), QString::fromUtf8(e.what()),
                    QStringLiteral("StartErrorBox"));
        return 1;
    }
    const QString chosen = chooseSettingsFile(context.settingsFolder());
    if (!chosen.isEmpty()) context.iniFileName = chosen;  // cancelled: "KelvoExplorer.ini" of the start folder

    // The one place that sets the working folder: the analysis library's C interface takes
    // "tmp.bmp" and writes "OutFiles/LastRun" relative to it. Everything of our own is
    // given its folders (context) and does not depend on it.
    QDir::setCurrent(context.programFolder);

    try {
        const QString updateProblem = finishUpdateAtStart(context);
        TFormMain window(context);
        if (window.endRequested()) return 0;  // the message has been shown; nothing is saved
        window.showUpdateProblem(updateProblem);
        window.showMaximized();
        return app.exec();
    } catch (const std::exception& e) {
        showMessage(nullptr, QMessageBox::Critical, QStringLiteral("KelvoExplorer"), QString::fromUtf8(e.what()),
                    QStringLiteral("StartErrorBox"));
        return 0;
    }
}

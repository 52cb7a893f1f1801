#include "KelvoRestartMain.h"

#include "Installer.h"
#include "ProcessEnd.h"
#include "UpdateConfig.h"
#include "UpdateNames.h"
#include "PackageVersion.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <filesystem>
#include <fstream>

namespace {

const QColor kTeal(0, 128, 128);
const QColor kRed(255, 0, 0);

QLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text, Qt::Alignment align,
                  int pixelSize) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(align);
    QFont font("Arial Narrow");
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    return label;
}

}  // namespace

TFormMain::TFormMain(QWidget* parent) : TFormMain(QCoreApplication::applicationFilePath(), TRestartTimings{}, parent) {}

TFormMain::TFormMain(const QString& ownProgramPath, const TRestartTimings& timings, QWidget* parent)
    : QWidget(parent), ownProgramPath_(ownProgramPath), timings_(timings) {
    build();
    // The click is handled from the event queue, after the window has been shown.
    QMetaObject::invokeMethod(Button1, &QPushButton::click, Qt::QueuedConnection);
}

void TFormMain::build() {
    setObjectName("FormMain");
    setWindowTitle("vavAdazoroZaza");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(651, 338);
    QFont font("Tahoma");
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kTeal);
    setPalette(pal);

    Label1 = makeLabel(this, "Label1", QRect(40, 64, 569, 41), "Finalizing update and restarting KelvoExplorer",
                       Qt::AlignHCenter | Qt::AlignTop, 32);
    Label2 = makeLabel(this, "Label2", QRect(48, 144, 553, 41), "wait ...", Qt::AlignHCenter | Qt::AlignTop, 29);
    Label3 = makeLabel(this, "Label3", QRect(480, 312, 163, 13), "KelvoRestart Service 16.5.1.0",
                       Qt::AlignRight | Qt::AlignTop, 13);
    Label4 = makeLabel(this, "Label4", QRect(48, 196, 553, 100), QString(), Qt::AlignHCenter | Qt::AlignTop, 15);
    Label4->setWordWrap(true);
    Label4->setVisible(false);
    Button1 = new QPushButton("Button1", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(8, 8, 75, 25);
    Button1->setVisible(false);
    connect(Button1, &QPushButton::clicked, this, &TFormMain::Button1Click);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

bool TFormMain::failed() const { return palette().color(QPalette::Window) == kRed; }

void TFormMain::fail(const QString& text, const QString& reason) {
    Label2->setText(text);
    Label4->setText(reason);
    Label4->setVisible(!reason.isEmpty());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kRed);
    setPalette(pal);
}

void TFormMain::pause(int ms) {
    // The posted click runs before the display has exposed the new window, and the waits
    // block the loop: without this the form stays blank until the pass ends.
    QElapsedTimer shown;
    shown.start();
    while (isVisible() && !(windowHandle() && windowHandle()->isExposed()) && shown.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(static_cast<unsigned long>(ms));
}

void TFormMain::Button1Click() {
    namespace fs = std::filesystem;
    pause(timings_.beforeEnd);
    const QString folder = ownProgramPath_.isEmpty() ? QString() : QFileInfo(ownProgramPath_).absolutePath();
    const fs::path dir = folder.toStdString();
    // Without a known own file the inherited working folder is the program folder.
    const QString programFolder = folder.isEmpty() ? QDir::currentPath() : folder;

    // Only the main program of this folder, and only the user's own; also before error #3.
    kelvo::endProgramsOfExecutable(QDir(programFolder).filePath(kelvo::kMainProgramName).toStdString(),
                                   timings_.graceEnd);
    pause(timings_.afterEnd);
    if (folder.isEmpty()) {
        fail("Update error #3, restart and try again.");
    } else {
        const kelvo::UpdateConfig cfg = kelvo::loadUpdateConfig((dir / kelvo::kUpdateConfigFileName).string());
        // This restarter is the one in place or the package's own (put there by the main
        // program after its version check), so the package is at least as new as it.
        const kelvo::InstallResult result = kelvo::installPackage(dir, cfg.publicKey, {kelvo::programVersion(), true});
        const QString reason = QString::fromStdString(result.detail);
        switch (result.outcome) {
            case kelvo::InstallOutcome::CopyFailed:
                fail("Update error #2, restart and try again.", reason);
                break;
            case kelvo::InstallOutcome::MainProgramNotReplaced:
                fail("Update error #1, restart and try again.", reason);
                break;
            case kelvo::InstallOutcome::Success:
                break;
        }
        // A refused package fails the same way every time: the main program starts without
        // offering it again. Other failures keep the marker, so the user can try again.
        if (result.refused) {
            std::error_code ec;
            fs::remove(dir / kelvo::kUpdateMarkerName, ec);
            std::ofstream(dir / kelvo::kUpdateFailedNoteName, std::ios::binary | std::ios::trunc)
                << result.detail << "\n";
        }
    }
    if (!failed()) {
        Label2->setText("Update completed successfully, restarting ...");
        std::error_code ec;
        fs::remove(dir / kelvo::kUpdateMarkerName, ec);
    }
    pause(timings_.showResult);
    // In every case.
    QProcess::startDetached(QDir(programFolder).filePath(kelvo::kMainProgramName), {}, programFolder);
    close();
}

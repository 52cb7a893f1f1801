// Online update and status probe: the update button, its hover texts, the progress
// messages, and the probe thread's two status lines.
#include "MainForm.h"

#include "BackThread.h"
#include "Installer.h"
#include "Msgloop.h"
#include "TBtnEnh.h"
#include "Update.h"
#include "UpdateConfig.h"
#include "UpdateNames.h"

#include "ui_MainForm.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QThread>

#include <filesystem>

namespace {

const QString kFinalizeCaption = QStringLiteral("Finalize update");
const QString kIdleCaption = QStringLiteral("Try update");
const QString kRequiresInternet = QStringLiteral("Requires Internet connection");
const QString kPackageUpdates =
    QStringLiteral("Installed as a system package: the package manager updates KelvoExplorer");

kelvo::UpdateConfig updateConfigIn(const std::filesystem::path& programFolder) {
    return kelvo::loadUpdateConfig((programFolder / kelvo::kUpdateConfigFileName).string());
}

}  // namespace

void TFormMain::setUpdateStatus(const QString& text) {
    ui->Label0_Update->setText(text);
    ui->Label0_Update->repaint();
}

void TFormMain::BtnEnh0_UpdateClick(QObject*) {
    // The run serves the event loop, so the button stays clickable: a second click waits.
    if (updateRunning() || updateClosing_) return;
    // The installed files belong to the package manager; the program must not replace them.
    if (app_.packaged) {
        setUpdateStatus(kPackageUpdates);
        return;
    }
    const std::filesystem::path& dir = session.programFolder();
    const kelvo::UpdateConfig cfg = updateConfigIn(dir);

    if (ui->BtnEnh0_Update->caption() == kFinalizeCaption) {
        // Checked again here: the restarter that is about to run comes from the package.
        const std::string refusal = kelvo::prepareRestarter(dir, cfg.publicKey);
        if (!refusal.empty()) {
            QFile::remove(app_.inProgramFolder(QLatin1String(kelvo::kUpdateMarkerName)));
            ui->BtnEnh0_Update->setCaption(kIdleCaption);
            setUpdateStatus(QString::fromStdString(refusal));
            return;
        }
        QThread::msleep(static_cast<unsigned long>(finalizeDelayMs));
        const QString restarter = app_.inProgramFolder(QLatin1String(kelvo::kRestarterName));
        if (!QProcess::startDetached(restarter, {}, app_.programFolder)) {
            // Closing now would leave nothing to finish the update.
            setUpdateStatus(QStringLiteral("Problem starting KelvoRestart"));
            return;
        }
        close();
        return;
    }

    kelvo::UpdateRunView view;
    view.status = [this](const std::string& text) {
        if (!updateClosing_) setUpdateStatus(QString::fromStdString(text));
    };
    view.fileStarting = [this](const std::string& remotePath) {
        QCoreApplication::postEvent(this, new UpdateProgressEvent(UpdateProgressEvent::kFileStarting, 0,
                                                                  QString::fromStdString(remotePath)));
        QCoreApplication::processEvents();
    };
    view.percent = [this](int percent) {
        QCoreApplication::postEvent(this, new UpdateProgressEvent(UpdateProgressEvent::kPercent, percent));
        QCoreApplication::processEvents();
    };
    kelvo::UpdateDownloadRun run(cfg, dir, view);
    cancelUpdateRun_ = [&run] { run.Cancel(); };
    const kelvo::UpdateRunResult result = run.Run();
    cancelUpdateRun_ = nullptr;
    if (result.armed && !updateClosing_) ui->BtnEnh0_Update->setCaption(kFinalizeCaption);
}

void TFormMain::finishInterruptedUpdate() {
    if (app_.packaged) return;  // no update of its own was ever started
    const kelvo::RecoveryResult r = kelvo::recoverInstallation(app_.programFolder.toStdString());
    if (r.found && !r.ok) setUpdateStatus(QString::fromStdString("Update problem: " + r.detail));
}

void TFormMain::BtnEnh0_UpdateMouseEnter() {
    if (ui->Label0_Update->text().isEmpty() &&
        ui->Label0_INTERNET->text() == QLatin1String(TBackThread::kNetFailText)) {
        setLabelTextColor(ui->Label0_Update, Qt::red);
        ui->Label0_Update->setText(kRequiresInternet);
    }
}

void TFormMain::BtnEnh0_UpdateMouseLeave() {
    if (ui->Label0_Update->text() == kRequiresInternet) ui->Label0_Update->clear();
}

void TFormMain::startStatusProbe() {
    if (ProbeThread) return;
    ProbeThread = new TBackThread(
        false, updateConfigIn(session.programFolder()), this, [this](const QString& text) { ui->Label0_RAM->setText(text); },
        [this](const QString& text, const QColor& color) {
            ui->Label0_INTERNET->setText(text);
            setLabelTextColor(ui->Label0_INTERNET, color);
        });
}

void TFormMain::stopStatusProbe() {
    updateClosing_ = true;
    if (cancelUpdateRun_) cancelUpdateRun_();
    if (!ProbeThread) return;
    TBackThread* thread = ProbeThread;
    ProbeThread = nullptr;
    // Terminate wakes the pause and aborts a log-in, so the thread ends within moments;
    // it must not outlive the process's clean-up while curl is in use.
    thread->Terminate();
    if (thread->wait(5000)) {
        delete thread;
    } else {
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
}

bool TFormMain::updateEvent(QEvent* e) {
    return ApplicationEventsMessage(
        e, [this](const QString& text) { setUpdateStatus(text); },
        [this](int percent) { ui->BtnEnh0_Update->setProgress(percent); });
}

void TFormMain::setStatusLines(const QString& ram, const QString& internet, bool internetOk) {
    ui->Label0_RAM->setText(ram);
    ui->Label0_INTERNET->setText(internet);
    setLabelTextColor(ui->Label0_INTERNET, internetOk ? TBackThread::netOkColor() : TBackThread::netFailColor());
}

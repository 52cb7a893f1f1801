// Online update and status probe: the update button, its hover texts, the progress
// messages, and the probe thread's two status lines.
#include "MainForm.h"

#include "BackThread.h"
#include "Msgloop.h"
#include "TBtnEnh.h"
#include "UpdateController.h"
#include "UpdateConfig.h"
#include "UpdateNames.h"

#include "ui_MainForm.h"

#include <QApplication>
#include <QLabel>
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

// repaint draws the text at once; setText alone would wait for the event loop, which a sleep or a
// download on this thread can hold up.
void TFormMain::setUpdateStatus(const QString& text) {
    ui->Label0_Update->setText(text);
    ui->Label0_Update->repaint();
}

bool TFormMain::updateRunning() const {
    return update_ && update_->state() == kelvo::UpdateController::State::Downloading;
}

void TFormMain::setUpUpdate() {
    using kelvo::UpdateController;
    update_ = new UpdateController(app_.programFolder.toStdString(), this);
    connect(update_, &UpdateController::statusChanged, this, [this](const QString& text) {
        if (!updateClosing_) setUpdateStatus(text);
    });
    // The progress hooks post the progress message from the worker thread itself, so that
    // it takes its place among the status texts queued before and after it.
    connect(
        update_, &UpdateController::fileStarting, this,
        [this](const QString& remotePath) {
            QCoreApplication::postEvent(this,
                                        new UpdateProgressEvent(UpdateProgressEvent::kFileStarting, 0, remotePath));
        },
        Qt::DirectConnection);
    connect(
        update_, &UpdateController::percentDone, this,
        [this](int percent) {
            QCoreApplication::postEvent(this, new UpdateProgressEvent(UpdateProgressEvent::kPercent, percent));
        },
        Qt::DirectConnection);
    connect(update_, &UpdateController::stateChanged, this, &TFormMain::showUpdateState);

    // Beside the status text, only while a download runs.
    updateCancel_ = new TBtnEnh(ui->BtnEnh0_Update->parentWidget());
    updateCancel_->setObjectName(QStringLiteral("BtnEnh0_UpdateCancel"));
    updateCancel_->setCaption(QStringLiteral("Cancel"));
    updateCancel_->setHint(QStringLiteral("Stop the download"));
    const QRect label = ui->Label0_Update->geometry();
    updateCancel_->setGeometry(label.right() - 96, label.top(), 96, label.height());
    updateCancel_->hide();
    connect(updateCancel_, &TBtnEnh::clicked, update_, &UpdateController::cancel);
}

void TFormMain::showUpdateState(kelvo::UpdateController::State state) {
    using State = kelvo::UpdateController::State;
    if (updateClosing_) return;
    updateCancel_->setVisible(state == State::Downloading);
    if (state == State::Pending)
        ui->BtnEnh0_Update->setCaption(kFinalizeCaption);
    else if (state == State::Idle)
        ui->BtnEnh0_Update->setCaption(kIdleCaption);
}

void TFormMain::BtnEnh0_UpdateClick(QObject*) {
    // The button stays clickable during a download: a click then does nothing.
    if (updateClosing_) return;
    // The installed files belong to the package manager; the program must not replace them.
    if (app_.packaged) {
        setUpdateStatus(kPackageUpdates);
        return;
    }
    switch (update_->state()) {
        case kelvo::UpdateController::State::Pending:
            if (update_->finalize(finalizeDelayMs)) close();
            break;
        case kelvo::UpdateController::State::Idle:
            update_->startDownload();
            break;
        default:
            break;
    }
}

void TFormMain::showUpdateProblem(const QString& problem) {
    // What the update's marker or note said at construction comes first, as it is newer.
    if (!problem.isEmpty() && ui->Label0_Update->text().isEmpty()) setUpdateStatus(problem);
}

void TFormMain::BtnEnh0_UpdateMouseEnter() {
    if (ui->Label0_Update->text().isEmpty() && internetDown_) {
        setLabelTextColor(ui->Label0_Update, Qt::red);
        ui->Label0_Update->setText(kRequiresInternet);
    }
}

// Clears the label only if it still holds the hint; a status set meanwhile stays.
void TFormMain::BtnEnh0_UpdateMouseLeave() {
    if (ui->Label0_Update->text() == kRequiresInternet) ui->Label0_Update->clear();
}

void TFormMain::startStatusProbe() {
    if (ProbeThread) return;
    ProbeThread = new TBackThread(
        false, updateConfigIn(session.programFolder()), this,
        [this](const QString& text) { ui->Label0_RAM->setText(text); },
        [this](const QString& text, const QColor& color) { showInternetLine(text, color); });
}

void TFormMain::showInternetLine(const QString& text, const QColor& color) {
    ui->Label0_INTERNET->setText(text);
    setLabelTextColor(ui->Label0_INTERNET, color);
    internetDown_ = text == QLatin1String(TBackThread::kNetFailText);
}

void TFormMain::stopStatusProbe() {
    updateClosing_ = true;
    if (update_) update_->stop();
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

#pragma once
// Shared pieces of the main-program widget tests: a temporary program folder that is
// also the working folder, the answers to the window's dialogs, and a watcher that answers
// real modal dialogs.

#include "AppContext.h"
#include "FileDialogs.h"
#include "MessageBoxes.h"
#include "OutputFolders.h"
#include "WindowProbe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPointer>
#include "TempDir.h"
#include <QTimer>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

/// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

/// A fresh program folder for one test; the settings file lives in it. It is the working
/// folder too, as main() makes the program folder (the analysis library's relative paths).
class ProgramFolderTest : public ::testing::Test {
protected:
    QtTempDir dir;
    /// What the window is built with: program and start folder `dir`, its settings file.
    AppContext app;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir::setCurrent(dir.path());
        app = AppContext::inFolder(dir.path(), iniPath());
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString iniPath() const { return path("KelvoExplorer.ini"); }
    void writeFile(const QString& name, const QByteArray& text) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    void writeIni(const QByteArray& text) const { writeFile("KelvoExplorer.ini", text); }
    /// The program folder as a file-system path.
    std::filesystem::path root() const { return QFile::encodeName(dir.path()).toStdString(); }
    /// OutFiles and the folders under it, as the program makes them on its first start.
    void makeOutputFolders() const {
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(root());
    }
    QByteArray readFile(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

/// Answers the window's message boxes (showMessage) and file dialogs (chooseFile) directly,
/// as they are asked, while it lives: nothing is shown and no timer runs. Every request is
/// recorded; a box is answered by `onBox` (when unset: Ok, or Yes when it has no Ok), a
/// file dialog by `onFile` (when unset: cancelled).
class DialogAnswers {
public:
    std::vector<MessageRequest> boxes;
    std::vector<FileRequest> files;
    std::function<QMessageBox::StandardButton(const MessageRequest&)> onBox;
    std::function<QString(const FileRequest&)> onFile;

    DialogAnswers() {
        setMessageAnswerer([this](const MessageRequest& r) {
            boxes.push_back(r);
            if (onBox) return onBox(r);
            return (r.buttons & QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
        });
        setFileAnswerer([this](const FileRequest& r) {
            files.push_back(r);
            return onFile ? onFile(r) : QString();
        });
    }
    ~DialogAnswers() {
        setMessageAnswerer({});
        setFileAnswerer({});
    }
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    /// Answers every file dialog with `file`.
    void chooseFile(const QString& file) {
        onFile = [file](const FileRequest&) { return file; };
    }
};

/// Answers every real modal dialog that opens while it lives (for the tests about the
/// dialogs themselves): message boxes are recorded and
/// confirmed; file dialogs are handed to `onFileDialog` (rejected when it is not set).
class ModalWatcher {
public:
    struct Box {
        QString title, text;
        QMessageBox::Icon icon;
    };
    std::vector<Box> boxes;
    std::function<void(QFileDialog*)> onFileDialog;
    int fileDialogs = 0;

    ModalWatcher() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

private:
    // Each answer is given from a queued call rather than inside the timer's own slot: an
    // answer can open another modal box (a file dialog's accept may warn), and a timer never
    // fires again while its slot is still running, so that box would wait for ever.
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == pending_) return;
        if (auto* fd = qobject_cast<QFileDialog*>(w); fd && !settled(fd)) return;
        pending_ = w;
        // Queued on the watcher's own object, so nothing runs once the watcher is gone.
        QTimer::singleShot(0, &context_, [this, target = QPointer<QWidget>(w)] {
            pending_ = nullptr;
            QWidget* w = target.data();
            if (!w || QApplication::activeModalWidget() != w || !w->isVisible()) return;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                boxes.push_back({box->windowTitle(), box->text(), box->icon()});
                box->accept();
            } else if (auto* fd = qobject_cast<QFileDialog*>(w)) {
                if (!seenDialogs_.contains(fd)) {
                    seenDialogs_.append(fd);
                    ++fileDialogs;
                }
                // A dialog does not take a file name while its name field has the focus
                // (the user might be typing): answer like a click elsewhere first.
                if (QWidget* focused = fd->focusWidget()) focused->clearFocus();
                if (onFileDialog)
                    onFileDialog(fd);
                else
                    fd->reject();
            }
        });
    }
    // A file dialog lists its folder in a thread of its own and, once the listing is in,
    // puts its initial file name back into the name field: answer only after that, or the
    // answer's name can be overwritten before the dialog checks it.
    bool settled(QFileDialog* fd) {
        if (fd != watched_) {
            watched_ = fd;
            listed_ = false;
            since_.start();
            if (auto* model = fd->findChild<QFileSystemModel*>())
                QObject::connect(model, &QFileSystemModel::directoryLoaded, fd, [this, fd] {
                    if (watched_ == fd) listed_ = true;
                });
        }
        return (listed_ && since_.elapsed() > 20) || since_.elapsed() > 1500;
    }
    QPointer<QFileDialog> watched_;
    bool listed_ = false;
    QElapsedTimer since_;
    QPointer<QWidget> pending_;
    QObject context_;
    QList<QPointer<QFileDialog>> seenDialogs_;
    QTimer timer_;
};

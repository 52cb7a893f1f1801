#pragma once
// Shared pieces of the main-program widget tests: a temporary program folder that is
// also the working folder, and a watcher that answers modal dialogs.

#include "Globals.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <ostream>

/// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

/// A fresh program folder for one test; the settings file lives in it.
class ProgramFolderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setProgramFolder(dir.path());
        QDir::setCurrent(dir.path());
        IniFileName = iniPath();
    }
    void TearDown() override { setProgramFolder(QString()); }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString iniPath() const { return path("KelvoExplorer.ini"); }
    void writeFile(const QString& name, const QByteArray& text) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    void writeIni(const QByteArray& text) const { writeFile("KelvoExplorer.ini", text); }
    QByteArray readFile(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

/// Answers every modal dialog that opens while it lives: message boxes are recorded and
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
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            box->accept();
        } else if (auto* fd = qobject_cast<QFileDialog*>(w)) {
            ++fileDialogs;
            if (onFileDialog)
                onFileDialog(fd);
            else
                fd->reject();
        }
    }
    QTimer timer_;
};

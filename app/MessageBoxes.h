#pragma once
// Every message box of the program in one look, whichever window owns it (the main
// window, a chart window, the start-up dialog or none).

#include <QMessageBox>
#include <QString>

#include <functional>

/// Gives every QMessageBox of the application the program's dark look, also a box with no
/// owner or one opened by the analysis library. Idempotent; call once a QApplication exists.
void applyMessageBoxStyle();

/// Shows a modal box of `icon` with `title` and `text` over `parent` (may be null) and
/// returns the button pressed. `defaultButton` is what Enter presses; Escape and the close
/// box give No when there is a No button.
QMessageBox::StandardButton showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, const QString& objectName,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

/// What a box of showMessage asks.
struct MessageRequest {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QString objectName;
    QMessageBox::StandardButtons buttons;
    bool owned;  ///< shown over a window (else a box of its own)
};

/// Answers the boxes of showMessage without showing them: while set, each box is handed to
/// `answer`, whose return value is the button pressed. Tests answer the window's questions
/// this way, directly; empty (the default) shows the boxes.
using MessageAnswerer = std::function<QMessageBox::StandardButton(const MessageRequest& request)>;
void setMessageAnswerer(MessageAnswerer answer);

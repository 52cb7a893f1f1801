/*
 * Runs the program's modal message boxes, or lets a stored callback answer in their place.
 * showMessage asks answerer() first and, when a callback is set, returns its result before any
 * widget or style is touched. Otherwise it makes sure that the application's style sheet holds the
 * box rules, then builds and runs a QMessageBox.
 */
#include "MessageBoxes.h"

#include <QApplication>

namespace {

// The rules of the main window's look that reach inside a message box, set for every box
// of the application: a box owned by the main window gets the same values from both.
const char* const kMessageBoxStyle =
    "QMessageBox, QMessageBox QWidget {"
    " background-color: #000000; color: #c8c8c8;"
    " font-family: \"Tahoma\", \"DejaVu Sans\"; font-size: 13px; }\n"
    "QMessageBox QLabel { color: #e0e0e0; }\n"
    "QMessageBox QPushButton {"
    " background-color: #006060; color: #ffffff; border: 1px solid #00a0a0; border-radius: 4px;"
    " padding: 5px 16px; }\n"
    "QMessageBox QPushButton:hover { background-color: #008080; }\n";

// A style sheet comment, ignored by Qt's parser, by which applyMessageBoxStyle recognises that its
// rules are already in the sheet.
const char* const kMarker = "/* kelvo message boxes */\n";

MessageAnswerer& answerer() {
    static MessageAnswerer answer;
    return answer;
}

}  // namespace

void applyMessageBoxStyle() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    const QString current = app->styleSheet();
    if (current.contains(QLatin1String(kMarker))) return;
    // Appends, so rules set earlier stay in force.
    app->setStyleSheet(current + QLatin1String(kMarker) + QLatin1String(kMessageBoxStyle));
}

QMessageBox::StandardButton showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, const QString& objectName,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
    if (const MessageAnswerer& answer = answerer())
        return answer(MessageRequest{icon, title, text, objectName, buttons, parent != nullptr});
    applyMessageBoxStyle();
    QMessageBox box(icon, title, text, buttons, parent);
    box.setObjectName(objectName);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    // Set explicitly because Qt would otherwise give Escape to Cancel in a box with Yes, No and
    // Cancel.
    if (buttons & QMessageBox::No) box.setEscapeButton(QMessageBox::No);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void setMessageAnswerer(MessageAnswerer answer) { answerer() = std::move(answer); }

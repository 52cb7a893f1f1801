#pragma once
// The application object with the program-wide error display.

#include <QApplication>

class KelvoApplication : public QApplication {
    Q_OBJECT

public:
    KelvoApplication(int& argc, char** argv);

    /// Turns on the error display: from then on an exception that escapes an event
    /// handler shows its message in a message box and the program goes on. Before that,
    /// the message goes to standard error.
    static void installErrorDisplay();

    /// Shows `message` as the error display does (message box when installed).
    static void showError(const QString& message);

    bool notify(QObject* receiver, QEvent* event) override;
};

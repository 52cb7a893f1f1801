/*
 * Wraps event delivery so that an exception escaping a handler is reported through showError and
 * the event loop goes on. The display switch and the depth counter are shared by the whole
 * process.
 */
#include "KelvoApplication.h"

#include "MessageBoxes.h"

#include <QWidget>

#include <cstdio>
#include <exception>

namespace {
bool gErrorDisplay = false;
int gErrorDepth = 0;  // an error raised while its box is shown goes to stderr instead
}  // namespace

KelvoApplication::KelvoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void KelvoApplication::installErrorDisplay() { gErrorDisplay = true; }

void KelvoApplication::showError(const QString& message) {
    // Written in every case, also when a box follows.
    std::fprintf(stderr, "KelvoExplorer: %s\n", message.toLocal8Bit().constData());
    if (!gErrorDisplay || gErrorDepth > 0) return;
    ++gErrorDepth;
    showMessage(QApplication::activeWindow(), QMessageBox::Critical, QApplication::applicationName(), message,
                QStringLiteral("ErrorMessageBox"));
    --gErrorDepth;
}

bool KelvoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        // Exceptions must not travel through Qt's event loop, so they are caught around each
        // delivery.
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    } catch (...) {
        showError(QStringLiteral("Unknown error."));
    }
    // After an exception the event counts as not handled.
    return false;
}

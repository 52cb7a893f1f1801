/*
 * Shows the form and runs the event loop; a std::exception reaching main is reported and gives
 * exit code 1.
 */
#include "KelvoRestartMain.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        TFormMain form;
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "KelvoRestart", e.what());
        return 1;
    }
}

#include "Alerts.h"

#include <cstdio>

#include <QMessageBox>
#include <QString>

#include "Windows.h"

namespace kelvo {

void showAlert(const std::string& text, const std::string& caption) {
    try {
        if (guiAvailable()) {
            // A plain box as the system's bare OK message box: no icon, no owner.
            QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(caption.c_str()),
                            QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok);
            box.exec();
            return;
        }
    } catch (...) {
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace kelvo

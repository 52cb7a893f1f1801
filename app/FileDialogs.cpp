#include "FileDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>

void closeCompletionListOnFinish(QFileDialog* dialog) {
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
            QAbstractItemView* list = completer->popup();
            if (list && list->isVisible())
                list->hide();
        }
    });
}

/*
 * Gets a file name through chooseFile, which runs the dialog modally or, when an answerer is
 * installed, passes it a snapshot of the dialog's settings instead. The answerer lives in one
 * function-local static that setFileAnswerer replaces and chooseFile tests at each call.
 */
#include "FileDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>

namespace {

FileAnswerer& answerer() {
    static FileAnswerer answer;
    return answer;
}

}  // namespace

void closeCompletionListOnFinish(QFileDialog* dialog) {
    // The dialog is also the context object, so the connection goes away with it and the captured
    // pointer cannot dangle.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
            QAbstractItemView* list = completer->popup();
            if (list && list->isVisible())
                list->hide();
        }
    });
}

QString chooseFile(QFileDialog& dialog) {
    if (const FileAnswerer& answer = answerer()) {
        // The name field holds the offered name (selectFile puts it there).
        const auto* nameField = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        return answer(FileRequest{dialog.objectName(), dialog.windowTitle(), dialog.directory().absolutePath(),
                                  nameField ? nameField->text() : QString(), dialog.nameFilters(),
                                  dialog.acceptMode() == QFileDialog::AcceptSave});
    }
    // An accepted dialog without a selection counts as a cancel, because first() needs a non-empty
    // list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void setFileAnswerer(FileAnswerer answer) {
    answerer() = std::move(answer);
}

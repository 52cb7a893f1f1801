/*
 * Sends each dialog passed to chooseFile either to a modal run or to the stored answerer.
 * setFileAnswerer and chooseFile share one process-wide function object through answerer(), so an
 * answerer stays in force until it is replaced. The filter list and the completion-list handling
 * stand apart from this and are for the code that sets up a dialog.
 */
#include "FileDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>

namespace {

FileAnswerer& answerer() {
    static FileAnswerer answer;
    return answer;
}

}  // namespace

QStringList pictureOpenFilters() {
    struct Kind {
        const char* name;
        QStringList suffixes;
    };
    // TIFF and BMP are read natively; the others as far as Qt's readers are installed.
    const Kind kinds[] = {{"TIFF Images", {"tif", "tiff"}},
                          {"Bitmaps", {"bmp"}},
                          {"PNG Images", {"png"}},
                          {"JPEG Images", {"jpg", "jpeg"}},
                          {"GIF Images", {"gif"}},
                          {"WebP Images", {"webp"}},
                          {"PGM/PPM/PBM Images", {"pgm", "ppm", "pbm"}}};
    QStringList readable;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        readable << QString::fromLatin1(format).toLower();
    QStringList all, filters;
    for (const Kind& kind : kinds) {
        QStringList patterns;
        // Only suffixes that are in the reader list or read natively pass. With jpg and jpeg
        // readable the entry becomes "JPEG Images (*.jpg *.jpeg)"; a kind left with no suffix gets
        // no entry.
        for (const QString& suffix : kind.suffixes)
            if (readable.contains(suffix) || suffix == QLatin1String("tif") || suffix == QLatin1String("tiff") ||
                suffix == QLatin1String("bmp"))
                patterns << QStringLiteral("*.") + suffix;
        if (patterns.isEmpty()) continue;
        all << patterns;
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(kind.name), patterns.join(QLatin1Char(' ')));
    }
    // Added after the loop, because the joined list is complete only then, yet placed first.
    filters.prepend(QStringLiteral("All pictures (%1)").arg(all.join(QLatin1Char(' '))));
    filters << QStringLiteral("All files (*)");
    return filters;
}

void closeCompletionListOnFinish(QFileDialog* dialog) {
    // The dialog is also the context object, so the connection goes with it. Completers are looked
    // up at the finish, so ones created after this call count too.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
            QAbstractItemView* list = completer->popup();
            if (list && list->isVisible()) list->hide();
        }
    });
}

QString chooseFile(QFileDialog& dialog) {
    // An empty std::function tests false, which sends the call on to the real dialog.
    if (const FileAnswerer& answer = answerer()) {
        // The name field holds the offered name (selectFile puts it there).
        const auto* nameField = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        return answer(FileRequest{dialog.objectName(), dialog.windowTitle(), dialog.directory().absolutePath(),
                                  nameField ? nameField->text() : QString(), dialog.nameFilters(),
                                  dialog.acceptMode() == QFileDialog::AcceptSave});
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

void setFileAnswerer(FileAnswerer answer) { answerer() = std::move(answer); }

/*
 * Fills the list with one folder's image names; the rows themselves are the only store of names.
 */
#include "FileListBox.h"

#include "BatchRun.h"

#include <QDir>

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {}

bool TFileListBox::setDirectory(const QString& folder) {
    QDir dir(folder);
    // QDir takes an empty path as the working folder, so exists() alone would accept it.
    if (folder.isEmpty() || !dir.exists()) return false;
    directory_ = dir.absolutePath();
    clear();
    addItems(ListBatchImages(directory_));
    return true;
}

QStringList TFileListBox::fileNames() const {
    QStringList names;
    for (int i = 0; i < count(); ++i) names << item(i)->text();
    return names;
}

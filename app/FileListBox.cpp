#include "FileListBox.h"

#include <QDir>

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {}

bool TFileListBox::setDirectory(const QString& folder) {
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return false;
    directory_ = dir.absolutePath();
    clear();
    dir.setNameFilters({QStringLiteral("*.tif")});
    dir.setFilter(QDir::Files | QDir::Hidden);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    addItems(dir.entryList());  // name filters match without regard to case by default
    return true;
}

QStringList TFileListBox::fileNames() const {
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names << item(i)->text();
    return names;
}

#pragma once
// The invisible list of "*.tif" files of one folder that a batch run walks.

#include <QListWidget>
#include <QStringList>

class TFileListBox : public QListWidget {
    Q_OBJECT

public:
    explicit TFileListBox(QWidget* parent = nullptr);

    /// Lists the files of `folder` whose names end in ".tif" (any case), sorted by name.
    /// Returns false and changes nothing when the folder does not exist.
    bool setDirectory(const QString& folder);
    /// Absolute path of the listed folder (empty before the first setDirectory).
    QString directory() const { return directory_; }
    /// File names (without folder) as listed.
    QStringList fileNames() const;

private:
    QString directory_;
};

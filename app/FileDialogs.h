#pragma once
// The program's file dialogs: their shared behaviour, and the one call through which each
// of them is asked, so that a test can answer it directly.

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;

/// Makes `dialog` close its name field's completion list whenever it finishes. Otherwise
/// a list still open when Enter accepts a typed path stays on screen over the window
/// below, holding the pointer: the next click only closes it and the window beneath
/// sees no pointer moves until Escape.
void closeCompletionListOnFinish(QFileDialog* dialog);

/// The name filters of the dialog that opens a picture: first one that shows every kind of
/// picture the program reads (TIFF and BMP, and whatever Qt's image readers take), then
/// one per common kind, then all files.
QStringList pictureOpenFilters();

/// What a file dialog of chooseFile asks.
struct FileRequest {
    QString objectName;  ///< the dialog's object name ("OpenPictureDialog1", ...)
    QString title;
    QString directory;     ///< the folder it shows
    QString selectedFile;  ///< the name it offers in its name field
    QStringList nameFilters;
    bool save = false;  ///< a dialog that saves (else one that opens)
};

/// Shows `dialog` modally and returns the chosen file (the first selected), or an empty
/// string when the user cancels. While an answerer is set, the dialog is not shown: its
/// request goes to the answerer, whose return value is the chosen file.
QString chooseFile(QFileDialog& dialog);

/// Answers the dialogs of chooseFile without showing them: the return value is the chosen
/// file's path, empty for a cancel. Tests answer the window's file dialogs this way;
/// empty (the default) shows the dialogs.
using FileAnswerer = std::function<QString(const FileRequest& request)>;
void setFileAnswerer(FileAnswerer answer);

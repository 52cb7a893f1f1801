#pragma once
// The dialog that chooses the settings file at every start.

#include <QString>

class QFileDialog;
class QWidget;

/// Makes the dialog "Select Kelvo Application Initialization File": it starts in
/// `programFolder` with "*.ini" in its file-name box.
QFileDialog* makeSettingsFileDialog(const QString& programFolder, QWidget* parent = nullptr);

/// True when `path` is the update configuration ("update.ini", or a file with its
/// `Server` or `Package` section) rather than a settings file.
bool isUpdateConfiguration(const QString& path);

/// Shows the dialog of `programFolder`; returns the absolute path of the confirmed file, or
/// an empty string when the user cancels. The update configuration is refused with a
/// message and the dialog is offered again.
QString chooseSettingsFile(const QString& programFolder);

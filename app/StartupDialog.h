#pragma once
// The dialog that chooses the settings file at every start.

#include <QString>

class QFileDialog;
class QWidget;

/// Makes the dialog "Select Kelvo Application Initialization File": it starts in
/// programFolder() with "*.ini" in its file-name box.
QFileDialog* makeSettingsFileDialog(QWidget* parent = nullptr);

/// Shows the dialog; returns the absolute path of the confirmed file, or an empty string
/// when the user cancels.
QString chooseSettingsFile();

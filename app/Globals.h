#pragma once
// Program-wide values of the main program: its settings file, folder and home page.

#include <QString>

/// Path of the settings file, set by the start-up dialog; "KelvoExplorer.ini" by default
/// (resolved against the working folder current at start).
extern QString IniFileName;

/// Web address opened by a click on the makers' logo.
extern const QString HomePageUrl;

/// Folder of the program file, without trailing separator: the working folder after
/// start-up, where "tmp.bmp", "OutFiles", "RefPatterns" and the user guides live.
QString programFolder();

/// Replaces programFolder() (tests use their own temporary program folder); an empty
/// path restores the folder of the program file.
void setProgramFolder(const QString& folder);

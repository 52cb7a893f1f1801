#pragma once
// Program-wide state shared by the units of the main program.

#include "kelvo/ProcessParams.h"

#include <QString>

/// The parameter and result record handed to kelvoProcessImage; zeroed by TFormMain's
/// constructor.
extern ProcessParams gProcessParams;

/// Size of the current-image path buffer, terminator included.
constexpr int LastFileNameSize = 260;

/// Path of the current image as zero-terminated 8-bit text (local encoding). It stands for
/// the record's `lastFileName` field: on 64-bit builds that 4-byte slot stays 0 and the
/// buffer lives here. Paths longer than LastFileNameSize - 1 bytes are refused by the load.
extern char gLastFileName[LastFileNameSize];

/// Path of the settings file, set by the start-up dialog; "KelvoExplorer.ini" by default
/// (resolved against the working folder current at start).
extern QString IniFileName;

/// Captions of the closest pattern label and its distance label after the last run.
extern QString ClosestPatternCaption;
extern QString ClosestDistanceCaption;

/// Web address opened by a click on the makers' logo.
extern const QString HomePageUrl;

/// Folder of the program file, without trailing separator: the working folder after
/// start-up, where "tmp.bmp", "OutFiles", "RefPatterns" and the user guides live.
QString programFolder();

/// Replaces programFolder() (tests use their own temporary program folder); an empty
/// path restores the folder of the program file.
void setProgramFolder(const QString& folder);

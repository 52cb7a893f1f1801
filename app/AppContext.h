#pragma once
// Where the main program stands: its program folder, the folder current at its start, its
// settings file and the makers' home page. main() makes one at start (a test makes its own)
// and hands it to the window, which keeps it.

#include <QString>

struct AppContext {
    /// Folder of the program file, absolute, without trailing separator: "OutFiles",
    /// "RefPatterns", the user guides, the converter and the update files live there, and
    /// main() makes it the working folder (the analysis library's relative paths resolve
    /// against it).
    QString programFolder;
    /// The working folder when the program started: a bare settings-file name and a
    /// converter delivered as "csvcnv.ex" are looked for there.
    QString startFolder;
    /// The settings file chosen at start; "KelvoExplorer.ini" when the choice was cancelled.
    /// A relative path is resolved against startFolder.
    QString iniFileName = QStringLiteral("KelvoExplorer.ini");
    /// Web address opened by a click on the makers' logo.
    QString homePageUrl = QStringLiteral("https://example.org/kelvoexplorer/");

    /// The context of the running program: the folder of its program file, the working
    /// folder current now as its start folder, the default settings file.
    static AppContext ofThisProgram();
    /// A context whose program and start folder are both `folder` and whose settings file
    /// is `iniFileName` (tests, tools that show the window over a folder of their own).
    static AppContext inFolder(const QString& folder, const QString& iniFileName);

    /// iniFileName as an absolute path.
    QString iniPath() const;
    /// `name` in the program folder.
    QString inProgramFolder(const QString& name) const;
};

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
    /// Installed by the system's package manager: programFolder is then the user's folder that
    /// stands in for the read-only installed one (results, links to the program's files),
    /// startFolder the user's settings folder, and the package manager does the updates.
    bool packaged = false;
    /// Web address opened by a click on the makers' logo.
    QString homePageUrl = QStringLiteral("https://example.org/kelvoexplorer/");

    /// The context of the running program: the folder of its program file, the working
    /// folder current now as its start folder, the default settings file. Installed by the
    /// package manager: the user's folders, made ready (see InstalledProgram.h).
    /// @throws std::runtime_error when the user's folders cannot be made.
    static AppContext ofThisProgram();
    /// A context whose program and start folder are both `folder` and whose settings file
    /// is `iniFileName` (tests, tools that show the window over a folder of their own).
    static AppContext inFolder(const QString& folder, const QString& iniFileName);

    /// Where the start dialog offers the settings files: the program folder, or for an
    /// installed program the user's settings folder.
    QString settingsFolder() const { return packaged ? startFolder : programFolder; }
    /// iniFileName as an absolute path.
    QString iniPath() const;
    /// `name` in the program folder.
    QString inProgramFolder(const QString& name) const;
};

#pragma once
// A program folder installed by the system's package manager (/usr/lib/kelvoexplorer) is
// not the user's to write: there the settings live in the user's configuration folder and
// the results in a folder of the user's own that stands in for the program folder, and the
// package manager, not the program, updates it. A self-contained program folder (a build's,
// or one made with `cmake --install`) carries no marker and works as it always did.

#include <QString>

/// The marker file that the package installs in its program folder.
inline constexpr const char* kPackageMarkerName = "installed-by-package";

/// Whether `programFolder` was installed by the package manager (it holds the marker).
bool isPackageInstall(const QString& programFolder);

/// The user's folders of an installed program.
struct UserFolders {
    QString config;  ///< $XDG_CONFIG_HOME/kelvoexplorer (~/.config/kelvoexplorer): the settings
    QString data;    ///< $XDG_DATA_HOME/kelvoexplorer (~/.local/share/kelvoexplorer): the results
};

/// The user's folders (not made).
UserFolders userFolders();

/**
 * @brief Makes the user's folders ready to stand in for the installed `programFolder`: the
 * settings file copied into `config` at the first start (kept afterwards), the empty
 * OutFiles tree in `data`, and in `data` a link to every other file and folder of the
 * installed program (programs, samples, guides), renewed at every start so that an upgrade
 * is seen. A file of the user's own with such a name is left alone.
 * @throws std::runtime_error naming the folder that cannot be made.
 */
UserFolders prepareUserFolders(const QString& programFolder);

/// Where a tool without a window (kelvo-batch) takes its settings and writes its results
/// when the command line does not say: the program folder's settings file and OutFiles,
/// or for an installed program the user's settings file (the installed one until the window
/// has made it) and the user's data folder.
struct ToolDefaults {
    QString settingsFile;
    QString outFolder;
};
ToolDefaults toolDefaults(const QString& programFolder);

/*
 * Holds the program-wide values; programFolder() looks at a static override at each call before it
 * asks Qt.
 */
#include "Globals.h"

#include <QCoreApplication>
#include <QDir>

QString IniFileName = QStringLiteral("KelvoExplorer.ini");
const QString HomePageUrl = QStringLiteral("https://example.org/kelvoexplorer/");

namespace {
QString& programFolderOverride() {
    static QString folder;
    return folder;
}
}  // namespace

QString programFolder() {
    const QString& forced = programFolderOverride();
    return forced.isEmpty() ? QCoreApplication::applicationDirPath() : forced;
}

void setProgramFolder(const QString& folder) {
    // A relative folder is made absolute now, so a later change of working folder does not move
    // it.
    programFolderOverride() = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

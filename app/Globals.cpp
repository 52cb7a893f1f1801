#include "Globals.h"

#include <QCoreApplication>
#include <QDir>

ProcessParams gProcessParams{};
char gLastFileName[LastFileNameSize] = {};
QString IniFileName = QStringLiteral("KelvoExplorer.ini");
QString ClosestPatternCaption;
QString ClosestDistanceCaption;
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
    programFolderOverride() = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

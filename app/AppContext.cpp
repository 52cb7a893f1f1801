/*
 * Fills in a context from the running process or from one given folder, then resolves names
 * against the two folders it holds: a relative settings name against startFolder, other names
 * against programFolder.
 */
#include "AppContext.h"

#include "InstalledProgram.h"

#include <QCoreApplication>
#include <QDir>

AppContext AppContext::ofThisProgram() {
    AppContext context;
    context.programFolder = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    context.startFolder = QDir::currentPath();
    if (isPackageInstall(context.programFolder)) {
        const UserFolders user = prepareUserFolders(context.programFolder);
        context.programFolder = user.data;
        context.startFolder = user.config;
        context.packaged = true;
    }
    return context;
}

AppContext AppContext::inFolder(const QString& folder, const QString& iniFileName) {
    AppContext context;
    context.programFolder = QDir(folder).absolutePath();
    context.startFolder = context.programFolder;
    context.iniFileName = iniFileName;
    return context;
}

// QDir leaves an absolute iniFileName as it is; startFolder counts only for a relative one.
QString AppContext::iniPath() const { return QDir(startFolder).absoluteFilePath(iniFileName); }

QString AppContext::inProgramFolder(const QString& name) const { return QDir(programFolder).filePath(name); }

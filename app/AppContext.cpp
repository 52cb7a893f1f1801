/*
 * Records the program and start folders and resolves names against them: the settings file against
 * the start folder, other names against the program folder; an absolute name comes back unchanged.
 */
#include "AppContext.h"

#include <QCoreApplication>
#include <QDir>

AppContext AppContext::ofThisProgram() {
    AppContext context;
    context.programFolder = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    // Taken at the moment of the call, so call this before changing the working folder.
    context.startFolder = QDir::currentPath();
    return context;
}

AppContext AppContext::inFolder(const QString& folder, const QString& iniFileName) {
    AppContext context;
    context.programFolder = QDir(folder).absolutePath();
    context.startFolder = context.programFolder;
    context.iniFileName = iniFileName;
    return context;
}

QString AppContext::iniPath() const {
    return QDir(startFolder).absoluteFilePath(iniFileName);
}

QString AppContext::inProgramFolder(const QString& name) const {
    return QDir(programFolder).filePath(name);
}

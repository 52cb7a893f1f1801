/*
 * Chooses where settings and results live and, for a package install, builds a data folder that
 * mirrors the program folder through symbolic links. The marker file tells the two kinds of
 * install apart. toolDefaults only looks and chooses, while prepareUserFolders makes the folders,
 * the settings copy and the links; it does not test for the marker, so that is up to its caller.
 */
#include "InstalledProgram.h"

#include "OutputFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

const QString kSettingsFile = QStringLiteral("KelvoExplorer.ini");

QString userFolder(const char* variable, const QString& fallback) {
    // An unset, empty or relative variable falls back to the home folder: with
    // XDG_CONFIG_HOME=/cfg the result is /cfg/kelvoexplorer, with "cfg" it is
    // .config/kelvoexplorer under the home folder.
    const QString set = qEnvironmentVariable(variable);
    // The XDG rule: only an absolute path counts.
    const QString base = !set.isEmpty() && QDir::isAbsolutePath(set) ? set : QDir::homePath() + fallback;
    return QDir::cleanPath(base + QStringLiteral("/kelvoexplorer"));
}

void makeFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot make the folder " + folder.toStdString());
}

// Not linked: the user's own results, settings and update state, and the marker.
bool staysInstalled(const QString& name) {
    return name == QLatin1String("OutFiles") || name == kSettingsFile || name == QLatin1String("update.ini") ||
           name == QLatin1String(kPackageMarkerName);
}

}  // namespace

bool isPackageInstall(const QString& programFolder) {
    return QFileInfo::exists(QDir(programFolder).filePath(QLatin1String(kPackageMarkerName)));
}

UserFolders userFolders() {
    return {userFolder("XDG_CONFIG_HOME", QStringLiteral("/.config")),
            userFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"))};
}

UserFolders prepareUserFolders(const QString& programFolder) {
    const UserFolders user = userFolders();
    makeFolder(user.config);
    makeFolder(user.data + QStringLiteral("/OutFiles"));
    const QString settings = QDir(user.config).filePath(kSettingsFile);
    if (!QFileInfo::exists(settings) && !QFile::copy(QDir(programFolder).filePath(kSettingsFile), settings))
        throw std::runtime_error("cannot copy the settings file to " + settings.toStdString());
    // The installed file is read-only; the user's copy is the user's to change.
    QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    CreateOutputFolders(fs::path(user.data.toStdString()));

    const fs::path data(user.data.toStdString());
    // Names that start with a dot are not listed, since QDir::Hidden is not among the filters.
    const QFileInfoList entries =
        QDir(programFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (staysInstalled(entry.fileName())) continue;
        const fs::path link = data / entry.fileName().toStdString();
        const fs::path target = entry.absoluteFilePath().toStdString();
        std::error_code ec;
        // Looks at the link itself, not its target. A dangling link thus counts as present and is
        // replaced; a test that followed it would find nothing, and create_symlink would then fail
        // on the taken name.
        const fs::file_status status = fs::symlink_status(link, ec);
        if (fs::exists(status)) {
            if (!fs::is_symlink(status)) continue;  // the user's own
            if (fs::read_symlink(link, ec) == target) continue;
            // A link of this name that points elsewhere, for example into a former program folder,
            // makes way for the new one.
            fs::remove(link, ec);
        }
        // Errors go into ec instead of being thrown, so one link that cannot be made does not stop
        // the rest.
        fs::create_symlink(target, link, ec);
    }
    // Links into the installation whose files an upgrade removed go; the user's own stay.
    const fs::path installed = QDir(programFolder).absolutePath().toStdString();
    for (const auto& entry : fs::directory_iterator(data)) {
        std::error_code ec;
        // A link goes only if its target lay directly in the program folder and no longer exists;
        // exists follows the link here, which is what detects the missing target.
        if (entry.is_symlink(ec) && fs::read_symlink(entry.path(), ec).parent_path() == installed &&
            !fs::exists(entry.path(), ec))
            fs::remove(entry.path(), ec);
    }
    return user;
}

ToolDefaults toolDefaults(const QString& programFolder) {
    const QString installed = QDir(programFolder).filePath(kSettingsFile);
    if (!isPackageInstall(programFolder)) return {installed, programFolder};
    const UserFolders user = userFolders();
    const QString own = QDir(user.config).filePath(kSettingsFile);
    // Nothing is made here, so the data folder is returned even when it does not exist yet.
    return {QFileInfo::exists(own) ? own : installed, user.data};
}

/*
 * Completes a pending update on disk. The outcome of the recovery only decides the returned text;
 * the converter is swapped in either case.
 */
#include "StartUp.h"

#include "Installer.h"
#include "UpdateNames.h"

#include <QDir>
#include <QFile>

QString finishUpdateAtStart(const AppContext& context) {
    QString problem;
    if (!context.packaged) {
        const kelvo::RecoveryResult r = kelvo::recoverInstallation(context.programFolder.toStdString());
        if (r.found && !r.ok) problem = QString::fromStdString("Update problem: " + r.detail);
    }
    const QDir start(context.startFolder);
    const QString delivered = start.filePath(QLatin1String(kelvo::kDeliveredConverterName));
    const QString converter = start.filePath(QLatin1String(kelvo::kConverterName));
    if (QFile::exists(delivered)) {
        // QFile::rename does not overwrite an existing file, so the old converter must go first.
        QFile::remove(converter);
        if (QFile::rename(delivered, converter))
            QFile::setPermissions(converter, QFile::permissions(converter) | QFileDevice::ExeOwner |
                                                 QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
    return problem;
}

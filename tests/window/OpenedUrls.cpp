/*
 * Registers itself by scheme as the desktop's URL handler, records what open() receives, and
 * unregisters on destruction so no handler outlives its object.
 */
#include "OpenedUrls.h"

#include <QDesktopServices>

OpenedUrls::OpenedUrls(const QStringList& schemes) : schemes_(schemes) {
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedUrls::~OpenedUrls() {
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

void OpenedUrls::open(const QUrl& url) {
    urls << url;
    if (url.isLocalFile()) files << url.toLocalFile();
}

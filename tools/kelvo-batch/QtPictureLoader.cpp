/*
 * Registers a pair of callbacks, one for a picture's pixels and one for its size, that load a
 * shared library when first called. Registering loads nothing. Both callbacks share one load
 * result, success or failure, for the rest of the run.
 */
#include "QtPictureLoader.h"

#include "ImageIO.h"
#include "QtPictureModule.h"

#include <QFile>

#include <dlfcn.h>

#include <mutex>

namespace {

struct LoadedModule {
    PictureFallback fallback;
    QString failure;  ///< why it could not be loaded
};

// The file of the first call decides, and later calls get the same result whatever they pass. A
// failed load returns normally from the call_once, so it is not tried again. Threads that arrive
// during the load wait for it, and afterwards the module is only read.
const LoadedModule& loadedModule(const QString& file) {
    static std::once_flag once;
    static LoadedModule module;
    std::call_once(once, [&file] {
        // Never unloaded: the readers it hands out live as long as the program.
        void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            module.failure = QString::fromLocal8Bit(dlerror());
            return;
        }
        const auto entry = reinterpret_cast<QtPictureModuleEntry>(dlsym(handle, kQtPictureModuleEntry));
        if (!entry) {
            module.failure = QStringLiteral("it has no entry %1").arg(QLatin1String(kQtPictureModuleEntry));
            return;
        }
        entry(&module.fallback);
    });
    return module;
}

}  // namespace

void installQtPictureModule(const QString& programFolder) {
    const QString file = programFolder + "/" + QLatin1String(kQtPictureModuleFile);
    PictureFallback fallback;
    // The path is captured by value because the callback outlives this function.
    fallback.read = [file](const QString& path, QString* error, PictureNotes* notes, int maxRows) -> GreyImage {
        const LoadedModule& module = loadedModule(file);
        if (!module.fallback.read) {
            if (error)
                *error = QStringLiteral(
                             "Cannot read the image \"%1\": this kind of picture is read through Qt's "
                             "image plugins, and \"%2\" could not be loaded (%3)")
                             .arg(path, file, module.failure);
            return {};
        }
        return module.fallback.read(path, error, notes, maxRows);
    };
    fallback.size = [file](const QString& path) {
        const LoadedModule& module = loadedModule(file);
        // There is no error text here: an invalid QSize is the only sign that the module gave no
        // size reader.
        return module.fallback.size ? module.fallback.size(path) : QSize();
    };
    setPictureFallback(std::move(fallback));
}

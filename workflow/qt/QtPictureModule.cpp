/*
 * Hands the Qt picture readers to the caller's PictureFallback; C linkage keeps the entry name
 * findable by string.
 */
#include "QtPictureModule.h"

#include "QtPicture.h"

extern "C" __attribute__((visibility("default"))) void kelvoQtPictureFallback(PictureFallback* fallback) {
    fallback->read = [](const QString& path, QString* error, PictureNotes* notes, int maxRows) {
        return readPictureWithQt(path, error, notes, maxRows);
    };
    fallback->size = pictureSizeWithQt;
}

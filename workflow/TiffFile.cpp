/*
 * Opens a TIFF through libtiff either by path or over a QFile of the caller, and reads text tags
 * from it. In the second case libtiff does its input through the callbacks below, whose handle is
 * the QFile itself. Both constructors register the same message handlers with this object as user
 * data, so errors end up in `error_` and warnings are dropped.
 */
#include "TiffFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <QFile>

namespace {

// libtiff's client callbacks over a QFile.
tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t size) {
    return static_cast<QFile*>(handle)->read(static_cast<char*>(buffer), size);
}

// Reports failure for every write, as the QFile route is opened for reading only.
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }

// The cast to a signed number lets offsets count backwards: -8 from the end of a 1000 byte file
// gives 992. The answer is the position the file really has afterwards.
toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<QFile*>(handle);
    switch (whence) {
        case SEEK_SET:
            file->seek(static_cast<qint64>(offset));
            break;
        case SEEK_CUR:
            file->seek(file->pos() + static_cast<qint64>(offset));
            break;
        case SEEK_END:
            file->seek(file->size() + static_cast<qint64>(offset));
            break;
    }
    return static_cast<toff_t>(file->pos());
}

// Does nothing because the QFile belongs to the caller: TIFFClose must leave it open.
int tiffClose(thandle_t) { return 0; }

toff_t tiffSize(thandle_t handle) { return static_cast<toff_t>(static_cast<QFile*>(handle)->size()); }

int tiffMap(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<QFile*>(handle);
    uchar* mapped = file->map(0, file->size());
    // 0 tells libtiff that there is no mapping, and it falls back on the read and seek callbacks.
    if (!mapped) return 0;
    *base = mapped;
    *size = static_cast<toff_t>(file->size());
    return 1;
}

void tiffUnmap(thandle_t handle, void* base, toff_t) {
    if (base) static_cast<QFile*>(handle)->unmap(static_cast<uchar*>(base));
}

}  // namespace

TiffFile::TiffFile(const std::string& path, Mode mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Set before the open call, so that a failure to open is also caught in `error_`.
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffFile::onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffFile::onWarning, this);
    // "m": no memory mapping of outside files
    tif_ = TIFFOpenExt(path.c_str(), mode == Mode::Write ? "w" : "rm", options);
    TIFFOpenOptionsFree(options);
}

TiffFile::TiffFile(QFile* file) {
    if (!file) return;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffFile::onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffFile::onWarning, this);
    // The file name serves libtiff's messages only. The mode has no "m", which leaves mapping
    // through tiffMap allowed.
    tif_ = TIFFClientOpenExt(QFile::encodeName(file->fileName()).constData(), "r", file, tiffRead, tiffWrite, tiffSeek,
                             tiffClose, tiffSize, tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
}

TiffFile::~TiffFile() {
    // For a QFile this still calls tiffUnmap, which needs the file alive.
    if (tif_) TIFFClose(tif_);
}

int TiffFile::onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[512];
    // Longer messages are cut to 511 characters. Each new error replaces the one before.
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* self = static_cast<TiffFile*>(user);
    self->error_ = (module ? std::string(module) + ": " : std::string()) + text;
    return 1;  // handled: nothing reaches standard error
}

int TiffFile::onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::string TiffFile::text(unsigned tag) const {
    if (!tif_) return {};
    const TIFFField* field = TIFFFieldWithTag(tif_, tag);
    // Tags of another type are turned away here, since the calls below would fill the pointer with
    // something other than characters.
    if (!field || TIFFFieldDataType(field) != TIFF_ASCII) return {};
    const char* data = nullptr;
    if (!TIFFFieldPassCount(field)) {
        if (TIFFGetField(tif_, tag, &data) != 1 || !data) return {};
        // libtiff owns the characters, so they are copied; without a count they end at their zero
        // byte.
        return std::string(data);
    }
    // Private tags that libtiff does not know come with their length.
    std::uint32_t count = 0;
    // The count's width depends on the field: 32 bits for TIFF_VARIABLE2, otherwise 16.
    // TIFFGetField takes untyped pointers, so the variable passed must match.
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        if (TIFFGetField(tif_, tag, &count, &data) != 1) return {};
    } else {
        std::uint16_t shortCount = 0;
        if (TIFFGetField(tif_, tag, &shortCount, &data) != 1) return {};
        count = shortCount;
    }
    if (!data) return {};
    // The count may include a closing zero or lack one: 6 bytes holding "abc", a zero and two more
    // give "abc", while 6 without a zero are all kept.
    const auto* end = static_cast<const char*>(std::memchr(data, '\0', count));
    return std::string(data, end ? static_cast<std::size_t>(end - data) : count);
}

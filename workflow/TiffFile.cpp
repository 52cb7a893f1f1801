/*
 * Opens a TIFF through libtiff with handlers bound to this object, so errors from opening and from
 * later calls on the handle land in error_, while warnings are dropped. The handle lives until the
 * destructor, and text() reads ASCII tags through it.
 */
#include "TiffFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

TiffFile::TiffFile(const std::string& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffFile::onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffFile::onWarning, this);
    tif_ = TIFFOpenExt(path.c_str(), "rm", options);  // "m": no memory mapping of outside files
    TIFFOpenOptionsFree(options);
}

TiffFile::~TiffFile() {
    if (tif_) TIFFClose(tif_);
}

int TiffFile::onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* self = static_cast<TiffFile*>(user);
    // Each new error replaces the last; message text beyond 511 characters is cut off.
    self->error_ = (module ? std::string(module) + ": " : std::string()) + text;
    return 1;  // handled: nothing reaches standard error
}

int TiffFile::onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::string TiffFile::text(unsigned tag) const {
    if (!tif_) return {};
    const TIFFField* field = TIFFFieldWithTag(tif_, tag);
    if (!field || TIFFFieldDataType(field) != TIFF_ASCII) return {};
    const char* data = nullptr;
    if (!TIFFFieldPassCount(field)) {
        if (TIFFGetField(tif_, tag, &data) != 1 || !data) return {};
        return std::string(data);
    }
    // Private tags that libtiff does not know come with their length.
    std::uint32_t count = 0;
    // TIFFGetField writes through untyped variable arguments, so the count variable must have the
    // width the field declares: 32 bits for TIFF_VARIABLE2, otherwise 16.
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        if (TIFFGetField(tif_, tag, &count, &data) != 1) return {};
    } else {
        std::uint16_t shortCount = 0;
        if (TIFFGetField(tif_, tag, &shortCount, &data) != 1) return {};
        count = shortCount;
    }
    if (!data) return {};
    // Ends at the first NUL or, without one, at count: "abc" plus its NUL, count 4, gives three
    // characters.
    const auto* end = static_cast<const char*>(std::memchr(data, '\0', count));
    return std::string(data, end ? static_cast<std::size_t>(end - data) : count);
}

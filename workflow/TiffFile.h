#pragma once
// One owner of a libtiff handle, opened without libtiff's own messages on standard error
// (warnings about the microscopes' private tags are normal): what went wrong is error().

#include <memory>
#include <string>

#include <tiffio.h>

class QFile;

class TiffFile {
public:
    enum class Mode { Read, Write };

    /// Opens `path` for reading, or with Mode::Write creates it anew (emptying a file that
    /// was there); isOpen() tells whether that worked.
    explicit TiffFile(const std::string& path, Mode mode = Mode::Read);
    /// Reads the open `file` through Qt, mapped into memory as Qt's TIFF plugin reads it (a
    /// strip that runs past the end of the file fails the same way); `file` must outlive
    /// this object. Null `file`: not open.
    explicit TiffFile(QFile* file);
    ~TiffFile();
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    bool isOpen() const { return tif_ != nullptr; }
    TIFF* get() const { return tif_; }
    /// The last error libtiff reported for this file, empty when none.
    const std::string& error() const { return error_; }

    /// The text of an ASCII tag of the current page, private tags included; empty when absent.
    std::string text(unsigned tag) const;

private:
    static int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap);
    static int onWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap);

    TIFF* tif_ = nullptr;
    std::string error_;
};

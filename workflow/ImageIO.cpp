#include "ImageIO.h"

#include "NativePicture.h"

#include <QFile>
#include <QFileInfo>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include <tiffio.h>

namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

PictureFallback& fallbackReader() {
    // Created on first use, so it does not depend on the initialisation order of other statics.
    // Until a fallback is installed both of its functions are empty, which callers test before
    // calling. Replacing it is not synchronised with reads.
    static PictureFallback fallback;
    return fallback;
}

// What libtiff says while this thread reads a picture (Qt's TIFF reader uses libtiff's
// process-wide handlers, which would write to standard error): kept for the image's message.
thread_local std::string tiffWords;

void keepTiffWords(const char* module, const char* format, va_list args) {
    constexpr std::size_t kMost = 1000;
    if (tiffWords.size() >= kMost) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    const std::string said = module && *module ? std::string(module) + ": " + text : std::string(text);
    if (tiffWords.find(said) != std::string::npos) return;  // readers that open a file twice hear it twice
    if (!tiffWords.empty()) tiffWords += "; ";
    tiffWords += said;
    if (tiffWords.size() > kMost) tiffWords.resize(kMost);
}

// From the first read on, libtiff's words go to the reading thread instead of standard error.
void keepLibtiffWords() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(keepTiffWords);
        TIFFSetWarningHandler(keepTiffWords);
    });
    tiffWords.clear();
}

// `error` with what libtiff said while reading, if it said anything.
void addTiffWords(QString* error) {
    if (error && !error->isEmpty() && !tiffWords.empty())
        *error += QStringLiteral(" (libtiff: %1)").arg(QString::fromLocal8Bit(tiffWords.c_str()));
    tiffWords.clear();
}

QString noFallbackMessage(const QString& path) {
    return QStringLiteral(
               "Cannot read the image \"%1\": this kind of picture is read through Qt's image "
               "plugins, which are not available here")
        .arg(path);
}

}  // namespace

void setPictureFallback(PictureFallback fallback) { fallbackReader() = std::move(fallback); }

QString tooLargeMessage(const QString& path, qint64 width, qint64 height) {
    return QStringLiteral(
               "Cannot read the image \"%1\": it declares %2 × %3 pixels, more than the "
               "%4 megapixels a picture may have")
        .arg(path)
        .arg(width)
        .arg(height)
        .arg(MaxPicturePixels / 1'000'000);
}

GreyImage readWorkspaceImage(const QString& path, QString* error, PictureNotes* notes, int maxRows) {
    // A file that cannot be opened gets the message of Qt's reader, which would first try the
    // name with every image suffix and so load every image plugin.
    // A device (/dev/zero), a pipe or a link to one would be read for ever, or block.
    if (const QFileInfo entry(path); entry.exists() && !entry.isFile() && !entry.isDir()) {
        setError(error, QStringLiteral("Cannot read the image \"%1\": it is no regular file (a device, a pipe "
                                       "or a link to one)")
                            .arg(path));
        return {};
    }
    if (QFile file(path); !file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot read the image \"%1\": File not found").arg(path));
        return {};
    }
    keepLibtiffWords();
    GreyImage picture;
    PictureNotes found;
    QString message;
    switch (readNativePicture(path, maxRows, &picture, &found, &message)) {
        case NativeRead::Read:
            if (notes) *notes = found;
            return picture;
        case NativeRead::Refused:
            setError(error, message);
            return {};
        case NativeRead::NotMine:
            break;
    }
    if (bitmapCutShort(path)) {
        setError(error, QStringLiteral("Cannot read the image \"%1\": the bitmap ends before its last row "
                                       "(the file is cut short)")
                            .arg(path));
        return {};
    }
    const PictureFallback& fallback = fallbackReader();
    if (!fallback.read) {
        setError(error, noFallbackMessage(path));
        return {};
    }
    GreyImage read = fallback.read(path, error, notes, maxRows);
    if (read.isNull()) addTiffWords(error);
    tiffWords.clear();  // warnings of a picture that was read are no news
    return read;
}

QSize pictureSize(const QString& path) {
    // A device or a pipe declares no size: opening a pipe to read it would block. Nor does
    // a file that is not there (Qt's reader would say so on standard error).
    if (!QFileInfo(path).isFile()) return QSize();
    if (const std::optional<QSize> native = nativePictureSize(path)) return *native;
    const PictureFallback& fallback = fallbackReader();
    return fallback.size ? fallback.size(path) : QSize();
}

qint64 bmp8FileBytes(qint64 width, qint64 height) {
    if (width < 0 || height < 0) return -1;
    // File header, info header and palette come to 1078 bytes. Adding 3 and clearing the low two
    // bits rounds a row up to a multiple of four: 5 × 2 pixels need 1078 + 8 × 2 = 1094 bytes.
    constexpr qint64 headers = 14 + 40 + 256 * 4;
    // Both factors are below 2^31, so the product fits 64 bits.
    return headers + ((width + 3) & ~qint64(3)) * height;
}

bool writeBmp8(const GreyImage& image, const QString& path, QString* error) {
    if (image.isNull()) {
        setError(error, QStringLiteral("There is no picture to write to \"%1\".").arg(path));
        return false;
    }
    const qint64 fileBytes = bmp8FileBytes(image.width(), image.height());
    if (fileBytes > MaxBmp8FileBytes) {
        setError(error, QStringLiteral("Cannot write the image \"%1\": a bitmap of %2 × %3 pixels would be larger "
                                       "than 2 GB")
                            .arg(path)
                            .arg(image.width())
                            .arg(image.height()));
        return false;
    }
    const GreyImage& grey = image;
    // An uncompressed 8-bit Windows bitmap with a grey palette, rows bottom-up, each padded
    // to four bytes, built in memory and written in one go: the picture crosses to the
    // library this way several times per run.
    const int width = grey.width(), height = grey.height();
    const quint32 stride = (static_cast<quint32>(width) + 3u) & ~3u;
    const quint32 offset = 14 + 40 + 256 * 4;
    const quint32 imageBytes = static_cast<quint32>(fileBytes) - offset;
    QByteArray file(static_cast<int>(fileBytes), '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(file.data());
    const auto put16 = [](unsigned char* at, quint16 v) {
        at[0] = v & 0xFF;
        at[1] = v >> 8;
    };
    const auto put32 = [](unsigned char* at, quint32 v) {
        for (int i = 0; i < 4; ++i) at[i] = (v >> (8 * i)) & 0xFF;
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, offset + imageBytes);
    put32(out + 10, offset);
    put32(out + 14, 40);  // header size
    put32(out + 18, static_cast<quint32>(width));
    put32(out + 22, static_cast<quint32>(height));  // positive: bottom-up rows
    put16(out + 26, 1);                             // planes
    put16(out + 28, 8);                             // bits per pixel
    put32(out + 34, imageBytes);
    put32(out + 38, 2835);  // 72 dpi, as pixels per metre
    put32(out + 42, 2835);
    put32(out + 46, 256);  // palette entries
    for (int i = 0; i < 256; ++i) {
        unsigned char* entry = out + 54 + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<unsigned char>(i);
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(out + offset + stride * static_cast<quint32>(height - 1 - y), grey.constScanLine(y),
                    static_cast<size_t>(width));

    QFile target(path);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(file) != file.size() ||
        !target.flush()) {
        setError(error, QStringLiteral("Cannot write the image \"%1\": %2").arg(path, target.errorString()));
        return false;
    }
    return true;
}

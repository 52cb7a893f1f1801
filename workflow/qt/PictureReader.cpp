#include "PictureReader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

// Qt's format name for content that begins with a raster format's signature; empty when
// none matches.
QByteArray formatBySignature(const QByteArray& head) {
    struct Signature {
        const char* bytes;
        int size;
        const char* format;
    };
    static const Signature signatures[] = {
        {"II*\0", 4, "tiff"},    {"MM\0*", 4, "tiff"},   {"BM", 2, "bmp"},       {"\x89PNG\r\n\x1a\n", 8, "png"},
        {"\xff\xd8", 2, "jpeg"}, {"GIF87a", 6, "gif"},   {"GIF89a", 6, "gif"},   {"\x8aMNG", 4, "mng"},
        {"icns", 4, "icns"},     {"\0\0\1\0", 4, "ico"}, {"\0\0\2\0", 4, "cur"}, {"/* XPM", 6, "xpm"},
        {"#define", 7, "xbm"},
    };
    for (const Signature& s : signatures)
        if (head.startsWith(QByteArray(s.bytes, s.size))) return s.format;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return "webp";
    if (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') {
        const char kind = head[1];
        return kind == '1' || kind == '4' ? "pbm" : kind == '2' || kind == '5' ? "pgm" : "ppm";
    }
    return {};
}

// Whether the SVG reader might take the content: it looks at the first 16 bytes for a
// compressed file or a tag ("<?xml", "<svg", ...); any '<' there is left to Qt's probe.
bool maybeSvg(const QByteArray& head) { return head.startsWith("\x1f\x8b") || head.left(16).contains('<'); }

}  // namespace

std::unique_ptr<QImageReader> openPictureReader(const QString& path) {
    // The handler of the suffix first, as Qt chooses: when it takes the file, Qt's own
    // reader probes nothing else.
    const QByteArray bySuffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (!bySuffix.isEmpty()) {
        QImageReader bySuffixOnly(path, bySuffix);
        bySuffixOnly.setAutoDetectImageFormat(false);
        if (bySuffixOnly.canRead()) return std::make_unique<QImageReader>(path);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::make_unique<QImageReader>(path);  // Qt names the error
    const QByteArray head = file.read(64);
    file.close();
    if (const QByteArray format = formatBySignature(head); !format.isEmpty()) {
        auto reader = std::make_unique<QImageReader>(path, format);
        reader->setAutoDetectImageFormat(false);
        return reader;
    }
    if (maybeSvg(head)) return std::make_unique<QImageReader>(path);
    auto reader = std::make_unique<QImageReader>(path);
    reader->setAutoDetectImageFormat(false);  // no handler: "Unsupported image format"
    return reader;
}

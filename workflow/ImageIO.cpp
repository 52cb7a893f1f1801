#include "ImageIO.h"

#include "PictureReader.h"

#include <QFile>
#include <QImageReader>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

uchar greyOf(QRgb c) {
    return static_cast<uchar>((qRed(c) * 9798 + qGreen(c) * 19235 + qBlue(c) * 3735 + 16384) >> 15);
}

QImage greyFromColour(const QImage& src) {
    const QImage rgb = src.convertToFormat(QImage::Format_ARGB32);
    QImage out(rgb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* o = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            o[x] = greyOf(in[x]);
    }
    return out;
}

// A palette picture (every 8-bit BMP, palette TIFFs): the same weights applied once per
// palette entry instead of once per pixel. Indexes past the palette read as black, as Qt's
// own conversion does.
QImage greyFromIndexed(const QImage& src) {
    const QVector<QRgb> table = src.colorTable();
    uchar lut[256] = {};
    for (int i = 0; i < table.size() && i < 256; ++i)
        lut[i] = greyOf(table[i]);
    QImage out(src.size(), QImage::Format_Grayscale8);
    const int width = src.width();
    for (int y = 0; y < src.height(); ++y) {
        const uchar* in = src.constScanLine(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < width; ++x)
            o[x] = lut[in[x]];
    }
    return out;
}

}  // namespace

QImage readWorkspaceImage(const QString& path, QString* error, PictureNotes* notes, int maxRows) {
    // A file that cannot be opened gets the message of Qt's reader, which would first try the
    // name with every image suffix and so load every image plugin.
    if (QFile file(path); !file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot read the image \"%1\": File not found").arg(path));
        return {};
    }
    const std::unique_ptr<QImageReader> opened = openPictureReader(path);
    QImageReader& reader = *opened;
    reader.setAutoTransform(false);
    PictureNotes found;
    found.pages = std::max(1, reader.imageCount());
    // The declared size comes from the header alone; a picture too large is not decoded.
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > MaxPicturePixels) {
        setError(error, QStringLiteral("Cannot read the image \"%1\": it declares %2 × %3 pixels, more than the "
                                       "%4 megapixels a picture may have")
                            .arg(path)
                            .arg(declared.width())
                            .arg(declared.height())
                            .arg(MaxPicturePixels / 1'000'000));
        return {};
    }
    QImage image;
    if (reader.format() == "tiff" && isFloatTiff(path)) {
        GreyRange range;
        image = readFloatTiff(path, maxRows, &range, error);
        if (image.isNull()) return {};
        found.fileRows = reader.size().height();
        found.greyRange = range;
        if (notes) *notes = found;
        return image;
    }
    image = reader.read();
    if (image.isNull()) {
        setError(error, QStringLiteral("Cannot read the image \"%1\": %2").arg(path, reader.errorString()));
        return {};
    }
    found.fileRows = image.height();
    if (image.height() > maxRows)
        image = image.copy(0, 0, image.width(), maxRows);
    if (image.format() == QImage::Format_Grayscale16) found.greyRange = sixteenBitRange(image);
    if (notes) *notes = found;

    switch (image.format()) {
    case QImage::Format_Grayscale8:
        return image;
    case QImage::Format_Grayscale16:
        return greyFromSixteenBitRange(image, *found.greyRange);
    case QImage::Format_Indexed8:
        return greyFromIndexed(image);
    default:
        return greyFromColour(image);
    }
}

qint64 bmp8FileBytes(qint64 width, qint64 height) {
    if (width < 0 || height < 0) return -1;
    constexpr qint64 headers = 14 + 40 + 256 * 4;
    // Both factors are below 2^31, so the product fits 64 bits.
    return headers + ((width + 3) & ~qint64(3)) * height;
}

bool writeBmp8(const QImage& image, const QString& path, QString* error) {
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
    const QImage grey = image.format() == QImage::Format_Grayscale8 ? image
                        : image.format() == QImage::Format_Indexed8 ? greyFromIndexed(image)
                                                                     : greyFromColour(image);
    // An uncompressed 8-bit Windows bitmap with a grey palette, rows bottom-up, each padded
    // to four bytes, built in memory and written in one go: the picture crosses to the
    // library this way several times per run.
    const int width = grey.width(), height = grey.height();
    const quint32 stride = (static_cast<quint32>(width) + 3u) & ~3u;
    const quint32 offset = 14 + 40 + 256 * 4;
    const quint32 imageBytes = static_cast<quint32>(fileBytes) - offset;
    QByteArray file(static_cast<int>(fileBytes), '\0');
    uchar* out = reinterpret_cast<uchar*>(file.data());
    const auto put16 = [](uchar* at, quint16 v) { at[0] = v & 0xFF; at[1] = v >> 8; };
    const auto put32 = [](uchar* at, quint32 v) {
        for (int i = 0; i < 4; ++i) at[i] = (v >> (8 * i)) & 0xFF;
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(out + 2, offset + imageBytes);
    put32(out + 10, offset);
    put32(out + 14, 40);                             // header size
    put32(out + 18, static_cast<quint32>(width));
    put32(out + 22, static_cast<quint32>(height));   // positive: bottom-up rows
    put16(out + 26, 1);                              // planes
    put16(out + 28, 8);                              // bits per pixel
    put32(out + 34, imageBytes);
    put32(out + 38, 2835);                           // 72 dpi, as pixels per metre
    put32(out + 42, 2835);
    put32(out + 46, 256);                            // palette entries
    for (int i = 0; i < 256; ++i) {
        uchar* entry = out + 54 + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<uchar>(i);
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

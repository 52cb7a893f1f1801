#include "QtPicture.h"

#include "PictureReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

std::uint8_t greyOf(QRgb c) { return greyOfRgb(qRed(c), qGreen(c), qBlue(c)); }

GreyImage greyFromColour(const QImage& src) {
    const QImage rgb = src.convertToFormat(QImage::Format_ARGB32);
    GreyImage out(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        std::uint8_t* o = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) o[x] = greyOf(in[x]);
    }
    return out;
}

// A palette picture (every 8-bit BMP, palette TIFFs): the same weights applied once per
// palette entry instead of once per pixel. Indexes past the palette read as black, as Qt's
// own conversion does.
GreyImage greyFromIndexed(const QImage& src) {
    const QVector<QRgb> table = src.colorTable();
    uchar lut[256] = {};
    for (int i = 0; i < table.size() && i < 256; ++i) lut[i] = greyOf(table[i]);
    GreyImage out(src.width(), src.height());
    const int width = src.width();
    for (int y = 0; y < src.height(); ++y) {
        const uchar* in = src.constScanLine(y);
        std::uint8_t* o = out.scanLine(y);
        for (int x = 0; x < width; ++x) o[x] = lut[in[x]];
    }
    return out;
}

}  // namespace

GreyImage readPictureWithQt(const QString& path, QString* error, PictureNotes* notes, int maxRows) {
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
    // A top-down bitmap declares a negative height (an invalid size to Qt): it counts too.
    const QSize declared = reader.size();
    const qint64 declaredRows = qAbs(qint64(declared.height()));
    if (declared.width() > 0 && qint64(declared.width()) * declaredRows > MaxPicturePixels) {
        setError(error, tooLargeMessage(path, declared.width(), declaredRows));
        return {};
    }
    // A header that states no size cannot be held to the limit, and the decoder may still
    // find one when it reads (a damaged TIFF whose header fails to read once gave a picture
    // of 187 TB on the second reading). Refused with the reason Qt gives for such a file.
    if ((declared.width() <= 0 || declaredRows == 0) && reader.canRead()) {
        setError(error, QStringLiteral("Cannot read the image \"%1\": %2")
                            .arg(path, QCoreApplication::translate("QImageReader", "Unable to read image data")));
        return {};
    }
    if (reader.format() == "tiff" && isFloatTiff(path)) {
        GreyRange range;
        GreyImage grey = readFloatTiff(path, maxRows, &range, error);
        if (grey.isNull()) return {};
        found.fileRows = reader.size().height();
        found.greyRange = range;
        if (notes) *notes = found;
        return grey;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        setError(error, QStringLiteral("Cannot read the image \"%1\": %2").arg(path, reader.errorString()));
        return {};
    }
    found.fileRows = image.height();
    if (image.height() > maxRows) image = image.copy(0, 0, image.width(), maxRows);
    if (image.format() == QImage::Format_Grayscale16) {
        const Grey16View view{reinterpret_cast<const std::uint16_t*>(image.constBits()), image.width(), image.height(),
                              static_cast<std::size_t>(image.bytesPerLine()) / 2};
        found.greyRange = sixteenBitRange(view);
        if (notes) *notes = found;
        return greyFromSixteenBitRange(view, *found.greyRange);
    }
    if (notes) *notes = found;
    return fromQImage(image);
}

QSize pictureSizeWithQt(const QString& path) { return openPictureReader(path)->size(); }

void installQtPictureReading() {
    setPictureFallback({[](const QString& path, QString* error, PictureNotes* notes, int maxRows) {
                            return readPictureWithQt(path, error, notes, maxRows);
                        },
                        pictureSizeWithQt});
}

QImage toQImage(const GreyImage& picture) {
    if (picture.isNull()) return {};
    QImage out(picture.width(), picture.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(out.scanLine(y), picture.constScanLine(y), picture.bytesPerLine());
    return out;
}

GreyImage fromQImage(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_Invalid:
            return {};
        case QImage::Format_Grayscale8: {
            GreyImage out(image.width(), image.height());
            for (int y = 0; y < image.height(); ++y)
                std::memcpy(out.scanLine(y), image.constScanLine(y), out.bytesPerLine());
            return out;
        }
        case QImage::Format_Indexed8:
            return greyFromIndexed(image);
        default:
            return greyFromColour(image);
    }
}

bool writeBmp8(const QImage& image, const QString& path, QString* error) {
    return writeBmp8(fromQImage(image), path, error);
}

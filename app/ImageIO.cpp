/*
 * Converts pictures to 8-bit grey on reading and writes them as 8-bit BMP. The reader picks a
 * converter by pixel format, and colour and palette pictures share the weights in greyOf. Failures
 * come back as a null image or false, with a text when the caller passed an error pointer.
 */
#include "ImageIO.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QVector>

#include <cstring>

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Scales 0..65535 to 0..255 with rounding, as 65535 = 255 * 257: 128 gives 0, 129 gives 1 and
// 65535 gives 255.
QImage greyFromSixteenBit(const QImage& src) {
    QImage out(src.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const quint16*>(src.constScanLine(y));
        uchar* o = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x)
            o[x] = static_cast<uchar>((in[x] + 128u) / 257u);
    }
    return out;
}

uchar greyOf(QRgb c) {
    // The weights add up to 32768, which the shift by 15 divides out, and 16384 rounds to nearest.
    // Equal channels therefore keep their value exactly, and pure green gives 150. Alpha is
    // ignored.
    return static_cast<uchar>((qRed(c) * 9798 + qGreen(c) * 19235 + qBlue(c) * 3735 + 16384) >> 15);
}

QImage greyFromColour(const QImage& src) {
    // One fixed format lets the loop read each pixel as a QRgb, whatever the source layout.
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

QImage readWorkspaceImage(const QString& path, QString* error) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) {
        setError(error, QStringLiteral("Cannot read the image \"%1\": %2").arg(path, reader.errorString()));
        return {};
    }
    // Cut before the conversion, so that only the kept rows are converted; the width is not
    // limited.
    if (image.height() > WorkspaceMaxRows)
        image = image.copy(0, 0, image.width(), WorkspaceMaxRows);

    switch (image.format()) {
    case QImage::Format_Grayscale8:
        return image;
    case QImage::Format_Grayscale16:
        return greyFromSixteenBit(image);
    case QImage::Format_Indexed8:
        return greyFromIndexed(image);
    default:
        return greyFromColour(image);
    }
}

bool writeBmp8(const QImage& image, const QString& path, QString* error) {
    if (image.isNull()) {
        setError(error, QStringLiteral("There is no picture to write to \"%1\".").arg(path));
        return false;
    }
    const QImage grey = image.format() == QImage::Format_Grayscale8 ? image : greyFromColour(image);
    // An indexed picture with a grey palette makes Qt write an 8-bit BMP.
    QImage indexed(grey.size(), QImage::Format_Indexed8);
    QVector<QRgb> palette(256);
    // Entry i is grey i, so the grey bytes below serve unchanged as palette indexes.
    for (int i = 0; i < 256; ++i)
        palette[i] = qRgb(i, i, i);
    indexed.setColorTable(palette);
    // Copied row by row, and only the pixel bytes, because scan lines can carry padding at their
    // end.
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(indexed.scanLine(y), grey.constScanLine(y), static_cast<size_t>(grey.width()));

    QImageWriter writer(path, "bmp");
    if (!writer.write(indexed)) {
        setError(error, QStringLiteral("Cannot write the image \"%1\": %2").arg(path, writer.errorString()));
        return false;
    }
    return true;
}

/*
 * Decoding and conversion are two stages. Loading or assigning keeps the decoded QImage with its
 * size and source layout, and the conversion then copies every pixel into an owned byte array and
 * lets the QImage go. The pixel accessors read that array, so they are valid only after the
 * conversion, and clearing returns the holder to its starting state.
 */
#include "MyImage.h"

#include <QColor>
#include <QImageReader>

namespace {

// The depth the picture has in its file, as the converter distinguishes them.
int sourceDepth(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
            return 8;
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
            return 24;
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
            return 32;
        default:
            return image.depth();
    }
}

// Layouts whose red, green and blue are read straight from the rows.
bool isDirectFormat(QImage::Format format) {
    return format == QImage::Format_RGB888 || format == QImage::Format_BGR888 || format == QImage::Format_RGB32 ||
           format == QImage::Format_ARGB32;
}

void putPixel(std::uint8_t* dst, QRgb rgb) {
    dst[0] = static_cast<std::uint8_t>(qBlue(rgb));
    dst[1] = static_cast<std::uint8_t>(qGreen(rgb));
    dst[2] = static_cast<std::uint8_t>(qRed(rgb));
    dst[3] = 0;
}

}  // namespace

bool CMyImage::load(const QString& path) {
    clear();
    QImageReader reader(path);
    QImage image;
    if (!reader.read(&image)) return false;
    assign(image);
    return !isNull();
}

void CMyImage::assign(const QImage& image) {
    clear();
    if (image.isNull()) return;
    source_ = image;
    width_ = static_cast<unsigned>(image.width());
    height_ = static_cast<unsigned>(image.height());
    bpp_ = sourceDepth(image);
    // Until conversion this is QImage's row length, which may include padding; convertTo32Bit
    // replaces it with exactly four bytes per pixel.
    pitch_ = image.bytesPerLine();
}

void CMyImage::convertTo32Bit() {
    if (converted_ || source_.isNull()) return;
    QImage src = source_;
    QVector<QRgb> table;
    if (src.format() == QImage::Format_Grayscale8) {
        for (int v = 0; v < 256; ++v) table.append(qRgb(v, v, v));
    } else if (src.format() == QImage::Format_Indexed8) {
        table = src.colorTable();
    } else if (!isDirectFormat(src.format())) {
        src = src.convertToFormat(QImage::Format_RGB32);
    }
    pitch_ = static_cast<int>(width_) * 4;
    // An allocation failure throws here with converted_ still false but pitch_ already changed, so
    // the caller must clear the holder, as CPlotimDialog::loadPicture does.
    pixels_.assign(static_cast<std::size_t>(pitch_) * height_, 0);
    for (unsigned r = 0; r < height_; ++r) {
        // src may share its pixels with source_; the const accessor reads them without forcing a
        // deep copy.
        const uchar* line = src.constScanLine(static_cast<int>(r));
        std::uint8_t* dst = pixels_.data() + static_cast<std::size_t>(r) * pitch_;
        for (unsigned c = 0; c < width_; ++c, dst += 4) {
            // Only depths 8, 24 and 32 reach this loop, because any other layout became RGB32
            // above.
            if (src.depth() == 8) {
                // An index past a short colour table reads as black rather than out of bounds.
                const int index = line[c];
                putPixel(dst, index < table.size() ? table[index] : qRgb(0, 0, 0));
            } else if (src.depth() == 24) {
                const uchar* p = line + std::size_t{c} * 3;
                putPixel(dst, src.format() == QImage::Format_BGR888 ? qRgb(p[2], p[1], p[0]) : qRgb(p[0], p[1], p[2]));
            } else {
                putPixel(dst, reinterpret_cast<const QRgb*>(line)[c]);
            }
        }
    }
    source_ = QImage();
    bpp_ = 32;
    converted_ = true;
}

void CMyImage::clear() {
    source_ = QImage();
    pixels_.clear();
    // clear() alone keeps the vector's capacity, which for a large picture is most of its memory.
    pixels_.shrink_to_fit();
    width_ = height_ = 0;
    pitch_ = bpp_ = 0;
    converted_ = false;
}

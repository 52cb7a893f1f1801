#include "NativePicture.h"

#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include "TiffFile.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Which reader Qt would take

enum class Content { Tiff, Bmp, Other };

Content contentOf(QFile& file) {
    char head[4] = {};
    const qint64 got = file.peek(head, sizeof head);
    if (got == 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) return Content::Tiff;
    if (got >= 2 && head[0] == 'B' && head[1] == 'M') return Content::Bmp;
    return Content::Other;
}

// Qt reads a file by the reader of its suffix when that reader takes the content, and by
// the content's signature otherwise. The readers of TIFF, BMP and every other format with a
// signature decline a file that lacks theirs, so a TIFF or BMP ends with the same reader
// under any of their suffixes or none. These readers do not decide by a signature: "dib"
// reads any content as a bitmap without its file header, SVG looks for a tag anywhere in
// the first bytes (which a bitmap's reserved header fields may hold), TGA and WBMP have no
// signature at all. A file under such a name is left to Qt.
bool suffixTakesOtherReader(const QString& path) {
    static const char* const readers[] = {"dib", "svg", "svgz", "tga", "wbmp"};
    const QString suffix = QFileInfo(path).suffix().toLower();
    return std::any_of(std::begin(readers), std::end(readers),
                       [&](const char* name) { return suffix == QLatin1String(name); });
}

// ---------------------------------------------------------------------------------------
// TIFF, through libtiff as Qt's plugin drives it: the file mapped into memory (so that a
// strip that runs past the end of the file fails the same way), the first page read by
// scanlines, by whole tiles or as RGBA, every row read even when only the top ones are
// kept (so that a fault further down fails the picture as it does there).

// The file and the libtiff handle over it (closed before the file).
class MappedTiff {
public:
    explicit MappedTiff(const QString& path) : file_(path), tiff_(file_.open(QIODevice::ReadOnly) ? &file_ : nullptr) {}
    TIFF* get() const { return tiff_.get(); }

private:
    QFile file_;
    TiffFile tiff_;
};

enum class TiffKind { Grey8, Grey16, Palette8, Rgb8, Float };

struct TiffPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TiffKind kind = TiffKind::Grey8;
};

// The current page when it is one of the kinds decoded here and its size is one Qt's reader
// declares; nothing otherwise.
std::optional<TiffPage> decodedTiffPage(TIFF* tif) {
    TiffPage page;
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height) ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return std::nullopt;  // Qt declares no size: its reader decides
    if (page.width == 0 || page.height == 0 || page.width > INT_MAX || page.height > INT_MAX) return std::nullopt;

    std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    // One channel of floats goes to readFloatTiff, on the Qt path as here, whatever else
    // the page says.
    if (bits == 32 && samples == 1 && format == SAMPLEFORMAT_IEEEFP) {
        page.kind = TiffKind::Float;
        return page;
    }
    if (format != SAMPLEFORMAT_UINT) return std::nullopt;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation != ORIENTATION_TOPLEFT) return std::nullopt;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (planar != PLANARCONFIG_CONTIG) return std::nullopt;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0) return std::nullopt;

    if (photometric == PHOTOMETRIC_MINISBLACK && bits == 8 && samples == 1)
        page.kind = TiffKind::Grey8;
    else if (photometric == PHOTOMETRIC_MINISBLACK && bits == 16 && samples == 1)
        page.kind = TiffKind::Grey16;
    else if (photometric == PHOTOMETRIC_PALETTE && bits == 8 && samples == 1)
        page.kind = TiffKind::Palette8;
    else if (photometric == PHOTOMETRIC_RGB && bits == 8 && samples == 3)
        page.kind = TiffKind::Rgb8;
    else
        return std::nullopt;
    return page;
}

// Reads every row of a one-channel page of `bytesPerPixel` bytes per pixel as Qt's plugin
// does, storing rows 0 ... keep-1 at `out`, `outStride` bytes apart; false on any fault.
bool readTiffRows(TIFF* tif, const TiffPage& page, std::size_t bytesPerPixel, std::uint8_t* out, std::uint32_t keep,
                  std::size_t outStride) {
    const std::size_t rowBytes = page.width * bytesPerPixel;
    // The size of Qt's picture: rows padded to four bytes.
    const std::uint64_t qtPictureBytes = std::uint64_t((rowBytes + 3) & ~std::size_t(3)) * page.height;
    if (!TIFFIsTiled(tif)) {
        if (TIFFScanlineSize64(tif) != rowBytes) return false;
        std::vector<std::uint8_t> spare(keep < page.height ? rowBytes : 0);
        for (std::uint32_t y = 0; y < page.height; ++y) {
            std::uint8_t* row = y < keep ? out + y * outStride : spare.data();
            if (TIFFReadScanline(tif, row, y, 0) < 0) return false;
        }
        return true;
    }
    std::uint32_t tileWidth = 0, tileLength = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength) ||
        tileWidth == 0 || tileLength == 0 || tileWidth % 16 || tileLength % 16)
        return false;
    const std::uint64_t tileBytes = TIFFTileSize64(tif);
    const std::uint64_t tileRowBytes = std::uint64_t(tileWidth) * bytesPerPixel;
    if (tileBytes == 0 || tileBytes > qtPictureBytes || tileBytes / tileLength < tileRowBytes) return false;
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    for (std::uint64_t y = 0; y < page.height; y += tileLength) {
        for (std::uint64_t x = 0; x < page.width; x += tileWidth) {
            if (TIFFReadTile(tif, tile.data(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, 0) < 0)
                return false;
            const std::uint64_t lines = std::min<std::uint64_t>(tileLength, page.height - y);
            const std::uint64_t offset = x * bytesPerPixel;
            const std::size_t bytes =
                static_cast<std::size_t>(std::min<std::uint64_t>(tileRowBytes, rowBytes - offset));
            for (std::uint64_t i = 0; i < lines && y + i < keep; ++i)
                std::memcpy(out + (y + i) * outStride + offset, tile.data() + i * tileRowBytes, bytes);
        }
    }
    return true;
}

// Qt's plugin reads a page of any other kind whole through libtiff's RGBA reader, which
// first allocates a strip or tile of the file's own samples: a header that declares
// thousands of samples a pixel, or tiles far larger than the page, asks for gigabytes
// before one pixel is decoded. The reason when the page asks for more than any picture of
// its size can need (16 bytes a pixel: four samples of 32 bits); nothing otherwise.
std::optional<QString> costlyTiffPage(TIFF* tif, const QString& path) {
    constexpr std::uint64_t MaxBytesPerPixel = 16;
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
        width == 0 || height == 0)
        return std::nullopt;  // Qt declares no size: its reader refuses the page
    std::uint16_t bits = 1, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const std::uint64_t pixelBits = std::uint64_t(bits) * samples;
    // A strip holds whole rows of the page; a tile may be larger than a small page, within
    // a megapixel's worth.
    const std::uint64_t pagePixels = std::max<std::uint64_t>(std::uint64_t(width) * height, std::uint64_t(1) << 20);
    const std::uint64_t block = TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    if (pixelBits <= 8 * MaxBytesPerPixel && block <= MaxBytesPerPixel * pagePixels) return std::nullopt;
    return QStringLiteral(
               "Cannot read the image \"%1\": its header asks for %2 samples of %3 bits a pixel, in %4 of %5 "
               "bytes, more than a picture of %6 × %7 pixels can need")
        .arg(path)
        .arg(samples)
        .arg(bits)
        .arg(TIFFIsTiled(tif) ? QStringLiteral("tiles") : QStringLiteral("strips"))
        .arg(block)
        .arg(width)
        .arg(height);
}

// Pages as Qt's plugin counts them: the first and every one after it that can be read.
int tiffPages(TIFF* tif) {
    int pages = 1;
    while (TIFFReadDirectory(tif) && pages < INT_MAX) ++pages;
    return pages;
}

NativeRead readTiff(const QString& path, int maxRows, GreyImage* picture, PictureNotes* notes, QString* error) {
    MappedTiff file(path);
    TIFF* tif = file.get();
    if (!tif) return NativeRead::NotMine;
    // Refused before either reader allocates a strip or tile.
    if (std::optional<QString> why = costlyTiffPage(tif, path)) {
        *error = std::move(*why);
        return NativeRead::Refused;
    }
    const std::optional<TiffPage> found = decodedTiffPage(tif);
    if (!found) return NativeRead::NotMine;
    const TiffPage page = *found;
    if (qint64(page.width) * page.height > MaxPicturePixels) {
        *error = tooLargeMessage(path, page.width, page.height);
        return NativeRead::Refused;
    }
    PictureNotes read;
    read.fileRows = static_cast<int>(page.height);
    const std::uint32_t keep =
        maxRows <= 0 ? 0 : std::min<std::uint32_t>(page.height, static_cast<std::uint32_t>(maxRows));

    if (page.kind == TiffKind::Float) {
        read.pages = tiffPages(tif);
        GreyRange range;
        GreyImage grey = readFloatTiff(path, maxRows, &range, nullptr);
        if (grey.isNull()) return NativeRead::NotMine;  // the Qt path names the fault
        read.greyRange = range;
        *picture = std::move(grey);
        *notes = read;
        return NativeRead::Read;
    }

    // Qt allocates the whole page before it decodes; a page it cannot hold is its to refuse.
    GreyImage out;
    try {
        if (page.kind == TiffKind::Grey16) {
            std::vector<std::uint16_t> deep(std::size_t(page.width) * keep);
            if (!readTiffRows(tif, page, 2, reinterpret_cast<std::uint8_t*>(deep.data()), keep,
                              std::size_t(page.width) * 2))
                return NativeRead::NotMine;
            if (keep > 0) {
                const Grey16View view{deep.data(), static_cast<int>(page.width), static_cast<int>(keep), page.width};
                read.greyRange = sixteenBitRange(view);
                out = greyFromSixteenBitRange(view, *read.greyRange);
            }
        } else if (page.kind == TiffKind::Rgb8) {
            std::vector<std::uint32_t> rgba(std::size_t(page.width) * page.height);
            if (!TIFFReadRGBAImageOriented(tif, page.width, page.height, rgba.data(), ORIENTATION_TOPLEFT, 1))
                return NativeRead::NotMine;
            out = GreyImage(static_cast<int>(page.width), static_cast<int>(keep));
            for (std::uint32_t y = 0; y < keep; ++y) {
                const std::uint32_t* in = rgba.data() + std::size_t(y) * page.width;
                std::uint8_t* o = out.scanLine(static_cast<int>(y));
                for (std::uint32_t x = 0; x < page.width; ++x)
                    o[x] = greyOfRgb(TIFFGetR(in[x]), TIFFGetG(in[x]), TIFFGetB(in[x]));
            }
        } else {
            std::uint8_t lut[256];
            bool identity = true;
            if (page.kind == TiffKind::Palette8) {
                std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
                if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
                    return NativeRead::NotMine;
                // The upper 8 bits of each 16-bit entry, as Qt's plugin takes them.
                for (int i = 0; i < 256; ++i) {
                    lut[i] = greyOfRgb(red[i] >> 8, green[i] >> 8, blue[i] >> 8);
                    identity = identity && lut[i] == i;
                }
            }
            out = GreyImage(static_cast<int>(page.width), static_cast<int>(keep));
            if (!readTiffRows(tif, page, 1, out.bits(), keep, out.bytesPerLine())) return NativeRead::NotMine;
            if (!identity) {
                std::uint8_t* p = out.bits();
                for (std::size_t i = 0, n = out.sizeInBytes(); i < n; ++i) p[i] = lut[p[i]];
            }
        }
    } catch (const std::bad_alloc&) {
        return NativeRead::NotMine;
    }
    read.pages = tiffPages(tif);
    *picture = std::move(out);
    *notes = read;
    return NativeRead::Read;
}

std::optional<QSize> tiffSize(const QString& path) {
    MappedTiff file(path);
    if (!file.get()) return std::nullopt;
    const std::optional<TiffPage> page = decodedTiffPage(file.get());
    if (!page) return std::nullopt;
    return QSize(static_cast<int>(page->width), static_cast<int>(page->height));
}

// ---------------------------------------------------------------------------------------
// BMP: the uncompressed 8-bit palette and 24-bit bitmaps with the 40-byte header, rows
// bottom-up or top-down, every field checked against the file before a byte is used.

constexpr qint64 kBmpHeaders = 14 + 40;

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

struct BmpLayout {
    qint64 width = 0;
    qint64 height = 0;  ///< rows, always positive
    bool bottomUp = true;
    int bits = 8;          ///< 8 (palette) or 24
    int colours = 0;       ///< palette entries (8 bits)
    qint64 dataStart = 0;  ///< first byte of the pixel rows
    qint64 stride = 0;     ///< bytes from one row to the next in the file
};

// The layout of a bitmap of the kinds decoded here whose header Qt's reader accepts;
// nothing for any other file.
std::optional<BmpLayout> bmpLayout(QFile& file) {
    unsigned char head[kBmpHeaders];
    if (!file.seek(0) || file.read(reinterpret_cast<char*>(head), kBmpHeaders) != kBmpHeaders) return std::nullopt;
    if (head[0] != 'B' || head[1] != 'M' || le32(head + 14) != 40) return std::nullopt;
    const qint32 width = static_cast<qint32>(le32(head + 18));
    const qint32 height = static_cast<qint32>(le32(head + 22));
    const std::uint16_t planes = le16(head + 26), bits = le16(head + 28);
    const std::uint32_t compression = le32(head + 30), used = le32(head + 46);
    if (planes != 1 || (bits != 8 && bits != 24) || compression != 0) return std::nullopt;
    if (width <= 0 || height == 0 || height == INT_MIN) return std::nullopt;
    BmpLayout bmp;
    bmp.width = width;
    bmp.height = height < 0 ? -qint64(height) : qint64(height);
    bmp.bottomUp = height > 0;
    // Qt's reader declines a bitmap of more than 16384² pixels before it declares a size.
    if (bmp.width * bmp.height > qint64(16384) * 16384) return std::nullopt;
    bmp.bits = bits;
    qint64 paletteEnd = kBmpHeaders;
    if (bits == 8) {
        if (used > 256) return std::nullopt;
        bmp.colours = used == 0 ? 256 : static_cast<int>(used);
        paletteEnd += 4 * qint64(bmp.colours);
    }
    bmp.dataStart = le32(head + 10);
    if (bmp.dataStart < paletteEnd) return std::nullopt;
    bmp.stride = (bmp.width * (bits / 8) + 3) & ~qint64(3);
    return bmp;
}

NativeRead readBmp(const QString& path, int maxRows, GreyImage* picture, PictureNotes* notes, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return NativeRead::NotMine;
    const std::optional<BmpLayout> layout = bmpLayout(file);
    if (!layout) return NativeRead::NotMine;
    const BmpLayout& bmp = *layout;
    // Refused by the rows it declares either way up (Qt's reader, declaring no valid size
    // for a top-down bitmap, would allocate it before it finds the rows missing).
    if (bmp.width * bmp.height > MaxPicturePixels) {
        *error = tooLargeMessage(path, bmp.width, bmp.height);
        return NativeRead::Refused;
    }
    // Every row must be in the file (Qt leaves the missing ones undefined).
    if (file.size() < bmp.dataStart || (file.size() - bmp.dataStart) / bmp.stride < bmp.height)
        return NativeRead::NotMine;

    std::uint8_t lut[256] = {};
    bool identity = false;
    if (bmp.bits == 8) {
        unsigned char palette[256 * 4];
        const qint64 bytes = 4 * qint64(bmp.colours);
        if (!file.seek(kBmpHeaders) || file.read(reinterpret_cast<char*>(palette), bytes) != bytes)
            return NativeRead::NotMine;
        identity = bmp.colours == 256;
        for (int i = 0; i < bmp.colours; ++i) {
            const unsigned char* entry = palette + 4 * i;  // blue, green, red, unused
            lut[i] = greyOfRgb(entry[2], entry[1], entry[0]);
            identity = identity && lut[i] == i;
        }
    }

    const qint64 keep = maxRows <= 0 ? 0 : std::min<qint64>(bmp.height, maxRows);
    PictureNotes read;
    read.fileRows = static_cast<int>(bmp.height);
    GreyImage out(static_cast<int>(bmp.width), static_cast<int>(keep));
    // The kept rows lie together: at the end of a bottom-up file, at the start otherwise.
    // They are read in the file's order, through the file's buffer, straight into the
    // picture where a row needs no conversion.
    const qint64 first = bmp.bottomUp ? bmp.height - keep : 0;
    if (keep > 0 && !file.seek(bmp.dataStart + first * bmp.stride)) return NativeRead::NotMine;
    const qint64 width = bmp.width;
    const bool copyRows = bmp.bits == 8 && identity && bmp.stride == width;
    std::vector<unsigned char> row(copyRows ? 0 : static_cast<std::size_t>(bmp.stride));
    for (qint64 i = 0; i < keep; ++i) {
        std::uint8_t* o = out.scanLine(static_cast<int>(bmp.bottomUp ? keep - 1 - i : i));
        if (copyRows) {
            if (file.read(reinterpret_cast<char*>(o), width) != width) return NativeRead::NotMine;
            continue;
        }
        if (file.read(reinterpret_cast<char*>(row.data()), bmp.stride) != bmp.stride) return NativeRead::NotMine;
        const unsigned char* in = row.data();
        if (bmp.bits == 24) {
            for (qint64 x = 0; x < width; ++x, in += 3) o[x] = greyOfRgb(in[2], in[1], in[0]);
        } else if (identity) {
            std::memcpy(o, in, static_cast<std::size_t>(width));
        } else {
            unsigned char highest = 0;
            for (qint64 x = 0; x < width; ++x) {
                highest = std::max(highest, in[x]);
                o[x] = lut[in[x]];
            }
            if (highest >= bmp.colours) return NativeRead::NotMine;  // past the palette
        }
    }
    *picture = std::move(out);
    *notes = read;
    return NativeRead::Read;
}

std::optional<QSize> bmpSize(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::optional<BmpLayout> bmp = bmpLayout(file);
    if (!bmp) return std::nullopt;
    // Qt's reader declares the height as the header stores it, so a top-down bitmap has an
    // invalid size there; the run records and memory estimates have always seen that.
    const qint64 height = bmp->bottomUp ? bmp->height : -bmp->height;
    return QSize(static_cast<int>(bmp->width), static_cast<int>(height));
}

Content decodedContent(const QString& path) {
    if (suffixTakesOtherReader(path)) return Content::Other;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Content::Other;
    return contentOf(file);
}

}  // namespace

NativeRead readNativePicture(const QString& path, int maxRows, GreyImage* picture, PictureNotes* notes,
                             QString* error) {
    GreyImage grey;
    PictureNotes found;
    QString message;
    NativeRead result = NativeRead::NotMine;
    switch (decodedContent(path)) {
        case Content::Tiff:
            result = readTiff(path, maxRows, &grey, &found, &message);
            break;
        case Content::Bmp:
            result = readBmp(path, maxRows, &grey, &found, &message);
            break;
        case Content::Other:
            break;
    }
    if (result == NativeRead::Read) {
        if (picture) *picture = std::move(grey);
        if (notes) *notes = found;
    } else if (result == NativeRead::Refused && error) {
        *error = message;
    }
    return result;
}

bool bitmapCutShort(const QString& path) {
    QFile file(path);
    unsigned char head[kBmpHeaders];
    if (!file.open(QIODevice::ReadOnly) || file.read(reinterpret_cast<char*>(head), kBmpHeaders) != kBmpHeaders)
        return false;
    if (head[0] != 'B' || head[1] != 'M' || le32(head + 14) < 40) return false;
    const qint64 width = static_cast<qint32>(le32(head + 18));
    const qint64 height = static_cast<qint32>(le32(head + 22));
    const std::uint16_t bits = le16(head + 28);
    const std::uint32_t compression = le32(head + 30);  // 0: rows as they are, 3: bit fields
    if (width <= 0 || height == 0 || bits == 0 || bits > 32 || (compression != 0 && compression != 3)) return false;
    const qint64 stride = (width * bits + 31) / 32 * 4;
    const qint64 rows = height < 0 ? -height : height;
    // Up to 2^31 rows of up to 2^33 bytes: compared by division, the product would overflow.
    const qint64 available = file.size() - qint64(le32(head + 10));
    return available < 0 || available / stride < rows;
}

std::optional<QSize> nativePictureSize(const QString& path) {
    switch (decodedContent(path)) {
        case Content::Tiff:
            return tiffSize(path);
        case Content::Bmp:
            return bmpSize(path);
        case Content::Other:
            break;
    }
    return std::nullopt;
}

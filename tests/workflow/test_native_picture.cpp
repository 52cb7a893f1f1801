// The pictures the workflow decodes itself, against Qt's image plugins as the reference: for
// every file of a corpus (TIFFs written here with libtiff, bitmaps written byte by byte, by
// writeBmp8 and by OpenCV, the real micrographs), under several names and row limits,
// readNativePicture gives exactly the picture, notes and message of readPictureWithQt, or
// leaves the file to Qt where it is not a kind decoded here.
#include "ImageIO.h"
#include "NativePicture.h"
#include "QtPicture.h"

#include <QDir>
#include <QFile>
#include "TempDir.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <tiffio.h>

namespace {

// KELVO_REAL_TESTDATA has to be a string literal, since it is joined to the slash at compile time.
// The trailing slash lets realCorpus append bare file names.
const QString kReal = QStringLiteral(KELVO_REAL_TESTDATA "/");

/// What the native reader must do with a file of the corpus.
enum class Expect {
    Native,   ///< decode it, exactly as Qt does
    Refused,  ///< refuse it as too large, with Qt's message
    Qt,       ///< leave it to Qt
    Either,   ///< damaged: leave it to Qt, or decode it exactly as Qt does
};

struct Sample {
    std::string name;
    QByteArray bytes;
    Expect expect;
};

// The names a file is read under: its own format's suffixes, another format's, none, and
// one whose reader in Qt takes any content (where the native reader must stand aside).
const char* const kSuffixes[] = {".tif", ".TIFF", ".bmp", ".png", "", ".dib"};
// Each limit is the maxRows handed to both readers. 5 and 1 cut most of the corpus short, and 0
// keeps no rows, a case for which expectSameAsQt loosens its expectation.
const int kRowLimits[] = {WorkspaceMaxRows, 5, 1, 0};

// Bytes that differ by position, row, sample and seed.
std::uint8_t pattern(std::uint32_t x, std::uint32_t y, std::uint32_t s, std::uint32_t seed) {
    // Unsigned products wrap modulo 2^32, which C++ defines, so a given position and seed yields
    // the same byte on every platform and run. The offsets 1, 17 and 3 keep x, y and s from
    // contributing nothing when they are 0.
    std::uint32_t v = (x + 1) * 2654435761u ^ (y + 17) * 2246822519u ^ (s + 3) * 3266489917u ^ seed * 668265263u;
    v ^= v >> 15;
    v *= 2246822519u;
    v ^= v >> 13;
    return static_cast<std::uint8_t>(v);
}

// A file that cannot be opened gives an empty array, just as an empty file does. Callers take
// empty as failure: expectSameAsQt asserts on it and realCorpus reports it.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Qt's TIFF plugin lets libtiff's warnings about the damaged files reach standard error.
const bool quietLibtiff = (TIFFSetWarningHandler(nullptr), TIFFSetErrorHandler(nullptr), true);

// Created on first use and shared by all the tests in the program, so the fixed file names in it
// are reused: whoever writes one must read it back before the next writer comes.
QtTempDir& scratch() {
    static QtTempDir dir;
    return dir;
}

// ---------------------------------------------------------------------------------------
// TIFFs through libtiff

struct TiffLayout {
    // Neither 37 nor 23 is a multiple of the tile sizes used below, so the default size already
    // leaves partly filled tiles.
    std::uint32_t width = 37, height = 23;
    std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t compression = COMPRESSION_NONE, predictor = 0;
    std::uint16_t planar = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT;
    std::uint32_t rowsPerStrip = 0;               ///< 0: libtiff's default
    std::uint32_t tileWidth = 0, tileLength = 0;  ///< 0: strips
    bool bigEndian = false;
    int pages = 1;
    int orientation = 0;         ///< 0: no tag
    // EXTRASAMPLE_UNSPECIFIED is itself 0, so "no tag" needs a value outside the valid kinds,
    // hence -1.
    int extraSample = -1;        ///< the kind of the last sample when it is an extra one
    bool flat = false;           ///< every pixel the same
    bool greyColourMap = false;  ///< a palette of the 256 greys
    std::uint32_t seed = 1;
};

// Fills one row of `bytes` bytes in the host's byte order; libtiff swaps the samples itself when
// the file has the other order. Whole-number samples may take any bytes, so they are filled
// bytewise: a flat grey16 pixel becomes 0x5A5A.
void fillRow(const TiffLayout& layout, std::uint8_t* row, std::size_t bytes, std::uint32_t y, std::uint32_t plane,
             std::uint32_t seed) {
    // Arbitrary bytes read as floats would give infinities and wildly scattered magnitudes, so
    // real values are computed instead, from (0 - 100) * 0.37 = -37 up to (255 - 100) * 0.37 =
    // 57.35.
    if (layout.sampleFormat == SAMPLEFORMAT_IEEEFP && layout.bits == 32) {
        for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
            float v = layout.flat ? 2.5f : (pattern(static_cast<std::uint32_t>(i), y, plane, seed) - 100) * 0.37f;
            // Plants one NaN at the third float of the second row (byte 8 / 4 = index 2). Pictures
            // narrower than 3 pixels, such as the 1 x 3 one, get none. In a tiled picture `i`
            // restarts at each tile, so each tile of the top row gets its own.
            if (!layout.flat && i == 8 && y == 1) v = std::numeric_limits<float>::quiet_NaN();
            std::memcpy(row + i, &v, 4);
        }
        return;
    }
    for (std::size_t i = 0; i < bytes; ++i)
        row[i] = layout.flat ? 0x5A : pattern(static_cast<std::uint32_t>(i), y, plane, seed);
}

// Writes the layout to one fixed scratch file and returns its bytes, overwriting the file of the
// previous call. If the file cannot be opened the result is empty, which later trips the assertion
// in expectSameAsQt. Size, depth and compression tags must be set before any row or tile size is
// asked for, because libtiff computes those sizes from the tags.
QByteArray tiffBytes(const TiffLayout& layout) {
    const QString path = scratch().filePath(QStringLiteral("written.tif"));
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), layout.bigEndian ? "wb" : "wl");
    if (!tif) return {};
    for (int page = 0; page < layout.pages; ++page) {
        // Pages differ in content, so a reader that took the wrong page of a multi-page file would
        // show different pixels.
        const std::uint32_t seed = layout.seed + static_cast<std::uint32_t>(page) * 101;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.planar);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
        // The predictor tag belongs to the LZW and Deflate codecs and is known to libtiff only
        // once the compression is set, so it must come after that tag. 0 leaves it out.
        if (layout.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, layout.predictor);
        if (layout.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
        if (layout.extraSample >= 0) {
            const std::uint16_t kind = static_cast<std::uint16_t>(layout.extraSample);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
        }
        if (layout.compression == COMPRESSION_JPEG) {
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
            // In this mode libtiff takes RGB rows and converts them to YCbCr itself, so the row
            // size asked for further down is a plain three bytes per pixel and fillRow can fill
            // it. Setting it later would change that size after the fact.
            if (layout.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        if (layout.photometric == PHOTOMETRIC_PALETTE) {
            // 16-bit entries whose upper byte and whose value / 257 differ.
            const std::size_t entries = std::size_t(1) << layout.bits;
            std::vector<std::uint16_t> red(entries), green(entries), blue(entries);
            for (std::size_t i = 0; i < entries; ++i) {
                // Spreads the index over 0 ... 255 whatever the depth: entry 5 of a 4-bit palette
                // gives 5 * 255 / 15 = 85, while at 8 bits c equals i.
                const std::uint32_t c = static_cast<std::uint32_t>(i * 255 / (entries - 1));
                // For c = 200 red is 51200: its upper byte is 200, but 51200 / 257 is 199. A
                // reader that reduces 16-bit entries the other way from Qt is therefore off by one
                // and gets noticed.
                red[i] = static_cast<std::uint16_t>(c << 8);
                green[i] = static_cast<std::uint16_t>(((255 - c) << 8) | 0xFF);
                blue[i] = static_cast<std::uint16_t>((((c * 7) & 0xFF) << 8) | (c & 0x7F));
                // c * 257 repeats the byte, as in 200 * 257 = 0xC8C8, so both ways of reducing an
                // entry to 8 bits agree and the palette maps each index to the grey of the same
                // value.
                if (layout.greyColourMap) red[i] = green[i] = blue[i] = static_cast<std::uint16_t>(c * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
        }
        // Separate planes are written one after another, each holding a single sample per pixel;
        // interleaved samples need just one pass.
        const std::uint32_t planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
        if (layout.tileWidth) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tileWidth);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tileLength);
            std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
            const std::size_t rowBytes = static_cast<std::size_t>(TIFFTileRowSize(tif));
            // Tiles are written whole even where they overhang the picture. At 70 x 40 with 32 x
            // 16 tiles there are 3 x 3 of them; the last column holds 6 real pixel columns and the
            // last row 8 real rows. The overhang is filled with pattern bytes too, so a reader
            // that copies too much gives wrong pixels.
            for (std::uint32_t plane = 0; plane < planes; ++plane)
                for (std::uint32_t y = 0; y < layout.height; y += layout.tileLength)
                    for (std::uint32_t x = 0; x < layout.width; x += layout.tileWidth) {
                        // The column in fillRow counts from the tile's own left edge, so without
                        // `seed + x` the tiles of one row would all be alike and a mix-up between
                        // them would go unnoticed.
                        for (std::uint32_t i = 0; i < layout.tileLength; ++i)
                            fillRow(layout, tile.data() + i * rowBytes, rowBytes, y + i, plane, seed + x);
                        TIFFWriteTile(tif, tile.data(), x, y, 0, static_cast<std::uint16_t>(plane));
                    }
        } else {
            // 0xFFFFFFFF puts the whole picture in one strip, whatever its height. 0 asks libtiff
            // for its default, which depends on the row size and so on the tags set above.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                         layout.rowsPerStrip ? layout.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
            std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
            for (std::uint32_t plane = 0; plane < planes; ++plane)
                for (std::uint32_t y = 0; y < layout.height; ++y) {
                    // The buffer is refilled before each write, which is needed because libtiff
                    // may swap bytes inside the buffer it is given when the file's byte order is
                    // not the host's.
                    fillRow(layout, row.data(), row.size(), y, plane, seed);
                    TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(plane));
                }
        }
        // Ends the page: its directory goes behind its pixel data. For the first page the data
        // therefore lies between the 8-byte header and the first directory, the range
        // withDamagedData works on.
        TIFFWriteDirectory(tif);
    }
    // Closing flushes what libtiff still holds, so the file must be closed before it is read back.
    TIFFClose(tif);
    return readAll(path);
}

// Reading and changing the first directory of a classic TIFF, for the damaged variants.
struct TiffEditor {
    // A reference, so put and setLong change the caller's array, which must outlive the editor.
    // Other QByteArrays made by copying it keep their old content, since a write detaches the
    // shared data.
    QByteArray& bytes;
    bool big() const { return bytes.startsWith("MM"); }
    std::uint32_t get(qint64 at, int size) const {
        std::uint32_t v = 0;
        for (int i = 0; i < size; ++i) {
            // The cast to an unsigned byte matters where char is signed: 0x80 would otherwise
            // widen to 0xFFFFFF80 and spoil the higher bytes of the result.
            const std::uint32_t b = static_cast<std::uint8_t>(bytes[static_cast<int>(at + i)]);
            // For the bytes 12 34 and size 2, a big-endian file gives 0x1234 and a little-endian
            // one 0x3412. `size` must be 1 to 4, and the position must lie inside the array.
            v |= big() ? b << (8 * (size - 1 - i)) : b << (8 * i);
        }
        return v;
    }
    void put(qint64 at, int size, std::uint32_t v) {
        for (int i = 0; i < size; ++i)
            bytes[static_cast<int>(at + i)] = static_cast<char>(big() ? v >> (8 * (size - 1 - i)) : v >> (8 * i));
    }
    // A classic TIFF keeps the 32-bit offset of its first directory at byte 4, after the byte
    // order mark and the version number.
    qint64 ifd() const { return get(4, 4); }
    int entries() const { return static_cast<int>(get(ifd(), 2)); }
    /// The position of the entry of `tag`, -1 when absent.
    qint64 entry(std::uint16_t tag) const {
        // A directory is a 2-byte count followed by 12-byte entries: tag (2 bytes), type (2),
        // number of values (4), and the value or its offset (4). This layout gives the + 2, + 4
        // and + 8 used by the other methods.
        for (int i = 0; i < entries(); ++i)
            if (get(ifd() + 2 + 12 * i, 2) == tag) return ifd() + 2 + 12 * i;
        return -1;
    }
    /// Sets a one-value tag, stored as a LONG.
    bool setLong(std::uint16_t tag, std::uint32_t value) {
        const qint64 at = entry(tag);
        // With more than one value, as for the offsets of several strips, the last field usually
        // holds the position of an array rather than a value. Overwriting it would redirect the
        // tag instead of setting it, so such tags are declined and nothing is changed.
        if (at < 0 || get(at + 4, 4) != 1) return false;
        // libtiff may have stored a small value as a SHORT. The type has to change with the value,
        // or a number such as 100,000,001 would be read back cut to 16 bits.
        put(at + 2, 2, TIFF_LONG);
        put(at + 8, 4, value);
        return true;
    }
    /// The one value of a tag (SHORT or LONG).
    std::uint32_t value(std::uint16_t tag) const {
        // The tag must be present and have exactly one value, which holds for the strip tags of a
        // picture stored in one strip.
        const qint64 at = entry(tag);
        // A SHORT occupies the first two bytes of the 4-byte field. Reading all four in a
        // big-endian file would give the value shifted up by 16 bits.
        return get(at + 2, 2) == TIFF_SHORT ? get(at + 8, 2) : get(at + 8, 4);
    }
    // Behind the last entry stands the 4-byte offset of the next directory, 0 at the end of the
    // chain. With 10 entries it lies 2 + 120 bytes after the start of the directory.
    qint64 nextIfdAt() const { return ifd() + 2 + 12 * entries(); }
};

// Works on its own copy, so the caller's bytes stay intact. When the tag is absent or has several
// values the result is empty rather than an unchanged file, so a variant that was not made cannot
// pass as one that was.
QByteArray withLong(QByteArray bytes, std::uint16_t tag, std::uint32_t value) {
    TiffEditor edit{bytes};
    return edit.setLong(tag, value) ? bytes : QByteArray();
}

// Changes the declared size alone. The pixel data stays that of the small picture, so a file
// claiming 20000 x 20000 pixels still takes hardly any space.
QByteArray withSize(QByteArray bytes, std::uint32_t width, std::uint32_t height) {
    return withLong(withLong(std::move(bytes), TIFFTAG_IMAGEWIDTH, width), TIFFTAG_IMAGELENGTH, height);
}

// Bytes of the pixel data (which libtiff writes before the directory) turned over.
QByteArray withDamagedData(QByteArray bytes, int every) {
    TiffEditor edit{bytes};
    const qint64 end = std::min<qint64>(edit.ifd(), bytes.size());
    // Starts beyond the 8-byte header so the file stays recognisable as a TIFF. With every = 97
    // the bytes 56, 153, 250 ... are inverted, with every = 5 the bytes 10, 15, 20 ...; the
    // directory is left whole.
    for (qint64 at = 8 + every / 2; at < end; at += every)
        bytes[static_cast<int>(at)] = static_cast<char>(~bytes[static_cast<int>(at)]);
    return bytes;
}

std::vector<Sample> tiffCorpus() {
    std::vector<Sample> corpus;
    const auto add = [&](const std::string& name, const TiffLayout& layout, Expect expect) {
        corpus.push_back({name, tiffBytes(layout), expect});
    };
    // Applies the changes from left to right to a default layout, so a later one overrides an
    // earlier one: rgb followed by samples = 4 describes RGB with an extra sample, while the
    // reverse order would fall back to 3 samples.
    const auto layout = [](auto&&... changes) {
        TiffLayout s;
        (changes(s), ...);
        return s;
    };
    // Changes nothing, because the default layout already is 8-bit grey. It exists so that grey8
    // fits into the table of kinds and the calls below like the others.
    const auto grey8 = [](TiffLayout&) {};
    const auto grey16 = [](TiffLayout& s) { s.bits = 16; };
    const auto palette = [](TiffLayout& s) { s.photometric = PHOTOMETRIC_PALETTE; };
    const auto rgb = [](TiffLayout& s) {
        s.photometric = PHOTOMETRIC_RGB;
        s.samples = 3;
    };
    const auto floats = [](TiffLayout& s) {
        s.bits = 32;
        s.sampleFormat = SAMPLEFORMAT_IEEEFP;
    };
    const auto compression = [](std::uint16_t c, std::uint16_t predictor = 0) {
        return [=](TiffLayout& s) {
            s.compression = c;
            s.predictor = predictor;
        };
    };
    const auto strips = [](std::uint32_t rows) { return [=](TiffLayout& s) { s.rowsPerStrip = rows; }; };
    const auto tiles = [](std::uint32_t w, std::uint32_t h) {
        return [=](TiffLayout& s) {
            s.tileWidth = w;
            s.tileLength = h;
        };
    };
    const auto size = [](std::uint32_t w, std::uint32_t h) {
        return [=](TiffLayout& s) {
            s.width = w;
            s.height = h;
        };
    };
    const auto bigEndian = [](TiffLayout& s) { s.bigEndian = true; };
    const auto pages = [](int n) { return [=](TiffLayout& s) { s.pages = n; }; };

    // The kinds decoded here, in every storage libtiff writes.
    struct Kind {
        const char* name;
        std::function<void(TiffLayout&)> set;
        // Floats need the floating-point predictor, which rearranges the bytes of a row before
        // differencing; whole-number samples use plain horizontal differencing.
        std::uint16_t predictor;
    };
    const Kind kinds[] = {{"grey8", grey8, PREDICTOR_HORIZONTAL},
                          {"grey16", grey16, PREDICTOR_HORIZONTAL},
                          {"palette", palette, PREDICTOR_HORIZONTAL},
                          {"rgb", rgb, PREDICTOR_HORIZONTAL},
                          {"float", floats, PREDICTOR_FLOATINGPOINT}};
    for (const Kind& k : kinds) {
        const std::string n = k.name;
        const bool isFloat = n == "float";
        add(n + "_plain", layout(k.set), Expect::Native);
        add(n + "_strip1", layout(k.set, strips(1)), Expect::Native);
        // 23 rows in strips of 7 make 7, 7, 7 and 2, so the last strip is shorter than the
        // declared number of rows.
        add(n + "_strip7", layout(k.set, strips(7)), Expect::Native);
        add(n + "_onestrip", layout(k.set, strips(0xFFFFFFFF)), Expect::Native);
        add(n + "_lzw", layout(k.set, compression(COMPRESSION_LZW), strips(4)), Expect::Native);
        add(n + "_lzwpred", layout(k.set, compression(COMPRESSION_LZW, k.predictor), strips(5)), Expect::Native);
        add(n + "_deflate", layout(k.set, compression(COMPRESSION_ADOBE_DEFLATE)), Expect::Native);
        add(n + "_deflatepred", layout(k.set, compression(COMPRESSION_ADOBE_DEFLATE, k.predictor)), Expect::Native);
        add(n + "_packbits", layout(k.set, compression(COMPRESSION_PACKBITS), strips(3)), Expect::Native);
        // For 16-bit and float samples the pixel data needs swapping as well as the tags; for the
        // 8-bit kinds only the tags and tables differ.
        add(n + "_big", layout(k.set, bigEndian, strips(6)), Expect::Native);
        add(n + "_biglzwpred", layout(k.set, bigEndian, compression(COMPRESSION_LZW, k.predictor)), Expect::Native);
        add(n + "_odd", layout(k.set, size(1, 3)), Expect::Native);
        add(n + "_wide", layout(k.set, size(1283, 4)), Expect::Native);
        // At 1001 rows the picture is longer than WorkspaceMaxRows, so even the largest limit cuts
        // it, and the note of the file's full height must differ from the height returned.
        add(n + "_tall", layout(k.set, size(3, 1001), strips(64)), Expect::Native);
        add(n + "_pages", layout(k.set, pages(3)), Expect::Native);
        // Tiled float pictures are refused by the float reader on both paths.
        const Expect tiled = isFloat ? Expect::Qt : Expect::Native;
        add(n + "_tiles", layout(k.set, size(70, 40), tiles(32, 16)), tiled);
        // 33 rows in tiles 32 long leave a second row of tiles with a single real row, while 48 is
        // exactly three tiles wide.
        add(n + "_tileslzw", layout(k.set, size(48, 33), tiles(16, 32), compression(COMPRESSION_LZW, k.predictor)),
            tiled);
        add(n + "_tilesbig", layout(k.set, size(33, 17), tiles(16, 16), bigEndian), tiled);
        // A tile larger than the whole picture: Qt's plugin may take it for a damaged file.
        add(n + "_tiletiny", layout(k.set, size(5, 3), tiles(16, 16)), isFloat ? Expect::Qt : Expect::Either);
    }
    // JPEG loses detail, but that does not matter here: the result is compared with Qt's decoding
    // of the same file, not with the pattern written. Strips of a JPEG TIFF must be a multiple of
    // 8 rows high; 41 rows give five full strips and one with a single row.
    add("grey8_jpeg", layout(grey8, size(77, 41), compression(COMPRESSION_JPEG), strips(8)), Expect::Native);
    add("grey8_jpegtiles", layout(grey8, size(77, 41), compression(COMPRESSION_JPEG), tiles(32, 16)), Expect::Native);
    add("rgb_jpeg", layout(rgb, size(40, 24), compression(COMPRESSION_JPEG), strips(8)), Expect::Native);
    // With all pixels equal the lowest and highest grey coincide, the edge case for any scaling
    // that divides by their difference.
    add("grey16_flat", layout(grey16, [](TiffLayout& s) { s.flat = true; }), Expect::Native);
    add("float_flat", layout(floats, [](TiffLayout& s) { s.flat = true; }), Expect::Native);
    // Top-left is also what TIFF assumes without the tag, so spelling it out must not send the
    // file to Qt as the other orientations do.
    add("grey8_topleft", layout(grey8, [](TiffLayout& s) { s.orientation = ORIENTATION_TOPLEFT; }), Expect::Native);
    add("grey8_flat", layout(grey8, [](TiffLayout& s) { s.flat = true; }), Expect::Native);
    const auto greyMap = [](TiffLayout& s) { s.greyColourMap = true; };
    add("palette_grey", layout(palette, greyMap), Expect::Native);
    add("palette_greylzw", layout(palette, greyMap, compression(COMPRESSION_LZW), bigEndian), Expect::Native);

    // Kinds left to Qt.
    add("miniswhite", layout([](TiffLayout& s) { s.photometric = PHOTOMETRIC_MINISWHITE; }), Expect::Qt);
    add("grey1", layout([](TiffLayout& s) { s.bits = 1; }), Expect::Qt);
    add("grey2", layout([](TiffLayout& s) { s.bits = 2; }), Expect::Qt);
    add("grey4", layout([](TiffLayout& s) { s.bits = 4; }), Expect::Qt);
    add("grey12", layout([](TiffLayout& s) { s.bits = 12; }), Expect::Qt);
    add("palette4", layout(palette, [](TiffLayout& s) { s.bits = 4; }), Expect::Qt);
    add("palette16", layout(palette, [](TiffLayout& s) { s.bits = 16; }), Expect::Qt);
    add("signed8", layout([](TiffLayout& s) { s.sampleFormat = SAMPLEFORMAT_INT; }), Expect::Qt);
    add("signed16", layout(grey16, [](TiffLayout& s) { s.sampleFormat = SAMPLEFORMAT_INT; }), Expect::Qt);
    add("half", layout(grey16, [](TiffLayout& s) { s.sampleFormat = SAMPLEFORMAT_IEEEFP; }), Expect::Qt);
    add("double", layout([](TiffLayout& s) {
            s.bits = 64;
            s.sampleFormat = SAMPLEFORMAT_IEEEFP;
        }),
        Expect::Qt);
    add("greyalpha", layout([](TiffLayout& s) {
            s.samples = 2;
            s.extraSample = EXTRASAMPLE_UNASSALPHA;
        }),
        Expect::Qt);
    add("rgba",
        layout(rgb,
               [](TiffLayout& s) {
                   s.samples = 4;
                   s.extraSample = EXTRASAMPLE_ASSOCALPHA;
               }),
        Expect::Qt);
    add("rgbextra",
        layout(rgb,
               [](TiffLayout& s) {
                   s.samples = 4;
                   s.extraSample = EXTRASAMPLE_UNSPECIFIED;
               }),
        Expect::Qt);
    add("rgb16", layout(rgb, [](TiffLayout& s) { s.bits = 16; }), Expect::Qt);
    add("rgbfloat",
        layout(rgb,
               [](TiffLayout& s) {
                   s.bits = 32;
                   s.sampleFormat = SAMPLEFORMAT_IEEEFP;
               }),
        Expect::Qt);
    add("rgbplanar", layout(rgb, [](TiffLayout& s) { s.planar = PLANARCONFIG_SEPARATE; }), Expect::Qt);
    // Strips are 16 rows high here because YCbCr in TIFF halves the colour planes in both
    // directions by default, which doubles the smallest block from 8 to 16 rows.
    add("ycbcrjpeg",
        layout(rgb, size(32, 32), compression(COMPRESSION_JPEG), strips(16),
               [](TiffLayout& s) { s.photometric = PHOTOMETRIC_YCBCR; }),
        Expect::Qt);
    add("cmyk", layout([](TiffLayout& s) {
            s.photometric = PHOTOMETRIC_SEPARATED;
            s.samples = 4;
        }),
        Expect::Qt);
    add("grey8_botright", layout(grey8, [](TiffLayout& s) { s.orientation = ORIENTATION_BOTRIGHT; }), Expect::Qt);
    add("rgb_leftbot", layout(rgb, [](TiffLayout& s) { s.orientation = ORIENTATION_LEFTBOT; }), Expect::Qt);
    // With one sample per pixel, separate planes store the very same bytes as interleaved ones.
    // The tag alone is what sends this file to Qt.
    add("grey8_planar", layout(grey8, [](TiffLayout& s) { s.planar = PLANARCONFIG_SEPARATE; }), Expect::Qt);

    // Declared sizes: above the limit (refused unread, whatever the strips hold), at it, and
    // above it for a kind left to Qt, which refuses it itself.
    const TiffLayout oneStrip = layout(strips(0xFFFFFFFF));
    // The one-strip layout is needed for the later strip edits as well. Here 400 million pixels
    // are declared over a strip of 37 x 23 = 851 bytes, so a refusal has to come from the declared
    // size.
    corpus.push_back({"grey8_huge", withSize(tiffBytes(oneStrip), 20000, 20000), Expect::Refused});
    // One pixel above the 100 million that grey8_limit declares, which pins the limit down from
    // the upper side.
    corpus.push_back({"grey8_wide", withSize(tiffBytes(oneStrip), 100'000'001, 1), Expect::Refused});
    corpus.push_back(
        {"grey16_huge", withSize(tiffBytes(layout(grey16, strips(0xFFFFFFFF))), 10001, 10000), Expect::Refused});
    // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits. A size check has to multiply in a wider
    // type, or this picture would look empty instead of too large.
    corpus.push_back(
        {"palette_huge", withSize(tiffBytes(layout(palette, strips(0xFFFFFFFF))), 65536, 65536), Expect::Refused});
    corpus.push_back({"rgb_huge", withSize(tiffBytes(layout(rgb, strips(0xFFFFFFFF))), 30000, 4000), Expect::Refused});
    corpus.push_back(
        {"float_huge", withSize(tiffBytes(layout(floats, strips(0xFFFFFFFF))), 12000, 9000), Expect::Refused});
    // Exactly 10000 x 10000 is not too large, so a refusal would be an error. The strip is far too
    // short for that size, though, which makes this a damaged file with either outcome allowed.
    corpus.push_back({"grey8_limit", withSize(tiffBytes(oneStrip), 10000, 10000), Expect::Either});
    // The tile tables still describe the 3 x 2 tiles of a 37 x 23 picture, where 20000 x 20000
    // would need 1250 x 1250. The tables and the size contradict each other, so this counts as
    // damaged rather than as too large.
    corpus.push_back({"grey8_hugetiles", withSize(tiffBytes(layout(tiles(16, 16))), 20000, 20000), Expect::Either});
    corpus.push_back(
        {"miniswhite_huge",
         withSize(tiffBytes(layout(strips(0xFFFFFFFF), [](TiffLayout& s) { s.photometric = PHOTOMETRIC_MINISWHITE; })),
                  20000, 20000),
         Expect::Qt});
    // As a signed 32-bit number this width is -2147483648, and times the height of 2 it wraps to 0
    // in 32 bits, so neither a signed nor a wrapped size may slip through.
    corpus.push_back({"grey8_negative", withSize(tiffBytes(oneStrip), 0x80000000u, 2), Expect::Qt});
    corpus.push_back({"grey8_zerowidth", withSize(tiffBytes(oneStrip), 0, 23), Expect::Either});

    // Damaged files.
    const auto damaged = [&](const std::string& name, const QByteArray& bytes) {
        // A variant that withLong could not make arrives here empty and is left out. Elsewhere an
        // empty file goes into the corpus and fails the assertion in expectSameAsQt.
        if (!bytes.isEmpty()) corpus.push_back({name, bytes, Expect::Either});
    };
    // All these layouts use a single strip, because the strip offset and byte count then have one
    // value each, as the edits below require.
    for (const auto& [name, s] : std::vector<std::pair<std::string, TiffLayout>>{
             {"grey8", oneStrip},
             {"grey8_lzw", layout(compression(COMPRESSION_LZW), strips(0xFFFFFFFF))},
             {"grey16", layout(grey16, strips(0xFFFFFFFF))},
             {"palette", layout(palette, strips(0xFFFFFFFF))},
             {"rgb", layout(rgb, strips(0xFFFFFFFF))}}) {
        QByteArray good = tiffBytes(s);
        TiffEditor edit{good};
        const std::uint32_t count = edit.value(TIFFTAG_STRIPBYTECOUNTS);
        const std::uint32_t offset = edit.value(TIFFTAG_STRIPOFFSETS);
        // The strip now claims 64 bytes more than its data, reaching into what libtiff wrote
        // behind the pixels.
        damaged(name + "_countpastend", withLong(good, TIFFTAG_STRIPBYTECOUNTS, count + 64));
        damaged(name + "_countshort", withLong(good, TIFFTAG_STRIPBYTECOUNTS, count / 2));
        damaged(name + "_countzero", withLong(good, TIFFTAG_STRIPBYTECOUNTS, 0));
        damaged(name + "_offsetpastend", withLong(good, TIFFTAG_STRIPOFFSETS, static_cast<std::uint32_t>(good.size())));
        // The data is read from its tenth byte on, while the unchanged count makes the strip end 9
        // bytes late: the pixels shift, or a compressed stream starts in its middle.
        damaged(name + "_offsetlate", withLong(good, TIFFTAG_STRIPOFFSETS, offset + 9));
        // libtiff puts the directory behind the pixels, so a cut at the end takes the directory or
        // the tables behind it before it reaches the pixel data.
        damaged(name + "_truncated", good.left(good.size() / 2));
        damaged(name + "_cutlast", good.left(good.size() - 1));
    }
    for (const auto& [name, s] : std::vector<std::pair<std::string, TiffLayout>>{
             {"lzw", layout(compression(COMPRESSION_LZW), size(64, 40), strips(8))},
             {"deflate", layout(compression(COMPRESSION_ADOBE_DEFLATE), size(64, 40), strips(8))},
             {"packbits", layout(compression(COMPRESSION_PACKBITS), size(64, 40), strips(8))},
             {"jpeg", layout(compression(COMPRESSION_JPEG), size(64, 40), strips(8))},
             {"lzwtiles", layout(compression(COMPRESSION_LZW), size(64, 40), tiles(16, 16))},
             {"rgbjpeg", layout(rgb, compression(COMPRESSION_JPEG), size(64, 40), strips(8))},
             {"grey16lzw", layout(grey16, compression(COMPRESSION_LZW, PREDICTOR_HORIZONTAL), size(64, 40))}}) {
        const QByteArray good = tiffBytes(s);
        // Two degrees of damage: a byte in 97 leaves long stretches that still decode, a byte in 5
        // hardly any. Where the native reader does decode such a file, it must arrive at the same
        // pixels as Qt.
        damaged(name + "_damaged", withDamagedData(good, 97));
        damaged(name + "_wrecked", withDamagedData(good, 5));
    }
    {
        // A second page that cannot be read; a chain of pages that loops back.
        QByteArray twoPages = tiffBytes(layout(pages(2)));
        TiffEditor edit{twoPages};
        QByteArray lost = twoPages;
        // The second directory is placed 100 bytes past the end of the file. The position to
        // change comes from the untouched original, whose layout the copy shares. The first page
        // is still whole, so the picture must be decoded.
        TiffEditor{lost}.put(edit.nextIfdAt(), 4, static_cast<std::uint32_t>(twoPages.size() + 100));
        corpus.push_back({"pages_lostsecond", lost, Expect::Native});
        QByteArray loop = twoPages;
        // The first directory names itself as its successor. Walking the chain without noticing
        // this would never end, and the number of pages must still come out as Qt has it.
        TiffEditor{loop}.put(edit.nextIfdAt(), 4, static_cast<std::uint32_t>(edit.ifd()));
        corpus.push_back({"pages_loop", loop, Expect::Native});
        const TiffLayout tiled = layout(tiles(32, 32), size(64, 64));
        QByteArray odd = tiffBytes(tiled);
        // TIFF requires tile sides to be multiples of 16, which neither 24 nor the 8 below is.
        corpus.push_back({"tiles_width24", withLong(odd, TIFFTAG_TILEWIDTH, 24), Expect::Qt});
        corpus.push_back({"tiles_length8", withLong(odd, TIFFTAG_TILELENGTH, 8), Expect::Qt});
        // The tag stays in the file; its value 99 merely stands for no kind of picture that TIFF
        // defines.
        corpus.push_back({"nophotometric", withLong(tiffBytes(layout()), TIFFTAG_PHOTOMETRIC, 99), Expect::Qt});
    }
    // The length is given because the literal holds zero bytes, at the first of which QByteArray
    // would otherwise stop. The directory is declared at byte 8, exactly where the file ends.
    corpus.push_back({"header_only", QByteArray("II*\0\x08\0\0\0", 8), Expect::Qt});
    // Here the directory does exist at byte 8, but its count of entries is 0, so none of the
    // required tags is there.
    corpus.push_back({"header_big", QByteArray("MM\0*\0\0\0\x08\0\0", 10), Expect::Qt});
    return corpus;
}

// ---------------------------------------------------------------------------------------
// Bitmaps byte by byte

struct BmpLayout {
    std::int32_t width = 13, height = 7;  ///< a negative height: rows top-down
    std::uint16_t bits = 8, planes = 1;
    std::uint32_t compression = 0, headerSize = 40;
    std::uint32_t coloursUsed = 0;  ///< the header's field
    // Set apart from coloursUsed so that the header can declare one number of entries and the file
    // hold another.
    int paletteEntries = -1;        ///< entries written; -1: as the header declares
    bool greyPalette = true;
    std::uint32_t maxIndex = 255;  ///< pixel indexes 0 ... maxIndex
    int gap = 0;                   ///< bytes between palette and rows
    std::int64_t offsetShift = 0;  ///< added to the declared start of the rows
    qint64 cut = 0;                ///< bytes missing at the end
    bool rows = true;              ///< false: headers and palette only
    std::uint32_t seed = 5;
};

// Writes the lowest byte first, as BMP does on any host: 40 in 4 bytes becomes 28 00 00 00. Bits
// above `size` bytes are dropped, and negative sizes pass through as two's complement.
void putLe(QByteArray& out, std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) out.append(static_cast<char>(v >> (8 * i)));
}

QByteArray bmpBytes(const BmpLayout& s) {
    // An explicit count wins; otherwise up to 8 bits per pixel take the header's count, where 0
    // stands for the full palette (256 entries at 8 bits), and deeper pictures have no palette.
    const int entries = s.paletteEntries >= 0 ? s.paletteEntries
                        : s.bits <= 8         ? (s.coloursUsed ? static_cast<int>(s.coloursUsed) : 1 << s.bits)
                                              : 0;
    // Widened before the sign is turned, since the negative of INT32_MIN, used by heightmin, does
    // not fit in 32 bits.
    const std::int64_t rows = s.height < 0 ? -std::int64_t(s.height) : s.height;
    // Rows are padded to multiples of 4 bytes. 13 pixels of 8 bits are 104 bits: (104 + 31) / 32 =
    // 4 words, so 16 bytes with 3 of padding. A negative width gives a stride below zero, and the
    // loop below then writes no row bytes.
    const std::int64_t stride = ((std::int64_t(s.width) * s.bits + 31) / 32) * 4;
    // For the default layout this is 14 + 40 + 4 * 256 = 1078. offsetShift moves only the declared
    // position; the rows are still written right after the palette and gap, so the two disagree on
    // purpose.
    const std::int64_t offset = 14 + s.headerSize + 4 * entries + s.gap + s.offsetShift;
    QByteArray out;
    out.append("BM");
    putLe(out, static_cast<std::uint32_t>(offset + stride * rows), 4);
    putLe(out, 0, 4);
    putLe(out, static_cast<std::uint32_t>(offset), 4);
    putLe(out, s.headerSize, 4);
    putLe(out, static_cast<std::uint32_t>(s.width), 4);
    putLe(out, static_cast<std::uint32_t>(s.height), 4);
    putLe(out, s.planes, 2);
    putLe(out, s.bits, 2);
    putLe(out, s.compression, 4);
    putLe(out, static_cast<std::uint32_t>(stride * rows), 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, s.coloursUsed, 4);
    // Larger headers are filled up with zeros by the loop that follows. A headerSize of 12 still
    // gets all 40 bytes written and merely declares fewer.
    putLe(out, 0, 4);
    while (out.size() < 14 + static_cast<int>(s.headerSize)) out.append('\0');
    for (int i = 0; i < entries; ++i) {
        for (int c = 0; c < 3; ++c)
            out.append(static_cast<char>(s.greyPalette ? i : pattern(static_cast<std::uint32_t>(i), 0, c, s.seed)));
        out.append(static_cast<char>(0x77));  // unused, not alpha
    }
    out.append(QByteArray(s.gap, '\x33'));
    if (s.rows) {
        for (std::int64_t y = 0; y < rows; ++y)
            for (std::int64_t x = 0; x < stride; ++x) {
                // Padding bytes get pattern values as well, not zeros, so a reader that takes them
                // for pixels gives wrong ones. y counts rows in file order, so turning the sign of
                // the height changes how the rows are read, not the bytes written.
                const std::uint8_t v = pattern(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, s.seed);
                // The remainder keeps indexes inside a short palette: with maxIndex 15 they run
                // from 0 to 15, and with 255 the byte is unchanged. For other depths the byte
                // holds no index and stays as it is.
                out.append(static_cast<char>(s.bits == 8 ? v % (s.maxIndex + 1) : v));
            }
    }
    return s.cut ? out.left(out.size() - static_cast<int>(s.cut)) : out;
}

std::vector<Sample> bmpCorpus() {
    std::vector<Sample> corpus;
    const auto add = [&](const std::string& name, BmpLayout s, Expect expect) {
        corpus.push_back({name, bmpBytes(s), expect});
    };
    // Widths 1 to 4 meet every amount of row padding: 3, 2, 1 and 0 bytes at 8 bits, and 1, 2, 3
    // and 0 at 24 bits.
    for (const std::int32_t width : {1, 2, 3, 4, 5, 13, 1283}) {
        const std::string w = std::to_string(width);
        add("grey8_w" + w, {width, 9}, Expect::Native);
        add("grey8_topdown_w" + w, {width, -9}, Expect::Native);
        BmpLayout colour{width, 6};
        colour.greyPalette = false;
        add("colour8_w" + w, colour, Expect::Native);
        colour.height = -6;
        add("colour8_topdown_w" + w, colour, Expect::Native);
        BmpLayout rgb{width, 5};
        rgb.bits = 24;
        add("rgb24_w" + w, rgb, Expect::Native);
        rgb.height = -5;
        add("rgb24_topdown_w" + w, rgb, Expect::Native);
    }
    const auto variant = [](auto change) {
        BmpLayout v;
        change(v);
        return v;
    };
    add("grey8_tall", variant([](BmpLayout& v) { v.height = 1001; }), Expect::Native);
    add("rgb24_tall", variant([](BmpLayout& v) {
            v.height = -1001;
            v.bits = 24;
        }),
        Expect::Native);
    add("grey8_used256", variant([](BmpLayout& v) { v.coloursUsed = 256; }), Expect::Native);
    add("grey8_used1", variant([](BmpLayout& v) {
            v.coloursUsed = 1;
            v.maxIndex = 0;
        }),
        Expect::Native);
    const auto sixteenColours = [](BmpLayout& v) {
        v.coloursUsed = 16;
        v.greyPalette = false;
        v.maxIndex = 15;
    };
    add("colour8_used16", variant(sixteenColours), Expect::Native);
    // Decoded where the rows kept stay inside the palette.
    add("colour8_pastpalette", variant([&](BmpLayout& v) {
            sixteenColours(v);
            v.maxIndex = 16;
        }),
        Expect::Either);
    // The rows start at 1098 instead of 1078, so they have to be found by the declared offset and
    // not by adding up headers and palette.
    add("grey8_gap", variant([](BmpLayout& v) { v.gap = 20; }), Expect::Native);
    // A 24-bit bitmap may carry a palette that its pixels don't use. It moves the rows to 14 + 40
    // + 12 = 66 and must otherwise be ignored.
    add("rgb24_withpalette", variant([](BmpLayout& v) {
            v.bits = 24;
            v.coloursUsed = 3;
            v.paletteEntries = 3;
        }),
        Expect::Native);
    add("grey8_offsetinpalette", variant([](BmpLayout& v) { v.offsetShift = -4; }), Expect::Qt);
    // Declares the rows at byte 53, one before the end of the 54 header bytes.
    add("rgb24_offsetinheader", variant([](BmpLayout& v) {
            v.bits = 24;
            v.offsetShift = -1;
        }),
        Expect::Qt);
    add("grey8_offsetlate", variant([](BmpLayout& v) { v.offsetShift = 1; }), Expect::Qt);  // last row past the end
    // The offset becomes 2147484710, which still fits in 32 unsigned bits but is negative when
    // read as signed.
    add("grey8_offsetfar", variant([](BmpLayout& v) { v.offsetShift = 0x7FFFFFF0; }), Expect::Qt);
    // The missing byte is only padding, since 13 pixels fill a row of 16 bytes. The file still
    // goes to Qt: the native reader has to insist on complete rows.
    add("grey8_cut", variant([](BmpLayout& v) { v.cut = 1; }), Expect::Qt);
    add("rgb24_cut", variant([](BmpLayout& v) {
            v.cut = 1;
            v.bits = 24;
        }),
        Expect::Qt);
    add("grey8_norows", variant([](BmpLayout& v) { v.rows = false; }), Expect::Qt);
    // The header implies 256 entries, but the file ends after 100 of them.
    add("grey8_shortpalette", variant([](BmpLayout& v) {
            v.rows = false;
            v.paletteEntries = 100;
        }),
        Expect::Qt);

    // Kinds left to Qt.
    add("rle8", variant([](BmpLayout& v) { v.compression = 1; }), Expect::Qt);
    // Only the header says that the rows are run-length coded; the bytes remain plain pattern.
    // That suffices, as the header must already send the file to Qt.
    add("rle4", variant([](BmpLayout& v) {
            v.bits = 4;
            v.compression = 2;
        }),
        Expect::Qt);
    add("bits1", variant([](BmpLayout& v) { v.bits = 1; }), Expect::Qt);
    add("bits4", variant([](BmpLayout& v) { v.bits = 4; }), Expect::Qt);
    add("bits16", variant([](BmpLayout& v) { v.bits = 16; }), Expect::Qt);
    add("bits32", variant([](BmpLayout& v) { v.bits = 32; }), Expect::Qt);
    // The 12 gap bytes stand where this kind keeps three 4-byte colour masks, directly after the
    // 40-byte header.
    add("bitfields", variant([](BmpLayout& v) {
            v.bits = 32;
            v.compression = 3;
            v.gap = 12;
        }),
        Expect::Qt);
    add("header108", variant([](BmpLayout& v) { v.headerSize = 108; }), Expect::Qt);
    add("header124", variant([](BmpLayout& v) {
            v.headerSize = 124;
            v.bits = 24;
        }),
        Expect::Qt);
    add("header12", variant([](BmpLayout& v) { v.headerSize = 12; }), Expect::Qt);
    add("header64", variant([](BmpLayout& v) { v.headerSize = 64; }), Expect::Qt);
    add("planes2", variant([](BmpLayout& v) { v.planes = 2; }), Expect::Qt);
    add("width0", variant([](BmpLayout& v) { v.width = 0; }), Expect::Qt);
    add("widthnegative", variant([](BmpLayout& v) { v.width = -13; }), Expect::Qt);
    add("height0", variant([](BmpLayout& v) { v.height = 0; }), Expect::Qt);
    // No positive 32-bit height corresponds to this one, so turning it round as for other top-down
    // pictures would overflow. Rows are left out, as there would be 2^31 of them.
    add("heightmin", variant([](BmpLayout& v) {
            v.height = INT32_MIN;
            v.rows = false;
        }),
        Expect::Qt);
    add("used257", variant([](BmpLayout& v) {
            v.coloursUsed = 257;
            v.paletteEntries = 257;
        }),
        Expect::Qt);
    // The count reads as -1 when taken as signed. The number of entries written is given
    // explicitly so that bmpBytes does not derive it from this field.
    add("usednegative", variant([](BmpLayout& v) {
            v.coloursUsed = 0xFFFFFFFF;
            v.paletteEntries = 256;
        }),
        Expect::Qt);
    // Declared sizes: refused above the limit; above 16384² Qt's reader declines the header.
    add("huge", variant([](BmpLayout& v) {
            // 200 million pixels lie between the limit of 100 million and Qt's 16384² =
            // 268,435,456, the range in which a refusal is expected. No rows are written, so the
            // header alone must decide.
            v.width = 20000;
            v.height = 10000;
            v.rows = false;
        }),
        Expect::Refused);
    add("huge_topdown", variant([](BmpLayout& v) {
            v.width = 10001;
            v.height = -10000;
            v.rows = false;
        }),
        Expect::Refused);  // Qt declares its height negative
    add("huge_topdown_rgb", variant([](BmpLayout& v) {
            v.width = 10001;
            v.height = -10000;
            v.bits = 24;
            v.rows = false;
        }),
        Expect::Refused);
    add("huge_rgb", variant([](BmpLayout& v) {
            // At 24 bits this row has 2,400,000,024 bits, more than a signed 32-bit number holds,
            // so the stride must be computed in a wider type.
            v.width = 100'000'001;
            v.height = 1;
            v.bits = 24;
            v.rows = false;
        }),
        Expect::Refused);
    add("enormous", variant([](BmpLayout& v) {
            v.width = 20000;
            v.height = 20000;
            v.rows = false;
        }),
        Expect::Qt);
    add("limit", variant([](BmpLayout& v) {
            // Exactly at the limit and so not refused, but the rows are missing, which leaves the
            // file to Qt.
            v.width = 10000;
            v.height = 10000;
            v.rows = false;
        }),
        Expect::Qt);
    corpus.push_back({"bm_only", QByteArray("BM"), Expect::Qt});
    corpus.push_back({"headers_short", bmpBytes({}).left(40), Expect::Qt});

    // The exchange bitmap as writeBmp8 and the analysis library write it.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {640, 480}, {1281, 951}}) {
        GreyImage grey(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) grey.scanLine(y)[x] = pattern(x, y, 0, 9);
        // The same file is written up to three times per size, each version being read back before
        // the next one replaces it.
        const QString path = scratch().filePath(QStringLiteral("exchange.bmp"));
        QString error;
        if (writeBmp8(grey, path, &error))
            corpus.push_back({"writebmp8_" + std::to_string(w), readAll(path), Expect::Native});
        // This Mat borrows the pixels of `grey` without copying them and takes the rows to be
        // exactly w bytes apart, so `grey` must stay alive and unpadded until imwrite is done.
        cv::Mat mat(h, w, CV_8UC1, grey.bits());
        cv::imwrite(path.toStdString(), mat);
        corpus.push_back({"cvgrey_" + std::to_string(w), readAll(path), Expect::Native});
        cv::Mat colour(h, w, CV_8UC3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x) colour.ptr(y)[x] = pattern(x, y, 1, 9);
        cv::imwrite(path.toStdString(), colour);
        corpus.push_back({"cvcolour_" + std::to_string(w), readAll(path), Expect::Native});
    }
    return corpus;
}

std::vector<Sample> realCorpus() {
    std::vector<Sample> corpus;
    for (const char* name : {"Sample.tif", "Filename.tif", "sample_1.tif", "test_pore1.bmp", "test_pore2.bmp"}) {
        const QByteArray bytes = readAll(kReal + QLatin1String(name));
        // A missing picture fails the test without ending it, so the others are still compared.
        if (bytes.isEmpty())
            ADD_FAILURE() << "no real test picture " << (kReal + QLatin1String(name)).toStdString();
        else
            corpus.push_back({name, bytes, Expect::Native});
    }
    return corpus;
}

// ---------------------------------------------------------------------------------------
// The oracle

const char* outcomeName(NativeRead r) {
    return r == NativeRead::Read ? "Read" : r == NativeRead::Refused ? "Refused" : "NotMine";
}

/// Reads every sample under every name and row limit both ways; counts in `decoded` how
/// often the native reader decoded one.
void expectSameAsQt(const std::vector<Sample>& corpus, int* decoded) {
    // An ASSERT leaves this function at once, so one empty sample ends the comparison for the rest
    // of the corpus. The EXPECT checks carry on.
    QDir dir(scratch().path());
    for (const Sample& sample : corpus) {
        ASSERT_FALSE(sample.bytes.isEmpty()) << sample.name;
        for (const char* suffix : kSuffixes) {
            const QString path = dir.filePath(QString::fromStdString(sample.name) + QLatin1String(suffix));
            {
                // The enclosing block closes the file, and thereby flushes it, before either
                // reader opens it.
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(file.write(sample.bytes), sample.bytes.size());
            }
            // Under this suffix the native reader must stand aside whatever the sample's own
            // expectation says, huge pictures included.
            const bool otherReader = std::strcmp(suffix, ".dib") == 0;
            for (const int maxRows : kRowLimits) {
                SCOPED_TRACE(sample.name + suffix + " at most " + std::to_string(maxRows) + " rows");
                GreyImage native;
                PictureNotes nativeNotes;
                nativeNotes.pages = -7;  // must be overwritten
                QString nativeError;
                const NativeRead outcome = readNativePicture(path, maxRows, &native, &nativeNotes, &nativeError);
                QString qtError;
                PictureNotes qtNotes;
                const GreyImage qt = readPictureWithQt(path, &qtError, &qtNotes, maxRows);
                const std::optional<QSize> size = nativePictureSize(path);

                Expect expect = otherReader ? Expect::Qt : sample.expect;
                // Keeping no rows, the float reader gives nothing, and the Qt path no notes.
                if (maxRows <= 0 && expect == Expect::Native) expect = Expect::Either;
                switch (outcome) {
                    case NativeRead::Read:
                        ++*decoded;
                        EXPECT_TRUE(expect == Expect::Native || expect == Expect::Either) << outcomeName(outcome);
                        // Decoding a file that Qt rejects is a failure too, even for damaged
                        // samples where either outcome is allowed.
                        EXPECT_EQ(qtError, QString());
                        EXPECT_EQ(native.width(), qt.width());
                        EXPECT_EQ(native.height(), qt.height());
                        EXPECT_TRUE(native == qt) << "the pixels differ";
                        EXPECT_EQ(nativeNotes.pages, qtNotes.pages);
                        EXPECT_EQ(nativeNotes.fileRows, qtNotes.fileRows);
                        EXPECT_EQ(nativeNotes.greyRange.has_value(), qtNotes.greyRange.has_value());
                        // The line above reports a range present on one side only; this test keeps
                        // the missing one from being dereferenced.
                        if (nativeNotes.greyRange && qtNotes.greyRange) {
                            EXPECT_EQ(nativeNotes.greyRange->low, qtNotes.greyRange->low);
                            EXPECT_EQ(nativeNotes.greyRange->high, qtNotes.greyRange->high);
                        }
                        break;
                    case NativeRead::Refused:
                        // Either does not cover a refusal: a damaged file may be decoded or left
                        // to Qt, but not refused. A row limit of 0 does not loosen this, since the
                        // declared size counts and not the rows kept.
                        EXPECT_EQ(expect, Expect::Refused) << outcomeName(outcome);
                        EXPECT_TRUE(qt.isNull());
                        EXPECT_EQ(nativeError, qtError);
                        // Without this, two empty messages would pass as equal.
                        EXPECT_FALSE(nativeError.isEmpty());
                        break;
                    case NativeRead::NotMine:
                        EXPECT_TRUE(expect == Expect::Qt || expect == Expect::Either) << outcomeName(outcome);
                        break;
                }
                // Whatever the native reader decodes or refuses must also have a size, so even a
                // picture too large to read can report its dimensions. For files left to Qt a size
                // is optional, but if given it must be Qt's.
                if (outcome != NativeRead::NotMine) {
                    EXPECT_TRUE(size.has_value());
                    EXPECT_EQ(size.value_or(QSize()), pictureSizeWithQt(path));
                } else if (size) {
                    EXPECT_EQ(*size, pictureSizeWithQt(path));
                }
                if (otherReader) {
                    EXPECT_FALSE(size.has_value());
                }
            }
            QFile::remove(path);
        }
    }
}

TEST(NativePicture, TiffKindsGiveQtsPictureNotesAndMessages) {
    int decoded = 0;
    expectSameAsQt(tiffCorpus(), &decoded);
    // Guards against passing without a single decoded picture, as an empty corpus would.
    EXPECT_GT(decoded, 0);
}

TEST(NativePicture, BmpKindsGiveQtsPictureNotesAndMessages) {
    int decoded = 0;
    expectSameAsQt(bmpCorpus(), &decoded);
    EXPECT_GT(decoded, 0);
}

TEST(NativePicture, RealMicrographsGiveQtsPictureAndNotes) {
    const std::vector<Sample> corpus = realCorpus();
    int decoded = 0;
    expectSameAsQt(corpus, &decoded);
    EXPECT_GT(decoded, 0);
}

// kelvo-batch reads the decoded kinds without any fallback; the rest names what is missing.
TEST(NativePicture, WorkspaceReadsDecodedKindsWithoutQtsPlugins) {
    const QDir dir(scratch().path());
    const QString grey = dir.filePath(QStringLiteral("batch.tif"));
    {
        QFile file(grey);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        TiffLayout s;
        // 1000 rows are enough for the limit to apply, so the returned height and the height in
        // the notes can be told apart below.
        s.width = 1280;
        s.height = 1000;
        s.compression = COMPRESSION_LZW;
        file.write(tiffBytes(s));
    }
    QString error;
    PictureNotes notes;
    const GreyImage picture = readWorkspaceImage(grey, &error, &notes);
    EXPECT_EQ(error, QString());
    EXPECT_EQ(picture.width(), 1280);
    // The picture is cut to the limit, whereas the notes and pictureSize still tell the full
    // height of the file.
    EXPECT_EQ(picture.height(), WorkspaceMaxRows);
    EXPECT_EQ(notes.fileRows, 1000);
    EXPECT_EQ(pictureSize(grey), QSize(1280, 1000));

    const QString odd = dir.filePath(QStringLiteral("white.tif"));
    {
        QFile file(odd);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        TiffLayout s;
        // The corpus above lists this kind as left to Qt, so here nothing remains that could
        // decode it.
        s.photometric = PHOTOMETRIC_MINISWHITE;
        file.write(tiffBytes(s));
    }
    // Holds only while readWorkspaceImage has no Qt reader to fall back on, even though
    // readPictureWithQt is part of the same test program. A null picture alone would not do: the
    // message has to tell the user what is missing.
    EXPECT_TRUE(readWorkspaceImage(odd, &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("Qt's image plugins"))) << error.toStdString();
}

}  // namespace

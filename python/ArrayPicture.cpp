/*
 * Writes a one-channel picture from memory to a TIFF file, one scanline per strip. The pixel kind
 * decides the sample size and format, the tags are set before the first row goes out, and each row
 * is then copied from the caller's memory by its stride.
 */
#include "ArrayPicture.h"

#include "TiffFile.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

void writeArrayTiff(const ArrayPicture& picture, const std::filesystem::path& path) {
    if (picture.width <= 0 || picture.height <= 0) throw std::runtime_error("the picture is empty");
    const TiffFile tiff(path.string(), TiffFile::Mode::Write);
    // Reads tiff.error() when called, not here, so the message carries the reason known at the
    // time of the failure.
    const auto unwritten = [&] {
        return std::runtime_error("cannot write " + path.string() + (tiff.error().empty() ? "" : ": " + tiff.error()));
    };
    if (!tiff.isOpen()) throw unwritten();
    int bits = 8, format = SAMPLEFORMAT_UINT;
    if (picture.kind == ArrayPicture::Kind::Grey16) bits = 16;
    if (picture.kind == ArrayPicture::Kind::Float32) bits = 32, format = SAMPLEFORMAT_IEEEFP;
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    const auto* bytes = static_cast<const unsigned char*>(picture.pixels);
    // Holds pixel bytes without the stride's padding: 1000 Float32 values make 1000 * (32 / 8) =
    // 4000 bytes, even where the rows lie 4096 bytes apart.
    std::vector<unsigned char> row(static_cast<std::size_t>(picture.width) * (bits / 8));
    for (int y = 0; y < picture.height; ++y) {
        // libtiff may change the buffer it is given (byte order), so it gets a copy.
        std::copy(bytes + y * picture.stride, bytes + y * picture.stride + row.size(), row.begin());
        if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) throw unwritten();
    }
}

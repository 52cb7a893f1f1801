/*
 * Turns rows of 8-bit samples into the bytes of a complete PNG and, if asked, writes them to a
 * file. encodePng() pulls the rows one at a time from the caller's function, filters them into one
 * raw buffer, has libdeflate compress that in a single call and then appends the chunks in the
 * order PNG demands. A failure it tests for gives an empty string, which writePngFile() turns into
 * false. No state is kept between calls.
 */
#include "PngEncoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace kelvo {

namespace {

// PNG stores whole numbers high byte first, whatever the machine's own order: 258 goes out as 0,
// 0, 1, 2.
void putBig32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

// A chunk: length, type, data, and the CRC of type and data.
void putChunk(std::string& out, const char type[4], const std::uint8_t* data, std::size_t size) {
    putBig32(out, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    // The CRC leaves out the length, so it starts at `typeAt` and can be taken only once type and
    // data are both appended.
    const auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + typeAt, 4 + size));
    putBig32(out, crc);
}

// Lets the unique_ptr free the compressor through libdeflate's own function on every way out of
// encodePng().
struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

int channelsOf(PngColour colour) { return colour == PngColour::Rgb ? 3 : 1; }

}  // namespace

std::string encodePng(const PngPicture& picture, PngFilter filter, int level) {
    const int channels = channelsOf(picture.colour);
    constexpr auto kMaxSide = static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max());
    // Dividing the limit by the channels keeps a row's byte count within 31 bits: an RGB picture
    // may be 2147483647 / 3 = 715827882 pixels wide.
    if (picture.width <= 0 || picture.height <= 0 || !picture.row || picture.width > kMaxSide / channels) return {};
    if (picture.colour == PngColour::Palette && (picture.palette.empty() || picture.palette.size() > 256)) return {};
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(channels);
    // Each row has one byte more, for its filter: 100 x 50 pixels in RGB take (300 + 1) * 50 =
    // 15,050 bytes.
    const std::size_t rawSize = (rowBytes + 1) * static_cast<std::size_t>(picture.height);

    // The filtered rows, each behind its filter byte, as the zlib stream's content. The row
    // above is kept here: the caller may give every row in the same buffer.
    std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[rawSize]);
    std::vector<std::uint8_t> above(filter == PngFilter::Up ? rowBytes : 0);
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* out = raw.get() + static_cast<std::size_t>(y) * (rowBytes + 1);
        const std::uint8_t* in = picture.row(y);
        // The enum's values are PNG's own filter numbers, so the cast is enough.
        out[0] = static_cast<std::uint8_t>(filter);
        if (filter == PngFilter::Up && y > 0) {
            // The difference wraps modulo 256, and a decoder's addition wraps back: 10 below a 12
            // is stored as 254.
            for (std::size_t i = 0; i < rowBytes; ++i) out[1 + i] = static_cast<std::uint8_t>(in[i] - above[i]);
        } else {
            std::copy(in, in + rowBytes, out + 1);  // None, and Up's first row (nothing above)
        }
        // Has to follow the subtraction, which still needs the row before.
        if (filter == PngFilter::Up) std::copy(in, in + rowBytes, above.begin());
    }

    // Levels outside the range are clamped, not refused: 0 becomes 1 and 15 becomes 12.
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(level < 1 ? 1
                                                                                                     : level > 12
                                                                                                         ? 12
                                                                                                         : level));
    if (!compressor) return {};
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rawSize);
    std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[bound]);
    const std::size_t packedSize = libdeflate_zlib_compress(compressor.get(), raw.get(), rawSize, packed.get(), bound);
    if (packedSize == 0 || packedSize > std::numeric_limits<std::int32_t>::max()) return {};
    // Frees the raw rows before the file is put together, so that they and the two compressed
    // copies are not all in memory at once.
    raw.reset();

    std::string png;
    png.reserve(packedSize + 64 + picture.palette.size() * 3);
    png.append("\x89PNG\r\n\x1a\n", 8);
    std::uint8_t header[13];
    const auto big = [](std::uint8_t* at, std::uint32_t v) {
        at[0] = static_cast<std::uint8_t>(v >> 24);
        at[1] = static_cast<std::uint8_t>(v >> 16);
        at[2] = static_cast<std::uint8_t>(v >> 8);
        at[3] = static_cast<std::uint8_t>(v);
    };
    big(header, static_cast<std::uint32_t>(picture.width));
    big(header + 4, static_cast<std::uint32_t>(picture.height));
    header[8] = 8;                                          // bits a sample
    header[9] = static_cast<std::uint8_t>(picture.colour);  // colour type
    header[10] = header[11] = header[12] = 0;               // deflate, adaptive filtering, no interlace
    putChunk(png, "IHDR", header, sizeof header);
    // The palette has to stand before the image data that refers to it.
    if (picture.colour == PngColour::Palette) {
        std::vector<std::uint8_t> plte;
        plte.reserve(picture.palette.size() * 3);
        for (const auto& rgb : picture.palette) plte.insert(plte.end(), rgb.begin(), rgb.end());
        putChunk(png, "PLTE", plte.data(), plte.size());
    }
    putChunk(png, "IDAT", packed.get(), packedSize);
    putChunk(png, "IEND", nullptr, 0);
    return png;
}

// Encodes before it opens the file, so a picture that cannot be encoded leaves what is at `path`
// untouched. Once opened, the old content is gone, and a failed write leaves a partial file.
bool writePngFile(const std::string& path, const PngPicture& picture, PngFilter filter, int level) {
    const std::string bytes = encodePng(picture, filter, level);
    if (bytes.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, since it writes out what is still buffered.
    return std::fclose(file) == 0 && written;
}

}  // namespace kelvo

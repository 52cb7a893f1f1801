#pragma once
// A TIFF built byte by byte, so that a test can declare any picture with only a few bytes
// of data behind it (a decompression bomb, a picture wider than any bitmap, a header that
// asks for thousands of samples a pixel or tiles far larger than its page).

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

/// What the hand-made header declares beyond its size: uncompressed grey (more than one
/// sample: RGB), in one strip unless `tileWidth` is set.
struct HandTiffLayout {
    std::uint16_t samples = 1;
    std::uint16_t bits = 8;
    std::uint32_t tileWidth = 0;  ///< 0: one strip of every row
    std::uint32_t tileLength = 0;
};

/// Writes a little-endian, uncompressed TIFF that declares `width` × `height` pixels laid out
/// as `layout` says and holds `dataBytes` bytes of mid-grey pixel data (the rest of the
/// declared picture is missing). Returns false when the file cannot be written.
inline bool writeHandTiff(const std::string& path, std::uint32_t width, std::uint32_t height,
                          std::uint32_t dataBytes = 64, const HandTiffLayout& layout = {}) {
    std::vector<unsigned char> out;
    const auto put16 = [&out](std::uint32_t v) {
        out.push_back(v & 0xFF);
        out.push_back((v >> 8) & 0xFF);
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const bool tiled = layout.tileWidth > 0;
    const std::uint32_t entries = tiled ? 11 : 9;
    const std::uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
    const std::uint32_t photometric = layout.samples >= 3 ? 2 : 1;
    std::vector<Entry> ifd = {
        {256, 4, width}, {257, 4, height}, {258, 3, layout.bits}, {259, 3, 1}, {262, 3, photometric}};
    if (tiled) {
        ifd.insert(ifd.end(), {{277, 3, layout.samples},
                               {322, 4, layout.tileWidth},
                               {323, 4, layout.tileLength},
                               {324, 4, dataOffset},
                               {325, 4, dataBytes}});
    } else {
        ifd.insert(ifd.end(), {{273, 4, dataOffset}, {277, 3, layout.samples}, {278, 4, height}, {279, 4, dataBytes}});
    }
    out.insert(out.end(), {'I', 'I', 42, 0});
    put32(8);
    put16(entries);
    for (const Entry& e : ifd) {
        put16(e.tag);
        put16(e.type);
        put32(1);
        if (e.type == 3) {
            put16(e.value);
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(0);
    out.insert(out.end(), dataBytes, 128);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

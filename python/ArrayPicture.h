#pragma once
// A picture handed over from Python as an array, written as the kind of TIFF a microscope
// writes, so that it is read (and a deep one stretched over its own range) exactly as that
// file would be.

#include <cstddef>
#include <cstdint>
#include <filesystem>

/// One-channel pixels in rows of `width` values, `height` rows, each `stride` bytes apart.
struct ArrayPicture {
    enum class Kind { Grey8, Grey16, Float32 };
    Kind kind = Kind::Grey8;
    const void* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

/// @brief Writes `picture` to `path` as an uncompressed one-page TIFF: 8 or 16 bits of
/// unsigned grey, or 32-bit IEEE floats, black at zero.
/// @throws std::runtime_error when the file cannot be written.
void writeArrayTiff(const ArrayPicture& picture, const std::filesystem::path& path);

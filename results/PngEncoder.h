// PNG files of this program's own (overlays, plots), encoded in one pass with libdeflate.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {

/// @brief The PNG colour types written here, all with 8 bits a sample.
enum class PngColour : std::uint8_t { Grey = 0, Rgb = 2, Palette = 3 };

/// @brief The row filter, the same for every row: None for palette indices (filters gain
/// little there), Up for charts (flat areas and straight lines become runs of zeros).
enum class PngFilter : std::uint8_t { None = 0, Up = 2 };

/// @brief What to encode. `row(y)` gives row y (0 at the top) of `width` samples of one
/// byte (grey, index) or three (R, G, B); it is called once a row, top to bottom, and may give
/// each row in the same buffer.
struct PngPicture {
    int width = 0;
    int height = 0;
    PngColour colour = PngColour::Grey;
    std::vector<std::array<std::uint8_t, 3>> palette;  ///< for Palette: 1 ... 256 RGB entries
    std::function<const std::uint8_t*(int y)> row;
};

/// @brief The PNG file of `picture` (signature, IHDR, PLTE for a palette, one IDAT, IEND).
/// @param level libdeflate's compression level, 1 (fastest) ... 12.
/// @return the file's bytes; empty for an empty picture, a bad palette or a size PNG cannot hold.
std::string encodePng(const PngPicture& picture, PngFilter filter, int level);

/// @brief encodePng written to `path` (replaced). @return false where it cannot be written whole.
bool writePngFile(const std::string& path, const PngPicture& picture, PngFilter filter, int level);

}  // namespace kelvo

/*
 * Turns a converted picture into a grid of vertices sampled every step pixels, with luminance as
 * height, and an index list of two triangles per cell. The cell count along each side fixes the
 * grid size, and neighbouring cells share their vertices through the indices.
 */
#include "ReliefMesh.h"

#include "MyImage.h"

#include <algorithm>

// The two triangles share the diagonal (1,0)-(0,1) and wind in opposite directions, so culling one
// face side would drop half of each cell.
const int kReliefCellCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};

int reliefLuminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // In thousandths, so that sums of exactly x.5 (0.587 * 36 + 0.114 * 12 = 22.5) round up
    // instead of landing just below the half in binary floating point.
    return (299 * red + 587 * green + 114 * blue + 500) / 1000;
}

ReliefColour reliefColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, bool trueColour) {
    if (trueColour) return {red / 255.0f, green / 255.0f, blue / 255.0f};
    // The brightest channel picks the band: up to 63 dark grey, 64 to 84 blue, 85 to 127 teal, 128
    // to 191 red, from 192 yellow.
    const double v = std::max({red, green, blue});
    if (v < 255.0 * 0.25) return {0.2f, 0.2f, 0.2f};
    if (v < 255.0 * 0.33) return {0.0f, 0.2f, 0.7f};
    if (v < 255.0 * 0.5) return {0.0f, 0.6f, 0.5f};
    if (v < 255.0 * 0.75) return {1.0f, 0.0f, 0.0f};
    return {1.0f, 1.0f, 0.0f};
}

int reliefCellsAlong(unsigned extent, int step) {
    if (extent == 0 || step < 1) return 0;
    // Extent 10 at step 3 gives 9 / 3 = 3 cells, with samples at 0, 3, 6 and 9.
    return static_cast<int>((extent - 1) / static_cast<unsigned>(step));
}

ReliefVertex reliefVertex(const CMyImage& picture, unsigned c, unsigned r, bool trueColour) {
    const std::uint8_t red = picture.red(c, r);
    const std::uint8_t green = picture.green(c, r);
    const std::uint8_t blue = picture.blue(c, r);
    return {static_cast<float>(c), static_cast<float>(reliefLuminance(red, green, blue)), -static_cast<float>(r),
            reliefColour(red, green, blue, trueColour)};
}

ReliefMesh buildReliefMesh(const CMyImage& picture, int step, bool trueColour) {
    ReliefMesh mesh;
    if (!picture.isConverted()) return mesh;
    mesh.cellsX = reliefCellsAlong(picture.width(), step);
    mesh.cellsY = reliefCellsAlong(picture.height(), step);
    if (mesh.cellCount() == 0) {
        // One side may still have cells when the other has none; both are zeroed so that an empty
        // mesh reports no cells.
        mesh.cellsX = mesh.cellsY = 0;
        return mesh;
    }
    const std::size_t columns = static_cast<std::size_t>(mesh.cellsX) + 1;
    const std::size_t rows = static_cast<std::size_t>(mesh.cellsY) + 1;
    if (columns * rows > UINT32_MAX) {
        mesh.cellsX = mesh.cellsY = 0;
        return mesh;
    }
    mesh.positions.reserve(columns * rows * 3);
    mesh.colours.reserve(columns * rows * 3);
    // The last sample is at cells * step, at most extent - 1, so each pixel read stays inside the
    // picture.
    for (std::size_t j = 0; j < rows; ++j) {
        for (std::size_t i = 0; i < columns; ++i) {
            const ReliefVertex v =
                reliefVertex(picture, static_cast<unsigned>(i * step), static_cast<unsigned>(j * step), trueColour);
            mesh.positions.insert(mesh.positions.end(), {v.x, v.y, v.z});
            mesh.colours.insert(mesh.colours.end(), {v.colour.r, v.colour.g, v.colour.b});
        }
    }
    mesh.indices.reserve(static_cast<std::size_t>(mesh.cellCount()) * 6);
    for (std::size_t j = 0; j + 1 < rows; ++j) {
        for (std::size_t i = 0; i + 1 < columns; ++i) {
            // Vertices are numbered row by row. With 4 columns, the cell at i = 1, j = 0 gives 1,
            // 2, 5 and 2, 5, 6.
            for (const auto& corner : kReliefCellCorners)
                mesh.indices.push_back(static_cast<std::uint32_t>((j + corner[1]) * columns + i + corner[0]));
        }
    }
    return mesh;
}

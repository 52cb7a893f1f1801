#pragma once
// The relief surface as numbers: luminance heights, vertex colours, the cell rule and the
// triangle mesh. No GL calls here, so every rule can be checked without a context.

#include <cstdint>
#include <vector>

class CMyImage;

/// A vertex colour, each component 0..1.
struct ReliefColour {
    float r, g, b;
    bool operator==(const ReliefColour& o) const { return r == o.r && g == o.g && b == o.b; }
};

/// @brief Luminance 0.299 R + 0.587 G + 0.114 B of an 8-bit pixel, rounded half away from zero.
/// @return 0..255, the vertex height of the pixel.
int reliefLuminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

/// @brief Colour of the vertex of an 8-bit pixel.
/// @param trueColour true: (R/255, G/255, B/255). false: the five-colour mapping of
///        v = max(R, G, B): below 255/4 dark grey, below 255*0.33 blue, below 255/2 teal,
///        below 255*3/4 red, otherwise yellow.
ReliefColour reliefColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, bool trueColour);

/// @brief Number of cells along one side of @p extent pixels at sampling step @p step (>= 1):
/// the samples 0, s, 2s, ... whose neighbour sample c + s still lies inside the picture.
/// @return 0 when the side is shorter than step + 1.
int reliefCellsAlong(unsigned extent, int step);

/// One vertex: pixel (c, r) at (c, luminance, -r) with its pixel's colour.
struct ReliefVertex {
    float x, y, z;
    ReliefColour colour;
};

/// Vertex of pixel (column @p c, row @p r) of a converted picture.
ReliefVertex reliefVertex(const CMyImage& picture, unsigned c, unsigned r, bool trueColour);

/// @brief The corners of one cell's two triangles, in drawing order, as (column, row) offsets
/// in steps: (0,0) (1,0) (0,1), then (1,0) (0,1) (1,1).
extern const int kReliefCellCorners[6][2];

/// @brief The relief of one picture at one step and colouring, ready for GL vertex arrays.
/// The vertices are the samples of the grid; the indices list the triangles cell by cell,
/// row by row, in the same order and with the same corners as drawing them one by one.
struct ReliefMesh {
    std::vector<float> positions;        ///< x, y, z per vertex
    std::vector<float> colours;          ///< r, g, b per vertex
    std::vector<std::uint32_t> indices;  ///< three per triangle, two triangles per cell
    int cellsX = 0;                      ///< cells per row
    int cellsY = 0;                      ///< rows of cells
    std::int64_t cellCount() const { return std::int64_t{cellsX} * cellsY; }
    bool empty() const { return indices.empty(); }
};

/// @brief Builds the mesh of a converted @p picture at sampling step @p step (>= 1).
/// An empty picture, one too small for a single cell, or one with more samples than 32-bit
/// indices can address, gives an empty mesh.
ReliefMesh buildReliefMesh(const CMyImage& picture, int step, bool trueColour);

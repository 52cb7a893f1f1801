// Heights, colours, the cell rule and the mesh, checked against the rules written out by hand.
#include "MyImage.h"
#include "ReliefMesh.h"

#include <gtest/gtest.h>

#include <QImage>

#include <random>
#include <tuple>

namespace {

TEST(Luminance, WeightsAndRounding) {
    struct Case {
        int r, g, b, expected;
    };  // hand-computed 0.299 R + 0.587 G + 0.114 B
    // The weights add up to 1, so a grey keeps its own value. Exact halves go up: 0.587 * 36 +
    // 0.114 * 12 = 21.132 + 1.368 = 22.5 must give 23, even though the sum in doubles lands just
    // short and simple rounding would give 22.
    for (const Case c :
         {Case{0, 0, 0, 0}, Case{255, 255, 255, 255}, Case{128, 128, 128, 128}, Case{1, 0, 0, 0},  // 0.299
          Case{2, 0, 0, 1},          // 0.598, rounds up, not truncated
          Case{0, 1, 0, 1},          // 0.587
          Case{0, 0, 4, 0},          // 0.456
          Case{0, 0, 5, 1},          // 0.57
          Case{100, 150, 200, 141},  // 140.75
          Case{255, 0, 0, 76},       // 76.245
          Case{0, 255, 0, 150},      // 149.685
          Case{0, 0, 255, 29},       // 29.07
          Case{0, 36, 12, 23},       // 22.5 exactly, just below it in doubles
          Case{0, 80, 110, 60},      // 59.5 exactly
          Case{1, 0, 1, 0}}) {       // 0.413
        EXPECT_EQ(reliefLuminance(c.r, c.g, c.b), c.expected) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(VertexColour, FiveColoursAtTheirBounds) {
    const ReliefColour grey{0.2f, 0.2f, 0.2f}, blue{0.0f, 0.2f, 0.7f}, teal{0.0f, 0.6f, 0.5f}, red{1.0f, 0.0f, 0.0f},
        yellow{1.0f, 1.0f, 0.0f};
    struct Case {
        int r, g, b;
        ReliefColour expected;
    };
    // Bounds 63.75, 84.15, 127.5, 191.25 on v = max(R, G, B).
    for (const Case c : {Case{0, 0, 0, grey}, Case{63, 0, 0, grey}, Case{64, 0, 0, blue}, Case{0, 84, 0, blue},
                         Case{0, 0, 85, teal}, Case{127, 0, 0, teal}, Case{128, 0, 0, red}, Case{191, 5, 5, red},
                         Case{0, 192, 0, yellow}, Case{255, 255, 255, yellow}, Case{10, 150, 20, red}}) {
        // The bounds lie between whole numbers, so neighbours such as 63 and 64 or 84 and 85 fall
        // on different sides and no input can equal a bound. The largest channel alone decides:
        // (10, 150, 20) has v = 150, between 127.5 and 191.25, and is red although its green is
        // the strongest.
        EXPECT_EQ(reliefColour(c.r, c.g, c.b, false), c.expected) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(VertexColour, TrueColourIsThePixelItself) {
    // The last argument bypasses the five colours; each channel is then its byte divided by 255,
    // so 128 becomes about 0.502.
    const ReliefColour c = reliefColour(255, 128, 0, true);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
}

TEST(CellRule, CellsNeedTheirRightAndLowerSamplesInside) {
    struct Case {
        unsigned extent;
        int step;
        int cells;
    };
    // For a non-empty side the count is (extent - 1) / step, rounded down: 949 / 2 = 474. An
    // extent of 0 needs its own care, because 0 - 1 wraps round in unsigned arithmetic.
    for (const Case c :
         {Case{2, 2, 0}, Case{2, 1, 1}, Case{0, 1, 0}, Case{1, 1, 0}, Case{3, 2, 1}, Case{4, 2, 1}, Case{5, 2, 2},
          Case{950, 2, 474}, Case{1280, 1, 1279}, Case{1280, 1024, 1}, Case{1025, 1024, 1}, Case{1024, 1024, 0}}) {
        EXPECT_EQ(reliefCellsAlong(c.extent, c.step), c.cells) << c.extent << " / " << c.step;
    }
}

// Hands out a picture that is ready for buildReliefMesh(), which yields no cells for one that was
// not converted.
CMyImage converted(const QImage& image) {
    CMyImage picture;
    picture.assign(image);
    picture.convertTo32Bit();
    return picture;
}

TEST(Mesh, TwoByTwoPicture) {
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(10, 10, 10));
    image.setPixel(1, 0, qRgb(20, 20, 20));
    image.setPixel(0, 1, qRgb(30, 30, 30));
    image.setPixel(1, 1, qRgb(40, 40, 40));
    const CMyImage picture = converted(image);

    // At step 2 a cell would need column 2 and row 2, and this picture ends at 1.
    EXPECT_TRUE(buildReliefMesh(picture, 2, true).empty());
    const ReliefMesh mesh = buildReliefMesh(picture, 1, true);
    EXPECT_EQ(mesh.cellCount(), 1);
    // The samples are numbered row by row and shared: both triangles use vertices 1 and 2, the
    // diagonal of the cell.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 2, 3}));
    // A vertex is column, luminance, minus row, so the sample at column 1, row 1 with grey 40
    // becomes 1, 40, -1.
    EXPECT_EQ(mesh.positions, (std::vector<float>{0, 10, 0, 1, 20, 0, 0, 30, -1, 1, 40, -1}));
    // Three floats per vertex put the red of vertex 3 at index 9.
    EXPECT_FLOAT_EQ(mesh.colours[9], 40.0f / 255.0f);
}

// Every triangle corner as (x, y, z, r, g, b), straight from the drawing rule.
using Corner = std::tuple<float, float, float, float, float, float>;

// Works from the image itself and shares no vertices, so a fault in the mesh's numbering cannot
// repeat itself here. Heights and colours do come from the tested functions, which have their own
// tests above.
std::vector<Corner> cornersByTheRule(const QImage& image, int s, bool trueColour) {
    std::vector<Corner> out;
    const int w = image.width(), h = image.height();
    auto corner = [&](int c, int r) {
        const QRgb p = image.pixel(c, r);
        const ReliefColour k = reliefColour(qRed(p), qGreen(p), qBlue(p), trueColour);
        out.emplace_back(float(c), float(reliefLuminance(qRed(p), qGreen(p), qBlue(p))), -float(r), k.r, k.g, k.b);
    };
    for (int r = 0; r + s < h; r += s)
        for (int c = 0; c + s < w; c += s) {
            // The order of the six corners has to match the index pattern 0, 1, 2, 1, 2, 3, since
            // the two lists are compared element by element.
            corner(c, r), corner(c + s, r), corner(c, r + s);
            corner(c + s, r), corner(c, r + s), corner(c + s, r + s);
        }
    return out;
}

// Resolves the indices into plain corners. How the mesh numbers its vertices then no longer
// matters, but the order of its triangles does.
std::vector<Corner> cornersOfTheMesh(const ReliefMesh& mesh) {
    std::vector<Corner> out;
    for (std::uint32_t i : mesh.indices)
        out.emplace_back(mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2],
                         mesh.colours[3 * i], mesh.colours[3 * i + 1], mesh.colours[3 * i + 2]);
    return out;
}

TEST(Mesh, MatchesTheDrawingRuleOnARandomPicture) {
    QImage image(23, 17, QImage::Format_RGB32);
    std::mt19937 rng(3);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, rng() | 0xff000000u);
    const CMyImage picture = converted(image);
    // With 23 x 17 samples, step 16 leaves exactly one cell. Steps 22 and 23 do not fit into the
    // 17 rows, so both sides must give an empty list.
    for (const int step : {1, 2, 3, 5, 16, 22, 23})
        for (const bool trueColour : {true, false})
            EXPECT_EQ(cornersOfTheMesh(buildReliefMesh(picture, step, trueColour)),
                      cornersByTheRule(image, step, trueColour))
                << "step " << step << " true colour " << trueColour;
}

TEST(Mesh, EmptyOrUnconvertedPictureGivesNoCells) {
    CMyImage empty;
    EXPECT_TRUE(buildReliefMesh(empty, 1, true).empty());
    CMyImage unconverted;
    // The pixels are left unset on purpose of no value being read: the 4 x 4 picture would give 9
    // cells at step 1, but without the conversion it must give none.
    unconverted.assign(QImage(4, 4, QImage::Format_RGB32));
    EXPECT_TRUE(buildReliefMesh(unconverted, 1, true).empty());
}

}  // namespace

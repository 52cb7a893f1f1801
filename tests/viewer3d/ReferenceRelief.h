#pragma once
// An independent software rendering of the relief, worked out from the window's drawing rules
// alone (no GL, no viewer code): the oracle for the frames the GL view draws.

#include <QImage>
#include <QSize>

/// How the reference looks at the relief.
struct ReferenceView {
    float rotVertical;    ///< degrees about (0, 1, 0), applied last
    float rotHorizontal;  ///< degrees about (1, 0, 0), applied to the relief first
    float zoom;
    int step;
    int background;  ///< clear grey, 0 or 255
};

/// @brief Renders the relief of the grey picture @p picture (Format_Grayscale8, height = grey
/// level) into a frame of @p size: two triangles per cell with Gouraud colours, identity
/// projection, depth test "less" on window depth (z + 1) / 2 with the depth cleared to 1.
QImage referenceRelief(const QImage& picture, const ReferenceView& view, QSize size);

/// Share of pixels (0..1) where @p a and @p b differ by more than @p tolerance in any channel.
double differingShare(const QImage& a, const QImage& b, int tolerance);

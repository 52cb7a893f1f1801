#pragma once
// Grey pictures deeper than 8 bits (16-bit integers, 32-bit floats) brought to 8 bits by
// their own range, so that a 12-bit detector's picture keeps its grey levels.

#include <cstddef>
#include <cstdint>

#include <QString>

#include "GreyImage.h"

/// The values mapped to grey 0 and 255: the 0.1 and 99.9 percentiles of the picture.
struct GreyRange {
    double low = 0.0;
    double high = 0.0;
};

/// A 16-bit grey picture in memory: `height` rows of `width` values, `stride` values apart.
struct Grey16View {
    const std::uint16_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    const std::uint16_t* row(int y) const { return pixels + static_cast<std::size_t>(y) * stride; }
};

/**
 * @brief The robust range of a 16-bit grey picture: the values of nearest rank 0.1 % and
 * 99.9 % of all pixels, i.e. of the sorted values s[0 ... N-1] the entries
 * s[floor(0.001 (N-1))] and s[ceil(0.999 (N-1))].
 */
GreyRange sixteenBitRange(const Grey16View& grey16);

/**
 * @brief 8-bit grey of a 16-bit picture by `range`: round((g - low) × 255 / (high - low)),
 * clamped to 0 ... 255. A picture whose range is a single value (high == low) keeps its
 * brightness: (g + 128) / 257.
 */
GreyImage greyFromSixteenBitRange(const Grey16View& grey16, const GreyRange& range);

/// True when `path` is a TIFF whose first page is one channel of 32-bit floats.
bool isFloatTiff(const QString& path);

/**
 * @brief Reads the first page of a one-channel 32-bit float TIFF as 8-bit grey scaled by
 * its robust range (percentiles as for 16 bits, over the finite values; not-a-number
 * pixels become 0, a single-valued picture all 0).
 * @param maxRows rows kept from the top (the range is taken over those rows only).
 * @param range receives the range used (may be null).
 * @return the picture, or a null picture with `error` set.
 */
GreyImage readFloatTiff(const QString& path, int maxRows, GreyRange* range, QString* error);

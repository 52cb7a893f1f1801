/*
 * Turns 16-bit and 32-bit float grey pictures into 8-bit ones by stretching the values between two
 * ranks, near the bottom and the top of the sorted pixels, over 0 to 255. A few extreme pixels
 * therefore do not set the contrast; they are clamped. For 16-bit data the range and the
 * conversion are separate calls, the first feeding the second, while the float reader loads, ranks
 * and scales in one go. Both paths handle a range without width apart, because scaling divides by
 * that width.
 */
#include "DeepGrey.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include <QFile>

#include "TiffFile.h"

namespace {

constexpr double kLowFraction = 0.001;
constexpr double kHighFraction = 0.999;

// n must be at least 1, since n - 1 would wrap around for 0; both users check first. A million
// pixels give rank 999 here and rank 999,000 in highRank, counted from 0.
std::size_t lowRank(std::size_t n) { return static_cast<std::size_t>(std::floor(kLowFraction * (n - 1))); }
std::size_t highRank(std::size_t n) { return static_cast<std::size_t>(std::ceil(kHighFraction * (n - 1))); }

std::uint8_t scaled(double v, const GreyRange& r) {
    // With a range of 1000 to 3000 the value 2000 gives 127.5, which rounds to 128. The clamp must
    // come before the cast, as values beyond the range land outside 0 to 255.
    const double g = std::round((v - r.low) * 255.0 / (r.high - r.low));
    return static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
}

}  // namespace

GreyRange sixteenBitRange(const Grey16View& grey16) {
    std::vector<std::size_t> histogram(65536, 0);
    for (int y = 0; y < grey16.height; ++y) {
        const std::uint16_t* in = grey16.row(y);
        for (int x = 0; x < grey16.width; ++x) ++histogram[in[x]];
    }
    const std::size_t n = static_cast<std::size_t>(grey16.width) * static_cast<std::size_t>(grey16.height);
    if (n == 0) return {};
    // The value of rank k is the first whose cumulative count exceeds k.
    const auto valueOfRank = [&](std::size_t k) {
        std::size_t seen = 0;
        for (int v = 0; v < 65536; ++v) {
            // With counts 3, 0, 2 for the values 0, 1, 2, rank 2 gives 0 and rank 3 gives 2; empty
            // bins are never chosen.
            seen += histogram[static_cast<std::size_t>(v)];
            if (seen > k) return v;
        }
        return 65535;
    };
    return {static_cast<double>(valueOfRank(lowRank(n))), static_cast<double>(valueOfRank(highRank(n)))};
}

GreyImage greyFromSixteenBitRange(const Grey16View& grey16, const GreyRange& range) {
    GreyImage out(grey16.width, grey16.height);
    // Written as a negation so that a NaN bound counts as flat too. A flat picture keeps its
    // absolute brightness: division by 257 maps 65535 to 255 and 32768 to 128.
    const bool flat = !(range.high > range.low);
    for (int y = 0; y < grey16.height; ++y) {
        const std::uint16_t* in = grey16.row(y);
        std::uint8_t* o = out.scanLine(y);
        for (int x = 0; x < grey16.width; ++x)
            o[x] = flat ? static_cast<std::uint8_t>((in[x] + 128u) / 257u) : scaled(in[x], range);
    }
    return out;
}

namespace {

bool floatGrey(TIFF* tif) {
    std::uint16_t bits = 0, samples = 1, format = SAMPLEFORMAT_UINT;
    // The defaulted getter fills in the standard's value for an absent tag, so a file without a
    // sample format counts as unsigned integer and is not taken for float.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    return bits == 32 && samples == 1 && format == SAMPLEFORMAT_IEEEFP;
}

}  // namespace

bool isFloatTiff(const QString& path) {
    const TiffFile file(QFile::encodeName(path).toStdString());
    return file.isOpen() && floatGrey(file.get());
}

GreyImage readFloatTiff(const QString& path, int maxRows, GreyRange* range, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("Cannot read the image \"%1\": %2").arg(path, why);
        return GreyImage();
    };
    const TiffFile file(QFile::encodeName(path).toStdString());
    if (!file.isOpen() || !floatGrey(file.get())) return fail(QStringLiteral("not a 32-bit float grey TIFF"));
    TIFF* tif = file.get();
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (TIFFIsTiled(tif)) return fail(QStringLiteral("tiled float pictures are not supported"));
    // Tested before the buffer is sized, and it keeps the later casts to int in range.
    if (width == 0 || height == 0 || width > 65535 || height > 65535)
        return fail(QStringLiteral("%1 × %2 pixels cannot be read").arg(width).arg(height));
    // Rows from maxRows down are neither read nor ranked, so they have no influence on the
    // contrast of the rest.
    const int rows = std::clamp<int>(maxRows, 0, static_cast<int>(height));
    std::vector<float> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    // libtiff writes a full scanline into the buffer at each call, so a row of another size would
    // overrun its place.
    if (static_cast<std::size_t>(TIFFScanlineSize(tif)) != width * sizeof(float))
        return fail(QStringLiteral("unexpected row size"));
    // Rows are read in order from the top, as libtiff requires within compressed strips.
    for (int y = 0; y < rows; ++y)
        if (TIFFReadScanline(tif, pixels.data() + static_cast<std::size_t>(y) * width, static_cast<std::uint32_t>(y)) !=
            1)
            return fail(file.error().empty() ? QStringLiteral("row %1 cannot be read").arg(y)
                                             : QString::fromStdString(file.error()));

    std::vector<float> finite;
    finite.reserve(pixels.size());
    // NaN has no place in an ordering, and nth_element needs one; infinities would stretch the
    // range without end.
    for (float v : pixels)
        if (std::isfinite(v)) finite.push_back(v);
    GreyRange r;
    if (!finite.empty()) {
        const std::size_t n = finite.size();
        std::nth_element(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(lowRank(n)), finite.end());
        r.low = finite[lowRank(n)];
        // The second call reorders the values again, so the low one has to be copied out before
        // it.
        std::nth_element(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(highRank(n)), finite.end());
        r.high = finite[highRank(n)];
    }
    if (range) *range = r;
    const bool flat = !(r.high > r.low);
    GreyImage out(static_cast<int>(width), rows);
    for (int y = 0; y < rows; ++y) {
        const float* in = pixels.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t* o = out.scanLine(y);
        // Pixels that are not finite become black, and so does every pixel of a flat picture,
        // unlike in the 16-bit conversion.
        for (std::uint32_t x = 0; x < width; ++x) o[x] = flat || !std::isfinite(in[x]) ? 0 : scaled(in[x], r);
    }
    return out;
}

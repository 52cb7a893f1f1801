#pragma once
// The workspace picture: 8 bits of grey per pixel, rows stored one after another without
// padding. The workflow and kelvo-batch carry pictures in this form, without Qt Gui; the
// window converts at its edge (QtPicture.h).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

/// The grey of a colour pixel: (9798 R + 19235 G + 3735 B + 16384) >> 15, the weights and
/// rounding of OpenCV's cvtColor(BGR2GRAY), for every reader of colour pictures.
inline std::uint8_t greyOfRgb(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint8_t>((r * 9798u + g * 19235u + b * 3735u + 16384u) >> 15);
}

class GreyImage {
public:
    GreyImage() = default;
    /// A black picture of `width` × `height` pixels; a null picture when either is not positive.
    GreyImage(int width, int height) {
        if (width > 0 && height > 0) {
            width_ = width;
            height_ = height;
            pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        }
    }

    /// A copy of `height` rows of `width` pixels, `stride` bytes apart from `first` on (the
    /// pixels copied once, not cleared first).
    static GreyImage fromRows(int width, int height, const std::uint8_t* first, std::size_t stride) {
        GreyImage out;
        if (width <= 0 || height <= 0) return out;
        out.width_ = width;
        out.height_ = height;
        const std::size_t row = static_cast<std::size_t>(width);
        if (stride == row) {
            out.pixels_.assign(first, first + row * static_cast<std::size_t>(height));
            return out;
        }
        out.pixels_.reserve(row * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* at = first + static_cast<std::size_t>(y) * stride;
            out.pixels_.insert(out.pixels_.end(), at, at + row);
        }
        return out;
    }

    bool isNull() const { return pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    /// Bytes from one row to the next: always the width.
    std::size_t bytesPerLine() const { return static_cast<std::size_t>(width_); }
    std::size_t sizeInBytes() const { return pixels_.size(); }

    std::uint8_t* bits() { return pixels_.data(); }
    const std::uint8_t* constBits() const { return pixels_.data(); }
    std::uint8_t* scanLine(int y) { return pixels_.data() + static_cast<std::size_t>(y) * bytesPerLine(); }
    const std::uint8_t* constScanLine(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * bytesPerLine();
    }

    /// The part x ... x+w-1, y ... y+h-1; what lies outside the picture is black, as in
    /// QImage::copy.
    GreyImage copy(int x, int y, int w, int h) const {
        GreyImage out(w, h);
        if (out.isNull()) return out;
        const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
        const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
        for (int row = y0; row < y1 && x0 < x1; ++row)
            std::memcpy(out.scanLine(row - y) + (x0 - x), constScanLine(row) + x0, static_cast<std::size_t>(x1 - x0));
        return out;
    }
    /// The top `rows` rows (all of them when the picture is not higher).
    GreyImage topRows(int rows) const { return rows >= height_ ? *this : copy(0, 0, width_, rows); }

    bool operator==(const GreyImage& other) const {
        return width_ == other.width_ && height_ == other.height_ && pixels_ == other.pixels_;
    }
    bool operator!=(const GreyImage& other) const { return !(*this == other); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> pixels_;
};

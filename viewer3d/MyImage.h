#pragma once
// The picture holder of the relief window.

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

/// @brief A picture decoded from a file and held as a top-down bitmap of 32 bits per pixel
/// whose bytes are blue, green, red, 0.
///
/// Decoding goes through QImage. 8-bit pictures (grey or indexed) convert through their
/// colour table, 24- and 32-bit pictures take red, green and blue directly (alpha is
/// dropped). Every other depth QImage can decode (1-bit, 16-bit grey, 48/64-bit colour...)
/// goes through QImage's own conversion to 32-bit RGB, so such a picture is still shown
/// instead of being read with the wrong layout. A picture that cannot be read is empty (0 x 0).
class CMyImage {
public:
    /// Decodes @p path. Returns false (and leaves the holder empty) when it cannot be read.
    bool load(const QString& path);
    /// Takes a decoded picture; a null image leaves the holder empty.
    void assign(const QImage& image);
    /// Converts the decoded picture to the 32-bit top-down form; does nothing when empty or done.
    void convertTo32Bit();
    /// Frees the picture; the holder is empty afterwards.
    void clear();

    unsigned width() const { return width_; }    ///< pixels
    unsigned height() const { return height_; }  ///< pixels
    int pitch() const { return pitch_; }         ///< bytes per row of bits()
    int bitsPerPixel() const { return bpp_; }    ///< of the source until converted, then 32
    bool isConverted() const { return converted_; }
    bool isNull() const { return width_ == 0 || height_ == 0; }
    /// Rows of the converted picture, top row first; null before conversion.
    const std::uint8_t* bits() const { return converted_ ? pixels_.data() : nullptr; }

    /// Red, green and blue of pixel (column @p c, row @p r) of the converted picture.
    std::uint8_t red(unsigned c, unsigned r) const { return at(c, r)[2]; }
    std::uint8_t green(unsigned c, unsigned r) const { return at(c, r)[1]; }
    std::uint8_t blue(unsigned c, unsigned r) const { return at(c, r)[0]; }

private:
    const std::uint8_t* at(unsigned c, unsigned r) const {
        return pixels_.data() + static_cast<std::size_t>(r) * pitch_ + std::size_t{c} * 4;
    }

    QImage source_;
    std::vector<std::uint8_t> pixels_;
    unsigned width_ = 0;
    unsigned height_ = 0;
    int pitch_ = 0;
    int bpp_ = 0;
    bool converted_ = false;
};

#pragma once
// The pixel size that a microscope or an earlier program stored in a TIFF file.

#include <optional>
#include <string>

/// A scale found in a picture file.
struct FileScale {
    double pixelsPer100um = 0.0;  ///< horizontal pixels that make 100 µm
    std::string source;           ///< where it was found, for people ("FEI [Scan] PixelWidth = ...")
};

/// Smallest and largest usable calibration, pixels per 100 µm (the typed field's range).
constexpr double kMinPixelsPer100um = 0.01;
constexpr double kMaxPixelsPer100um = 1e7;

/**
 * @brief The scale in the text that scanning microscopes write into their private tags.
 *
 * Looks, in this order, for a "PixelWidth" value in metres inside an "[Scan]" section (FEI,
 * INI style) and for an "Image Pixel Size = 2.5 nm" line, or failing that a plain
 * "Pixel Size = ..." line (Zeiss; units pm, nm, µm or um, mm, m; "µ" as UTF-8 or Latin-1).
 * @return nothing when the text holds no such value or the value is outside
 *         kMinPixelsPer100um ... kMaxPixelsPer100um.
 */
std::optional<FileScale> scaleFromMicroscopeText(const std::string& text);

/**
 * @brief The scale an ImageJ description states: "unit=micron" (also "um", "µm", "nm", "mm")
 * together with `pixelsPerUnit`, the XResolution of the file.
 * @return nothing without an ImageJ unit line or with an unusable value.
 */
std::optional<FileScale> scaleFromImageJDescription(const std::string& description, double pixelsPerUnit);

/**
 * @brief The scale of the TIFF resolution tags: XResolution pixels per `resolutionUnit`
 * (2 inch, 3 centimetre; any other unit has no length and gives nothing).
 */
std::optional<FileScale> scaleFromResolution(double xResolution, int resolutionUnit);

/**
 * @brief Reads the first page's tags of the TIFF file `path` and returns the scale it
 * stores, the microscope's own text first (tags 34682 and 34118, then the description),
 * then an ImageJ description, then the resolution tags in centimetres. A resolution in
 * inches (the TIFF default unit) with no such text is what an image editor writes (72, 96,
 * 300 dpi): a screen or print setting, not a pixel size, so it is not used.
 * @param unused receives, for such a file, what it states and why it is not used (may be null).
 * @return nothing for a file that is not a TIFF, cannot be read or has no usable scale.
 */
std::optional<FileScale> readFileScale(const std::string& path, std::string* unused = nullptr);

#pragma once
// The information band that microscopes write along the bottom of a micrograph (text,
// scale bar, magnification): found in the picture or given as a number of rows, so that
// the analysis can leave it out.

#include <optional>
#include <string>

#include "GreyImage.h"

/// How the data bar is chosen: `--data-bar auto|off|ROWS`, key `Advanced`/`DataBar`.
struct DataBarChoice {
    enum class Mode { Off, Auto, Rows };
    Mode mode = Mode::Off;
    int rows = 0;  ///< bottom rows left out for Mode::Rows

    bool operator==(const DataBarChoice& o) const { return mode == o.mode && rows == o.rows; }
    /// "off", "auto" or the number of rows, as written to the settings file.
    std::string text() const;
};

/**
 * @brief Reads a data-bar choice: "auto", "off" (case ignored, blanks around allowed) or a
 * whole number of rows from 0 to 100000 (0 is the same as "off").
 * @return nothing for any other text.
 */
std::optional<DataBarChoice> parseDataBarChoice(const std::string& text);

/**
 * @brief The height of the data bar at the bottom of an 8-bit grey picture, 0 when it has
 * none.
 *
 * A bar row is one where at least 60 % of the pixels share one grey value (the band's
 * background; its text and ruler make up the rest), which picture rows with their noise
 * and texture do not. The bar is the run of such rows that ends within 5 % of the height
 * (at least 32 rows) of the bottom edge, allowing gaps of up to 4 rows for large lettering,
 * and is at least 8 rows high. Everything from its first row down is the bar, including a
 * strip of picture that some microscopes leave below their information box. A run that
 * reaches above 40 % of the height is no bar but a uniform picture: 0.
 */
int detectDataBar(const GreyImage& grey);

/// The bottom rows `choice` leaves out of `grey`, never more than the picture's height - 1.
int dataBarRows(const GreyImage& grey, const DataBarChoice& choice);

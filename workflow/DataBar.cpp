/*
 * Finds how many rows at the bottom of a picture belong to an information band, and reads and
 * writes the setting that controls this. dataBarRows is where setting and picture meet: it takes
 * nothing, the given rows or the result of detectDataBar, and limits it to the picture. Detection
 * judges each row alone by its commonest grey value and then joins such rows into one run from the
 * bottom up.
 */
#include "DataBar.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace {

constexpr double kUniformShare = 0.6;  // share of the modal grey value in a bar row
constexpr double kBottomSlack = 0.05;  // picture rows allowed below the bar, share of the height
constexpr int kMinBottomSlack = 32;
constexpr int kMaxGap = 4;  // non-bar rows allowed inside the bar
constexpr int kMinBarRows = 8;
constexpr double kMaxBarShare = 0.4;
constexpr int kMaxFixedRows = 100000;

bool barRow(const std::uint8_t* row, int width) {
    std::array<int, 256> count{};
    for (int x = 0; x < width; ++x) ++count[row[x]];
    // A row 1000 pixels wide needs 600 pixels of exactly one value; neighbouring shades are
    // counted apart.
    return *std::max_element(count.begin(), count.end()) >= kUniformShare * width;
}

}  // namespace

std::string DataBarChoice::text() const {
    switch (mode) {
        case Mode::Off:
            return "off";
        case Mode::Auto:
            return "auto";
        case Mode::Rows:
            return std::to_string(rows);
    }
    return "off";
}

std::optional<DataBarChoice> parseDataBarChoice(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const auto end = text.find_last_not_of(" \t") + 1;
    std::string word = text.substr(begin, end - begin);
    std::string lower = word;
    // The unsigned char matters: std::tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "off") return DataBarChoice{};
    if (lower == "auto") return DataBarChoice{DataBarChoice::Mode::Auto, 0};
    int rows = -1;
    const auto r = std::from_chars(word.data(), word.data() + word.size(), rows);
    // The whole word must be used up, so "12px" is refused, as is a number too large for int.
    if (r.ec != std::errc() || r.ptr != word.data() + word.size() || rows < 0 || rows > kMaxFixedRows)
        return std::nullopt;
    // Zero becomes Off so that it compares equal to "off" and is written back as such.
    if (rows == 0) return DataBarChoice{};
    return DataBarChoice{DataBarChoice::Mode::Rows, rows};
}

int detectDataBar(const GreyImage& grey) {
    const int height = grey.height(), width = grey.width();
    if (height < 2 || width < 1) return 0;
    // A height of 1000 allows a slack of 50 rows and puts lowestTop at 600; a height of 400 would
    // give 20, so the minimum of 32 applies.
    const int slack = std::max(kMinBottomSlack, static_cast<int>(kBottomSlack * height));
    const int lowestTop = height - static_cast<int>(kMaxBarShare * height);

    // From the bottom up: skip picture rows below the bar, then follow the bar upwards.
    int y = height - 1;
    while (y >= 0 && height - 1 - y < slack && !barRow(grey.constScanLine(y), width)) --y;
    if (y < 0 || height - 1 - y >= slack) return 0;
    const int barBottom = y;
    int top = y;
    int gap = 0;
    for (--y; y >= 0; --y) {
        if (barRow(grey.constScanLine(y), width)) {
            top = y;
            // Only an unbroken series of other rows counts as a gap, so each bar row starts the
            // count afresh. top stays at the last bar row, which keeps a trailing gap out of the
            // bar.
            gap = 0;
        } else if (++gap > kMaxGap) {
            break;
        }
        if (top < lowestTop) return 0;
    }
    if (top < lowestTop || barBottom - top + 1 < kMinBarRows) return 0;
    // Counted to the picture's edge, not to barBottom: with height 1000, top 930 and barBottom 985
    // the result is 70.
    return height - top;
}

int dataBarRows(const GreyImage& grey, const DataBarChoice& choice) {
    // At least one row of a picture is left for the analysis: 5000 rows asked of a 600-row picture
    // give 599.
    const int most = std::max(0, grey.height() - 1);
    switch (choice.mode) {
        case DataBarChoice::Mode::Off:
            return 0;
        case DataBarChoice::Mode::Auto:
            return std::min(most, detectDataBar(grey));
        case DataBarChoice::Mode::Rows:
            return std::min(most, choice.rows);
    }
    return 0;
}

/*
 * Turns a segmentation method into its word and a word, trimmed and lower-cased, back into its
 * method.
 */
#include "Segmentation.h"

#include <algorithm>
#include <cctype>

const char* segmentationName(SegmentationMethod method) {
    return method == SegmentationMethod::Contrast ? "contrast" : "legacy";
}

std::optional<SegmentationMethod> parseSegmentationMethod(const std::string& text) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    // base() points just past the last non-blank; for all-blank text it is begin() while first is
    // end(), so the word stays empty.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    std::string word = first < last ? std::string(first, last) : std::string();
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    if (word == "legacy") return SegmentationMethod::Legacy;
    if (word == "contrast") return SegmentationMethod::Contrast;
    return std::nullopt;
}

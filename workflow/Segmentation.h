#pragma once
// Which segmentation a run uses: settings `Advanced`/`Segmentation` and `SplitTouching`,
// kelvo-batch `--segmentation`, the Picture tab of the window.

#include <optional>
#include <string>

enum class SegmentationMethod { Legacy = 0, Contrast = 1 };

struct SegmentationChoice {
    SegmentationMethod method = SegmentationMethod::Legacy;  ///< absent: legacy
    bool splitTouching = true;                               ///< contrast only: cut touching pores apart at their necks

    bool operator==(const SegmentationChoice& o) const {
        return method == o.method && splitTouching == o.splitTouching;
    }
};

/// "legacy" or "contrast" as written in files and on command lines.
const char* segmentationName(SegmentationMethod method);

/// The method named by `text` ("legacy" or "contrast", any case, blanks around ignored);
/// nothing for any other text.
std::optional<SegmentationMethod> parseSegmentationMethod(const std::string& text);

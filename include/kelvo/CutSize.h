#pragma once
// The region of a picture that the analysis works on unless the whole picture is asked for;
// the analysis library, the workflow and the tools share this one definition.

namespace kelvo {

/// A load keeps the top-left kCutWidth x kCutHeight region of a picture. Every area of the
/// analysis (the whole-image reference, the object fallback, the chart texts) is the
/// analysed picture's cols x rows, so that the whole-picture mode needs no other number.
inline constexpr int kCutWidth = 1280;
inline constexpr int kCutHeight = 950;

}  // namespace kelvo

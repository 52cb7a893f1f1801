#pragma once
// The per-pore table of one image, "OutFiles/Pores/<image name>.csv": one row per pore of
// the per-pore list, in its order, in micrometres beside the pixel values.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "PoreMeasures.h"

namespace kelvo {

/// The header row, with its line end.
std::string poreTableHeader();

/// The row of pore `m` of image `image` (UTF-8, written as given); lengths in micrometres
/// with sqrt(areaPerPixel) micrometres per pixel.
std::string poreTableRow(const std::string& image, const PoreMeasure& m, double areaPerPixel);

/// The whole table: header and one row per pore.
std::string poreTableText(const std::string& image, const std::vector<PoreMeasure>& pores, double areaPerPixel);

/// Writes `bytes` to `path` through a temporary file beside it renamed into place, so a
/// reader never sees half a file. @return false (and no file changed) on failure.
bool writeFileWhole(const std::filesystem::path& path, const std::string& bytes);

/// The names of the per-image files of a run in one output folder.
///
/// An image's files are named after its file name without extension. When that name was
/// taken earlier in the run, or its table in the folder belongs to another image (its first
/// row names another image), the name gets "-2", "-3", ... A table without rows holds
/// nothing to lose and is reused.
class PoreFileNames {
public:
    explicit PoreFileNames(std::filesystem::path folder);
    /// The name (without extension) for the image at `imagePath` (UTF-8); call in list order.
    std::string claim(const std::string& imagePath);

private:
    bool usable(const std::string& name, const std::string& imagePath) const;
    std::filesystem::path folder_;
    std::set<std::string> taken_;
};

}  // namespace kelvo

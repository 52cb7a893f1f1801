#include "PoreTable.h"

#include <cmath>
#include <fstream>
#include <system_error>

#include "Csv.h"

namespace kelvo {

namespace fs = std::filesystem;

std::string poreTableHeader() {
    return csv::row({"image", "pore", "x_px", "y_px", "x_um", "y_um", "area_px", "area_um2",
                     "ecd_um", "perimeter_um", "circularity", "feret_max_um", "feret_min_um",
                     "aspect_ratio", "solidity", "mean_grey", "volume", "class", "touches_edge"});
}

std::string poreTableRow(const std::string& image, const PoreMeasure& m, double areaPerPixel) {
    const double um = std::sqrt(areaPerPixel);
    return csv::row({csv::field(image), csv::integer(m.pore), csv::number(m.x), csv::number(m.y),
                     csv::number(m.x * um), csv::number(m.y * um), csv::number(m.area),
                     csv::number(m.area * areaPerPixel), csv::number(m.ecd * um),
                     csv::number(m.perimeter * um), csv::number(m.circularity),
                     csv::number(m.feretMax * um), csv::number(m.feretMin * um),
                     csv::number(m.aspectRatio), csv::number(m.solidity), csv::number(m.meanGrey),
                     csv::number(m.volume), csv::integer(m.sizeClass),
                     m.touchesEdge ? "true" : "false"});
}

std::string poreTableText(const std::string& image, const std::vector<PoreMeasure>& pores,
                          double areaPerPixel) {
    std::string text = poreTableHeader();
    for (const PoreMeasure& m : pores) text += poreTableRow(image, m, areaPerPixel);
    return text;
}

bool writeFileWhole(const fs::path& path, const std::string& bytes) {
    fs::path part = path;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(part, ignored);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    if (ec) fs::remove(part, ec);
    return !ec;
}

PoreFileNames::PoreFileNames(fs::path folder) : folder_(std::move(folder)) {}

bool PoreFileNames::usable(const std::string& name, const std::string& imagePath) const {
    if (taken_.count(name)) return false;
    std::ifstream in(folder_ / fs::u8path(name + ".csv"), std::ios::binary);
    if (!in) return true;
    std::string header, first;
    std::getline(in, header);
    if (!std::getline(in, first)) return true;
    if (!first.empty() && first.back() == '\r') first.pop_back();
    const std::vector<std::string> fields = csv::parseRow(first);
    return fields.front() == imagePath;
}

std::string PoreFileNames::claim(const std::string& imagePath) {
    std::string stem = fs::u8path(imagePath).stem().u8string();
    if (stem.empty()) stem = "image";
    std::string name = stem;
    for (int k = 2; !usable(name, imagePath); ++k) name = stem + "-" + std::to_string(k);
    taken_.insert(name);
    return name;
}

}  // namespace kelvo

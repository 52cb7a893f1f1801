/*
 * Turns pore measures into CSV text, puts bytes on disk under a temporary name first, and picks a
 * table name for each image. The single row and the whole table both go through appendRow, so
 * their rows agree; its field order has to match the header's columns. Names depend on state: a
 * PoreFileNames object remembers what it gave out and also looks at the tables in its folder, so
 * the images of one run must claim from the same object.
 */
#include "PoreTable.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "Csv.h"
#include "kelvo/RowBands.h"

namespace kelvo {

namespace fs = std::filesystem;

std::string poreTableHeader() {
    return csv::row({"image", "pore", "x_px", "y_px", "x_um", "y_um", "area_px", "area_um2", "ecd_um", "perimeter_um",
                     "circularity", "feret_max_um", "feret_min_um", "aspect_ratio", "solidity", "mean_grey", "volume",
                     "class", "touches_edge"});
}

namespace {

// A row appended to `out` field by field, without a string per field.
class RowText {
public:
    explicit RowText(std::string& out) : out_(out) {}
    // Appends the field as it stands, so text holding commas or quotes must be escaped before it
    // comes here.
    void text(const std::string& field) {
        separate();
        out_ += field;
    }
    void number(double value) {
        separate();
        csv::appendNumber(out_, value);
    }
    // A missing value still writes its separator, which leaves an empty field and keeps later
    // columns in place.
    void number(const std::optional<double>& value) {
        if (value) return number(*value);
        separate();
    }
    void integer(long long value) {
        separate();
        csv::appendInteger(out_, value);
    }
    void end() { out_ += "\r\n"; }

private:
    void separate() {
        if (!first_) out_ += ',';
        first_ = false;
    }
    std::string& out_;
    bool first_ = true;
};

// The row of pore `m`; `name` is the image's field as csv::field gives it.
void appendRow(std::string& out, const std::string& name, const PoreMeasure& m, double areaPerPixel) {
    // Side of a pixel: lengths scale by it, areas by its square. With 0.25 um2 per pixel it is
    // 0.5, so 10 px become 5 um and 100 px of area 25 um2.
    const double um = std::sqrt(areaPerPixel);
    RowText row(out);
    row.text(name);
    row.integer(m.pore);
    for (const double v : {m.x, m.y, m.x * um, m.y * um, m.area, m.area * areaPerPixel, m.ecd * um, m.perimeter * um})
        row.number(v);
    row.number(m.circularity);
    row.number(m.feretMax * um);
    row.number(m.feretMin * um);
    row.number(m.aspectRatio);
    for (const double v : {m.solidity, m.meanGrey, m.volume}) row.number(v);
    row.integer(m.sizeClass);
    row.text(m.touchesEdge ? "true" : "false");
    row.end();
}

}  // namespace

std::string poreTableRow(const std::string& image, const PoreMeasure& m, double areaPerPixel) {
    std::string out;
    appendRow(out, csv::field(image), m, areaPerPixel);
    return out;
}

std::string poreTableText(const std::string& image, const std::vector<PoreMeasure>& pores, double areaPerPixel) {
    std::string text = poreTableHeader();
    const std::string name = csv::field(image);
    // Rows in pieces over OpenCV's threads, joined in order: for the many pores of a large
    // picture only (a picture of 1280 x 950 has a few thousand).
    constexpr size_t kRowsAPiece = 16384;
    // Rounded up: 20000 pores give 2 pieces, the second with 3616 rows; no pores give 0 pieces and
    // the header alone.
    const size_t pieces = (pores.size() + kRowsAPiece - 1) / kRowsAPiece;
    std::vector<std::string> parts(pieces);
    // Each piece appends only to its own string, so the threads need no lock.
    inPieces(static_cast<int>(pieces), [&](int k) {
        std::string& part = parts[static_cast<size_t>(k)];
        const size_t begin = static_cast<size_t>(k) * kRowsAPiece;
        const size_t end = std::min(pores.size(), begin + kRowsAPiece);
        part.reserve((end - begin) * (name.size() + 260));
        for (size_t i = begin; i < end; ++i) appendRow(part, name, pores[i], areaPerPixel);
    });
    size_t size = text.size();
    for (const std::string& part : parts) size += part.size();
    text.reserve(size);
    for (const std::string& part : parts) text += part;
    return text;
}

// The bytes go to a ".part" file beside the target, so an existing file at `path` stays whole
// until the rename replaces it.
bool writeFileWhole(const fs::path& path, const std::string& bytes) {
    fs::path part = path;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a late write error, such as a full disk, shows in the
        // check below.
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

// A table already on disk may be replaced if it has no data row or its first row names this same
// image.
bool PoreFileNames::usable(const std::string& name, const std::string& imagePath) const {
    if (taken_.count(name)) return false;
    std::ifstream in(folder_ / fs::u8path(name + ".csv"), std::ios::binary);
    if (!in) return true;
    std::string header, first;
    std::getline(in, header);
    if (!std::getline(in, first)) return true;
    // getline drops only the "\n" of the "\r\n" that ends a row.
    if (!first.empty() && first.back() == '\r') first.pop_back();
    const std::vector<std::string> fields = csv::parseRow(first);
    return fields.front() == imagePath;
}

std::string PoreFileNames::claim(const std::string& imagePath) {
    std::string stem = fs::u8path(imagePath).stem().u8string();
    if (stem.empty()) stem = "image";
    std::string name = stem;
    // For a/x.png and then b/x.png in an empty folder this gives "x" and "x-2".
    for (int k = 2; !usable(name, imagePath); ++k) name = stem + "-" + std::to_string(k);
    taken_.insert(name);
    return name;
}

}  // namespace kelvo

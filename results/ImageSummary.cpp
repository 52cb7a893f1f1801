#include "ImageSummary.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <system_error>

#include "Csv.h"

namespace kelvo {

namespace {

// One pore for the weighted diameters: ecd in micrometres, area still in pixels, which is enough
// because only shares of the total are compared.
struct Sized {
    double ecd;
    double area;
};

// Adds up areas by rising diameter until they reach the wanted share, so `sorted` must be in
// ascending order. With areas 10, 30 and 60 at diameters 1, 2 and 3, the share 0.5 needs 50: the
// sums 10 and 40 fall short, 100 reaches it, and the result is 3.
std::optional<double> areaWeighted(const std::vector<Sized>& sorted, double total, double fraction) {
    // The negated comparison also catches a total that is NaN.
    if (sorted.empty() || !(total > 0.0)) return std::nullopt;
    double cumulative = 0.0;
    // A relative allowance, so that 0.1 + 0.2 style sums still reach their share.
    const double target = fraction * total * (1.0 - 1e-12);
    for (const Sized& s : sorted) {
        cumulative += s.area;
        if (cumulative >= target) return s.ecd;
    }
    return sorted.back().ecd;
}

}  // namespace

ImageSummary summarizePores(const std::vector<PoreMeasure>& pores, double referenceArea, double areaPerPixel) {
    ImageSummary s;
    const double um = std::sqrt(areaPerPixel);
    s.pores = static_cast<int>(pores.size());
    s.analysedAreaUm2 = referenceArea * areaPerPixel;
    double poreArea = 0.0;
    std::vector<Sized> sized;
    sized.reserve(pores.size());
    double circularity = 0.0;
    int circular = 0;
    for (const PoreMeasure& m : pores) {
        poreArea += m.area;
        sized.push_back({m.ecd * um, m.area});
        if (m.circularity && m.area >= kCircularityMinPixels) {
            circularity += *m.circularity;
            ++circular;
        }
    }
    s.totalPoreAreaUm2 = poreArea * areaPerPixel;
    if (s.analysedAreaUm2 > 0.0) {
        s.porosityPct = poreArea / referenceArea * 100.0;
        s.densityPer100um2 = s.pores / s.analysedAreaUm2 * 100.0;
    }
    if (circular > 0) s.circularityMean = circularity / circular;
    if (sized.empty()) return s;

    std::stable_sort(sized.begin(), sized.end(), [](const Sized& a, const Sized& b) { return a.ecd < b.ecd; });
    const size_t n = sized.size();
    double sum = 0.0;
    for (const Sized& x : sized) sum += x.ecd;
    const double mean = sum / static_cast<double>(n);
    s.ecdMean = mean;
    s.ecdMedian = n % 2 ? sized[n / 2].ecd : (sized[n / 2 - 1].ecd + sized[n / 2].ecd) / 2.0;
    if (n > 1) {
        double squares = 0.0;
        for (const Sized& x : sized) squares += (x.ecd - mean) * (x.ecd - mean);
        s.ecdSd = std::sqrt(squares / static_cast<double>(n - 1));
    }
    s.ecdD10 = areaWeighted(sized, poreArea, 0.1);
    s.ecdD50 = areaWeighted(sized, poreArea, 0.5);
    s.ecdD90 = areaWeighted(sized, poreArea, 0.9);
    return s;
}

std::string summaryHeader() {
    return csv::row({"image",
                     "run_id",
                     "time",
                     "pores",
                     "analysed_area_um2",
                     "porosity_pct",
                     "density_per_100um2",
                     "total_pore_area_um2",
                     "ecd_mean_um",
                     "ecd_median_um",
                     "ecd_d10_um",
                     "ecd_d50_um",
                     "ecd_d90_um",
                     "ecd_sd_um",
                     "circularity_mean",
                     "class",
                     "closest_pattern",
                     "closest_distance",
                     "calibration_px_per_100um",
                     "calibration_source"});
}

std::string summaryRow(const SummaryContext& c, const ImageSummary& s) {
    return csv::row({csv::field(c.image),
                     csv::field(c.runId),
                     csv::field(c.time),
                     csv::integer(s.pores),
                     csv::number(s.analysedAreaUm2),
                     csv::number(s.porosityPct),
                     csv::number(s.densityPer100um2),
                     csv::number(s.totalPoreAreaUm2),
                     csv::number(s.ecdMean),
                     csv::number(s.ecdMedian),
                     csv::number(s.ecdD10),
                     csv::number(s.ecdD50),
                     csv::number(s.ecdD90),
                     csv::number(s.ecdSd),
                     csv::number(s.circularityMean),
                     csv::integer(c.patternClass),
                     csv::integer(c.closestPattern),
                     csv::number(c.closestDistance),
                     csv::number(c.calibration),
                     csv::field(c.calibrationSource)});
}

std::string summaryRowWithRunId(const std::string& row, const std::string& runId) {
    std::string_view line(row);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::vector<std::string> fields = csv::parseRow(line);
    // A line without a second field has no run id to replace and is returned as it came, line end
    // included.
    if (fields.size() < 2) return row;
    fields[1] = runId;
    // Quoting depends on a field's text alone, so every other field reads back to its bytes.
    for (std::string& f : fields) f = csv::field(f);
    return csv::row(fields);
}

bool appendSummary(const std::filesystem::path& path, const std::string& row) {
    std::error_code ec;
    const bool fresh = !std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return false;
    if (fresh) out << summaryHeader();
    out << row;
    // Closing flushes the buffer, so a write error such as a full disk may show only now; the
    // stream state is therefore tested afterwards.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace kelvo

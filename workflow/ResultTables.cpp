/*
 * Turns one run's counts, sums and percentages into text lines and appends them to the tables
 * under the output root. Tables are told apart by an enum that path(), header() and line() each
 * switch over, so a new table needs its case in all three. append() brings them together: it takes
 * the append lock, completes a journal left behind, collects a header where needed and the line of
 * each table, and hands everything over in one step. The output root is the object's only state.
 */
#include "ResultTables.h"

#include "AppendJournal.h"
#include "ImageNames.h"
#include "OutputLock.h"

#include <QString>

#include <charconv>
#include <cstdio>
#include <vector>
#include <system_error>

namespace {

// The names must agree in number and order with what line() writes for the same table.
// columnTypes() splits them at single spaces, so a name cannot contain one.
constexpr const char* kCountHeader = "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image";
constexpr const char* kPctHeader = "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image Class";
constexpr const char* kSumHeader = "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Total Image";

// Each value is followed by a space, the last one too, so that callers can add the image path
// directly.
std::string integers(const std::int32_t (&v)[8]) {
    std::string s;
    for (std::int32_t x : v) s += std::to_string(x) + ' ';
    return s;
}

std::string doubles(const double (&v)[8]) {
    std::string s;
    for (double x : v) s += formatTableNumber(x) + ' ';
    return s;
}

// The eight values, their total and a space: the sum tables.
std::string withTotal(const double (&v)[8]) {
    // The total is taken from the full values, not the printed ones. Three classes of 100/3 print
    // as 33.3333 each, yet the total prints as 100, not 99.9999.
    double total = 0.0;
    for (double x : v) total += x;
    return doubles(v) + formatTableNumber(total) + ' ';
}

std::string patternText(int patternNumber) {
    char buf[16];
    // Pads to two digits: 3 becomes "03", 12 stays "12".
    std::snprintf(buf, sizeof buf, "%02d", patternNumber);
    return buf;
}

}  // namespace

std::string formatTableNumber(double value) {
    // to_chars with a precision is printf's "%.6g" in the C locale, independent of the
    // process locale that the window sets.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    // to_chars writes no terminating null, so the end of the text has to come from res.ptr.
    return std::string(buf, res.ptr);
}

ResultTables::ResultTables(std::filesystem::path outRoot) : outRoot_(std::move(outRoot)) {}

std::filesystem::path ResultTables::path(ResultTable table) const {
    switch (table) {
        case ResultTable::RawAreaFreq:
            return outRoot_ / "_Raw" / "_AreaFreq.txt";
        case ResultTable::AreaFreqPct:
            return outRoot_ / "_AreaFreq%.txt";
        case ResultTable::LastBatchAreaFreqPct:
            return outRoot_ / "LastRun" / "LastBatchAreaFreq%.txt";
        case ResultTable::RawAreaCum:
            return outRoot_ / "_Raw" / "_AreaCum.txt";
        case ResultTable::AreaCumPct:
            return outRoot_ / "_AreaCum%.txt";
        case ResultTable::LastBatchAreaCumPct:
            return outRoot_ / "LastRun" / "LastBatchAreaCum%.txt";
        case ResultTable::RawVolumeFreq:
            return outRoot_ / "_Raw" / "_VolumeFreq.txt";
        case ResultTable::VolumeFreqPct:
            return outRoot_ / "_VolumeFreq%.txt";
        case ResultTable::RawVolumeCum:
            return outRoot_ / "_Raw" / "_VolumeCum.txt";
        case ResultTable::VolumeCumPct:
            return outRoot_ / "_VolumeCum%.txt";
    }
    // Reached only with a value outside the enumerators. Without a default case, a compiler can
    // warn when a new table is missing above.
    return {};
}

bool ResultTables::isBatchList(ResultTable table) {
    return table == ResultTable::LastBatchAreaFreqPct || table == ResultTable::LastBatchAreaCumPct;
}

std::string ResultTables::header(ResultTable table) {
    switch (table) {
        case ResultTable::RawAreaFreq:
        case ResultTable::RawVolumeFreq:
            return kCountHeader;
        case ResultTable::AreaFreqPct:
        case ResultTable::VolumeFreqPct:
            return kPctHeader;
        case ResultTable::RawAreaCum:
        case ResultTable::AreaCumPct:
        case ResultTable::RawVolumeCum:
        case ResultTable::VolumeCumPct:
            return kSumHeader;
        case ResultTable::LastBatchAreaFreqPct:
        case ResultTable::LastBatchAreaCumPct:
            return {};
    }
    return {};
}

std::filesystem::path ResultTables::path(BatchSummary summary) const {
    return outRoot_ / (summary == BatchSummary::AreaFreqPct ? "_BatchAreaFreq%.txt" : "_BatchAreaCum%.txt");
}

std::string ResultTables::header(BatchSummary summary) {
    std::string header;
    // The area frequency summary gets 8 * 3 + 1 = 25 columns, the cumulative one 9 * 3 + 1 = 28,
    // its ninth group being the total.
    for (int i = 1; i <= groups(summary); ++i) {
        const std::string n = std::to_string(i);
        header += "Ave" + n + " Std" + n + " Std/Ave_" + n + " ";
    }
    return header + "Folder";
}

std::vector<ExportedTable> ResultTables::exported() const {
    std::vector<ExportedTable> tables;
    // The batch lists stay out as well; they have no header to take column names from.
    for (const ResultTable t :
         {ResultTable::AreaFreqPct, ResultTable::AreaCumPct, ResultTable::RawAreaFreq, ResultTable::RawAreaCum})
        tables.push_back({path(t), header(t)});
    for (const BatchSummary s : {BatchSummary::AreaFreqPct, BatchSummary::AreaCumPct})
        tables.push_back({path(s), header(s)});
    return tables;
}

std::string ResultTables::columnTypes(const std::string& header) {
    std::string types;
    std::size_t start = 0;
    // For "Bin1 Image" the first pass ends at 4 and gives "Bin1:N", the second runs from 5 to the
    // end and gives "Image:C". The start is then one past the size, which ends the loop. An empty
    // header gives an empty result.
    while (start < header.size()) {
        std::size_t end = header.find(' ', start);
        if (end == std::string::npos) end = header.size();
        const std::string name = header.substr(start, end - start);
        if (!types.empty()) types += ',';
        types += name + (name == "Image" || name == "Folder" ? ":C" : ":N");
        start = end + 1;
    }
    return types;
}

std::string ResultTables::line(ResultTable table, const ProcessParams& p, const std::string& imagePath,
                               int patternNumber) {
    switch (table) {
        case ResultTable::RawAreaFreq:
            return integers(p.areaCount) + imagePath;
        case ResultTable::AreaFreqPct:
            return doubles(p.areaCountPct) + imagePath + ' ' + patternText(patternNumber);
        case ResultTable::LastBatchAreaFreqPct:
            // A tab ends the path here, where "_AreaFreq%.txt" has a space. Paths may contain
            // spaces, so the tab shows where the path stops and the pattern begins.
            return doubles(p.areaCountPct) + imagePath + '\t' + patternText(patternNumber);
        case ResultTable::RawAreaCum:
            return withTotal(p.areaSum) + imagePath;
        case ResultTable::AreaCumPct:
        case ResultTable::LastBatchAreaCumPct:
            return withTotal(p.areaSumPct) + imagePath;
        case ResultTable::RawVolumeFreq:
            return integers(p.volumeCount) + imagePath;
        case ResultTable::VolumeFreqPct:
            return doubles(p.volumeCountPct) + imagePath + ' ' + patternText(patternNumber);
        case ResultTable::RawVolumeCum:
            return withTotal(p.volumeSum) + imagePath;
        case ResultTable::VolumeCumPct:
            return withTotal(p.volumeSumPct) + imagePath;
    }
    return {};
}

int ResultTables::append(const ProcessParams& params, const std::string& imagePath, int patternNumber, int runMode,
                         const std::vector<HeadedLine>& with, std::vector<std::filesystem::path>* unwritten) const {
    // A line break in the name would split the image's line in every table.
    if (hasControlCharacter(QString::fromStdString(imagePath))) return 0;
    // One image's lines at a time, whichever process writes them, and all of them or none.
    const OutputLock lock = OutputLock::take(outRoot_, OutputLock::Kind::Append);
    const std::filesystem::path journal = outRoot_ / ".append.journal";
    // This has to come before the existence checks below: completing the old journal may create a
    // table, which would otherwise still look new and get a second header.
    completeAppendJournal(journal);
    std::vector<PendingAppend> appends;
    for (int i = 0; i < kResultTableCount; ++i) {
        // The cast relies on the enumerators running from 0 to kResultTableCount - 1 without a
        // gap.
        const auto table = static_cast<ResultTable>(i);
        // Run mode 2 therefore prepares ten tables, any other mode eight.
        if (isBatchList(table) && runMode != 2) continue;
        PendingAppend a;
        a.file = path(table);
        std::error_code ec;
        if (!std::filesystem::exists(a.file, ec) && !isBatchList(table)) a.bytes = header(table) + "\r\n";
        a.bytes += line(table, params, imagePath, patternNumber) + "\r\n";
        appends.push_back(std::move(a));
    }
    // Counted before the lines from `with` join the list, so that these never enter the return
    // value.
    const int tables = static_cast<int>(appends.size());
    for (const HeadedLine& l : with) appends.push_back(headedAppend(l));
    std::vector<std::filesystem::path> failed;
    appendAllOrNone(journal, std::move(appends), &failed);
    int tableFailures = 0;
    for (const auto& f : failed) {
        // A failed file lowers the count only when it is one of the tables. If two tables and the
        // summary file fail in run mode 2, the result is 10 - 2 = 8, while `unwritten` receives
        // all three paths.
        for (int i = 0; i < kResultTableCount; ++i) tableFailures += f == path(static_cast<ResultTable>(i));
    }
    if (unwritten) unwritten->insert(unwritten->end(), failed.begin(), failed.end());
    return tables - tableFailures;
}

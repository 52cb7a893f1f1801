#pragma once
// The result tables under the output root ("OutFiles"): one line per processing run,
// appended, never rewritten. Shared by the window and the command-line batch tool so
// both write the same bytes.

#include <filesystem>
#include <string>
#include <vector>

#include "AppendJournal.h"

#include "kelvo/ProcessParams.h"

/// @brief A number as the tables write it: general notation with at most six significant
/// digits, trailing zeros dropped, "." as decimal point whatever the locale, exponent form
/// below 1e-4 and from 1e6 on (12.5, 33.3333, 100, 1.23457e+06, 1e-05) — C "%g".
std::string formatTableNumber(double value);

/// The ten tables, in the order they are written.
enum class ResultTable {
    RawAreaFreq,           ///< "_Raw/_AreaFreq.txt": pores per area class
    AreaFreqPct,           ///< "_AreaFreq%.txt": pores per area class in %, with the pattern
    LastBatchAreaFreqPct,  ///< "LastRun/LastBatchAreaFreq%.txt": batch list, batch runs only
    RawAreaCum,            ///< "_Raw/_AreaCum.txt": pore area per class in pixels
    AreaCumPct,            ///< "_AreaCum%.txt": pore area per class in %
    LastBatchAreaCumPct,   ///< "LastRun/LastBatchAreaCum%.txt": batch list, batch runs only
    RawVolumeFreq,         ///< "_Raw/_VolumeFreq.txt"
    VolumeFreqPct,         ///< "_VolumeFreq%.txt", with the area-based pattern
    RawVolumeCum,          ///< "_Raw/_VolumeCum.txt"
    VolumeCumPct,          ///< "_VolumeCum%.txt"
};
constexpr int kResultTableCount = 10;

/// The two batch summaries: one line per batch run, appended by the batch report.
enum class BatchSummary {
    AreaFreqPct,  ///< "_BatchAreaFreq%.txt": the eight classes of `_AreaFreq%`
    AreaCumPct,   ///< "_BatchAreaCum%.txt": the eight classes of `_AreaCum%` and their total
};

/// A table as the spreadsheet export converts it.
struct ExportedTable {
    std::filesystem::path path;  ///< under the output root
    std::string header;          ///< its header line, without line end
};

class ResultTables {
public:
    /// @param outRoot the output folder; relative paths resolve against the current folder.
    explicit ResultTables(std::filesystem::path outRoot = "OutFiles");

    /// The file of `table` under the output root.
    std::filesystem::path path(ResultTable table) const;

    /// True for the two batch lists, which only batch runs (run mode 2) write.
    static bool isBatchList(ResultTable table);

    /// The header line written into a new file, without line end; empty for the batch lists.
    static std::string header(ResultTable table);

    /// The file of `summary` under the output root.
    std::filesystem::path path(BatchSummary summary) const;

    /// Groups of three columns (average, deviation, their ratio) of `summary`: 8 or 9.
    static constexpr int groups(BatchSummary summary) { return summary == BatchSummary::AreaFreqPct ? 8 : 9; }

    /// "Ave1 Std1 Std/Ave_1 … Folder", without line end.
    static std::string header(BatchSummary summary);

    /// The tables the spreadsheet export converts, in its order: the area tables, their raw
    /// counterparts and the two batch summaries (the volume tables are not exported).
    std::vector<ExportedTable> exported() const;

    /// The types of the columns of `header` as the converter takes them:
    /// "Bin1:N,…,Image:C"; the image path and the folder are text, every other column a number.
    static std::string columnTypes(const std::string& header);

    /// @brief The line `table` receives for one run, without line end.
    /// @param imagePath written unchanged (spaces included).
    /// @param patternNumber closest reference pattern 1 ... 15, written as two digits.
    static std::string line(ResultTable table, const ProcessParams& params, const std::string& imagePath,
                            int patternNumber);

    /// @brief Appends one run's line to each table in table order; the batch lists only
    /// when `runMode` is 2. A file that did not exist gets its header first (an existing
    /// empty file gets none). A file that cannot be opened, for example because its folder
    /// is missing, is skipped silently. Lines end with CR LF.
    ///
    /// The lines of one call end all or none: they are first kept in a journal in the
    /// output root (".append.journal"), which the next call completes when the process was
    /// killed in between, and the output root's append lock keeps the lines of two
    /// processes apart. An image path with a control character is never written.
    /// @param with lines of other files of the same image (its Summary.csv row), appended
    /// after the tables in the same journal, so that they end with the tables' lines.
    /// @param unwritten when given, receives every file that could not be written.
    /// @return the number of tables written.
    int append(const ProcessParams& params, const std::string& imagePath, int patternNumber, int runMode,
               const std::vector<HeadedLine>& with = {}, std::vector<std::filesystem::path>* unwritten = nullptr) const;

private:
    std::filesystem::path outRoot_;
};

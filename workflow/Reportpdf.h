#pragma once
// PDF reports of a single run and of a batch, and the batch statistics.
//
// Every path below is taken relative to `outRoot`, the folder that holds "OutFiles"
// (empty: the current folder, which is the program folder in the window). Texts are
// 8-bit UTF-8; invalid sequences print as U+FFFD.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

/// Text printed for a statistic that has no value (NaN or infinity), in the report and in
/// the batch summary files.
extern const char* const kNoValueText;

/// Converts n layout units of 72/25.2 pt each into points (n * 72 * (1/25.2), worked out
/// in extended precision).
double UnitsToPoints(int n);

/// Writes the one-page report of the last run to `reportPath`: header texts, the upper and
/// lower chart of "OutFiles/LastRun" at 0.65 pt per chart pixel (the volume charts when bit
/// value 2 of `displayProfile` is set, the area charts otherwise) and the classification
/// line. Returns 0 when the file is complete; -1 when the file cannot be created or a chart
/// cannot be loaded, after writing one line to stderr. A failed report leaves no file.
int CreateSingleReport(const std::string& reportPath, const std::string& imageText, const std::string& patternText,
                       const std::string& distanceText, int displayProfile, const std::filesystem::path& outRoot = {});

/// Writes the batch report to `reportPath` from the batch lists in "OutFiles/LastRun"
/// (one row per image, 44 rows on the first page and 51 on each further page, then both
/// statistics blocks) and appends one line each to "OutFiles/_BatchAreaFreq%.txt" and
/// "OutFiles/_BatchAreaCum%.txt" (with the header when the file is new). Returns 0 when
/// the document was written; -1 when it cannot be created (nothing is appended then) or a
/// later step failed, after writing one line to stderr. A failed report leaves no file.
/// `leftOut` names the images the batch left out, one line each ("name: why"): they are
/// listed after the last row under a heading of their own; without any the report is as
/// it always was. The summary lines are appended as the tables are (append lock, journal,
/// the header into a new or empty file); `unwritten`, when given, receives each summary
/// file that could not be written.
int CreateBatchReport(const std::string& reportPath, const std::string& folderText,
                      const std::filesystem::path& outRoot = {}, const std::string& runId = {},
                      const std::vector<std::string>& leftOut = {},
                      std::vector<std::filesystem::path>* unwritten = nullptr);

/// The batch report made as the batch goes, in list order: each row is drawn as its lines
/// reach the batch lists, and both statistics grow in fixed-size state (the rows' values
/// wait in an unnamed scratch file for the deviations, which need the averages first), so
/// that finish() is left with the last page, the statistics and the file. The report, its
/// bytes and the summary lines are those CreateBatchReport makes over lists of the same lines.
class BatchReportWriter {
public:
    BatchReportWriter();
    ~BatchReportWriter();
    BatchReportWriter(const BatchReportWriter&) = delete;
    BatchReportWriter& operator=(const BatchReportWriter&) = delete;

    /// One line of "LastBatchAreaFreq%.txt" as the list holds it, without its line end.
    void addFrequencyLine(const std::string& line);
    /// One line of "LastBatchAreaCum%.txt" as the list holds it, without its line end.
    void addCumulativeLine(const std::string& line);
    /// Writes the report over the lines added, as CreateBatchReport does; once.
    int finish(const std::string& reportPath, const std::string& folderText, const std::filesystem::path& outRoot = {},
               const std::string& runId = {}, const std::vector<std::string>& leftOut = {},
               std::vector<std::filesystem::path>* unwritten = nullptr);

private:
    class State;
    std::unique_ptr<State> state_;
};

/// Column statistics over the first `rows` rows of the row-major table `table` of `cols`
/// columns: average, sample standard deviation (divisor rows - 1) and deviation / average
/// into `ave`, `dev` and `ratio` (each `cols` long; overwritten). Statistics without a value
/// (rows <= 1, a zero average) come out as NaN or infinity; the writers print kNoValueText.
void ColumnStats(const double* table, int cols, int rows, double* ave, double* dev, double* ratio);

/// Reads "OutFiles/LastRun/LastBatchAreaCum%.txt" (nine numbers per line) and fills the
/// three nine-value arrays with the column statistics over all its lines.
void CumulativeStats(double ave[9], double dev[9], double ratio[9], const std::filesystem::path& outRoot = {});

#pragma once
// The spreadsheet export: six jobs of the converter "csvcnv" in the program folder, each
// turning one result table under "OutFiles" into a spreadsheet under "OutFiles/Excel", and
// what came of each.

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

/// File name of the converter in the program folder. An update delivers it as
/// "csvcnv.ex", which the start-up renames to this name.
inline constexpr const char* kConverterName = "csvcnv";

/// One conversion: source table and target file relative to the program folder, and the
/// column list of the source's header with the types (N number, C text).
struct ConverterJob {
    const char* source;
    const char* target;
    const char* types;
};

/// The six jobs in the order they are started: the area tables, their raw counterparts
/// and the two batch summaries (the volume tables are not exported).
extern const std::array<ConverterJob, 6> kConverterJobs;

/// The converter's argument vector of one job:
/// source, target, "/SRCSEPSPACE", "/TYPES:" + types, "/SKIPDUPS".
QStringList converterArguments(const ConverterJob& job);

/// How one conversion went.
struct ConverterOutcome {
    enum class Result {
        Written,  ///< the converter wrote the target
        NoTable,  ///< the source table does not exist yet (no run, or no batch, wrote it)
        Failed,   ///< the table is there but no spreadsheet came of it
    };
    Result result = Result::Failed;
    const ConverterJob* job = nullptr;
    QString reason;  ///< for Failed: why, in words for the user
};

/// What the export did.
struct ExcelExportOutcome {
    bool busy = false;                   ///< another run holds the output folder: nothing was started
    int started = 0;                     ///< jobs whose converter could be started (0 … 6)
    std::vector<ConverterOutcome> jobs;  ///< one for each of kConverterJobs, in order
    int count(ConverterOutcome::Result r) const;
};

/// Creates "OutFiles/Excel" below `programFolder` when missing (one level; its "_Raw"
/// subfolder is left to the clean-up), then starts the six jobs without waiting for one
/// before the next, and waits for all of them, `timeoutMs` at most in all (a job still
/// running then is ended and counts as failed). Each runs `programFolder`/csvcnv with its
/// argument vector in `programFolder` as working folder, never through a shell. All of it
/// under the output folder's run lock, which is not waited for: while another run holds
/// it, nothing is started (busy), so no spreadsheet shows half of a run's lines.
ExcelExportOutcome RunExcelExport(const QString& programFolder, int timeoutMs = 60000);

#pragma once
// The spreadsheet export: six jobs of the converter "csvcnv" in the program folder, each
// turning one result table under "OutFiles" into a spreadsheet under "OutFiles/Excel".

#include <QString>
#include <QStringList>

#include <array>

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

/// Creates "OutFiles/Excel" below `programFolder` when missing (one level; its "_Raw"
/// subfolder is left to the clean-up), then starts the six jobs one after the other
/// without waiting for them. Each runs `programFolder`/csvcnv with its argument vector in
/// `programFolder` as working folder, never through a shell. Failures to start (no
/// converter) are not reported, the result of a job is not looked at.
/// @return the number of jobs that could be started (0 … 6).
int StartExcelExport(const QString& programFolder);

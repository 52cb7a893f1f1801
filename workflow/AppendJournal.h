#pragma once
// Appends to several files that end all or none, even when the process is killed between
// two of them: the pending bytes are first written to a journal beside the files, and a
// journal left by a killed process is completed before the next appends.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

/// The bytes one file receives, and its size before them (-1: the file did not exist).
struct PendingAppend {
    std::filesystem::path file;
    std::string bytes;
    std::int64_t sizeBefore = -1;
};

/// @brief Completes the appends of a journal that a killed process left at `journal`, then
/// removes it. A file that already holds its bytes is left alone, one that holds a part of
/// them receives the rest, one that does not end as the journal expects (changed since) or
/// cannot be opened is passed over. Does nothing when there is no journal.
/// @return the number of files that received bytes.
int completeAppendJournal(const std::filesystem::path& journal);

/// @brief Appends `appends` in order, each to the end of its file, so that after a kill at
/// any point either none of them or (after completeAppendJournal) all of them are there.
/// Completes an old journal first. A file that cannot be opened is skipped.
/// @param journal where the journal is kept while the appends run (its folder must exist;
/// when the journal cannot be written, the appends run without it).
/// @param failed when given, receives each file that could not be written, in order.
/// @return the number of files written.
int appendAllOrNone(const std::filesystem::path& journal, std::vector<PendingAppend> appends,
                    std::vector<std::filesystem::path>* failed = nullptr);

/// One line for a file that starts with `header` (empty: none), both with their line ends:
/// the header goes first into a file that is absent or empty, so that a file left empty by
/// a full disk still gets its header once there is room.
struct HeadedLine {
    std::filesystem::path file;
    std::string header;
    std::string line;
};

/// The bytes `line` adds to its file as it is now.
PendingAppend headedAppend(const HeadedLine& line);

/// @brief Appends `lines` all or none (as appendAllOrNone, with a journal in `outFiles`),
/// holding the append lock of the output folder `outFiles`, as the tables are appended.
/// @return the files that could not be written, in order (empty: all were).
std::vector<std::filesystem::path> appendHeadedLines(const std::filesystem::path& outFiles,
                                                     const std::vector<HeadedLine>& lines);

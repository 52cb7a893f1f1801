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
/// @return the number of files written.
int appendAllOrNone(const std::filesystem::path& journal, std::vector<PendingAppend> appends);

#pragma once
// Whether the output folder can take the results at all, asked before a run starts: on a
// read-only disk or folder every table, list and report of the run would be passed over
// one by one, and the run would seem to have worked.

#include <filesystem>
#include <string>

/// @brief Why the results cannot be written below `programFolder`: the first of its
/// "OutFiles" folder and the existing folders of kOutputFolders in which no file can be
/// made, with the system's reason ("/x/OutFiles/_Raw: Read-only file system").
/// @return empty when a file can be made in each. A missing folder is no problem here:
/// the tables that belong there are passed over, as they always were.
std::string outputFolderProblem(const std::filesystem::path& programFolder);

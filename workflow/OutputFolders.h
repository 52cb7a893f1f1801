#pragma once
// The "OutFiles" tree that the runs, reports and the spreadsheet export write into, and
// its clean-up.

#include <array>
#include <filesystem>

/// The seven folders below the program folder that the clean-up recreates, in the order
/// they are created (each parent before its children).
inline constexpr std::array<const char*, 7> kOutputFolders = {"OutFiles/_Raw",
                                                              "OutFiles/LastRun",
                                                              "OutFiles/Excel",
                                                              "OutFiles/Excel/_Raw",
                                                              "OutFiles/Reports",
                                                              "OutFiles/Reports/BatchRun",
                                                              "OutFiles/Reports/SingleRun"};

/// Deletes every file and subfolder below `folder`, depth first, and keeps `folder`.
/// A symbolic link (to a file or a folder) is removed as a link and never followed, so
/// nothing outside `folder` is touched. Failures are passed over: an entry that cannot be
/// deleted stays, and so do the folders above it. A `folder` that cannot be listed (missing
/// or not a folder) is left alone; `folder` itself may be a link to the real folder.
void DeleteFolderContents(const std::filesystem::path& folder);

/// Creates the seven folders of kOutputFolders below `programFolder`, one level each, in
/// order. A folder that exists already or cannot be created (for example because
/// "OutFiles" is missing) is passed over.
void CreateOutputFolders(const std::filesystem::path& programFolder);

/// The clean-up: DeleteFolderContents on `programFolder`/OutFiles, then CreateOutputFolders,
/// under the output folder's run lock.
/// @return false, with nothing deleted, while another run (kelvo-batch, a window's run)
///         holds that lock.
bool EraseCollectedData(const std::filesystem::path& programFolder);

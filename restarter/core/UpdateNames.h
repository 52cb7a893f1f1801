#pragma once
// File names shared by the main program's update and the restarter, all relative to the
// program folder. Program files travel with ".ex" and get their executable names when
// installed.

namespace kelvo {

inline constexpr const char* kMirrorFolderName = "KelvoUpdate";
inline constexpr const char* kUpdateMarkerName = "UpdatePending";
/// Why the restarter refused the package, for the main program's next start (one line).
inline constexpr const char* kUpdateFailedNoteName = ".kelvo-update-failed";
inline constexpr const char* kMainProgramName = "KelvoExplorer";
inline constexpr const char* kDeliveredMainProgramName = "KelvoExplorer.ex";
inline constexpr const char* kRestarterName = "KelvoRestart";
inline constexpr const char* kDeliveredRestarterName = "KelvoRestart.ex";
inline constexpr const char* kConverterName = "csvcnv";
inline constexpr const char* kDeliveredConverterName = "csvcnv.ex";

}  // namespace kelvo

#pragma once
// Ending the main program of one program folder, and no other process.

#include <string>

namespace kelvo {

/// Ends every process of the calling user whose executable is `executablePath` (compared
/// after resolving links; a running program whose file was replaced still counts), except
/// the calling process: SIGTERM first, SIGKILL for those still running after `graceMs`,
/// then waits up to `killWaitMs` for them to go. Returns the number of processes that were
/// signalled. Linux only (reads /proc).
int endProgramsOfExecutable(const std::string& executablePath, int graceMs = 3000, int killWaitMs = 2000);

}  // namespace kelvo

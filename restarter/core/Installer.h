#pragma once
// Installation of a verified update package from the local mirror into the program folder.

#include "Manifest.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace kelvo {

/// Replaces `target` by a copy of `source` without a moment in which `target` is missing
/// or half written: the copy is made beside the target and renamed over it. The copy gets
/// the permissions of the old target, or `newMode` when there was none.
/// Returns false (details in `ec`) and leaves the target untouched on failure.
bool replaceFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                           std::filesystem::perms newMode, std::error_code& ec);

/// Result of an installation, numbered as the restarter's status texts.
enum class InstallOutcome {
    Success,
    MainProgramNotReplaced,  ///< error #1: no delivered main program, or it could not take its name
    CopyFailed               ///< error #2: package refused or a file could not be copied
};

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::CopyFailed;
    std::string detail;  ///< for the developer; not shown
};

/// Installs the package of `programDir`/KelvoUpdate: checks it against `publicKeyHex` and
/// `floor` (verifyPackage), copies every listed file beside its target and renames it into place, then renames the
/// delivered "KelvoExplorer.ex" over "KelvoExplorer". Unlisted files are never installed.
/// A missing "KelvoExplorer.ex" leaves the old main program in place (MainProgramNotReplaced).
/// Does not touch the marker; the caller removes it on Success.
InstallResult installPackage(const std::filesystem::path& programDir, const std::string& publicKeyHex,
                             const VersionFloor& floor);

}  // namespace kelvo

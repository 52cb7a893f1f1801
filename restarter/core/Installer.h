#pragma once
// Installation of a verified update package from the local mirror into the program folder,
// as one transaction: after a kill at any moment the folder holds the old or the new
// version whole once recoverInstallation has run (the restarter and the main program run
// it at their start).

#include "Manifest.h"

#include <filesystem>
#include <functional>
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
    MainProgramNotReplaced,  ///< error #1: no delivered main program, or no old one to replace
    CopyFailed               ///< error #2: package refused or a file could not be copied
};

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::CopyFailed;
    /// True when the package itself was refused (signature, version, contents, a link on a
    /// target's way): installing the same mirror again cannot succeed.
    bool refused = false;
    std::string detail;  ///< why, for people
};

/// Called with 1, 2, ... before each step that changes the program folder once files are
/// staged (a link, rename or removal); tests end the process there.
using InstallStepHook = std::function<void(int step)>;

/// Installs the package of `programDir`/KelvoUpdate: first rolls back an interrupted
/// installation, checks the package against `publicKeyHex` and `floor` (verifyPackage) and
/// that it carries "KelvoExplorer.ex", and refuses a symbolic link or a non-folder on the
/// way to any target. Then copies every listed file beside its target (the delivered main
/// program beside "KelvoExplorer"), keeps a hard link to each old file, writes a journal of
/// the moves, renames the copies into place and commits. Unlisted files are never
/// installed. Any failure leaves the folder as it was. Does not touch the marker.
InstallResult installPackage(const std::filesystem::path& programDir, const std::string& publicKeyHex,
                             const VersionFloor& floor, const InstallStepHook& hook = {});

/// Outcome of recoverInstallation.
struct RecoveryResult {
    bool found = false;  ///< an interrupted installation was there
    bool ok = true;      ///< it was rolled back (or its commit finished); false: see detail
    std::string detail;
};

/// Finishes what an interrupted installation of `programDir` left: before its commit, every
/// moved file gets its old version back (new files are removed, folders made for them too);
/// after it, the old versions are dropped. Does nothing while another process installs.
/// Every step can be repeated: a recovery that is itself killed is finished by the next.
/// `hook` is called before each of its steps, as installPackage's.
RecoveryResult recoverInstallation(const std::filesystem::path& programDir, const InstallStepHook& hook = {});

/// True when the package's `entries` carry the delivered main program.
bool carriesMainProgram(const std::vector<ManifestEntry>& entries);

/// The text of a package refused for carrying no main program.
inline constexpr const char* kNoMainProgramText = "the package carries no main program (KelvoExplorer.ex)";

}  // namespace kelvo

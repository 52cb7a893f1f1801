/*
 * Installs a package from the mirror folder, but not before verifyPackage has accepted it. Listed
 * files are first copied beside their targets and then renamed into place, and last the delivered
 * main program takes over the real name. The outcome follows this progress: it starts as
 * CopyFailed, becomes MainProgramNotReplaced once the files are in place, and ends as Success.
 * replaceFileAtomically uses the same copy step for a single file.
 */
#include "Installer.h"

#include "Manifest.h"
#include "UpdateNames.h"

#include <vector>

namespace fs = std::filesystem;

namespace kelvo {
namespace {

constexpr fs::perms kOwnerRw = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kOwnerRwx = fs::perms::owner_all;

// The copy shares the target's folder so that the later rename stays within one file system.
// "bin/tool" gives "bin/.tool.kelvo-new".
fs::path besideName(const fs::path& target) {
    return target.parent_path() / ("." + target.filename().string() + ".kelvo-new");
}

// Decides which newly created files get the execute permission; a bare ".ex" does not count.
bool isProgramFile(const std::string& path) {
    return path.size() > 3 && path.compare(path.size() - 3, 3, ".ex") == 0;
}

// Copies `source` beside `target` with the old target's permissions (or `newMode`);
// returns the copy's path, or an empty path with `ec` set (no copy left behind).
fs::path stageCopy(const fs::path& source, const fs::path& target, fs::perms newMode, std::error_code& ec) {
    ec.clear();
    fs::create_directories(target.parent_path(), ec);
    if (ec) return {};
    const auto oldStatus = fs::status(target, ec);
    // A file cannot be renamed over a folder, so this is refused while nothing has been moved yet.
    if (fs::is_directory(oldStatus)) {
        ec = std::make_error_code(std::errc::is_a_directory);
        return {};
    }
    const fs::perms mode = fs::exists(oldStatus) ? oldStatus.permissions() : newMode;
    // Asking for the status of a missing target can set `ec`, yet that is the normal case for a
    // new file.
    ec.clear();
    const fs::path tmp = besideName(target);
    // Overwriting lets a copy left by an interrupted run be replaced.
    fs::copy_file(source, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(tmp, mode, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return {};
    }
    return tmp;
}

}  // namespace

bool replaceFileAtomically(const fs::path& source, const fs::path& target, fs::perms newMode, std::error_code& ec) {
    const fs::path tmp = stageCopy(source, target, newMode, ec);
    if (tmp.empty()) return false;
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return false;
    }
    return true;
}

InstallResult installPackage(const fs::path& programDir, const std::string& publicKeyHex, const VersionFloor& floor) {
    InstallResult r;
    const fs::path mirror = programDir / kMirrorFolderName;
    const PackageCheck check = verifyPackage(mirror.string(), publicKeyHex, floor);
    if (!check.ok) {
        r.detail = check.error;
        return r;
    }

    // Copy everything beside its target first, so that a failure leaves the folder as it was.
    std::vector<std::pair<fs::path, fs::path>> staged;
    std::error_code ec;
    // Also fits a failure during the renames: a copy already moved no longer exists under its
    // staged name, so removing it does nothing.
    auto unstage = [&] {
        std::error_code ignored;
        for (const auto& s : staged) fs::remove(s.first, ignored);
    };
    for (const auto& e : check.entries) {
        const fs::path target = programDir / fs::path(e.path);
        const fs::path tmp = stageCopy(mirror / fs::path(e.path), target,
                                       isProgramFile(e.path) ? kOwnerRwx : kOwnerRw, ec);
        if (tmp.empty()) {
            unstage();
            r.detail = "cannot copy " + e.path + ": " + ec.message();
            return r;
        }
        staged.emplace_back(tmp, target);
    }
    for (const auto& [tmp, target] : staged) {
        fs::rename(tmp, target, ec);
        if (ec) {
            unstage();
            r.detail = "cannot move " + target.string() + " into place: " + ec.message();
            return r;
        }
    }

    const fs::path mainProgram = programDir / kMainProgramName;
    const fs::path delivered = programDir / kDeliveredMainProgramName;
    // The listed files are in place from here on, so the early returns below report the main
    // program and not the copying.
    r.outcome = InstallOutcome::MainProgramNotReplaced;
    if (!fs::is_regular_file(delivered, ec)) {
        r.detail = "the package carries no main program";
        return r;
    }
    // Asked before the rename, since afterwards the main program exists in both cases.
    const bool hadMainProgram = fs::exists(mainProgram, ec);
    if (hadMainProgram) fs::permissions(delivered, fs::status(mainProgram, ec).permissions(), ec);
    else fs::permissions(delivered, kOwnerRwx, ec);
    fs::rename(delivered, mainProgram, ec);  // atomic: the old program stays until the new one is there
    if (ec) {
        r.detail = "cannot rename the delivered main program: " + ec.message();
        return r;
    }
    // The delivered program now has its name, but the outcome stays MainProgramNotReplaced because
    // nothing was replaced.
    if (!hadMainProgram) {
        r.detail = "there was no main program to replace";
        return r;
    }
    r.outcome = InstallOutcome::Success;
    return r;
}

}  // namespace kelvo

/*
 * Installs a verified package from the mirror folder into the program folder so that an
 * interruption leaves either the old files or the new ones once recovery has run. installPackage
 * takes the folder lock, finishes any earlier installation, checks and plans, and writes a
 * journal; then it stages all new files beside their targets, keeps the old ones as backups and
 * renames the new ones into place. Renaming the journal to the done file is the commit: recovery
 * rolls back while the journal exists and only drops backups once the done file does.
 * replaceFileAtomically uses the same staging for one file, without lock or journal.
 */
#include "Installer.h"

#include "Manifest.h"
#include "UpdateNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvo {
namespace {

// Modes for files that had no predecessor; a replaced file hands its own mode on.
constexpr fs::perms kOwnerRw = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kOwnerRwx = fs::perms::owner_all;

constexpr const char* kJournalName = ".kelvo-install.journal";
constexpr const char* kJournalTmpName = ".kelvo-install.journal.tmp";
constexpr const char* kDoneName = ".kelvo-install.done";
constexpr const char* kLockName = ".kelvo-install.lock";
// The first line must equal this exactly, or parseJournal rejects the file, so a change of the
// journal's format needs a new head.
constexpr const char* kJournalHead = "kelvo-install 1";
constexpr const char* kStagedSuffix = ".kelvo-new";
constexpr const char* kBackupSuffix = ".kelvo-old";

// Gives a hidden name in the target's own folder: "bin/a.dat" with ".kelvo-new" becomes
// "bin/.a.dat.kelvo-new". Staying in that folder lets rename swap the file in one step, which it
// cannot do across file systems.
fs::path besideName(const fs::path& target, const char* suffix) {
    return target.parent_path() / ("." + target.filename().string() + suffix);
}

// Decides only whether a new file gets the execute bit. "tool.ex" counts, while a bare ".ex" does
// not.
bool isProgramFile(const std::string& path) { return path.size() > 3 && path.compare(path.size() - 3, 3, ".ex") == 0; }

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string errnoText() { return std::strerror(errno); }

// Syncs a folder, not a file: a rename or unlink changes the folder's entries, which syncing the
// file alone does not put on disk. A folder that cannot be opened is passed over.
void fsyncPath(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A file that is already gone counts as removed, which lets a rollback or a clean-up run again
// over steps it has done before.
bool removeFile(const fs::path& p) { return ::unlink(p.c_str()) == 0 || errno == ENOENT; }

// Copies the regular file `source` (not through a link) to the new file `target` with
// `mode`, on disk when it returns true.
bool copyRegularFile(const fs::path& source, const fs::path& target, fs::perms mode, std::string& error) {
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        error = "cannot read " + source.string() + ": " + errnoText();
        return false;
    }
    // O_EXCL makes an existing target an error, so callers remove leftovers first. The file stays
    // at 0600 until its content is complete.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = "cannot create " + target.string() + ": " + errnoText();
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take only part of the buffer: if 40000 of 65536 bytes are accepted, the next
        // call starts at 40000 with 25536 left.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
        if (!ok) break;
    }
    // fchmod sets the exact mode, which the umask would have cut down at creation. The fsync must
    // come before any rename, or a power loss could leave the final name on an incomplete file.
    if (ok) ok = ::fchmod(out, static_cast<mode_t>(mode)) == 0 && ::fsync(out) == 0;
    if (!ok) error = "cannot write " + target.string() + ": " + errnoText();
    if (::close(out) != 0 && ok) {
        ok = false;
        error = "cannot write " + target.string() + ": " + errnoText();
    }
    ::close(in);
    // A partial copy is removed, so that after a failure no file of this name is left to be taken
    // for a staged one.
    if (!ok) ::unlink(target.c_str());
    return ok;
}

// An exclusive lock on the folder's installation, released when the process ends however
// it ends.
class FolderLock {
public:
    explicit FolderLock(const fs::path& programDir) {
        fd_ = ::open((programDir / kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // LOCK_NB makes a second installer give up at once instead of waiting. Closing the
        // descriptor releases the lock; the lock file itself stays, because deleting it would let
        // two processes lock two different files of the same name.
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// What an installation is about to change, relative to the program folder, in order.
struct Move {
    std::string target;
    bool hadOld = false;  ///< a file was there before, kept as its backup until the commit
};
struct Journal {
    std::vector<std::string> dirs;  ///< folders the installation makes, outermost first
    std::vector<Move> moves;
};

// Writes one line per step, for example "dir lib", "move 0 lib/a.dat" for a new file and "move 1
// b.dat" for one that replaces an old file. The closing "end" is how parseJournal recognises a
// whole journal.
std::string journalText(const Journal& j) {
    std::string t = std::string(kJournalHead) + "\n";
    for (const auto& d : j.dirs) t += "dir " + d + "\n";
    for (const auto& m : j.moves) t += std::string("move ") + (m.hadOld ? "1 " : "0 ") + m.target + "\n";
    return t + "end\n";
}

bool parseJournal(const std::string& text, Journal& j) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kJournalHead) return false;
    while (std::getline(in, line)) {
        if (line == "end") return true;
        // The paths are checked again although plan wrote them, because a rollback deletes and
        // renames whatever they name.
        if (line.rfind("dir ", 0) == 0 && isSafeRelativePath(line.substr(4))) {
            // In "move 1 b.dat" the flag is character 5, a blank is character 6 and the path
            // starts at 7, hence the size above 7.
            j.dirs.push_back(line.substr(4));
        } else if (line.size() > 7 && line.rfind("move ", 0) == 0 && (line[5] == '0' || line[5] == '1') &&
                   line[6] == ' ' && isSafeRelativePath(line.substr(7))) {
            j.moves.push_back({line.substr(7), line[5] == '1'});
        } else {
            return false;
        }
    }
    return false;  // no "end": not the file that was written
}

bool readText(const fs::path& p, std::string& out) { return readWholeFile(p.string(), out); }

// Writes the journal so that it is either absent or whole, on disk.
bool writeJournal(const fs::path& programDir, const Journal& j, std::string& error) {
    const fs::path tmp = programDir / kJournalTmpName;
    removeFile(tmp);
    const std::string text = journalText(j);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A short write counts as a failure here; the temporary file is then dropped and no journal
    // appears.
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(tmp.c_str(), (programDir / kJournalName).c_str()) == 0;
    if (!ok) {
        error = "cannot write the installation journal: " + errnoText();
        removeFile(tmp);
        return false;
    }
    fsyncPath(programDir);
    return true;
}

// The folders whose entries the moves change, each once, so that several files in one folder cost
// one sync.
std::set<fs::path> parentsOf(const fs::path& programDir, const Journal& j) {
    std::set<fs::path> dirs{programDir};
    for (const auto& m : j.moves) dirs.insert((programDir / m.target).parent_path());
    return dirs;
}

// Puts every old file of `j` back and removes what the installation added. Each step can
// be repeated, so a rollback that is itself interrupted is finished by the next one.
bool rollBack(const fs::path& programDir, const Journal& j, std::string& error, const InstallStepHook& hook) {
    bool ok = true;
    int step = 0;
    const auto next = [&] {
        if (hook) hook(++step);
    };
    // Undoes the moves in reverse order and works from what is on disk, not from how far the
    // installation got, since the journal does not record progress.
    for (auto it = j.moves.rbegin(); it != j.moves.rend(); ++it) {
        const fs::path target = programDir / it->target;
        const fs::path staged = besideName(target, kStagedSuffix);
        const fs::path backup = besideName(target, kBackupSuffix);
        struct stat st {};
        // Looked up before the staged file is removed: for a target that had no old file, a staged
        // file still present means the new one was never moved in.
        const bool stagedThere = ::lstat(staged.c_str(), &st) == 0;
        next();
        if (stagedThere && !removeFile(staged)) ok = false;
        if (it->hadOld) {
            // The backup is a link to the old file: renamed back over a new one, or dropped
            // when the target still is the old file itself.
            if (::lstat(backup.c_str(), &st) == 0) {
                struct stat tst {};
                const bool same =
                    ::lstat(target.c_str(), &tst) == 0 && tst.st_ino == st.st_ino && tst.st_dev == st.st_dev;
                next();
                // rename does nothing when both names are links to the same file, so in that case
                // the backup would stay behind unless it is unlinked.
                if (same ? !removeFile(backup) : ::rename(backup.c_str(), target.c_str()) != 0) ok = false;
            }
        } else if (!stagedThere) {
            next();
            if (!removeFile(target)) ok = false;  // the new file had been moved in where there was none
        }
    }
    for (const auto& p : parentsOf(programDir, j)) fsyncPath(p);
    // Inner folders go before outer ones. rmdir refuses a folder that is not empty, so one that
    // has gained other files stays, and its result is not checked.
    for (auto it = j.dirs.rbegin(); it != j.dirs.rend(); ++it) {
        next();
        ::rmdir((programDir / *it).c_str());
    }
    // After a failure the journal is kept, so that the next recovery tries again; it is removed
    // only once the old state is back.
    if (!ok) {
        error = "cannot roll back the interrupted installation: " + errnoText();
        return false;
    }
    next();
    removeFile(programDir / kJournalName);
    fsyncPath(programDir);
    return true;
}

// After the commit only the backups are left to drop.
void dropBackups(const fs::path& programDir, const Journal& j) {
    for (const auto& m : j.moves)
        if (m.hadOld) removeFile(besideName(programDir / m.target, kBackupSuffix));
    // The done file goes last: if the process dies among the backups, the next recovery finds it
    // and drops the rest.
    removeFile(programDir / kDoneName);
    fsyncPath(programDir);
}

// The caller must hold the folder lock. The done file is looked at first, because it means the new
// version is committed and must not be rolled back. A journal that does not parse is left in place
// and reported, which keeps installPackage from starting over a half-changed folder.
RecoveryResult recoverLocked(const fs::path& programDir, const InstallStepHook& hook = {}) {
    RecoveryResult r;
    std::string text;
    Journal j;
    if (readText(programDir / kDoneName, text)) {
        r.found = true;
        if (parseJournal(text, j))
            dropBackups(programDir, j);
        else
            removeFile(programDir / kDoneName);
        return r;
    }
    removeFile(programDir / kJournalTmpName);  // never became the journal: nothing was changed
    if (!readText(programDir / kJournalName, text)) return r;
    r.found = true;
    if (!parseJournal(text, j)) {
        r.ok = false;
        r.detail = "the installation journal " + (programDir / kJournalName).string() + " cannot be read";
        return r;
    }
    r.ok = rollBack(programDir, j, r.detail, hook);
    return r;
}

// The target of a package entry: the delivered main program goes straight to its place.
std::string targetOf(const std::string& entryPath) {
    return entryPath == kDeliveredMainProgramName ? kMainProgramName : entryPath;
}

// Plans the moves: no link and no file where a folder is needed on any target's way, no
// folder or link as a target, no target twice. Returns false with `error` set.
bool plan(const fs::path& programDir, const std::vector<ManifestEntry>& entries, Journal& j, std::string& error) {
    std::set<std::string> targets, dirs;
    for (const auto& e : entries) {
        const std::string rel = targetOf(e.path);
        const std::string name = fs::path(rel).filename().string();
        // A package file with such a name could be deleted or overwritten by the staging of
        // another entry.
        if (endsWith(name, kStagedSuffix) || endsWith(name, kBackupSuffix) || name.rfind(".kelvo-install", 0) == 0) {
            error = "the package entry " + e.path + " has a name the installation uses itself";
            return false;
        }
        // Compared after targetOf, so an entry under the delivered name and one under the final
        // name of the main program collide here. Two moves to one target would share a staged file
        // and a backup.
        if (!targets.insert(rel).second) {
            error = "the package installs " + rel + " twice";
            return false;
        }
        fs::path p = programDir;
        std::string prefix;
        bool missing = false;
        std::istringstream parts(rel);
        std::vector<std::string> comps;
        for (std::string part; std::getline(parts, part, '/');) comps.push_back(part);
        for (size_t i = 0; i < comps.size(); ++i) {
            p /= comps[i];
            prefix += (i ? "/" : "") + comps[i];
            const bool last = i + 1 == comps.size();
            struct stat st {};
            // lstat shows a link itself instead of what it points to. Once one part of the path is
            // missing, the deeper ones are not looked up.
            if (!missing && ::lstat(p.c_str(), &st) != 0) {
                if (errno != ENOENT) {
                    error = "cannot examine " + p.string() + ": " + errnoText();
                    return false;
                }
                missing = true;
            }
            if (missing) {
                // With "x" present and "x/y" missing, the entry "x/y/z.dat" adds only "x/y". The
                // set keeps a folder shared by several entries from being listed twice, and
                // growing the prefix lists outer folders first, as mkdir needs.
                if (!last && dirs.insert(prefix).second) j.dirs.push_back(prefix);
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                error = prefix + " in the program folder is a symbolic link";
                return false;
            }
            if (!last && !S_ISDIR(st.st_mode)) {
                error = prefix + " in the program folder is not a folder";
                return false;
            }
            if (last && !S_ISREG(st.st_mode)) {
                error = prefix + " in the program folder is not a regular file";
                return false;
            }
        }
        j.moves.push_back({rel, !missing});
    }
    // Catches a package with both "a" and "a/b" when neither exists yet; if "a" is already there,
    // the type checks above refuse one of the two.
    for (const auto& d : dirs)
        if (targets.count(d)) {
            error = "the package installs " + d + " both as a file and as a folder";
            return false;
        }
    return true;
}

}  // namespace

bool replaceFileAtomically(const fs::path& source, const fs::path& target, fs::perms newMode, std::error_code& ec) {
    ec.clear();
    fs::create_directories(target.parent_path(), ec);
    if (ec) return false;
    // status may report a missing target through `ec`. That is the normal case of a first copy, so
    // `ec` is cleared again below.
    const auto oldStatus = fs::status(target, ec);
    if (fs::is_directory(oldStatus)) {
        ec = std::make_error_code(std::errc::is_a_directory);
        return false;
    }
    // An existing target keeps its permissions; `newMode` applies only when there was none.
    const fs::perms mode = fs::exists(oldStatus) ? oldStatus.permissions() : newMode;
    ec.clear();
    const fs::path tmp = besideName(target, kStagedSuffix);
    removeFile(tmp);
    std::string error;
    if (!copyRegularFile(source, tmp, mode, error)) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        ec = std::error_code(errno, std::generic_category());
        removeFile(tmp);
        return false;
    }
    return true;
}

// Looks for the delivered name only; an entry already under the final name does not count.
bool carriesMainProgram(const std::vector<ManifestEntry>& entries) {
    for (const auto& e : entries)
        if (e.path == kDeliveredMainProgramName) return true;
    return false;
}

RecoveryResult recoverInstallation(const fs::path& programDir, const InstallStepHook& hook) {
    struct stat st {};
    // Checked before locking, because taking the lock creates the lock file, and a folder with
    // nothing to recover should stay untouched.
    if (::lstat((programDir / kJournalName).c_str(), &st) != 0 && ::lstat((programDir / kDoneName).c_str(), &st) != 0)
        return {};
    const FolderLock lock(programDir);
    if (!lock.held()) return {};  // the installation in progress finishes it
    return recoverLocked(programDir, hook);
}

InstallResult installPackage(const fs::path& programDir, const std::string& publicKeyHex, const VersionFloor& floor,
                             const InstallStepHook& hook) {
    InstallResult r;
    const FolderLock lock(programDir);
    if (!lock.held()) {
        r.detail = "another installation into " + programDir.string() + " is under way";
        return r;
    }
    // Must come before the plan, which reads from the disk which targets have an old file; a
    // half-finished installation would give it wrong answers. No hook is passed, so the step
    // numbers count this installation alone.
    const RecoveryResult earlier = recoverLocked(programDir);
    if (!earlier.ok) {
        r.detail = earlier.detail;
        return r;
    }

    const fs::path mirror = programDir / kMirrorFolderName;
    const PackageCheck check = verifyPackage(mirror.string(), publicKeyHex, floor);
    if (!check.ok) {
        // `refused` marks failures that lie in the package or its plan and would recur;
        // KelvoRestart then drops the update marker. Failures while copying leave it unset, so
        // that the user can try again.
        r.refused = true;
        r.detail = check.error;
        return r;
    }
    if (!carriesMainProgram(check.entries)) {
        // Nothing is copied: a package that cannot put a main program in place is refused whole.
        r.outcome = InstallOutcome::MainProgramNotReplaced;
        r.refused = true;
        r.detail = kNoMainProgramText;
        return r;
    }
    Journal j;
    if (!plan(programDir, check.entries, j, r.detail)) {
        r.refused = true;
        return r;
    }

    // The journal comes before the first change, so that a kill at any later step is rolled back.
    if (!writeJournal(programDir, j, r.detail)) return r;
    int step = 0;
    const auto next = [&] {
        if (hook) hook(++step);
    };
    // `why` is built before the rollback runs, so its errno text is that of the first failure. The
    // rollback's own error is dropped; if it fails, the journal remains and the next recovery goes
    // on from there.
    const auto fail = [&](const std::string& why) {
        std::string ignored;
        rollBack(programDir, j, ignored, {});
        r.detail = why;
        return r;
    };

    for (const auto& d : j.dirs) {
        next();
        if (::mkdir((programDir / d).c_str(), 0777) != 0 && errno != EEXIST)
            return fail("cannot create " + (programDir / d).string() + ": " + errnoText());
    }
    for (size_t i = 0; i < j.moves.size(); ++i) {
        // plan adds exactly one move per entry, in the same order, so one index serves both lists.
        const ManifestEntry& e = check.entries[i];
        const fs::path target = programDir / j.moves[i].target;
        const fs::path staged = besideName(target, kStagedSuffix);
        const fs::path backup = besideName(target, kBackupSuffix);
        struct stat st {};
        // The mask removes the file type bits: 0100755 becomes 0755.
        const fs::perms mode = j.moves[i].hadOld && ::lstat(target.c_str(), &st) == 0
                                   ? static_cast<fs::perms>(st.st_mode & 07777)
                                   : (isProgramFile(e.path) ? kOwnerRwx : kOwnerRw);
        std::string error;
        next();
        removeFile(staged);
        if (!copyRegularFile(mirror / e.path, staged, mode, error)) return fail(error);
        // Checks the staged copy, not the mirror file: these are the very bytes that will be
        // renamed into place, and the mirror may have changed since verifyPackage read it.
        if (!fileMatchesEntry(staged.string(), e))
            return fail(e.path + " changed in the mirror while it was installed");
        if (j.moves[i].hadOld) {
            next();
            removeFile(backup);
            // A hard link keeps the old content under a second name without copying it, while the
            // target stays in place. Where linking fails, a real copy is made with the old file's
            // mode.
            if (::link(target.c_str(), backup.c_str()) != 0 && !copyRegularFile(target, backup, mode, error))
                return fail("cannot keep the old " + target.string() + ": " + error);
        }
    }
    // The backups' names must be on disk before the first target is replaced, or a power loss
    // could leave a new file with nothing to roll back to.
    for (const auto& p : parentsOf(programDir, j)) fsyncPath(p);

    // Targets change only from here on, when all files are staged and checked, so a full disk or a
    // damaged mirror file shows up before any old file is replaced.
    for (const auto& m : j.moves) {
        const fs::path target = programDir / m.target;
        next();
        if (::rename(besideName(target, kStagedSuffix).c_str(), target.c_str()) != 0)
            return fail("cannot move " + target.string() + " into place: " + errnoText());
    }
    // The new files' names must be on disk before the commit, since after it recovery no longer
    // rolls back.
    for (const auto& p : parentsOf(programDir, j)) fsyncPath(p);

    // The commit: from here on the new version stays, whatever happens.
    next();
    if (::rename((programDir / kJournalName).c_str(), (programDir / kDoneName).c_str()) != 0)
        return fail("cannot commit the installation: " + errnoText());
    fsyncPath(programDir);
    next();
    // A kill before or during this step loses nothing: the done file makes the next recovery
    // repeat it.
    dropBackups(programDir, j);

    const bool hadMainProgram = std::any_of(j.moves.begin(), j.moves.end(),
                                            [](const Move& m) { return m.target == kMainProgramName && m.hadOld; });
    // The package is installed and stays committed in this case too; the outcome only reports that
    // no earlier main program was there. `refused` is not set here.
    if (!hadMainProgram) {
        r.outcome = InstallOutcome::MainProgramNotReplaced;
        r.detail = "there was no main program to replace";
        return r;
    }
    r.outcome = InstallOutcome::Success;
    return r;
}

}  // namespace kelvo

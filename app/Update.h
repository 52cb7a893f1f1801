#pragma once
// The online update's download: an FTP client over libcurl that mirrors the server's
// "KelvoUpdate" folder into the local mirror (missing or newer files only), the progress
// hooks of a download run, and the run itself with its status texts. Plain classes, no
// window: the main window wires the callbacks to its controls.

#include "FtpConnection.h"
#include "UpdateConfig.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {

/// One entry of a remote directory listing.
struct RemoteEntry {
    enum class Type { File, Dir, Link, Other };
    std::string name;
    Type type = Type::Other;
    std::int64_t modified = -1;  ///< UTC seconds since 1970, -1 when the listing gives none
};

/// Parses an MLSD listing (RFC 3659). "cdir"/"pdir" entries are left out; an
/// "OS.unix=slink"/"OS.unix=symlink" type is Link.
std::vector<RemoteEntry> parseMlsdListing(const std::string& text);

/// Parses a Unix-style LIST listing; times are not taken from it. A link's name is the
/// part before " -> ". Lines of another form are left out.
std::vector<RemoteEntry> parseUnixListing(const std::string& text);

/// The hour rule of the begin-download hook: true when `remoteTimeText` (hour, minute and
/// second as "HH:MM:SS", the first colon after the hour) is exactly one hour later than
/// `localTime` (seconds since 1970, read in the local time zone) with equal minutes and
/// seconds. Hours are compared as numbers only (00 against 23 is no match). A text
/// without a usable time gives false, so the file is fetched.
bool remoteIsOneHourAhead(const std::string& remoteTimeText, std::time_t localTime);

/// The progress hooks of a download run; the default of each does nothing.
class MyFtp2Progress {
public:
    virtual ~MyFtp2Progress() = default;
    /// Percent of the running transfer; set `abort` to stop the run.
    virtual void PercentDone(int percent, bool& abort) { (void)percent; (void)abort; }
    /// Called before each file is fetched, with its remote path below the synchronised
    /// folder ("/sub/name"); set `skip` to leave the file out.
    virtual void BeginDownloadFile(const std::string& remotePath, bool& skip) { (void)remotePath; (void)skip; }
};

/// An FTP client with the few operations of a download run. Remote paths are relative to
/// the current remote directory; names from listings are never trusted: a name that is
/// not a plain entry name (see isSafeEntryName) or a link on the server is never written,
/// and nothing is written outside the local root.
class FtpClient {
public:
    explicit FtpClient(const UpdateConfig& cfg);

    void setProgressCallback(MyFtp2Progress* progress) { progress_ = progress; }

    /// Opens the control connection and logs in.
    FtpStatus Connect();
    /// Changes into `dir` below the current remote directory.
    FtpStatus ChangeRemoteDir(const std::string& dir);
    /// Mirrors the current remote directory and its sub-directories into `localRoot`
    /// (created owner-only): fetches each file missing locally or newer on the server,
    /// writing it beside its place and renaming it in, with the server's modification time.
    /// The begin-download hook is asked before each file.
    FtpStatus SyncLocalTree(const std::filesystem::path& localRoot);
    /// The last-modified time of `path` (MDTM) as local time "YYYY-MM-DD HH:MM:SS +zzzz";
    /// empty when the server gives none.
    std::string GetLastModifiedTimeByNameStr(const std::string& path);
    /// Logs out and closes the connection.
    FtpStatus Disconnect();
    /// Stops the request in progress and every later one.
    void Cancel() { conn_.cancel(); }

    /// Remote names left out by the name and link checks during the last synchronisation.
    const std::vector<std::string>& refusedNames() const { return refused_; }

private:
    FtpStatus list(const std::string& dir, std::vector<RemoteEntry>& entries);
    FtpStatus syncDir(const std::string& rel, const std::filesystem::path& localDir);
    FtpStatus fetch(const std::string& remote, const std::filesystem::path& local, std::int64_t modified);
    std::int64_t remoteTime(const std::string& remotePath);
    std::string remotePath(const std::string& rel) const;
    static bool percentHook(void* self, int percent);

    FtpConnection conn_;
    MyFtp2Progress* progress_ = nullptr;
    std::string cwd_;  ///< current remote directory below the log-in directory, "" or "a/b/"
    std::vector<std::string> refused_;
};

/// What a download run asks of its window.
struct UpdateRunView {
    std::function<void(const std::string&)> status;         ///< a status text for Label0_Update
    std::function<void(const std::string&)> fileStarting;   ///< a file download starts (remote path)
    std::function<void(int)> percent;                        ///< progress 0..100
};

/// Result of a download run.
struct UpdateRunResult {
    bool succeeded = false;  ///< every FTP step succeeded
    int downloadCount = 0;   ///< files actually fetched
    bool armed = false;      ///< marker written, "Finalize update" may follow
};

/// One download run into `programDir`/KelvoUpdate with the click's status texts. Arms the
/// finalisation (marker "UpdatePending", owner-only) only when files came and the package
/// passes verifyPackage with cfg.publicKey. `Cancel` (from a nested event loop or another
/// thread) stops it at the next progress tick.
class UpdateDownloadRun : private MyFtp2Progress {
public:
    UpdateDownloadRun(const UpdateConfig& cfg, std::filesystem::path programDir, UpdateRunView view);
    UpdateRunResult Run();
    void Cancel() { client_.Cancel(); }
    int DownloadCount() const { return downloadCount_; }

private:
    void PercentDone(int percent, bool& abort) override;
    void BeginDownloadFile(const std::string& remotePath, bool& skip) override;
    void say(const std::string& text) { if (view_.status) view_.status(text); }

    UpdateConfig cfg_;
    std::filesystem::path programDir_;
    UpdateRunView view_;
    FtpClient client_;
    int downloadCount_ = 0;
};

/// Checks the mirror of `programDir` and puts the delivered restarter ("KelvoRestart.ex",
/// when the package lists it) in place as "KelvoRestart". Returns an empty text on success,
/// otherwise the status text to show; the restarter is then left untouched.
std::string prepareRestarter(const std::filesystem::path& programDir, const std::string& publicKeyHex);

/// The status text for a package that fails verification.
inline constexpr const char* kUpdateRefusedText = "Update refused: the package failed its signature check";
/// The status text when update.ini names no publisher key.
inline constexpr const char* kNoUpdateKeyText = "Update refused: no publisher key configured";

}  // namespace kelvo

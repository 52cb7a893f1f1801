#pragma once
// The online update's download: an FTP client over libcurl that mirrors the package of
// the server's "KelvoUpdate" folder into the local mirror (missing, newer or changed files
// only), the progress hooks of a download run, and the run itself with its status texts.
// Plain classes, no window: the main window wires the callbacks to its controls.

#include "FtpConnection.h"
#include "Manifest.h"
#include "UpdateConfig.h"

#include <cstdint>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {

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
    virtual void PercentDone(int percent, bool& abort) {
        (void)percent;
        (void)abort;
    }
    /// Called before each file is fetched, with its remote path below the synchronised
    /// folder ("/sub/name"); set `skip` to leave the file out.
    virtual void BeginDownloadFile(const std::string& remotePath, bool& skip) {
        (void)remotePath;
        (void)skip;
    }
};

/// The server's package as announced by its signed manifest.
struct RemotePackage {
    std::string manifest;                ///< bytes of manifest.txt
    std::string signature;               ///< bytes of manifest.sig
    std::vector<ManifestEntry> entries;  ///< the files it lists, checked against the signature
};

/// An FTP client with the few operations of a download run. Remote paths are relative to
/// the current remote directory. Only files a checked manifest lists are fetched, each
/// limited to its listed size; nothing is written outside the local root, and no link in
/// the local mirror is followed.
class FtpClient {
public:
    explicit FtpClient(const UpdateConfig& cfg);

    void setProgressCallback(MyFtp2Progress* progress) { progress_ = progress; }

    /// Opens the control connection and logs in.
    FtpStatus Connect();
    /// Changes into `dir` below the current remote directory.
    FtpStatus ChangeRemoteDir(const std::string& dir);
    /// Fetches manifest.txt and manifest.sig of the current remote directory into memory,
    /// each at most kMaxManifestBytes; a larger one fails with NotAsListed.
    FtpStatus FetchManifest(std::string& manifest, std::string& signature);
    /// Mirrors `package` into `localRoot` (folders created owner-only): every listed file,
    /// then manifest.txt and manifest.sig, that is missing locally, newer on the server or
    /// different from its entry. The begin-download hook is asked before each. A file is
    /// written beside its place and renamed in, with the server's modification time, only
    /// when it has its listed size and SHA-256; a larger or different one ends the
    /// synchronisation with NotAsListed, and nothing of it is kept. The manifest files are
    /// written from `package` itself, so they are the bytes that were checked.
    FtpStatus SyncLocalTree(const std::filesystem::path& localRoot, const RemotePackage& package);
    /// The last-modified time of `path` (MDTM) as local time "YYYY-MM-DD HH:MM:SS +zzzz";
    /// empty when the server gives none.
    std::string GetLastModifiedTimeByNameStr(const std::string& path);
    /// Logs out and closes the connection.
    FtpStatus Disconnect();
    /// Stops the request in progress and every later one (thread-safe).
    void Cancel() { conn_.cancel(); }
    bool cancelled() const { return conn_.cancelled(); }
    /// Every request ends with Deadline once `deadline` has passed.
    void setDeadline(std::chrono::steady_clock::time_point deadline) { conn_.setDeadline(deadline); }

private:
    FtpStatus fetchToMemory(const std::string& remote, std::string& out);
    FtpStatus fetch(const std::string& remote, const std::filesystem::path& local, std::int64_t modified,
                    const ManifestEntry& entry);
    FtpStatus syncFile(const std::filesystem::path& localRoot, const std::string& path, const ManifestEntry* entry,
                       const std::string* bytes);
    std::int64_t remoteTime(const std::string& remotePath);
    std::string remotePath(const std::string& rel) const;
    static bool percentHook(void* self, int percent);

    FtpConnection conn_;
    MyFtp2Progress* progress_ = nullptr;
    std::string cwd_;  ///< current remote directory below the log-in directory, "" or "a/b/"
};

/// What a download run asks of its window.
struct UpdateRunView {
    std::function<void(const std::string&)> status;        ///< a status text for Label0_Update
    std::function<void(const std::string&)> fileStarting;  ///< a file download starts (remote path)
    std::function<void(int)> percent;                      ///< progress 0..100
};

/// Result of a download run.
struct UpdateRunResult {
    bool succeeded = false;  ///< every FTP step succeeded
    int downloadCount = 0;   ///< files actually fetched
    bool armed = false;      ///< marker written, "Finalize update" may follow
};

/// One download run into `programDir`/KelvoUpdate with the click's status texts. The
/// server's manifest is fetched and checked first (signature under cfg.publicKey, package
/// newer than this program); a package that fails gets its refusal text and nothing else is
/// downloaded. The whole run ends by cfg.updateTimeout (deadlineText). A file whose listed
/// size does not fit on the disk is not started. Arms the finalisation (marker "UpdatePending", owner-only) only when files
/// came and the mirror then passes verifyPackage. `Cancel` (from a nested event loop or
/// another thread) stops it at the next progress tick.
class UpdateDownloadRun : private MyFtp2Progress {
public:
    UpdateDownloadRun(const UpdateConfig& cfg, std::filesystem::path programDir, UpdateRunView view);
    UpdateRunResult Run();
    /// Thread-safe: the run ends with kUpdateCancelledText at its next progress tick.
    void Cancel() { client_.Cancel(); }
    int DownloadCount() const { return downloadCount_; }

private:
    std::string failureText(const FtpStatus& s, const char* stepText) const;
    void PercentDone(int percent, bool& abort) override;
    void BeginDownloadFile(const std::string& remotePath, bool& skip) override;
    void say(const std::string& text) {
        if (view_.status) view_.status(text);
    }

    UpdateConfig cfg_;
    std::filesystem::path programDir_;
    UpdateRunView view_;
    FtpClient client_;
    int downloadCount_ = 0;
};

/// Checks the mirror of `programDir` (signature, files, and a version newer than this
/// program) and puts the delivered restarter ("KelvoRestart.ex", when the package lists it)
/// in place as "KelvoRestart". Returns an empty text on success, otherwise the status text
/// to show; the restarter is then left untouched.
std::string prepareRestarter(const std::filesystem::path& programDir, const std::string& publicKeyHex);

/// The status text for a package whose signature does not hold.
inline constexpr const char* kUpdateRefusedText = "Update refused: the package failed its signature check";
/// "Update refused: the package failed its <check> check", with " (<file>)" when one is named.
std::string checkFailedText(const std::string& check, const std::string& file = {});
/// The status text for a package refused by `check`: which check failed, and on which file.
std::string refusalText(const PackageCheck& check);
/// The status text of a download run cancelled by the user.
inline constexpr const char* kUpdateCancelledText = "Update cancelled";
/// The status text of a download run stopped by its overall limit of `seconds`.
std::string deadlineText(long seconds);
/// The status text for a signed package that carries no main program.
inline constexpr const char* kNoMainProgramRefusedText = "Update refused: the package carries no main program";
/// The status text when update.ini names no publisher key.
inline constexpr const char* kNoUpdateKeyText = "Update refused: no publisher key configured";
/// The status text for a correctly signed package that is not newer than this program.
std::string versionRefusedText(const std::string& packageVersion);

}  // namespace kelvo

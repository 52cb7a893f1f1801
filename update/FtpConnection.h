#pragma once
// One libcurl easy handle set up for the update server, with curl's error codes mapped
// in one place. Shared by the status probe and the update download.

#include "UpdateConfig.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <string>

namespace kelvo {

/// What went wrong with an FTP request, coarse enough for a status text.
enum class FtpError {
    None,
    NoHost,        ///< update.ini names no server
    Resolve,       ///< host name unknown
    Connect,       ///< nothing listening, refused, or the connect timed out
    Login,         ///< account refused
    RemoteAccess,  ///< folder or file missing on the server, or no permission
    Tls,           ///< TLS refused, or the server certificate failed verification
    Timeout,
    Aborted,           ///< stopped through the progress callback
    Transfer,          ///< the data connection or the transfer failed
    LocalFile,         ///< the local mirror could not be written
    NotAsListed,       ///< not the listed content
    LargerThanListed,  ///< larger than the size the manifest states
    NoSpace,           ///< the local disk has less free space than the file's listed size
    Deadline,          ///< the whole update took longer than its limit
    Other
};

/// Outcome of one request: the error class and curl's message (never the password).
struct FtpStatus {
    FtpStatus() = default;
    FtpStatus(FtpError e, std::string m, std::string f = {}) : error(e), message(std::move(m)), file(std::move(f)) {}
    FtpError error = FtpError::None;
    std::string message;
    std::string file;  ///< the remote file a transfer failed on, when known
    bool ok() const { return error == FtpError::None; }
};

/// Maps a curl result to an FtpStatus; `detail` is curl's error buffer (may be empty).
FtpStatus mapCurlResult(CURLcode code, const char* detail);

/// Calls curl_global_init once per process (thread-safe).
void ensureCurlGlobalInit();

/// Owns one CURL easy handle set up for the configured server: user and password as
/// options (never in the URL), explicit TLS with verification unless Security=plain,
/// `CaFile` as the trust anchor when given, the transfer limits of the configuration
/// (low speed over a window, and an overall limit for each request), FTP only, no signals.
/// Copies are deleted.
class FtpConnection {
public:
    /// `connectTimeoutSec`: limit for TCP connect plus log-in.
    FtpConnection(const UpdateConfig& cfg, long connectTimeoutSec);
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;
    FtpConnection(FtpConnection&& other) noexcept;
    FtpConnection& operator=(FtpConnection&& other) noexcept;

    CURL* handle() const { return curl_; }
    const UpdateConfig& config() const { return cfg_; }

    /// "ftp://host:port/" followed by the escaped '/'-separated `path` (append '/' for a folder).
    std::string url(const std::string& path) const;

    /// Resets the per-request options (body, custom command, write target, file time, size
    /// limit, expected size) and keeps the connection. Call before setting up each request.
    void resetRequest();

    /// The next request transfers no file (log-in, folder change, time query).
    void setNoBody();

    /// The size the next transfer should have, for the percent when the server names none.
    void setExpectedSize(curl_off_t bytes) { expectedBytes_ = bytes; }

    /// Runs the request set up on handle() and maps its result. Fails with NoHost without
    /// touching the network when no host is configured. The connection stays open for the
    /// next request unless the request forbids it.
    FtpStatus perform();

    /// Percent hook for the transfer in progress (0..100); return true to abort. Called when
    /// the percent of a file transfer changes, and with the last percent again every kTickMs
    /// while any request runs, however slow or stalled the server, so a caller that serves
    /// its window from the hook stays responsive.
    using PercentFn = bool (*)(void* user, int percent);
    static constexpr int kTickMs = 200;
    void setPercentHook(PercentFn fn, void* user) {
        percentFn_ = fn;
        percentUser_ = user;
    }

    /// Requests end with Deadline once `deadline` has passed: a running one at its next
    /// progress tick (or by its own time limit, cut to what is left), later ones at once.
    void setDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
    bool deadlinePassed() const {
        return deadline_ != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() >= deadline_;
    }

    /// Any request in progress (on any thread) ends with Aborted at its next progress tick.
    void cancel() { cancelled_ = true; }
    /// Also abort while `*flag` is true (the flag must outlive the connection).
    void setCancelFlag(const std::atomic<bool>* flag) { externalCancel_ = flag; }
    bool cancelled() const { return cancelled_ || (externalCancel_ && *externalCancel_); }

private:
    static int onProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t);
    void applyOptions();
    void tick();
    bool callHook(int percent);

    CURL* curl_ = nullptr;
    CURLM* multi_ = nullptr;  ///< runs each request in steps of at most kTickMs; keeps the connection
    UpdateConfig cfg_;
    long connectTimeoutSec_ = 10;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    PercentFn percentFn_ = nullptr;
    void* percentUser_ = nullptr;
    int lastPercent_ = -1;  ///< of this request, -1 before its first
    int shownPercent_ = 0;  ///< last percent given to the hook
    std::chrono::steady_clock::time_point lastHookCall_{};
    curl_off_t expectedBytes_ = 0;
    bool noBody_ = false;
    bool hookAborted_ = false;
    std::chrono::steady_clock::time_point deadline_{};  ///< none while default
    std::atomic<bool> cancelled_{false};
    const std::atomic<bool>* externalCancel_ = nullptr;
};

}  // namespace kelvo

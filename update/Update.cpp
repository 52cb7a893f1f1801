#include "Update.h"

#include "Installer.h"
#include "Manifest.h"
#include "UpdateNames.h"
#include "PackageVersion.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvo {
namespace {

// Where a transfer's bytes go: a string or a file, never more than `limit` bytes.
struct Sink {
    std::string* text = nullptr;
    int fd = -1;
    std::uint64_t limit = 0;
    std::uint64_t written = 0;
    bool overLimit = false;
};

size_t writeToSink(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t total = size * n;
    if (total > sink->limit - sink->written) {
        sink->overLimit = true;
        return 0;  // curl reports CURLE_WRITE_ERROR
    }
    if (sink->text) {
        sink->text->append(data, total);
    } else {
        size_t done = 0;
        while (done < total) {
            const ssize_t w = ::write(sink->fd, data + done, total - done);
            if (w <= 0) return 0;
            done += static_cast<size_t>(w);
        }
    }
    sink->written += total;
    return total;
}

bool twoDigits(const std::string& s, size_t pos, int& value) {
    if (pos + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])) ||
        !std::isdigit(static_cast<unsigned char>(s[pos + 1])))
        return false;
    value = (s[pos] - '0') * 10 + (s[pos + 1] - '0');
    return true;
}

// Last-write time of a regular file (not a link), -1 otherwise.
std::int64_t localFileTime(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_mtime);
}

bool percentTrampoline(void* user, int percent) {
    auto* progress = static_cast<MyFtp2Progress*>(user);
    bool abort = false;
    if (progress) progress->PercentDone(percent, abort);
    return abort;
}

// Creates the folders of `rel` below `root` (owner-only), refusing a link or a file on the
// way; returns the path of the file itself.
fs::path safeLocalPath(const fs::path& root, const std::string& rel, FtpStatus& s) {
    std::vector<std::string> parts;
    std::istringstream in(rel);
    for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
    fs::path p = root;
    for (const std::string& part : parts) {
        std::error_code ec;
        const auto st = fs::symlink_status(p, ec);
        if (fs::is_symlink(st)) {
            s = {FtpError::LocalFile, p.string() + " is a link"};
            return {};
        }
        if (!fs::exists(st)) {
            if (!fs::create_directory(p, ec) || ec) {
                s = {FtpError::LocalFile, "cannot create " + p.string()};
                return {};
            }
            fs::permissions(p, fs::perms::owner_all, ec);
        } else if (!fs::is_directory(st)) {
            s = {FtpError::LocalFile, p.string() + " is not a folder"};
            return {};
        }
        p /= part;
    }
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(p, ec))) s = {FtpError::LocalFile, p.string() + " is a folder"};
    return p;
}

void setFileTime(const fs::path& p, std::int64_t modified) {
    if (modified < 0) return;
    const struct timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Writes `bytes` beside `local` and renames it in.
FtpStatus writeLocalFile(const fs::path& local, const std::string& bytes, std::int64_t modified) {
    const fs::path tmp = local.parent_path() / ("." + local.filename().string() + ".part");
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {FtpError::LocalFile, "cannot write " + tmp.string()};
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(tmp.c_str(), local.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return {FtpError::LocalFile, "cannot write " + local.string()};
    }
    setFileTime(local, modified);
    return {};
}

bool sameContent(const fs::path& p, const std::string& bytes) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec)) || fs::file_size(p, ec) != bytes.size()) return false;
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str() == bytes;
}

}  // namespace

bool remoteIsOneHourAhead(const std::string& remoteTimeText, std::time_t localTime) {
    const size_t colon = remoteTimeText.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    const size_t next = remoteTimeText.find(':', colon + 1);
    int h = 0, m = 0, s = 0;
    if (next == std::string::npos || !twoDigits(remoteTimeText, colon - 2, h) ||
        !twoDigits(remoteTimeText, colon + 1, m) || !twoDigits(remoteTimeText, next + 1, s))
        return false;
    std::tm local{};
    if (!localtime_r(&localTime, &local)) return false;
    return h - local.tm_hour == 1 && m == local.tm_min && s == local.tm_sec;
}

// --- FtpClient -------------------------------------------------------------------------

FtpClient::FtpClient(const UpdateConfig& cfg) : conn_(cfg, 15) { conn_.setPercentHook(&FtpClient::percentHook, this); }

bool FtpClient::percentHook(void* self, int percent) {
    return percentTrampoline(static_cast<FtpClient*>(self)->progress_, percent);
}

std::string FtpClient::remotePath(const std::string& rel) const { return cwd_ + rel; }

FtpStatus FtpClient::Connect() {
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url("").c_str());
    conn_.setNoBody();
    return conn_.perform();
}

FtpStatus FtpClient::ChangeRemoteDir(const std::string& dir) {
    if (!isSafeRelativePath(dir)) return {FtpError::RemoteAccess, "bad remote folder name"};
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url(remotePath(dir + "/")).c_str());
    conn_.setNoBody();
    FtpStatus s = conn_.perform();
    if (s.ok()) cwd_ += dir + "/";
    return s;
}

FtpStatus FtpClient::Disconnect() {
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url(cwd_).c_str());
    conn_.setNoBody();
    curl_easy_setopt(conn_.handle(), CURLOPT_FORBID_REUSE, 1L);  // QUIT and close after this request
    return conn_.perform();
}

std::int64_t FtpClient::remoteTime(const std::string& path) {
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url(remotePath(path)).c_str());
    conn_.setNoBody();
    curl_easy_setopt(conn_.handle(), CURLOPT_FILETIME, 1L);
    curl_off_t t = -1;
    if (!conn_.perform().ok() || curl_easy_getinfo(conn_.handle(), CURLINFO_FILETIME_T, &t) != CURLE_OK) return -1;
    return static_cast<std::int64_t>(t);
}

std::string FtpClient::GetLastModifiedTimeByNameStr(const std::string& path) {
    const std::int64_t t = remoteTime(path);
    if (t < 0) return {};
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    char buf[64];
    if (!localtime_r(&tt, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm)) return {};
    return buf;
}

FtpStatus FtpClient::fetchToMemory(const std::string& remote, std::string& out) {
    out.clear();
    Sink sink;
    sink.text = &out;
    sink.limit = kMaxManifestBytes;
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url(remotePath(remote)).c_str());
    curl_easy_setopt(conn_.handle(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxManifestBytes));
    curl_easy_setopt(conn_.handle(), CURLOPT_WRITEFUNCTION, &writeToSink);
    curl_easy_setopt(conn_.handle(), CURLOPT_WRITEDATA, &sink);
    FtpStatus s = conn_.perform();
    if (sink.overLimit) s = {FtpError::LargerThanListed, remote + " is larger than a manifest may be"};
    s.file = remote;
    return s;
}

FtpStatus FtpClient::FetchManifest(std::string& manifest, std::string& signature) {
    const FtpStatus s = fetchToMemory(kManifestName, manifest);
    return s.ok() ? fetchToMemory(kSignatureName, signature) : s;
}

FtpStatus FtpClient::fetch(const std::string& remote, const fs::path& local, std::int64_t modified,
                           const ManifestEntry& entry) {
    const fs::path tmp = local.parent_path() / ("." + local.filename().string() + ".part");
    ::unlink(tmp.c_str());
    // The signed size must fit before a byte is written, so that a huge entry cannot fill
    // the disk on its way to a failing hash.
    struct statvfs fsInfo {};
    if (::statvfs(local.parent_path().c_str(), &fsInfo) == 0 &&
        static_cast<std::uint64_t>(fsInfo.f_bavail) * fsInfo.f_frsize < entry.size)
        return {FtpError::NoSpace, "not enough free disk space for " + remote, remote};
    Sink sink;
    sink.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (sink.fd < 0) return {FtpError::LocalFile, "cannot write " + tmp.string()};
    sink.limit = entry.size;
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url(remotePath(remote)).c_str());
    // A server that announces more than the listed size is stopped before the transfer,
    // one that sends more at the first byte too many.
    if (entry.size > 0)
        curl_easy_setopt(conn_.handle(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(entry.size));
    curl_easy_setopt(conn_.handle(), CURLOPT_WRITEFUNCTION, &writeToSink);
    curl_easy_setopt(conn_.handle(), CURLOPT_WRITEDATA, &sink);
    conn_.setExpectedSize(static_cast<curl_off_t>(entry.size));
    FtpStatus s = conn_.perform();
    if (sink.overLimit) s = {FtpError::LargerThanListed, remote + " is larger than its manifest entry"};
    if (::fsync(sink.fd) != 0 && s.ok()) s = {FtpError::LocalFile, "cannot write " + tmp.string()};
    if (::close(sink.fd) != 0 && s.ok()) s = {FtpError::LocalFile, "cannot write " + tmp.string()};
    if (s.ok() && !fileMatchesEntry(tmp.string(), entry)) {
        std::error_code ec;
        s = fs::file_size(tmp, ec) != entry.size
                ? FtpStatus{FtpError::LargerThanListed, remote + " is not of its listed size"}
                : FtpStatus{FtpError::NotAsListed, remote + " does not match its manifest entry"};
    }
    if (s.ok() && ::rename(tmp.c_str(), local.c_str()) != 0)
        s = {FtpError::LocalFile, "cannot write " + local.string()};
    if (!s.ok()) {
        ::unlink(tmp.c_str());
        s.file = remote;
        return s;
    }
    setFileTime(local, modified);
    return s;
}

FtpStatus FtpClient::syncFile(const fs::path& localRoot, const std::string& path, const ManifestEntry* entry,
                              const std::string* bytes) {
    FtpStatus s;
    const fs::path local = safeLocalPath(localRoot, path, s);
    if (!s.ok()) return s;
    const std::int64_t modified = remoteTime(path);
    const std::int64_t localTime = localFileTime(local);
    const bool current = localTime >= 0 && (modified < 0 || modified <= localTime) &&
                         (entry ? fileMatchesEntry(local.string(), *entry) : sameContent(local, *bytes));
    if (current) return {};
    bool skip = false;
    if (progress_) progress_->BeginDownloadFile("/" + path, skip);
    if (skip) return {};
    if (entry) return fetch(path, local, modified, *entry);
    s = writeLocalFile(local, *bytes, modified);
    bool abort = false;
    if (s.ok() && progress_) progress_->PercentDone(100, abort);  // fetched with the manifest check
    return s;
}

FtpStatus FtpClient::SyncLocalTree(const fs::path& localRoot, const RemotePackage& package) {
    for (const ManifestEntry& e : package.entries) {
        const FtpStatus s = syncFile(localRoot, e.path, &e, nullptr);
        if (!s.ok()) return s;
    }
    // The manifest last, so that a mirror with the new manifest has all its files.
    const FtpStatus s = syncFile(localRoot, kManifestName, nullptr, &package.manifest);
    return s.ok() ? syncFile(localRoot, kSignatureName, nullptr, &package.signature) : s;
}

// --- UpdateDownloadRun -----------------------------------------------------------------

UpdateDownloadRun::UpdateDownloadRun(const UpdateConfig& cfg, fs::path programDir, UpdateRunView view)
    : cfg_(cfg), programDir_(std::move(programDir)), view_(std::move(view)), client_(cfg) {
    client_.setProgressCallback(this);
}

void UpdateDownloadRun::PercentDone(int percent, bool& abort) {
    abort = false;
    if (view_.percent) view_.percent(percent);
}

void UpdateDownloadRun::BeginDownloadFile(const std::string& remotePath, bool& skip) {
    ++downloadCount_;
    skip = false;
    // The time is asked by the file's own path, so files of sub-folders get their own time.
    const std::string rel = !remotePath.empty() && remotePath[0] == '/' ? remotePath.substr(1) : remotePath;
    const std::string remoteTime = client_.GetLastModifiedTimeByNameStr(rel);
    const std::int64_t localTime = localFileTime(programDir_ / kMirrorFolderName / rel);
    if (localTime >= 0 && remoteIsOneHourAhead(remoteTime, static_cast<std::time_t>(localTime))) {
        --downloadCount_;
        skip = true;
        return;
    }
    if (view_.fileStarting) view_.fileStarting(remotePath);
}

std::string UpdateDownloadRun::failureText(const FtpStatus& s, const char* stepText) const {
    if (client_.cancelled()) return kUpdateCancelledText;
    switch (s.error) {
        case FtpError::Deadline:
            return deadlineText(cfg_.updateTimeout);
        case FtpError::NotAsListed:
            return checkFailedText("content", s.file);
        case FtpError::LargerThanListed:
            return checkFailedText("size", s.file);
        case FtpError::NoSpace:
            return std::string(stepText) + ": not enough free disk space for " + s.file;
        default:
            return stepText;
    }
}

UpdateRunResult UpdateDownloadRun::Run() {
    UpdateRunResult r;
    if (cfg_.publicKey.empty() && !cfg_.host.empty()) {
        // Nothing could be checked, so nothing is fetched. Without a server at all the
        // connection problem below is what the user needs to hear first.
        say(kNoUpdateKeyText);
        return r;
    }
    client_.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(cfg_.updateTimeout));
    say("Connecting to remote server ...");
    if (const FtpStatus s = client_.Connect(); !s.ok()) {
        say(failureText(s, "Problem connecting to remote server"));
        return r;
    }
    say("Connected");
    say("Entering update folder on the server ...");
    if (const FtpStatus s = client_.ChangeRemoteDir(kMirrorFolderName); !s.ok()) {
        say(failureText(s, "Problem entering update folder"));
        return r;
    }
    say("Inside update folder");
    say("Searching for fresh files ...");
    downloadCount_ = 0;

    // The signed manifest first: only what it lists, and no more than it says, is fetched.
    RemotePackage package;
    const FtpStatus fetched = client_.FetchManifest(package.manifest, package.signature);
    if (!fetched.ok()) {
        say(failureText(fetched, "Problem downloading files"));
        return r;
    }
    PackageCheck check = checkManifest(package.manifest, package.signature, cfg_.publicKey, {programVersion(), false});
    if (check.versionRefused && compareVersions(check.version, programVersion()) == 0) {
        // The package of this very program: the usual state of a server between releases.
        r.succeeded = true;
        say("No update available at this moment");
        return r;
    }
    if (!check.ok) {
        say(refusalText(check));
        return r;
    }
    if (!carriesMainProgram(check.entries)) {
        // The restarter could not put it in place: offering it would fail at every start.
        say(kNoMainProgramRefusedText);
        return r;
    }
    package.entries = std::move(check.entries);

    const fs::path mirror = programDir_ / kMirrorFolderName;
    const FtpStatus synced = client_.SyncLocalTree(mirror, package);
    r.downloadCount = downloadCount_;
    if (!synced.ok()) {
        say(failureText(synced, "Problem downloading files"));
        return r;
    }
    say("Disconnecting from the server ...");
    if (const FtpStatus s = client_.Disconnect(); !s.ok()) {
        say(failureText(s, "Problem disconnecting from server"));
        return r;
    }
    say("Update downloaded successfully");
    r.succeeded = true;
    if (downloadCount_ == 0) {
        say("No update available at this moment");
        return r;
    }
    if (const PackageCheck mirrored = verifyPackage(mirror.string(), cfg_.publicKey, {programVersion(), false});
        !mirrored.ok) {
        say(refusalText(mirrored));
        return r;
    }
    const fs::path marker = programDir_ / kUpdateMarkerName;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    r.armed = true;
    say("Click Finalize ... to complete update");
    return r;
}

std::string checkFailedText(const std::string& check, const std::string& file) {
    return "Update refused: the package failed its " + check + " check" + (file.empty() ? "" : " (" + file + ")");
}

std::string refusalText(const PackageCheck& check) {
    switch (check.problem) {
        case PackageProblem::NoKey:
            return kNoUpdateKeyText;
        case PackageProblem::Version:
            return versionRefusedText(check.version);
        case PackageProblem::Format:
            return checkFailedText("format", check.file);
        case PackageProblem::Path:
            return checkFailedText("path", check.file);
        case PackageProblem::Size:
            return checkFailedText("size", check.file);
        case PackageProblem::Content:
            return checkFailedText("content", check.file);
        default:
            return kUpdateRefusedText;
    }
}

std::string deadlineText(long seconds) {
    return "Update stopped: it took longer than its limit of " + std::to_string(seconds) + " s";
}

std::string versionRefusedText(const std::string& packageVersion) {
    return "Update refused: version " + packageVersion + " is not newer than the installed " + programVersion();
}

std::string prepareRestarter(const fs::path& programDir, const std::string& publicKeyHex) {
    if (publicKeyHex.empty()) return kNoUpdateKeyText;
    const fs::path mirror = programDir / kMirrorFolderName;
    const PackageCheck check = verifyPackage(mirror.string(), publicKeyHex, {programVersion(), false});
    if (!check.ok) return refusalText(check);
    if (!carriesMainProgram(check.entries)) return kNoMainProgramRefusedText;
    for (const auto& e : check.entries) {
        if (e.path != kDeliveredRestarterName) continue;
        std::error_code ec;
        // Not fatal: the restarter in place installs the package as well.
        replaceFileAtomically(mirror / e.path, programDir / kRestarterName, fs::perms::owner_all, ec);
    }
    return {};
}

}  // namespace kelvo

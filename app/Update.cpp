/*
 * Mirrors a server folder over FTP into a local folder, then decides whether the result may be
 * installed. Run() drives the client in a fixed order: connect, change folder, synchronise,
 * disconnect, verify. syncDir() lists a folder, compares times and fetches file by file, calling
 * back into the run before a fetch. All requests share one connection object, so each first resets
 * it and then sets its own options, while cwd_ carries the remote folder from request to request.
 * prepareRestarter() stands apart from the run and verifies the mirror for itself.
 */
#include "Update.h"

#include "Installer.h"
#include "Manifest.h"
#include "UpdateNames.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvo {
namespace {

// Collects a listing in a string; returning the full size tells curl to go on.
size_t appendToString(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

size_t writeToFd(char* data, size_t size, size_t n, void* fd) {
    const size_t total = size * n;
    size_t done = 0;
    // write() may take fewer bytes than asked, so the rest is offered again: if 600 of 1000 bytes
    // were taken, the next call starts at offset 600 with 400 left.
    while (done < total) {
        const ssize_t w = ::write(*static_cast<int*>(fd), data + done, total - done);
        if (w <= 0) return 0;  // curl reports CURLE_WRITE_ERROR
        done += static_cast<size_t>(w);
    }
    return total;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        // getline() cuts at LF only; the CR of a CRLF line end would otherwise become part of the
        // file name.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty()) out.push_back(l);
    }
    return out;
}

// "YYYYMMDDHHMMSS[.sss]" in UTC (RFC 3659) to seconds since 1970; -1 when malformed.
std::int64_t parseMlsdTime(const std::string& v) {
    // All 14 digits are checked before the conversions, so the std::stoi calls below cannot throw.
    // A fraction after them is ignored.
    if (v.size() < 14) return -1;
    for (size_t i = 0; i < 14; ++i)
        if (!std::isdigit(static_cast<unsigned char>(v[i]))) return -1;
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: "20240305..." gives 124 and 2.
    tm.tm_year = std::stoi(v.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(v.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(v.substr(6, 2));
    tm.tm_hour = std::stoi(v.substr(8, 2));
    tm.tm_min = std::stoi(v.substr(10, 2));
    tm.tm_sec = std::stoi(v.substr(12, 2));
    // timegm() reads the fields as UTC; mktime() would shift them by the local time zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

// Sets `value` only when both characters exist and are digits: "07" gives 7.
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
    // lstat() looks at a link itself, so a local link counts as no file: syncDir() then fetches
    // the file, and the rename in fetch() replaces the link, not its target.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_mtime);
}

bool percentTrampoline(void* user, int percent) {
    auto* progress = static_cast<MyFtp2Progress*>(user);
    bool abort = false;
    // With no callback attached `abort` stays false and the transfer goes on.
    if (progress) progress->PercentDone(percent, abort);
    return abort;
}

}  // namespace

std::vector<RemoteEntry> parseMlsdListing(const std::string& text) {
    std::vector<RemoteEntry> out;
    for (const std::string& l : lines(text)) {
        // The first space ends the facts, later ones belong to the name: "type=file;size=3; a
        // b.txt" gives "a b.txt".
        const size_t space = l.find(' ');
        if (space == std::string::npos) continue;
        RemoteEntry e;
        e.name = l.substr(space + 1);
        std::istringstream facts(l.substr(0, space));
        std::string type;
        for (std::string fact; std::getline(facts, fact, ';');) {
            // Cut at the first '=' only: "type=OS.unix=slink:/x" gives the key "type" and the
            // value "OS.unix=slink:/x", which the prefix test below needs whole.
            const size_t eq = fact.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = lower(fact.substr(0, eq));
            if (key == "type") type = lower(fact.substr(eq + 1));
            else if (key == "modify") e.modified = parseMlsdTime(fact.substr(eq + 1));
        }
        if (type == "cdir" || type == "pdir") continue;
        // A type that matches none of these stays Other, which syncDir() refuses.
        if (type == "file") e.type = RemoteEntry::Type::File;
        else if (type == "dir") e.type = RemoteEntry::Type::Dir;
        else if (type.rfind("os.unix=slink", 0) == 0 || type.rfind("os.unix=symlink", 0) == 0)
            e.type = RemoteEntry::Type::Link;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<RemoteEntry> parseUnixListing(const std::string& text) {
    std::vector<RemoteEntry> out;
    for (const std::string& l : lines(text)) {
        // perms links owner group size month day time-or-year name
        size_t pos = 0;
        int field = 0;
        // Steps over eight fields parted by runs of spaces, so that `pos` ends on the name and
        // spaces inside it survive: "-rw-r--r-- 1 u g 12 Jan 02 10:00 a b.txt" gives "a b.txt".
        while (field < 8 && pos < l.size()) {
            while (pos < l.size() && l[pos] != ' ') ++pos;
            while (pos < l.size() && l[pos] == ' ') ++pos;
            ++field;
        }
        if (field < 8 || pos >= l.size() || l.size() < 10) continue;
        RemoteEntry e;
        e.name = l.substr(pos);
        switch (l[0]) {
            case '-': e.type = RemoteEntry::Type::File; break;
            case 'd': e.type = RemoteEntry::Type::Dir; break;
            case 'l': {
                e.type = RemoteEntry::Type::Link;
                const size_t arrow = e.name.find(" -> ");
                // list() matches links against the MLSD names, which carry no target in this form.
                if (arrow != std::string::npos) e.name.resize(arrow);
                break;
            }
            // This continue acts on the for loop: devices, sockets and other kinds are left out.
            default: continue;
        }
        if (e.name == "." || e.name == "..") continue;
        out.push_back(std::move(e));
    }
    return out;
}

// In "2024-05-01 14:30:05 +0200" the colons stand at 13 and 16, so the digits are read at 11, 14
// and 17. A local time of 13:30:05 then gives true, 13:30:06 false.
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

FtpClient::FtpClient(const UpdateConfig& cfg) : conn_(cfg, 15) {
    // Hands out this object's address, so the client must stay where it was built while the
    // connection can call back.
    conn_.setPercentHook(&FtpClient::percentHook, this);
}

bool FtpClient::percentHook(void* self, int percent) {
    // Reads progress_ at each tick, so a callback set after construction is used too.
    return percentTrampoline(static_cast<FtpClient*>(self)->progress_, percent);
}

std::string FtpClient::remotePath(const std::string& rel) const { return cwd_ + rel; }

FtpStatus FtpClient::Connect() {
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url("").c_str());
    // No body is asked for: the request serves only to log in, and its status tells whether that
    // worked.
    curl_easy_setopt(conn_.handle(), CURLOPT_NOBODY, 1L);
    return conn_.perform();
}

FtpStatus FtpClient::ChangeRemoteDir(const std::string& dir) {
    // The name becomes part of the URL, so a bad one is turned down before a request is made.
    if (!isSafeRelativePath(dir)) return {FtpError::RemoteAccess, "bad remote folder name"};
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url(remotePath(dir + "/")).c_str());
    curl_easy_setopt(conn_.handle(), CURLOPT_NOBODY, 1L);
    FtpStatus s = conn_.perform();
    // Grows only once the server has accepted the folder: after "a", cwd_ is "a/" and
    // remotePath("sub/x") gives "a/sub/x". The closing slash is needed, as paths are simply
    // appended.
    if (s.ok()) cwd_ += dir + "/";
    return s;
}

FtpStatus FtpClient::Disconnect() {
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url(cwd_).c_str());
    curl_easy_setopt(conn_.handle(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(conn_.handle(), CURLOPT_FORBID_REUSE, 1L);  // QUIT and close after this request
    return conn_.perform();
}

std::int64_t FtpClient::remoteTime(const std::string& path) {
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url(remotePath(path)).c_str());
    curl_easy_setopt(conn_.handle(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(conn_.handle(), CURLOPT_FILETIME, 1L);
    // Stays -1 when the server gives no time, the same mark as for a failed request.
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
    // Neither the date nor %z adds a colon, so the first one follows the hour, as
    // remoteIsOneHourAhead() expects.
    if (!localtime_r(&tt, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm)) return {};
    return buf;
}

FtpStatus FtpClient::list(const std::string& dir, std::vector<RemoteEntry>& entries) {
    const std::string u = conn_.url(remotePath(dir));
    std::string mlsd, unix;
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, u.c_str());
    curl_easy_setopt(conn_.handle(), CURLOPT_CUSTOMREQUEST, "MLSD");
    curl_easy_setopt(conn_.handle(), CURLOPT_WRITEFUNCTION, &appendToString);
    curl_easy_setopt(conn_.handle(), CURLOPT_WRITEDATA, &mlsd);
    const FtpStatus mlsdStatus = conn_.perform();
    // Only an abort ends the listing here. After another failure, such as a server without MLSD,
    // the LIST result is used alone.
    if (mlsdStatus.error == FtpError::Aborted) return mlsdStatus;

    // LIST as well: the only listing that shows links on every server.
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, u.c_str());
    curl_easy_setopt(conn_.handle(), CURLOPT_WRITEFUNCTION, &appendToString);
    curl_easy_setopt(conn_.handle(), CURLOPT_WRITEDATA, &unix);
    const FtpStatus listStatus = conn_.perform();
    if (!listStatus.ok()) return listStatus;

    const std::vector<RemoteEntry> listed = parseUnixListing(unix);
    if (!mlsdStatus.ok()) {
        // These entries carry no time, so syncDir() asks for it file by file.
        entries = listed;
        return {};
    }
    // MLSD supplies the types and times, LIST the links. A name that LIST shows as a link becomes
    // Link even where MLSD calls it a file or folder, so that syncDir() refuses it.
    std::set<std::string> links;
    for (const auto& e : listed)
        if (e.type == RemoteEntry::Type::Link) links.insert(e.name);
    entries = parseMlsdListing(mlsd);
    for (auto& e : entries)
        if (links.count(e.name)) e.type = RemoteEntry::Type::Link;
    return {};
}

FtpStatus FtpClient::fetch(const std::string& remote, const fs::path& local, std::int64_t modified) {
    // The data goes into a hidden file in the same folder ("a.dat" becomes ".a.dat.part"), so a
    // broken transfer leaves no half-written file under the real name, and the rename stays within
    // one folder.
    const fs::path tmp = local.parent_path() / ("." + local.filename().string() + ".part");
    ::unlink(tmp.c_str());
    // O_EXCL makes the open fail if something, even a link, has taken the name since the unlink.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {FtpError::LocalFile, "cannot write " + tmp.string()};
    conn_.resetRequest();
    curl_easy_setopt(conn_.handle(), CURLOPT_URL, conn_.url(remotePath(remote)).c_str());
    curl_easy_setopt(conn_.handle(), CURLOPT_WRITEFUNCTION, &writeToFd);
    curl_easy_setopt(conn_.handle(), CURLOPT_WRITEDATA, &fd);
    FtpStatus s = conn_.perform();
    // fsync() and close() can report write errors that write() did not. Both run after a failed
    // transfer too, so the descriptor is released, but the first error is the one returned.
    if (::fsync(fd) != 0 && s.ok()) s = {FtpError::LocalFile, "cannot write " + tmp.string()};
    if (::close(fd) != 0 && s.ok()) s = {FtpError::LocalFile, "cannot write " + tmp.string()};
    if (s.ok() && ::rename(tmp.c_str(), local.c_str()) != 0) s = {FtpError::LocalFile, "cannot write " + local.string()};
    if (!s.ok()) {
        ::unlink(tmp.c_str());
        return s;
    }
    // Keeping the server's time on the file lets the next run find both times equal and leave it
    // alone. With -1 the time of writing stays.
    if (modified >= 0) {
        const struct timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
        ::utimensat(AT_FDCWD, local.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return s;
}

// `rel` is "" for the root or ends in a slash, like "sub/", so that names can be appended to it;
// `localDir` is the matching local folder.
FtpStatus FtpClient::syncDir(const std::string& rel, const fs::path& localDir) {
    std::error_code ec;
    // symlink_status() does not follow a link; going through a linked folder would write outside
    // the local root.
    const auto st = fs::symlink_status(localDir, ec);
    if (fs::is_symlink(st)) return {FtpError::LocalFile, localDir.string() + " is a link"};
    if (!fs::exists(st)) {
        if (!fs::create_directory(localDir, ec) || ec) return {FtpError::LocalFile, "cannot create " + localDir.string()};
        fs::permissions(localDir, fs::perms::owner_all, ec);
    } else if (!fs::is_directory(st)) {
        return {FtpError::LocalFile, localDir.string() + " is not a folder"};
    }

    std::vector<RemoteEntry> entries;
    FtpStatus s = list(rel, entries);
    if (!s.ok()) return s;
    for (const RemoteEntry& e : entries) {
        // Such an entry is noted and passed over, without failing the run.
        if (!isSafeEntryName(e.name) || e.type == RemoteEntry::Type::Link || e.type == RemoteEntry::Type::Other) {
            refused_.push_back(rel + e.name);
            continue;
        }
        const fs::path local = localDir / e.name;
        if (e.type == RemoteEntry::Type::Dir) {
            s = syncDir(rel + e.name + "/", local);
            // The first failure ends the whole walk. Files already renamed into place stay, so a
            // later run need not fetch them again.
            if (!s.ok()) return s;
            continue;
        }
        const auto lst = fs::symlink_status(local, ec);
        // A file on the server but a folder here: the rename in fetch() could not replace it.
        if (fs::is_directory(lst)) {
            refused_.push_back(rel + e.name);
            continue;
        }
        // Costs a request of its own, so it is made only when the listing gave no time.
        const std::int64_t modified = e.modified >= 0 ? e.modified : remoteTime(rel + e.name);
        const std::int64_t localTime = localFileTime(local);
        // Remote 1000 against local 900 is fetched, 900 against 900 is not. Without a remote time,
        // only a file missing here is fetched.
        const bool needed = localTime < 0 || (modified >= 0 && modified > localTime);
        if (!needed) continue;
        bool skip = false;
        // Called between requests, so the hook may use this client itself, as BeginDownloadFile()
        // does to ask for the time; fetch() sets up its request afresh afterwards.
        if (progress_) progress_->BeginDownloadFile("/" + rel + e.name, skip);
        if (skip) continue;
        s = fetch(rel + e.name, local, modified);
        if (!s.ok()) return s;
    }
    return {};
}

FtpStatus FtpClient::SyncLocalTree(const fs::path& localRoot) {
    refused_.clear();
    return syncDir("", localRoot);
}

// --- UpdateDownloadRun -----------------------------------------------------------------

UpdateDownloadRun::UpdateDownloadRun(const UpdateConfig& cfg, fs::path programDir, UpdateRunView view)
    : cfg_(cfg), programDir_(std::move(programDir)), view_(std::move(view)), client_(cfg) {
    client_.setProgressCallback(this);
}

void UpdateDownloadRun::PercentDone(int percent, bool& abort) {
    // Progress is only shown here; Cancel() stops the run through the client's connection.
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
    // A local file at 13:30:05 against 14:30:05 on the server counts as current: it is skipped and
    // taken out of the count again. A file missing here has -1 and is not skipped.
    if (localTime >= 0 && remoteIsOneHourAhead(remoteTime, static_cast<std::time_t>(localTime))) {
        --downloadCount_;
        skip = true;
        return;
    }
    if (view_.fileStarting) view_.fileStarting(remotePath);
}

UpdateRunResult UpdateDownloadRun::Run() {
    UpdateRunResult r;
    say("Connecting to remote server ...");
    if (!client_.Connect().ok()) {
        say("Problem connecting to remote server");
        return r;
    }
    say("Connected");
    say("Entering update folder on the server ...");
    if (!client_.ChangeRemoteDir(kMirrorFolderName).ok()) {
        say("Problem entering update folder");
        return r;
    }
    say("Inside update folder");
    say("Searching for fresh files ...");
    // Counted up by BeginDownloadFile() while the tree is synchronised.
    downloadCount_ = 0;
    const fs::path mirror = programDir_ / kMirrorFolderName;
    if (!client_.SyncLocalTree(mirror).ok()) {
        say("Problem downloading files");
        r.downloadCount = downloadCount_;
        return r;
    }
    say("Disconnecting from the server ...");
    if (!client_.Disconnect().ok()) {
        say("Problem disconnecting from server");
        r.downloadCount = downloadCount_;
        return r;
    }
    say("Update downloaded successfully");
    // The transfer part is done: the returns below this point leave `succeeded` true and `armed`
    // false.
    r.succeeded = true;
    r.downloadCount = downloadCount_;
    // Without new files there is nothing to finalise, so the package is not verified either.
    if (downloadCount_ == 0) {
        say("No update available at this moment");
        return r;
    }
    if (cfg_.publicKey.empty()) {
        say(kNoUpdateKeyText);
        return r;
    }
    // Comes after the whole tree has arrived, since a half-finished mirror must not be offered for
    // installing.
    if (!verifyPackage(mirror.string(), cfg_.publicKey).ok) {
        say(kUpdateRefusedText);
        return r;
    }
    const fs::path marker = programDir_ / kUpdateMarkerName;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    r.armed = true;
    say("Click Finalize ... to complete update");
    return r;
}

std::string prepareRestarter(const fs::path& programDir, const std::string& publicKeyHex) {
    if (publicKeyHex.empty()) return kNoUpdateKeyText;
    const fs::path mirror = programDir / kMirrorFolderName;
    // Verified again here, as the files in the mirror may have changed since the download run.
    const PackageCheck check = verifyPackage(mirror.string(), publicKeyHex);
    if (!check.ok) return kUpdateRefusedText;
    for (const auto& e : check.entries) {
        // Goes by the entries of the verified package, not by the folder's contents: a restarter
        // that merely lies in the mirror is not installed.
        if (e.path != kDeliveredRestarterName) continue;
        std::error_code ec;
        // Not fatal: the restarter in place installs the package as well.
        replaceFileAtomically(mirror / e.path, programDir / kRestarterName, fs::perms::owner_all, ec);
    }
    return {};
}

}  // namespace kelvo

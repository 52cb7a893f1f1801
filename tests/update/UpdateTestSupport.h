#pragma once
// Helpers of the update tests: temporary folders, small files, a signed package and a
// real FTP server (pyftpdlib) on 127.0.0.1.

#include "TempDir.h"
#include "UpdateConfig.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

using ::readFile;
using ::TempDir;
using ::writeFile;

/// Sets the modification time of `p` (seconds since 1970).
void setFileTime(const fs::path& p, std::int64_t t);
std::int64_t fileTime(const fs::path& p);

/// A publisher key made once per test program.
struct Publisher {
    std::string privatePem;
    std::string publicHex;
};
const Publisher& publisher();

/// A package version newer than this program.
std::string newerVersion();

/// Writes manifest.txt and manifest.sig for every file of `folder` with publisher().
void signPackage(const fs::path& folder, const std::string& version = newerVersion());
/// Writes `text` as manifest.txt of `folder` and its signature by publisher().
void signManifestText(const fs::path& folder, const std::string& text);
/// Signs the files of `folder` with a manifest of the first format (no version, no sizes).
void signFirstFormat(const fs::path& folder);

/// Runs kelvo::installPackage on `programDir` in a child process that is killed at the
/// installation's step `k`; true when the kill happened (false: it has fewer steps).
bool installKilledAt(const fs::path& programDir, const std::string& publicKey, int k);
/// The same for kelvo::recoverInstallation.
bool recoveryKilledAt(const fs::path& programDir, int k);

/// A pyftpdlib server serving `root` to user "kelvo" / password "secret".
class FtpServer {
public:
    struct Options {
        bool tls = false;
        bool noMlsd = false;
        std::vector<std::string> inject;  ///< raw MLSD lines added to sub-folder listings
        bool noSize = false;              ///< no SIZE command
        int throttle = 0;                 ///< file data at about this many bytes per second
        std::string hostile{};            ///< a mode of hostile_ftpserver.py, which then serves instead
    };
    FtpServer(const fs::path& root, const fs::path& workDir, const Options& options);
    FtpServer(const fs::path& root, const fs::path& workDir) : FtpServer(root, workDir, Options{}) {}
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    int port() const { return port_; }
    /// The certificate of a TLS server (its own CA), empty for a plain one.
    const std::string& certFile() const { return certFile_; }
    /// What a hostile server noted (its data connections), one line each.
    std::string log() const;
    /// An update configuration for this server (TLS with its certificate as CaFile).
    kelvo::UpdateConfig config(const std::string& publicKey = publisher().publicHex) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool tls_ = false;
    std::string certFile_;
    fs::path log_;
};

/// A port on 127.0.0.1 where nothing listens (bound once, then released).
int unusedPort();

}  // namespace testsupport

/*
 * Gives the updater's tests signed packages, installations killed midway and FTP servers to
 * download from. Signing ends in signManifestText, which uses the one key pair of publisher();
 * FtpServer::config hands the public half to the client unless a test passes another key, so both
 * sides agree. The kill helpers and the server work in forked children that the parent waits for.
 * A package has to be signed after its files are written, since the manifest describes them as
 * they are at that moment.
 */
#include "UpdateTestSupport.h"

#include "Ed25519.h"
#include "Installer.h"
#include "Manifest.h"
#include "PackageVersion.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Sets the access time and the modification time alike, in whole seconds.
void setFileTime(const fs::path& p, std::int64_t t) {
    const struct timespec times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

// Gives -1 for a file that cannot be examined, and drops any fraction of a second.
std::int64_t fileTime(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : -1;
}

namespace {

// Runs `work` in a child process with a hook that kills it at step `k`.
bool killedAt(int k, const std::function<void(const kelvo::InstallStepHook&)>& work) {
    // The work needs its own process because SIGKILL cannot be caught: no destructor runs and no
    // buffer is flushed, so the folder stays as a sudden end leaves it. A child that gets through
    // leaves by _exit, which keeps it from running on into the parent's tests and exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        work([k](int step) {
            if (step == k) ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // False means that the work ended before step `k` came, so a caller can count `k` up until it
    // gets false and has then tried each step.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

bool installKilledAt(const fs::path& programDir, const std::string& publicKey, int k) {
    return killedAt(
        k, [&](const kelvo::InstallStepHook& hook) { kelvo::installPackage(programDir, publicKey, {}, hook); });
}

bool recoveryKilledAt(const fs::path& programDir, int k) {
    return killedAt(k, [&](const kelvo::InstallStepHook& hook) { kelvo::recoverInstallation(programDir, hook); });
}

const Publisher& publisher() {
    // Made at the first call and kept for the process, so a signature and a public key taken at
    // different times belong together.
    static const Publisher p = [] {
        const auto pair = kelvo::generateEd25519KeyPair();
        return Publisher{pair.privatePem, pair.publicHex};
    }();
    return p;
}

// Takes the number that leads the version and adds one: 12 gives 13. std::stoul throws when the
// version does not begin with a number.
std::string newerVersion() { return std::to_string(std::stoul(kelvo::programVersion()) + 1); }

// The signature covers exactly the bytes of `text`; the newline after it belongs to the signature
// file alone.
void signManifestText(const fs::path& folder, const std::string& text) {
    writeFile(folder / kelvo::kManifestName, text);
    writeFile(folder / kelvo::kSignatureName, kelvo::ed25519SignHex(publisher().privatePem, text) + "\n");
}

void signPackage(const fs::path& folder, const std::string& version) {
    signManifestText(folder, kelvo::buildManifest(folder.string(), version));
}

// Builds a manifest of the present format, reads it back and keeps just the hash and the path of
// each entry. The signature is valid, so a refusal can come from the format only.
void signFirstFormat(const fs::path& folder) {
    kelvo::Manifest m;
    std::string error;
    kelvo::parseManifest(kelvo::buildManifest(folder.string(), "1"), m, error);
    std::string text;
    for (const auto& e : m.entries) text += e.sha256 + "  " + e.path + "\n";
    signManifestText(folder, text);
}

FtpServer::FtpServer(const fs::path& root, const fs::path& workDir, const Options& options) : tls_(options.tls) {
    const fs::path portFile = workDir / "ftp.port";
    fs::remove(portFile);  // left by an earlier server of the same folder
    std::vector<std::string> args = {"/usr/bin/python3", KELVO_FTP_SERVER_SCRIPT, "--root",    root.string(),
                                     "--port-file",      portFile.string(),       "--timeout", "120"};
    if (options.tls) {
        const fs::path tlsDir = workDir / "tls";
        fs::create_directories(tlsDir);
        args.insert(args.end(), {"--tls-dir", tlsDir.string()});
        certFile_ = (tlsDir / "cert.pem").string();
    }
    if (options.noMlsd) args.push_back("--no-mlsd");
    for (const auto& line : options.inject) args.insert(args.end(), {"--inject", line});
    if (options.noSize) args.push_back("--no-size");
    if (options.throttle > 0) args.insert(args.end(), {"--throttle", std::to_string(options.throttle)});
    // Replaces the whole command line, so the options added above do not reach the hostile server.
    // Only here does log_ get a path, which is why log() is empty for the ordinary server.
    if (!options.hostile.empty()) {
        log_ = workDir / "ftp.log";
        fs::remove(log_);
        args = {"/usr/bin/python3",
                KELVO_HOSTILE_FTP_SERVER_SCRIPT,
                "--root",
                root.string(),
                "--port-file",
                portFile.string(),
                "--mode",
                options.hostile,
                "--log",
                log_.string(),
                "--timeout",
                "120"};
    }

    // The pointers lead into the strings of `args`, which must not change from here on. The array
    // is finished before the fork so that the child has nothing to do but execv, which needs the
    // closing null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The port file is the sign that the server is up. It is looked for every 20 ms, for 20
    // seconds at most.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(portFile)) {
        int status = 0;
        // With WNOHANG the call returns 0 while the server runs. Its pid means that it has ended,
        // for instance with 127 when execv failed, so waiting longer is pointless.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the FTP server did not start");
        }
        if (std::chrono::steady_clock::now() > until) throw std::runtime_error("the FTP server did not start in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    port_ = std::stoi(readFile(portFile));
}

// Waits for the end after asking for it, so the server is gone before its folders are removed or
// another one starts on them.
FtpServer::~FtpServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string FtpServer::log() const { return fs::exists(log_) ? readFile(log_) : std::string(); }

kelvo::UpdateConfig FtpServer::config(const std::string& publicKey) const {
    kelvo::UpdateConfig c;
    c.host = "127.0.0.1";
    c.port = port_;
    c.user = "kelvo";
    c.password = "secret";
    c.security = tls_ ? kelvo::FtpSecurity::Tls : kelvo::FtpSecurity::Plain;
    c.caFile = certFile_;
    c.publicKey = publicKey;
    return c;
}

// Binding to port 0 lets the kernel choose a free port, and getsockname tells which. Nothing ever
// listens on the socket, so a connection to the port is refused.
int unusedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

}  // namespace testsupport

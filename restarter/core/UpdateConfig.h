#pragma once
// The update server account and the publisher's key, read from "update.ini" in the
// program folder. Nothing of it is built into the program.

#include <string>

namespace kelvo {

/// Channel security of the FTP connection.
enum class FtpSecurity {
    Tls,   ///< explicit TLS (AUTH TLS) on control and data channel, certificate verified
    Plain  ///< clear-text FTP; only when the file says Security=plain
};

/// Contents of update.ini. Section `Server`: `Host`, `Port` (default 21), `User`,
/// `Password`, `Security` ("tls" default, "plain"), `CaFile`, and the transfer limits
/// `LowSpeedLimit` (bytes per second), `LowSpeedTime` (seconds), `FileTimeout` (seconds)
/// and `UpdateTimeout` (seconds, the whole download run); section `Package`: `PublicKey` (Ed25519 public key, 64 hex digits).
struct UpdateConfig {
    std::string host;
    int port = 21;
    std::string user;
    std::string password;  ///< never logged, shown or put into a message
    FtpSecurity security = FtpSecurity::Tls;
    std::string caFile;     ///< PEM bundle of a private CA; empty = the system's store
    std::string publicKey;  ///< empty = no update is ever installed
    /// A transfer slower than lowSpeedLimit bytes/s for lowSpeedTime seconds is given up.
    long lowSpeedLimit = 1024;
    long lowSpeedTime = 30;
    long fileTimeout = 900;     ///< seconds one request (one file) may take at most
    long updateTimeout = 1800;  ///< seconds a whole download run may take at most
};

/// Parses the text of an update.ini by the rules of the settings file (kelvo/IniRules.h):
/// names case-insensitive, values trimmed and unquoted, the first section and key win. A missing or
/// invalid Port (not 1..65535) gives 21; any Security other than "plain" gives TLS; a
/// transfer limit that is no whole number from 1 to 86400 keeps its default.
UpdateConfig parseUpdateConfig(const std::string& text);

/// Reads and parses the file at `path`; a missing or unreadable file gives the defaults
/// (no host, no key), so the probe reports no connection and no update is installed.
UpdateConfig loadUpdateConfig(const std::string& path);

/// The name of the configuration file in the program folder.
inline constexpr const char* kUpdateConfigFileName = "update.ini";

}  // namespace kelvo

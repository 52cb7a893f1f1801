#pragma once
// The signed list of files of an update package: "manifest.txt" holds one line per file,
// "<sha256 hex>  <path relative to the package>\n" (paths with '/'), and "manifest.sig"
// the Ed25519 signature of manifest.txt's bytes as hex text.

#include <string>
#include <vector>

namespace kelvo {

inline constexpr const char* kManifestName = "manifest.txt";
inline constexpr const char* kSignatureName = "manifest.sig";

/// One file of a package.
struct ManifestEntry {
    std::string sha256;  ///< 64 lower-case hex digits
    std::string path;    ///< relative, '/'-separated, passes isSafeRelativePath
};

/// True for a name that may be written below a folder: not empty, not absolute, no
/// backslash, no control character, no empty, "." or ".." component.
bool isSafeRelativePath(const std::string& path);

/// True for one directory-entry name that may be written: a safe relative path without '/'.
bool isSafeEntryName(const std::string& name);

/// Parses manifest text. Returns false (and a reason in `error`) for a malformed line, an
/// unsafe or duplicate path, or a line naming the manifest or signature themselves.
bool parseManifest(const std::string& text, std::vector<ManifestEntry>& entries, std::string& error);

/// Builds the manifest text of every regular file below `folder` (sorted by path), leaving
/// out manifest.txt and manifest.sig at its top. Throws std::runtime_error for a symbolic
/// link, an unsafe name or an unreadable file.
std::string buildManifest(const std::string& folder);

/// Outcome of checking a package folder.
struct PackageCheck {
    bool ok = false;
    std::string error;                   ///< why the package was refused (for people)
    std::vector<ManifestEntry> entries;  ///< the listed files when ok
};

/// Checks the package in `folder` against `publicKeyHex`: the signature of manifest.txt,
/// and that every listed file is a regular file (no symbolic link on its way) with the
/// listed SHA-256. An empty key refuses every package.
PackageCheck verifyPackage(const std::string& folder, const std::string& publicKeyHex);

}  // namespace kelvo

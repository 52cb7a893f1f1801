#pragma once
// The signed list of files of an update package. "manifest.txt" is
//
//     kelvo-manifest 2
//     version <package version>
//     <sha256 hex>  <size in bytes>  <path relative to the package>
//     ...
//
// (paths with '/', every line ended by '\n'), and "manifest.sig" the Ed25519 signature of
// manifest.txt's bytes as hex text, so the version and the sizes are signed with the files.
// The first format, lines "<sha256 hex>  <path>" without header, is still read, so that
// kelvo-sign can name it, but such a package is never installed.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

inline constexpr const char* kManifestName = "manifest.txt";
inline constexpr const char* kSignatureName = "manifest.sig";
/// Largest manifest or signature file read or downloaded.
inline constexpr std::uint64_t kMaxManifestBytes = 4u << 20;

/// One file of a package.
struct ManifestEntry {
    std::string sha256;      ///< 64 lower-case hex digits
    std::uint64_t size = 0;  ///< bytes; 0 and meaningless in the first format
    std::string path;        ///< relative, '/'-separated, passes isSafeRelativePath
};

/// A parsed manifest.
struct Manifest {
    int format = 2;       ///< 1: the first format, without version and sizes
    std::string version;  ///< the package version (format 2), a valid version
    std::vector<ManifestEntry> entries;
};

/// True for a name that may be written below a folder: not empty, not absolute, no
/// backslash, no control character, no empty, "." or ".." component.
bool isSafeRelativePath(const std::string& path);

/// True for one directory-entry name that may be written: a safe relative path without '/'.
bool isSafeEntryName(const std::string& name);

/// Which check a package failed.
enum class PackageProblem {
    None,
    NoKey,      ///< no publisher key to check against
    Missing,    ///< no manifest or signature
    Signature,  ///< the signature does not hold
    Format,     ///< a malformed manifest, or one of the first format
    Path,       ///< an unsafe or duplicate path, or one naming the manifest itself
    Version,    ///< not newer than the floor
    Size,       ///< a file (or the manifest) larger or smaller than listed
    Content     ///< a file that is not a plain file of the listed SHA-256
};

/// Parses manifest text of either format. Returns false (and a reason in `error`) for a
/// malformed line or version, an unsafe or duplicate path, or a line naming the manifest
/// or signature themselves; `problem`, when given, tells Format from Path.
bool parseManifest(const std::string& text, Manifest& manifest, std::string& error, PackageProblem* problem = nullptr);

/// Builds the manifest text (current format) of every regular file below `folder` (sorted
/// by path) for package `version`, leaving out manifest.txt and manifest.sig at its top.
/// Throws std::runtime_error for an invalid version, a symbolic link, an unsafe name or an
/// unreadable file.
std::string buildManifest(const std::string& folder, const std::string& version);

/// The version a package must exceed: a package of `version` or older is refused, or, with
/// `equalAllowed`, only an older one. An empty `version` sets no floor.
struct VersionFloor {
    std::string version;
    bool equalAllowed = false;
};

/// Outcome of checking a package or its manifest.
struct PackageCheck {
    bool ok = false;
    bool versionRefused = false;                    ///< signed correctly, but not newer than the floor
    PackageProblem problem = PackageProblem::None;  ///< the check that failed
    std::string file;                               ///< the package file concerned, if one
    std::string error;                              ///< why the package was refused (for people)
    std::string version;                            ///< the package version once the signature holds
    std::vector<ManifestEntry> entries;             ///< the listed files once the signature holds
};

/// Checks manifest text and its signature against `publicKeyHex` and `floor`: a valid
/// signature, the current format and a version above the floor. An empty key refuses all.
PackageCheck checkManifest(const std::string& manifest, const std::string& signature, const std::string& publicKeyHex,
                           const VersionFloor& floor);

/// Checks the package in `folder`: its manifest as checkManifest does, and that every
/// listed file is a regular file (no symbolic link on its way) of the listed size and
/// SHA-256.
PackageCheck verifyPackage(const std::string& folder, const std::string& publicKeyHex, const VersionFloor& floor);

/// True when the file at `path` is a regular file (not a link) of the entry's size and
/// SHA-256.
bool fileMatchesEntry(const std::string& path, const ManifestEntry& entry);

/// The whole of the file `path` into `out`. @return false when it cannot be opened.
bool readWholeFile(const std::string& path, std::string& out);

}  // namespace kelvo

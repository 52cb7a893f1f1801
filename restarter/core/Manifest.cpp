#include "Manifest.h"

#include "Ed25519.h"
#include "PackageVersion.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kelvo {
namespace {

constexpr const char* kFormatLine = "kelvo-manifest 2";
constexpr const char* kVersionKey = "version ";
// Eighteen nines are below the 64-bit limit, so std::stoull cannot overflow on an accepted size.
constexpr std::size_t kMaxSizeDigits = 18;

bool readSmallFile(const fs::path& p, std::string& out) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec)) || fs::file_size(p, ec) > kMaxManifestBytes) return false;
    return readWholeFile(p.string(), out);
}

// Upper case is refused because the hash is later compared as text with a lower-case digest.
bool isLowerHex64(const std::string& s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool parseSize(const std::string& s, std::uint64_t& size) {
    if (s.empty() || s.size() > kMaxSizeDigits ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    size = std::stoull(s);
    return true;
}

// One file line: "<sha256>  <path>" (format 1) or "<sha256>  <size>  <path>" (format 2).
bool parseEntry(const std::string& line, int format, ManifestEntry& e) {
    // The shortest line has 64 hash digits, two spaces and one path character, 67 in all.
    if (line.size() < 67 || line.compare(64, 2, "  ") != 0 || !isLowerHex64(line.substr(0, 64))) return false;
    e.sha256 = line.substr(0, 64);
    if (format == 1) {
        e.path = line.substr(66);
        return true;
    }
    // The first double space after the hash ends the size, so a path may itself contain double
    // spaces. With size "1234" at 66 to 69 the gap is at 70 and the path starts at 72.
    const size_t gap = line.find("  ", 66);
    if (gap == std::string::npos || !parseSize(line.substr(66, gap - 66), e.size)) return false;
    e.path = line.substr(gap + 2);
    return true;
}

// True when no component from `root` down to `root/rel` is a symbolic link and the last
// one is a regular file.
bool isPlainFileBelow(const fs::path& root, const std::string& rel) {
    // Each component is checked, since a linked folder in the middle would lead to a file outside
    // the package. `root` itself is not examined.
    fs::path p = root;
    std::error_code ec;
    std::istringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/')) {
        p /= part;
        const auto st = fs::symlink_status(p, ec);
        if (ec || fs::is_symlink(st)) return false;
    }
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

}  // namespace

// Accepts relative paths with forward slashes that cannot climb out of their folder: no empty, "."
// or ".." component, no backslash and no control character.
bool isSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    // The added slash exposes a trailing one: "a/" becomes "a//", whose second component is empty
    // and is refused. For "a/b" the parts count 2 + 2 = 4, the length plus one.
    std::istringstream parts(path + "/");
    std::string part;
    size_t seen = 0;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == "." || part == "..") return false;
        seen += part.size() + 1;
    }
    return seen == path.size() + 1;
}

bool isSafeEntryName(const std::string& name) {
    return name.find('/') == std::string::npos && isSafeRelativePath(name);
}

bool parseManifest(const std::string& text, Manifest& manifest, std::string& error, PackageProblem* problem) {
    manifest = {};
    PackageProblem ignored;
    PackageProblem& kind = problem ? *problem : ignored;
    kind = PackageProblem::Format;
    manifest.format = text.rfind("kelvo-manifest", 0) == 0 ? 2 : 1;
    std::set<std::string> seen;
    size_t pos = 0, lineNo = 0;
    while (pos < text.size()) {
        ++lineNo;
        const std::string where = "manifest line " + std::to_string(lineNo);
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            error = where + " is not terminated";
            return false;
        }
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (manifest.format == 2 && lineNo == 1) {
            if (line != kFormatLine) {
                error = "manifest format \"" + line + "\" is not known";
                return false;
            }
            continue;
        }
        if (manifest.format == 2 && lineNo == 2) {
            if (line.rfind(kVersionKey, 0) != 0 || !isValidVersion(line.substr(8))) {
                error = where + " is no valid \"version\" line";
                return false;
            }
            manifest.version = line.substr(8);
            continue;
        }
        ManifestEntry e;
        if (!parseEntry(line, manifest.format, e)) {
            error = where + " is malformed";
            return false;
        }
        if (!isSafeRelativePath(e.path) || e.path == kManifestName || e.path == kSignatureName) {
            kind = PackageProblem::Path;
            error = where + " names an unsafe path";
            return false;
        }
        if (!seen.insert(e.path).second) {
            kind = PackageProblem::Path;
            error = "manifest lists " + e.path + " twice";
            return false;
        }
        manifest.entries.push_back(std::move(e));
    }
    if (manifest.format == 2 && manifest.version.empty()) {
        error = "the manifest names no version";
        return false;
    }
    kind = PackageProblem::None;
    return true;
}

std::string buildManifest(const std::string& folder, const std::string& version) {
    if (!isValidVersion(version))
        throw std::runtime_error("\"" + version + "\" is no version (one to four numbers separated by '.')");
    const fs::path root(folder);
    std::vector<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // The generic form has forward slashes on every platform, as isSafeRelativePath demands.
        const std::string rel = fs::relative(it->path(), root).generic_string();
        // Tested first, because the folder and regular file tests below follow links.
        if (it->is_symlink()) throw std::runtime_error("symbolic link in package: " + rel);
        if (!isSafeRelativePath(rel)) throw std::runtime_error("unsafe name in package: " + rel);
        if (it->is_directory()) continue;
        if (!it->is_regular_file()) throw std::runtime_error("not a regular file: " + rel);
        if (rel == kManifestName || rel == kSignatureName) continue;
        paths.push_back(rel);
    }
    // Directory iteration has no defined order; sorting gives the same text for the same files.
    std::sort(paths.begin(), paths.end());
    std::string text = std::string(kFormatLine) + "\n" + kVersionKey + version + "\n";
    for (const auto& rel : paths) {
        const std::string hash = sha256FileHex((root / rel).string());
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(root / rel, ec);
        if (hash.empty() || ec) throw std::runtime_error("cannot read " + rel);
        text += hash + "  " + std::to_string(size) + "  " + rel + "\n";
    }
    return text;
}

PackageCheck checkManifest(const std::string& manifest, const std::string& signature, const std::string& publicKeyHex,
                           const VersionFloor& floor) {
    PackageCheck r;
    if (publicKeyHex.empty()) {
        r.problem = PackageProblem::NoKey;
        r.error = "no publisher key is configured";
        return r;
    }
    if (!ed25519Verify(publicKeyHex, manifest, signature)) {
        r.problem = PackageProblem::Signature;
        r.error = "the package signature is not valid";
        return r;
    }
    Manifest m;
    if (!parseManifest(manifest, m, r.error, &r.problem)) return r;
    if (m.format != 2) {
        r.problem = PackageProblem::Format;
        r.error = "the manifest has the first format, without version and sizes: sign the package again";
        return r;
    }
    r.version = m.version;
    if (!floor.version.empty()) {
        const int order = compareVersions(m.version, floor.version);
        if (order < 0 || (order == 0 && !floor.equalAllowed)) {
            r.versionRefused = true;
            r.problem = PackageProblem::Version;
            r.error = "package version " + m.version + " is not newer than the installed version " + floor.version;
            return r;
        }
    }
    r.entries = std::move(m.entries);
    r.ok = true;
    return r;
}

bool readWholeFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

bool fileMatchesEntry(const std::string& path, const ManifestEntry& entry) {
    std::error_code ec;
    // The size is compared before the hash, so a file of the wrong length is refused without
    // reading it. `ec` is tested after file_size, the call that sets it last.
    return fs::is_regular_file(fs::symlink_status(path, ec)) && fs::file_size(path, ec) == entry.size && !ec &&
           sha256FileHex(path) == entry.sha256;
}

PackageCheck verifyPackage(const std::string& folder, const std::string& publicKeyHex, const VersionFloor& floor) {
    const fs::path root(folder);
    std::string manifest, signature;
    if (!readSmallFile(root / kManifestName, manifest) || !readSmallFile(root / kSignatureName, signature)) {
        PackageCheck r;
        r.problem = publicKeyHex.empty() ? PackageProblem::NoKey : PackageProblem::Missing;
        r.error = publicKeyHex.empty() ? "no publisher key is configured" : "the package has no manifest or signature";
        return r;
    }
    PackageCheck r = checkManifest(manifest, signature, publicKeyHex, floor);
    if (!r.ok) return r;
    for (const auto& e : r.entries) {
        const fs::path file = root / e.path;
        std::error_code ec;
        const bool plain = isPlainFileBelow(root, e.path);
        if (plain && fs::file_size(file, ec) != e.size) {
            r.ok = false;
            r.problem = PackageProblem::Size;
            r.file = e.path;
            r.error = "package file " + e.path + " does not have its listed size";
            return r;
        }
        if (!plain || !fileMatchesEntry(file.string(), e)) {
            r.ok = false;
            r.problem = PackageProblem::Content;
            r.file = e.path;
            r.error = "package file " + e.path + " does not match its manifest entry";
            return r;
        }
    }
    return r;
}

}  // namespace kelvo

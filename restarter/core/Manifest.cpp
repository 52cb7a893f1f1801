#include "Manifest.h"

#include "Ed25519.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kelvo {
namespace {

constexpr std::uintmax_t kMaxManifestBytes = 4u << 20;

bool readSmallFile(const fs::path& p, std::string& out) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec)) || fs::file_size(p, ec) > kMaxManifestBytes) return false;
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

bool isLowerHex64(const std::string& s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// True when no component from `root` down to `root/rel` is a symbolic link and the last
// one is a regular file.
bool isPlainFileBelow(const fs::path& root, const std::string& rel) {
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

bool isSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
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

bool parseManifest(const std::string& text, std::vector<ManifestEntry>& entries, std::string& error) {
    entries.clear();
    std::set<std::string> seen;
    size_t pos = 0, lineNo = 0;
    while (pos < text.size()) {
        ++lineNo;
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            error = "manifest line " + std::to_string(lineNo) + " is not terminated";
            return false;
        }
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ManifestEntry e;
        if (line.size() < 67 || line.compare(64, 2, "  ") != 0 || !isLowerHex64(line.substr(0, 64))) {
            error = "manifest line " + std::to_string(lineNo) + " is malformed";
            return false;
        }
        e.sha256 = line.substr(0, 64);
        e.path = line.substr(66);
        if (!isSafeRelativePath(e.path) || e.path == kManifestName || e.path == kSignatureName) {
            error = "manifest line " + std::to_string(lineNo) + " names an unsafe path";
            return false;
        }
        if (!seen.insert(e.path).second) {
            error = "manifest lists " + e.path + " twice";
            return false;
        }
        entries.push_back(std::move(e));
    }
    return true;
}

std::string buildManifest(const std::string& folder) {
    const fs::path root(folder);
    std::vector<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_symlink()) throw std::runtime_error("symbolic link in package: " + rel);
        if (!isSafeRelativePath(rel)) throw std::runtime_error("unsafe name in package: " + rel);
        if (it->is_directory()) continue;
        if (!it->is_regular_file()) throw std::runtime_error("not a regular file: " + rel);
        if (rel == kManifestName || rel == kSignatureName) continue;
        paths.push_back(rel);
    }
    std::sort(paths.begin(), paths.end());
    std::string text;
    for (const auto& rel : paths) {
        const std::string hash = sha256FileHex((root / rel).string());
        if (hash.empty()) throw std::runtime_error("cannot read " + rel);
        text += hash + "  " + rel + "\n";
    }
    return text;
}

PackageCheck verifyPackage(const std::string& folder, const std::string& publicKeyHex) {
    PackageCheck r;
    const fs::path root(folder);
    if (publicKeyHex.empty()) {
        r.error = "no publisher key is configured";
        return r;
    }
    std::string manifest, signature;
    if (!readSmallFile(root / kManifestName, manifest) || !readSmallFile(root / kSignatureName, signature)) {
        r.error = "the package has no manifest or signature";
        return r;
    }
    if (!ed25519Verify(publicKeyHex, manifest, signature)) {
        r.error = "the package signature is not valid";
        return r;
    }
    std::vector<ManifestEntry> entries;
    if (!parseManifest(manifest, entries, r.error)) return r;
    for (const auto& e : entries) {
        if (!isPlainFileBelow(root, e.path) || sha256FileHex((root / e.path).string()) != e.sha256) {
            r.error = "package file " + e.path + " does not match its manifest entry";
            return r;
        }
    }
    r.ok = true;
    r.entries = std::move(entries);
    return r;
}

}  // namespace kelvo

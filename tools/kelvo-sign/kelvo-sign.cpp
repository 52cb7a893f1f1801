// kelvo-sign: the publisher's tool for update packages.
//   kelvo-sign keygen KEYFILE      new Ed25519 key pair; private key into KEYFILE (owner-only),
//                                  the update.ini line with the public key on standard output
//   kelvo-sign sign FOLDER KEYFILE VERSION
//                                  writes FOLDER/manifest.txt (package version, size and
//                                  SHA-256 of every file) and FOLDER/manifest.sig
//   kelvo-sign verify FOLDER PUBLICKEY [INSTALLED]
//                                  checks a package as the program does; with INSTALLED,
//                                  also that it is newer than that version

#include "Ed25519.h"
#include "Installer.h"
#include "Manifest.h"
#include "PackageVersion.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int usage() {
    std::cerr << "usage: kelvo-sign keygen KEYFILE\n"
                 "       kelvo-sign sign FOLDER KEYFILE VERSION\n"
                 "       kelvo-sign verify FOLDER PUBLICKEY [INSTALLED]\n";
    return 2;
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!(f << text) || !f.flush()) throw std::runtime_error("cannot write " + p.string());
}

// The private key is created owner-only from the start and never replaces an existing key.
void writeNewSecret(const fs::path& p, const std::string& text) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + p.string() + " (does it exist already?)");
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) != 0 || !ok) throw std::runtime_error("cannot write " + p.string());
}

int keygen(const fs::path& keyFile) {
    const kelvo::Ed25519KeyPair pair = kelvo::generateEd25519KeyPair();
    writeNewSecret(keyFile, pair.privatePem);
    std::cout << "PublicKey=" << pair.publicHex << "\n";
    return 0;
}

int sign(const fs::path& folder, const fs::path& keyFile, const std::string& version) {
    if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
    const std::string manifest = kelvo::buildManifest(folder.string(), version);
    kelvo::Manifest listed;
    std::string problem;
    // The restarter refuses such a package: it is never signed.
    if (kelvo::parseManifest(manifest, listed, problem) && !kelvo::carriesMainProgram(listed.entries))
        throw std::runtime_error(std::string(kelvo::kNoMainProgramText) + " in " + folder.string());
    const std::string signature = kelvo::ed25519SignHex(readFile(keyFile), manifest);
    writeFile(folder / kelvo::kManifestName, manifest);
    writeFile(folder / kelvo::kSignatureName, signature + "\n");
    kelvo::Manifest parsed;
    std::string error;
    kelvo::parseManifest(manifest, parsed, error);
    std::cout << "signed " << parsed.entries.size() << " files of version " << version << " in " << folder.string()
              << "\n";
    return 0;
}

int verify(const fs::path& folder, const std::string& publicKey, const std::string& installed) {
    if (!installed.empty() && !kelvo::isValidVersion(installed))
        throw std::runtime_error("\"" + installed + "\" is no version");
    const kelvo::PackageCheck check = kelvo::verifyPackage(folder.string(), publicKey, {installed, false});
    if (!check.ok || !kelvo::carriesMainProgram(check.entries)) {
        std::cerr << "refused: " << (check.ok ? kelvo::kNoMainProgramText : check.error) << "\n";
        return 1;
    }
    std::cout << "ok: version " << check.version << ", " << check.entries.size() << " files\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "keygen" && argc == 3) return keygen(argv[2]);
        if (cmd == "sign" && argc == 5) return sign(argv[2], argv[3], argv[4]);
        if (cmd == "verify" && (argc == 4 || argc == 5)) return verify(argv[2], argv[3], argc == 5 ? argv[4] : "");
        return usage();
    } catch (const std::exception& e) {
        std::cerr << "kelvo-sign: " << e.what() << "\n";
        return 1;
    }
}

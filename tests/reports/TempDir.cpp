/*
 * Gives tests a folder that lives as long as its TempDir object, and byte-exact file access.
 */
#include "TempDir.h"

#include "OutputFolders.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kelvo-reports-XXXXXX").string();
    // mkdtemp writes the chosen name over the X letters in pattern, which then holds the real
    // path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // With an error code a failed deletion does not throw, as a destructor must not.
    fs::remove_all(path_, ignored);
}

void TempDir::makeOutFiles() const {
    for (const char* dir : kOutputFolders) fs::create_directories(path_ / dir);
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

#pragma once
// A fresh folder per test, removed afterwards; optionally with the OutFiles tree.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kelvo-wf-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Creates OutFiles with the two folders the result tables use; returns OutFiles.
    std::filesystem::path makeOutFiles() const {
        std::filesystem::create_directories(path_ / "OutFiles" / "_Raw");
        std::filesystem::create_directories(path_ / "OutFiles" / "LastRun");
        return path_ / "OutFiles";
    }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

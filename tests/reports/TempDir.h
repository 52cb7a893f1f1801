#pragma once
// A fresh folder per test, removed at the end; tests run side by side under ctest -j.

#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// Makes the program folder's empty OutFiles tree under this folder.
    void makeOutFiles() const;

private:
    std::filesystem::path path_;
};

/// Writes `text` to `path` byte for byte.
void writeFile(const std::filesystem::path& path, const std::string& text);
/// The bytes of `path`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

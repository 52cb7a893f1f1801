#pragma once
// The tests' one temporary folder: fresh for each test and removed with its contents at the
// end, so that tests run side by side under ctest -j; and the small file helpers beside it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code failed;
        std::filesystem::remove_all(path_, failed);
        if (!failed) return;
        // A test that took a folder's rights away (to see a run refused) gets them back first.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (!it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The path of `name` in this folder, as text.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

#ifdef QT_CORE_LIB
#include <QDir>
#include <QFile>
#include <QString>

/// TempDir for the tests written with Qt: the same folder, its paths as QString (in the
/// file names' local encoding).
class QtTempDir : public TempDir {
public:
    QString path() const { return QFile::decodeName(TempDir::path().c_str()); }
    /// `name` in this folder.
    QString filePath(const QString& name) const { return QDir(path()).filePath(name); }
    /// Always true: the constructor throws when it cannot make the folder.
    bool isValid() const { return true; }
};
#endif

/// Writes `text` to `path` byte for byte, making its folders; throws when it cannot.
inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

/// The bytes of `path`; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

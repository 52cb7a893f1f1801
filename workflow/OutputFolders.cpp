#include "OutputFolders.h"

#include "OutputLock.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

void DeleteFolderContents(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    // Take the listing first: removing entries while iterating is unspecified.
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        entries.push_back(*it);
    }
    for (const fs::directory_entry& entry : entries) {
        const fs::file_status status = entry.symlink_status(ec);
        if (!ec && fs::is_directory(status)) DeleteFolderContents(entry.path());
        fs::remove(entry.path(), ec);  // a link goes as a link; a non-empty folder stays
    }
}

void CreateOutputFolders(const fs::path& programFolder) {
    for (const char* folder : kOutputFolders) {
        std::error_code ec;
        fs::create_directory(programFolder / folder, ec);
    }
}

bool EraseCollectedData(const fs::path& programFolder) {
    // Without OutFiles there is nothing to delete, and no lock file is left behind either.
    std::error_code ec;
    if (!fs::is_directory(programFolder / "OutFiles", ec)) return true;
    // Deleting under a running batch would take its tables and lists from under it. Without
    // waiting: such a run can last hours, and the user can erase once it has ended.
    const OutputLock lock = OutputLock::tryTake(programFolder / "OutFiles", OutputLock::Kind::Run);
    if (!lock.held()) return false;
    DeleteFolderContents(programFolder / "OutFiles");
    CreateOutputFolders(programFolder);
    return true;
}

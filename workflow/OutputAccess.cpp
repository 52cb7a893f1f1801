#include "OutputAccess.h"

#include "OutputFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace {

// A file made and removed at once: the folder's permissions, its disk's read-only mount
// and its owner's quota all answer as they would for a table.
std::string cannotMakeFileIn(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return {};
    const std::filesystem::path probe = folder / (".kelvo-write-test-" + std::to_string(::getpid()));
    errno = 0;
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) return folder.string() + ": " + std::strerror(errno ? errno : EACCES);
    std::fclose(f);
    std::filesystem::remove(probe, ec);
    return {};
}

}  // namespace

std::string outputFolderProblem(const std::filesystem::path& programFolder) {
    if (std::string problem = cannotMakeFileIn(programFolder / "OutFiles"); !problem.empty()) return problem;
    for (const char* folder : kOutputFolders)
        if (std::string problem = cannotMakeFileIn(programFolder / folder); !problem.empty()) return problem;
    return {};
}

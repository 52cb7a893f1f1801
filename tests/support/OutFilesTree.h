#pragma once
// The program folder's empty OutFiles tree in a test's folder.

#include <filesystem>

#include "OutputFolders.h"

/// Makes the seven folders of the OutFiles tree below `folder`; returns its OutFiles.
inline std::filesystem::path makeOutFiles(const std::filesystem::path& folder) {
    for (const char* sub : kOutputFolders) std::filesystem::create_directories(folder / sub);
    return folder / "OutFiles";
}

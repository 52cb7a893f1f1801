#pragma once
// The command line of kelvo-batch.

#include <string>
#include <vector>

struct BatchOptions {
    std::string iniFile;    ///< --ini FILE; empty: the program folder's KelvoExplorer.ini
    std::string outDir;     ///< --out DIR; empty: the program folder
    int jobs = 0;           ///< --jobs N; 0: one per core
    bool quiet = false;     ///< --quiet: no progress, only failures
    bool help = false;      ///< --help
    std::string folder;     ///< FOLDER, the images to process
};

/// The usage text (ends with a line feed).
std::string batchUsage();

/// Parses `args` (without the program name). Accepts "--opt VALUE" and "--opt=VALUE".
/// Throws std::invalid_argument with a message for the user on a bad command line.
BatchOptions parseBatchOptions(const std::vector<std::string>& args);

#pragma once
// The command line of kelvo-batch.

#include <optional>
#include <string>
#include <vector>

#include "DataBar.h"
#include "Segmentation.h"

struct BatchOptions {
    std::string iniFile;   ///< --ini FILE; empty: the program folder's KelvoExplorer.ini
    std::string outDir;    ///< --out DIR; empty: the program folder
    int jobs = 0;          ///< --jobs N; 0: one per core
    bool quiet = false;    ///< --quiet: no progress, only failures
    bool help = false;     ///< --help
    bool version = false;  ///< --version
    std::string shard;     ///< --shard K/N or auto; empty: the whole folder
    std::string folder;    ///< FOLDER, the images to process
    /// --whole-picture, --data-bar auto|off|ROWS, --scale-from-file: in place of the
    /// settings file's Advanced choices; unset: as the file says.
    bool wholePicture = false;
    std::optional<DataBarChoice> dataBar;
    bool scaleFromFile = false;
    /// --segmentation legacy|contrast in place of the settings file's; unset: as the file says.
    std::optional<SegmentationMethod> segmentation;
};

/// The usage text (ends with a line feed).
std::string batchUsage();

/// Parses `args` (without the program name) with QCommandLineParser. Accepts "--opt VALUE"
/// and "--opt=VALUE"; "--" ends the options. Throws std::invalid_argument with a message for
/// the user on a bad command line.
BatchOptions parseBatchOptions(const std::vector<std::string>& args);

/// The command line of "kelvo-batch merge".
struct MergeOptions {
    std::string outDir;               ///< --out FINAL
    std::vector<std::string> shards;  ///< the shards' output folders
    bool again = false;               ///< --again: into a FINAL that holds a merge already
    bool quiet = false;
    bool help = false;
};

/// The usage text of "kelvo-batch merge" (ends with a line feed).
std::string mergeUsage();

/// Parses the arguments after "merge". Throws std::invalid_argument on a bad command line.
MergeOptions parseMergeOptions(const std::vector<std::string>& args);

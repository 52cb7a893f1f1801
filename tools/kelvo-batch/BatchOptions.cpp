#include "BatchOptions.h"

#include <charconv>
#include <stdexcept>

namespace {

int parseJobs(const std::string& text) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 1 || value > 1024) {
        throw std::invalid_argument("--jobs needs a whole number from 1 to 1024, not \"" + text + "\"");
    }
    return value;
}

}  // namespace

std::string batchUsage() {
    return "usage: kelvo-batch [--ini FILE] [--out DIR] [--jobs N] [--shard K/N] [--quiet]\n"
           "                   [--whole-picture] [--data-bar auto|off|ROWS] [--scale-from-file]\n"
           "                   [--segmentation legacy|contrast] FOLDER\n"
           "       kelvo-batch merge --out FINAL [--again] SHARD_OUT...\n"
           "Processes every *.tif image of FOLDER as the window's batch run does and writes\n"
           "the result tables, batch lists, batch report and summaries under DIR/OutFiles.\n"
           "  --ini FILE  settings file (default: KelvoExplorer.ini of the program folder)\n"
           "  --out DIR   folder that holds the OutFiles tree (default: the program folder)\n"
           "  --jobs N    images processed side by side (default: one per CPU that the\n"
           "              process may use: its affinity mask, its control group's quota)\n"
           "  --quiet     no progress output, only failures\n"
           "  --shard K/N only the K-th of N slices of the sorted image list, K from 0 to N-1\n"
           "              (auto: the Slurm array task); needs an --out folder of its own and\n"
           "              resumes there when started again; \"merge\" joins the shards\n"
           "  --whole-picture     analyse each picture at its own size (256 to 8192 pixels a\n"
           "                      side) instead of its top-left 1280 x 950\n"
           "  --data-bar auto|off|ROWS\n"
           "                      leave out the microscope's data bar at the bottom: found in\n"
           "                      the picture (auto), not at all (off) or the given rows\n"
           "  --scale-from-file   take the pixel size a TIFF stores (resolution tags, FEI or\n"
           "                      Zeiss metadata, ImageJ) in place of the typed calibration\n"
           "                      where the file has one\n"
           "  --segmentation legacy|contrast\n"
           "                      how pores are found: the image type's method as always\n"
           "                      (legacy), or pores clearly darker than their surroundings\n"
           "                      against the picture's own noise, edges at half the contrast,\n"
           "                      touching pores cut apart at their necks (contrast)\n"
           "              These four default to the settings file's Advanced choices (all off,\n"
           "              legacy).\n"
           "Installed as a system package, the settings file defaults to the user's\n"
           "~/.config/kelvoexplorer/KelvoExplorer.ini (once the window has made it) and DIR\n"
           "to ~/.local/share/kelvoexplorer.\n"
           "Exit status: 0 all images done, 1 some images or the report failed,\n"
           "2 bad command line or settings.\n";
}

BatchOptions parseBatchOptions(const std::vector<std::string>& args) {
    BatchOptions options;
    bool haveFolder = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--ini") {
            options.iniFile = takeValue();
        } else if (arg == "--out") {
            options.outDir = takeValue();
        } else if (arg == "--jobs") {
            options.jobs = parseJobs(takeValue());
        } else if (arg == "--shard") {
            options.shard = takeValue();
            if (options.shard.empty()) throw std::invalid_argument("--shard needs K/N or auto");
        } else if (arg == "--whole-picture" && !inlineValue) {
            options.wholePicture = true;
        } else if (arg == "--scale-from-file" && !inlineValue) {
            options.scaleFromFile = true;
        } else if (arg == "--data-bar") {
            const std::string text = takeValue();
            options.dataBar = parseDataBarChoice(text);
            if (!options.dataBar)
                throw std::invalid_argument("--data-bar needs auto, off or a number of rows from 0 to 100000, not \"" +
                                            text + "\"");
        } else if (arg == "--segmentation") {
            const std::string text = takeValue();
            options.segmentation = parseSegmentationMethod(text);
            if (!options.segmentation)
                throw std::invalid_argument("--segmentation needs legacy or contrast, not \"" + text + "\"");
        } else if (arg == "--quiet" && !inlineValue) {
            options.quiet = true;
        } else if ((arg == "--help" || arg == "-h") && !inlineValue) {
            options.help = true;
        } else if (arg == "--" && !inlineValue && i + 1 < args.size() && !haveFolder) {
            options.folder = args[++i];
            haveFolder = true;
        } else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            throw std::invalid_argument("unknown option " + args[i]);
        } else if (haveFolder) {
            throw std::invalid_argument("only one FOLDER may be given");
        } else {
            options.folder = arg;
            haveFolder = true;
        }
    }
    if (!options.help && !haveFolder) throw std::invalid_argument("no FOLDER given");
    if (!options.help && !options.shard.empty() && options.outDir.empty()) {
        throw std::invalid_argument("--shard needs --out DIR, a folder of the shard's own");
    }
    return options;
}

std::string mergeUsage() {
    return "usage: kelvo-batch merge --out FINAL [--again] [--quiet] SHARD_OUT...\n"
           "Joins the output folders of the shards of one batch (kelvo-batch --shard K/N --out\n"
           "SHARD_OUT) into FINAL as one run over the whole folder writes it: the tables in the\n"
           "order of the whole image list, the batch lists, the batch report and both summaries.\n"
           "Refuses shards of other settings, options, program versions or image lists, and\n"
           "missing, repeated or unfinished shards. The shards' folders are left as they are.\n"
           "FINAL/kelvo-merge.json records the merge; a FINAL that holds a merge already is\n"
           "refused, since a second merge would add every line again.\n"
           "  --again  merge into such a FINAL all the same (its tables get the lines once more)\n"
           "Exit status: 0 merged, 1 merged but images were left out or the report failed,\n"
           "2 bad command line or shards that cannot be merged.\n";
}

MergeOptions parseMergeOptions(const std::vector<std::string>& args) {
    MergeOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--out" && i + 1 < args.size()) {
            options.outDir = args[++i];
        } else if (arg.rfind("--out=", 0) == 0) {
            options.outDir = arg.substr(6);
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--again") {
            options.again = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--" ) {
            options.shards.insert(options.shards.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (arg.rfind("-", 0) == 0) {
            throw std::invalid_argument(arg == "--out" ? "--out needs a value" : "unknown option " + arg);
        } else {
            options.shards.push_back(arg);
        }
    }
    if (options.help) return options;
    if (options.outDir.empty()) throw std::invalid_argument("merge needs --out FINAL");
    if (options.shards.empty()) throw std::invalid_argument("merge needs the shards' output folders");
    return options;
}

/*
 * Turns the arguments of a batch run and of its merge into option structs and holds their usage
 * texts. Each parse function hands a table of known options to parseArguments, which checks the
 * raw arguments and then fills a QCommandLineParser; the values are read back from that parser,
 * converted, and finally checked against each other. Arguments travel as byte strings and pass
 * through Qt as Latin-1 text. Refusals are thrown as std::invalid_argument with a message for the
 * user, and no state is kept between calls.
 */
#include "BatchOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace {

// from_chars skips no blanks, takes no plus sign and ignores the locale, so the text has to be the
// bare number.
int parseJobs(const std::string& text) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end pointer catches trailing text: "8x" parses as 8 but stops at the x. Empty text and a
    // number too large for an int set ec; "0" and "-3" parse and fail the range.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < 1 || value > 1024) {
        throw std::invalid_argument("--jobs needs a whole number from 1 to 1024, not \"" + text + "\"");
    }
    return value;
}

// An option of the command line: its names and, for one that takes a value, the value's name.
struct KnownOption {
    // Without dashes. Several names are synonyms to the parser, so asking for "help" also finds
    // "-h".
    QStringList names;
    QString valueName;  ///< empty: a switch
};

// Latin-1 both ways keeps every byte of an argument (a path above all) as it was given,
// whatever the locale.
QString qtText(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }
// Undoes qtText: byte 0xC5 became U+00C5 and comes back as 0xC5. A character above U+00FF has no
// Latin-1 byte and would be lost, so this suits only text that came in through qtText or is plain
// ASCII.
std::string bytes(const QString& text) { return text.toLatin1().toStdString(); }

// The name an argument gives an option: "--ini=a" names "ini", "-h" "h".
std::string nameOf(const std::string& arg) {
    const std::size_t start = arg.find_first_not_of('-');
    // Nothing but dashes: the empty name matches no table entry, so the caller refuses the
    // argument as unknown.
    if (start == std::string::npos) return {};
    // For "--data-bar=auto" the name starts at 2 and '=' stands at 10, which gives 8 characters,
    // "data-bar".
    return arg.substr(start, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - start);
}

/// `args` (without the program's name) parsed by QCommandLineParser against `known`: long
/// options as "--opt VALUE" or "--opt=VALUE", "-h" the one short option, "--" the end of
/// the options. A refused command line throws std::invalid_argument in this program's
/// words: "unknown option ARG" (also for a switch given a value) or "OPTION needs a value".
void parseArguments(QCommandLineParser& parser, const std::vector<KnownOption>& known,
                    const std::vector<std::string>& args) {
    // The parser's own complaints are in its words: the arguments are checked in ours first.
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') continue;  // FOLDER, or "-"
        const QString name = qtText(nameOf(arg));
        const auto option =
            std::find_if(known.begin(), known.end(), [&](const KnownOption& s) { return s.names.contains(name); });
        const bool inlineValue = arg.find('=') != std::string::npos;
        // The end() test must come first, since the last one dereferences the iterator. The middle
        // one refuses a known long name behind a single dash, such as "-ini".
        if (option == known.end() || (arg[1] != '-' && arg != "-h") || (option->valueName.isEmpty() && inlineValue))
            throw std::invalid_argument("unknown option " + arg);
        // A value in the next argument is stepped over unchecked, as the parser will also take it:
        // in "--out --quiet" the folder is "--quiet", and a "--" in that place does not end the
        // options.
        if (!option->valueName.isEmpty() && !inlineValue) {
            if (i + 1 == args.size()) throw std::invalid_argument(arg + " needs a value");
            ++i;  // its value, whatever it looks like
        }
    }
    // An empty valueName makes a switch for Qt too, so the loop above and the parser agree on
    // which arguments are values.
    for (const KnownOption& option : known)
        parser.addOption(QCommandLineOption(option.names, QString(), option.valueName));
    QStringList list{QStringLiteral("kelvo-batch")};  // the parser skips the program's name
    for (const std::string& arg : args) list << qtText(arg);
    if (!parser.parse(list)) throw std::invalid_argument(bytes(parser.errorText()));
}

// The last value given wins. The result is empty both when the option is absent and when it was
// given as "--out=".
std::string valueOf(const QCommandLineParser& parser, const char* name) {
    return bytes(parser.value(QLatin1String(name)));
}

}  // namespace

// Fixed text, not built from the table in parseBatchOptions: a new option appears here only when
// it is added by hand.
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
    QCommandLineParser parser;
    parseArguments(parser,
                   {{{"ini"}, "FILE"},
                    {{"out"}, "DIR"},
                    {{"jobs"}, "N"},
                    {{"shard"}, "K/N"},
                    {{"data-bar"}, "MODE"},
                    {{"segmentation"}, "METHOD"},
                    {{"whole-picture"}, {}},
                    {{"scale-from-file"}, {}},
                    {{"quiet"}, {}},
                    {{"h", "help"}, {}},
                    {{"version"}, {}}},
                   args);
    BatchOptions options;
    options.iniFile = valueOf(parser, "ini");
    options.outDir = valueOf(parser, "out");
    // Going through all values checks each one, where valueOf would see just the last: "--jobs 2
    // --jobs 8" gives 8, "--jobs x --jobs 8" is refused. Without the option the loop does not run
    // and jobs keeps its 0.
    for (const QString& jobs : parser.values(QStringLiteral("jobs"))) options.jobs = parseJobs(bytes(jobs));
    if (parser.isSet(QStringLiteral("shard"))) {
        options.shard = valueOf(parser, "shard");
        // "--shard=" is set but empty. Let through, it would read as no shard at all and the whole
        // folder would be processed.
        if (options.shard.empty()) throw std::invalid_argument("--shard needs K/N or auto");
    }
    for (const QString& value : parser.values(QStringLiteral("data-bar"))) {
        const std::string text = bytes(value);
        options.dataBar = parseDataBarChoice(text);
        // Refusing here keeps an empty optional free to mean one thing afterwards: the option was
        // not given and the settings file decides.
        if (!options.dataBar)
            throw std::invalid_argument("--data-bar needs auto, off or a number of rows from 0 to 100000, not \"" +
                                        text + "\"");
    }
    for (const QString& value : parser.values(QStringLiteral("segmentation"))) {
        const std::string text = bytes(value);
        options.segmentation = parseSegmentationMethod(text);
        if (!options.segmentation)
            throw std::invalid_argument("--segmentation needs legacy or contrast, not \"" + text + "\"");
    }
    // False stands for "not given", not for "off": this switch and the next can turn a choice on,
    // but have no form that overrides a settings file which has it on.
    options.wholePicture = parser.isSet(QStringLiteral("whole-picture"));
    options.scaleFromFile = parser.isSet(QStringLiteral("scale-from-file"));
    options.quiet = parser.isSet(QStringLiteral("quiet"));
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    // What follows "--" lands here too, so a folder whose name starts with a dash can be given as
    // "-- -pictures".
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) throw std::invalid_argument("only one FOLDER may be given");
    if (!folders.isEmpty()) options.folder = bytes(folders.front());
    // Help and version need no FOLDER, but the values above are converted first: "--help --jobs x"
    // still throws.
    const bool run = !options.help && !options.version;
    if (run && folders.isEmpty()) throw std::invalid_argument("no FOLDER given");
    // An empty outDir means the program folder, which several shards would then share. "--out=" is
    // refused here as well.
    if (run && !options.shard.empty() && options.outDir.empty()) {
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

// Takes the same route as parseBatchOptions with a shorter table; here the positional arguments
// are a list of folders instead of a single one.
MergeOptions parseMergeOptions(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    parseArguments(parser, {{{"out"}, "FINAL"}, {{"again"}, {}}, {{"quiet"}, {}}, {{"h", "help"}, {}}}, args);
    MergeOptions options;
    options.outDir = valueOf(parser, "out");
    options.again = parser.isSet(QStringLiteral("again"));
    options.quiet = parser.isSet(QStringLiteral("quiet"));
    options.help = parser.isSet(QStringLiteral("help"));
    // Kept in the order given; checkedShards later sorts the shards by slice index, so the user
    // may name them in any order.
    for (const QString& shard : parser.positionalArguments()) options.shards.push_back(bytes(shard));
    // Must precede the two checks below, or "merge --help" alone would be refused for lacking
    // --out.
    if (options.help) return options;
    // Unlike in a batch run, an empty outDir has no default to fall back on.
    if (options.outDir.empty()) throw std::invalid_argument("merge needs --out FINAL");
    if (options.shards.empty()) throw std::invalid_argument("merge needs the shards' output folders");
    return options;
}

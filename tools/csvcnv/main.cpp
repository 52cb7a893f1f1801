// csvcnv SOURCE TARGET [/SRCSEPSPACE] [/TYPES:Name:N,Name:C,...] [/SKIPDUPS]
// Exit codes: 0 written, 1 source unreadable or target not writable, 2 bad command line.

#include "Options.h"
#include "SheetWriter.h"
#include "TableReader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    using namespace csvcnv;
    const std::string first = argc > 1 ? argv[1] : "";
    // Help counts only as the sole argument and goes to standard output with exit code 0; beside
    // other arguments it is parsed as a path.
    if (argc == 2 && (first == "--help" || first == "/?")) {
        std::cout << usageText();
        return 0;
    }
    Options options;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "csvcnv: " << e.what() << "\n" << usageText();
        return 2;
    }

    // The error_code overload does not throw; a missing source yields false and is reported by the
    // open below. Folders are caught first because opening one can succeed on Linux.
    std::error_code ec;
    if (std::filesystem::is_directory(options.source, ec)) {
        std::cerr << "csvcnv: source table " << options.source << " is a folder\n";
        return 1;
    }
    std::ifstream in(options.source, std::ios::binary);
    if (!in) {
        std::cerr << "csvcnv: cannot open source table " << options.source << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const Table table = readTable(in, options);
    // The end of input also sets failbit, so only bad() tells a read error apart. Checking before
    // writeSheet keeps a partly read table from replacing the target.
    if (in.bad()) {
        std::cerr << "csvcnv: cannot read source table " << options.source << "\n";
        return 1;
    }
    // Warnings leave the exit code alone.
    for (const std::string& w : table.warnings) std::cerr << "csvcnv: " << options.source << ": " << w << "\n";

    try {
        writeSheet(table, options.target);
    } catch (const WriteError& e) {
        std::cerr << "csvcnv: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

/*
 * Joins the tables of several output folders by copying bytes, without parsing the lines.
 * joinResultTables gathers the names of the tables found in the parts, and joinOne writes each one
 * anew from the parts that have it, in the order given. joinLastRunFiles walks the parts backwards
 * instead, because there one file wins and nothing is appended.
 */
#include "OutFilesJoin.h"

#include "ResultTables.h"

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 1 << 16;

std::ifstream openPart(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return in;
}

// Copies `in` from its position to the end.
void copyRest(std::ifstream& in, std::ofstream& out, const fs::path& from, const fs::path& to) {
    std::string buffer(kChunk, '\0');
    // The last read comes up short and ends the loop, but its bytes are still written through
    // gcount: 70000 bytes go out as 65536 and then 4464.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        out.write(buffer.data(), in.gcount());
    }
    // Reaching the end sets failbit as well as eofbit, so only badbit tells a real read error.
    if (in.bad()) throw std::runtime_error("cannot read " + from.string());
    if (!out) throw std::runtime_error("cannot write " + to.string());
}

void skipLine(std::ifstream& in) {
    std::string header;
    std::getline(in, header);
}

void joinOne(const std::vector<fs::path>& parts, const fs::path& into, const fs::path& relative, bool hasHeader) {
    std::vector<fs::path> present;
    for (const fs::path& part : parts) {
        if (fs::exists(part / relative)) present.push_back(part / relative);
    }
    const fs::path target = into / relative;
    // Must come before the target is opened, since opening truncates it; a headerless list goes on
    // and ends up empty.
    if (present.empty() && hasHeader) return;
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + target.string());
    for (std::size_t i = 0; i < present.size(); ++i) {
        std::ifstream in = openPart(present[i]);
        // The first header goes into the table; every other one is the same line again.
        if (hasHeader && i > 0) skipLine(in);
        copyRest(in, out, present[i], target);
    }
    // Closing flushes what is still buffered, so a full disk may show only here.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + target.string());
}

}  // namespace

void joinResultTables(const std::vector<fs::path>& parts, const fs::path& into) {
    // The empty root gives names relative to an output folder, which joinOne appends to each part
    // and to the target.
    const ResultTables names{fs::path()};
    const fs::path lists[] = {names.path(ResultTable::LastBatchAreaFreqPct),
                              names.path(ResultTable::LastBatchAreaCumPct)};
    for (const fs::path& list : lists) joinOne(parts, into, list, false);
    // Every table the parts have, each line of an image after its header: the result tables
    // and whatever else a run appends to per image.
    std::set<fs::path> tables;
    for (const fs::path& part : parts) {
        for (const fs::path& folder : {fs::path(), fs::path("_Raw")}) {
            if (!fs::is_directory(part / folder)) continue;
            for (const auto& entry : fs::directory_iterator(part / folder)) {
                const std::string name = entry.path().filename().string();
                // Names starting with a dot, such as a run's .append.journal, are not tables.
                if (entry.is_regular_file() && name.rfind('.', 0) != 0) tables.insert(folder / name);
            }
        }
    }
    for (const fs::path& table : tables) joinOne(parts, into, table, true);
}

void joinLastRunFiles(const std::vector<fs::path>& parts, const fs::path& into) {
    const ResultTables names{fs::path()};
    const std::set<fs::path> lists = {names.path(ResultTable::LastBatchAreaFreqPct).filename(),
                                      names.path(ResultTable::LastBatchAreaCumPct).filename()};
    std::set<fs::path> taken;
    fs::create_directories(into / "LastRun");
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        const fs::path folder = *part / "LastRun";
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const fs::path name = entry.path().filename();
            // The first part to insert a name is the last one in order: if parts 1 and 3 both have
            // a file, part 3's is copied and part 1's skipped.
            if (!entry.is_regular_file() || lists.count(name) || !taken.insert(name).second) continue;
            fs::copy_file(entry.path(), into / "LastRun" / name, fs::copy_options::overwrite_existing);
        }
    }
}

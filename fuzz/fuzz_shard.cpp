// The files of a shard's output folder that the merge reads, on any bytes: the shard record,
// one image's record with its table lines, its summary row and its plot's numbers, the
// shard's run record, and the merge record of the folder merged into. The input is those six
// files one after another, each ended by a line "%%" (a missing part leaves its file out).
// No crash; a record that is read names a slice the merge can walk; an image that is read
// gives the lines, notes and summary row the merge writes for it.
#include "DiameterBins.h"
#include "FuzzInput.h"
#include "ImageSummary.h"
#include "InputNotes.h"
#include "MergeRecord.h"
#include "ResultTables.h"
#include "RunRecord.h"
#include "ShardImages.h"
#include "ShardRecord.h"

#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kEnd = "\n%%\n";

std::vector<std::string> parts(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (out.size() < 6 && from <= bytes.size()) {
        const std::size_t end = bytes.find(kEnd, from);
        out.push_back(bytes.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 4;
    }
    return out;
}

void place(const fs::path& file, const std::vector<std::string>& all, std::size_t part) {
    std::error_code ec;
    fs::remove(file, ec);
    if (part >= all.size()) return;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary).write(all[part].data(), static_cast<std::streamsize>(all[part].size()));
}

void readRecord(const fs::path& out) {
    ShardRecord record;
    try {
        record = readShardRecord(out);
    } catch (const std::runtime_error&) {
        return;  // refused with its message
    }
    // The merge walks every slice of the split and every image of its own.
    if (record.slice.count < 1 || record.slice.count > 1000000 || record.slice.index < 0 ||
        record.slice.index >= record.slice.count || record.imageCount < 0)
        std::abort();
    const SliceRange range = sliceRange(record.slice, record.imageCount);
    if (range.begin < 0 || range.begin > range.end || range.end > record.imageCount) std::abort();
    if (!runDifferences(record, record).empty()) std::abort();
}

void readImage(const fs::path& folder) {
    std::optional<ShardLines> lines;
    const std::optional<ShardImage> image = readShardImage(folder, &lines);
    if (!image) return;
    const std::string path = image->record.path.toStdString();
    if (lines) {
        if (lines->patternNumber < 1 || lines->patternNumber > 15) std::abort();
        for (int t = 0; t < kResultTableCount; ++t)
            (void)ResultTables::line(static_cast<ResultTable>(t), lines->params, path, lines->patternNumber);
        (void)lastInputText(lines->input, path);
        (void)inputsTableLine(lines->input, path);
    }
    try {
        const std::optional<kelvo::PreparedPores> pores = readShardPores(folder, image->path);
        if (!pores) return;
        (void)kelvo::summaryRowWithRunId(pores->summaryRow, "20270104-073000-abcd");
        if (pores->ecdUm.size() != pores->areaUm2.size()) std::abort();
        // The batch's plot takes every image's pores.
        kelvo::DiameterBinner batch;
        batch.add(pores->ecdUm, pores->areaUm2);
        if (batch.exact()) (void)batch.bins();
    } catch (const std::runtime_error&) {
    }
}

// The shard's run record, as the merge takes its head, and FINAL's record of an earlier merge.
void readRunRecords(const fs::path& out, const fs::path& runRecord) {
    try {
        (void)kelvo::runRecordJson(kelvo::readRunRecord(runRecord));
    } catch (const std::runtime_error&) {
    }
    (void)readMergeRecord(out);
    (void)earlierMerge(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path out = fuzz::inputFile("shard").toStdString();
    static const fs::path folder = shardImageFolder(out, 0);
    const std::vector<std::string> all = parts(std::string(reinterpret_cast<const char*>(data), size));
    place(shardFolder(out) / "shard.json", all, 0);
    place(folder / ".image.json", all, 1);
    place(shardSummaryFile(folder), all, 2);
    place(shardPlotFile(folder), all, 3);
    place(kelvo::runsFolder(out / "OutFiles") / "fuzz.json", all, 4);
    place(mergeRecordPath(out), all, 5);
    readRecord(out);
    readImage(folder);
    readRunRecords(out, kelvo::runsFolder(out / "OutFiles") / "fuzz.json");
    return 0;
}

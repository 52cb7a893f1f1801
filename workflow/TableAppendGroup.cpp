/*
 * Gathers the table lines of several images in memory, one entry per file, and appends them in a
 * single journalled step. Each add() passes an image's lines through keep(), which joins them to
 * the text already held for that path; flush() then decides on headers, writes everything under
 * the output folder's lock and leaves the group ready for the next images.
 */
#include "TableAppendGroup.h"

#include "ImageNames.h"
#include "OutputLock.h"

#include <QString>

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

TableAppendGroup::TableAppendGroup(fs::path outFiles) : outFiles_(std::move(outFiles)), tables_(outFiles_) {}

// Header and header rule come from the first call for a path; later calls add only their bytes.
// The running total leaves headers out.
void TableAppendGroup::keep(const fs::path& path, const std::string& header, Header when, const std::string& bytes) {
    bytes_ += bytes.size();
    for (File& f : files_) {
        if (f.path == path) {
            f.bytes += bytes;
            return;
        }
    }
    files_.push_back({path, header, when, bytes});
}

bool TableAppendGroup::add(const ProcessParams& params, const std::string& imagePath, int patternNumber,
                           const std::vector<HeadedLine>& with, const InputNotes& input) {
    // Tested before the first keep(), so a refused image leaves no partial lines and is not
    // counted.
    if (hasControlCharacter(QString::fromStdString(imagePath))) return false;
    for (int i = 0; i < kResultTableCount; ++i) {
        const auto table = static_cast<ResultTable>(i);
        // Batch lists get an empty header, so a new one starts directly with its first line.
        const std::string header =
            ResultTables::isBatchList(table) ? std::string() : ResultTables::header(table) + "\r\n";
        keep(tables_.path(table), header, Header::IfAbsent,
             ResultTables::line(table, params, imagePath, patternNumber) + "\r\n");
    }
    // These lines go in exactly as given, so they must bring their own line ends, unlike the table
    // lines above.
    for (const HeadedLine& l : with) keep(l.file, l.header, Header::IfAbsentOrEmpty, l.line);
    keep(outFiles_ / "_Inputs.txt", inputsTableHeader() + "\r\n", Header::IfAbsent,
         inputsTableLine(input, imagePath) + "\r\n");
    lastInput_ = lastInputText(input, imagePath);
    ++images_;
    return true;
}

std::vector<fs::path> TableAppendGroup::flush() {
    std::vector<fs::path> failed;
    // With no image kept, neither the lock is taken nor LastInput.txt rewritten.
    if (images_ == 0) return failed;
    // Taken out first: what goes wrong below is not appended a second time.
    std::vector<File> files;
    files.swap(files_);
    images_ = 0;
    bytes_ = 0;
    {
        // The inner block ends the lock's life before LastInput.txt is written.
        const OutputLock lock = OutputLock::take(outFiles_, OutputLock::Kind::Append);
        const fs::path journal = outFiles_ / ".append.journal";
        completeAppendJournal(journal);  // before the sizes are taken: it may add to the same files
        std::vector<PendingAppend> appends;
        for (File& f : files) {
            PendingAppend a;
            a.file = f.path;
            // As ResultTables::append and writeInputNotes (absent) and headedAppend (absent or empty).
            std::error_code ec;
            const bool absent = !fs::exists(f.path, ec);
            // A size that cannot be read counts as empty.
            const bool empty = !absent && (fs::file_size(f.path, ec) == 0 || ec);
            // An existing file of 0 bytes gets the header under IfAbsentOrEmpty but not under
            // IfAbsent.
            if (absent || (f.when == Header::IfAbsentOrEmpty && empty)) a.bytes = f.header;
            a.bytes += f.bytes;
            appends.push_back(std::move(a));
        }
        appendAllOrNone(journal, std::move(appends), &failed);
    }
    // Only the last image's notes are ever seen in it: each image's overwrote the one's before.
    std::ofstream last(outFiles_ / "LastRun" / "LastInput.txt", std::ios::binary | std::ios::trunc);
    if (last) last << lastInput_;
    return failed;
}

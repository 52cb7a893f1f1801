#pragma once
// The table lines of several images appended together: the same bytes as ResultTables::append
// and writeInputNotes image by image, but each file opened once for the group and one append
// journal for all of it, so that a kill keeps the group's lines whole or none of them. For a
// writer that a kill makes start again from scratch anyway (the merge of shards), where the
// journal, the lock and the opening of every file for every image were most of its work.

#include "AppendJournal.h"
#include "InputNotes.h"
#include "ResultTables.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

class TableAppendGroup {
public:
    /// @param outFiles the output folder ("OutFiles") of the tables, the input notes and the
    /// append journal.
    explicit TableAppendGroup(std::filesystem::path outFiles);

    /// Keeps one image's lines of a batch run (the batch lists too), then those of `with` (its
    /// Summary.csv row), then its input notes. An image path with a control character keeps
    /// nothing, as ResultTables::append writes nothing for it. @return whether it was kept.
    bool add(const ProcessParams& params, const std::string& imagePath, int patternNumber,
             const std::vector<HeadedLine>& with, const InputNotes& input);

    /// Images kept since the last flush, and their bytes.
    int images() const { return images_; }
    std::size_t bytes() const { return bytes_; }

    /// Appends what was kept, all or none, holding the output folder's append lock, and
    /// writes the last image's LastRun/LastInput.txt. A file that did not exist gets its
    /// header first, as the image by image appends give it.
    /// @return the files that could not be written (empty: all were); the group is empty after.
    std::vector<std::filesystem::path> flush();

private:
    enum class Header { IfAbsent, IfAbsentOrEmpty };
    struct File {
        std::filesystem::path path;
        std::string header;  ///< with its line end; empty: none
        Header when = Header::IfAbsent;
        std::string bytes;
    };
    void keep(const std::filesystem::path& path, const std::string& header, Header when, const std::string& bytes);

    std::filesystem::path outFiles_;
    ResultTables tables_;
    std::vector<File> files_;  ///< in the order an image's lines go, each file once
    int images_ = 0;
    std::size_t bytes_ = 0;
    std::string lastInput_;  ///< LastInput.txt of the last image kept
};

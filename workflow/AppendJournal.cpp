/*
 * Makes appends to several files recoverable after a kill by first writing the intended bytes and
 * the old file sizes to a journal. The journal takes effect when it is renamed into place and is
 * removed once the appends have been tried. When one is found later, each file's size is compared
 * with the recorded one to tell how much arrived, and the rest is added. This needs the files to
 * be free of other writers meanwhile, so the outermost function takes a lock before it looks at
 * any size.
 */
#include "AppendJournal.h"

#include "OutputLock.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr const char* kMagic = "KELVO-APPEND-JOURNAL 1\n";
constexpr const char* kEnd = "END\n";

// Gives -1 for any failure, not just for an absent file.
std::int64_t sizeOf(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// One entry: "<path bytes> <size before> <appended bytes>\n", then the path, "\n", the bytes, "\n".
std::string journalText(const std::vector<PendingAppend>& appends) {
    // For the path `a.csv`, 120 bytes long before and receiving 4, the entry starts with the line
    // `5 120 4`. The lengths let paths and data hold line breaks or even the end mark.
    std::string text = kMagic;
    for (const PendingAppend& a : appends) {
        const std::string path = a.file.string();
        text += std::to_string(path.size()) + ' ' + std::to_string(a.sizeBefore) + ' ' +
                std::to_string(a.bytes.size()) + '\n' + path + '\n' + a.bytes + '\n';
    }
    return text + kEnd;
}

// On false, `appends` may already hold the entries read before the damage, so the caller must not
// use them.
bool readJournal(const fs::path& journal, std::vector<PendingAppend>& appends) {
    std::ifstream in(journal, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::size_t at = std::string(kMagic).size();
    if (text.compare(0, at, kMagic) != 0) return false;
    while (text.compare(at, std::string::npos, kEnd) != 0) {
        const std::size_t lineEnd = text.find('\n', at);
        if (lineEnd == std::string::npos) return false;
        unsigned long long pathLen = 0, byteLen = 0;
        long long before = 0;
        if (std::sscanf(text.c_str() + at, "%llu %lld %llu", &pathLen, &before, &byteLen) != 3) return false;
        at = lineEnd + 1;
        if (at + pathLen + 1 + byteLen + 1 > text.size()) return false;
        PendingAppend a;
        a.file = text.substr(at, pathLen);
        at += pathLen + 1;
        a.bytes = text.substr(at, byteLen);
        at += byteLen + 1;
        a.sizeBefore = before;
        appends.push_back(std::move(a));
    }
    return true;
}

// Appends what of `a` its file does not hold yet; false when the file is not as expected.
bool complete(const PendingAppend& a) {
    const std::int64_t now = sizeOf(a.file);
    const std::int64_t start = a.sizeBefore < 0 ? 0 : a.sizeBefore;
    const std::int64_t total = start + static_cast<std::int64_t>(a.bytes.size());
    std::int64_t done = 0;
    if (now >= 0) {
        // With 100 bytes before and 10 to add, a size of 104 means 4 arrived: they are compared
        // with the first 4, and the other 6 are written. A size of 99 or 111 shows another change,
        // and the file is left alone.
        if (now < start || now > total) return false;
        done = now - start;
        std::ifstream in(a.file, std::ios::binary);
        in.seekg(start);
        std::string head(static_cast<std::size_t>(done), '\0');
        if (!in.read(head.data(), done) || head != a.bytes.substr(0, static_cast<std::size_t>(done))) return false;
    } else if (a.sizeBefore >= 0) {
        return false;  // removed since: not ours to make again
    }
    std::ofstream out(a.file, std::ios::binary | std::ios::app);
    if (!out) return false;
    out.write(a.bytes.data() + done, static_cast<std::streamsize>(a.bytes.size() - static_cast<std::size_t>(done)));
    // Closing flushes the stream, so a full disk shows in the state tested next.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int completeAppendJournal(const fs::path& journal) {
    std::error_code ec;
    if (!fs::exists(journal, ec)) return 0;
    std::vector<PendingAppend> appends;
    int completed = 0;
    // A journal that is not whole was never renamed into place: it cannot be here, but a
    // damaged one is dropped rather than half followed.
    if (readJournal(journal, appends)) {
        for (const PendingAppend& a : appends) {
            // Files that already have the full size are skipped here so that they do not count as
            // completed.
            if (sizeOf(a.file) == (a.sizeBefore < 0 ? 0 : a.sizeBefore) + static_cast<std::int64_t>(a.bytes.size()))
                continue;
            if (complete(a)) ++completed;
        }
    }
    fs::remove(journal, ec);
    return completed;
}

int appendAllOrNone(const fs::path& journal, std::vector<PendingAppend> appends, std::vector<fs::path>* failed) {
    completeAppendJournal(journal);
    for (PendingAppend& a : appends) a.sizeBefore = sizeOf(a.file);

    // Written beside and renamed into place, so a journal is either whole or absent.
    const fs::path pending = journal.string() + ".new";
    bool journalled = false;
    {
        // A kill before the rename leaves only this side file, which is not read as a journal and
        // is truncated by the next run.
        std::ofstream out(pending, std::ios::binary | std::ios::trunc);
        const std::string text = journalText(appends);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        std::error_code ec;
        if (out) {
            fs::rename(pending, journal, ec);
            journalled = !ec;
        }
        if (!journalled) fs::remove(pending, ec);
    }

    int written = 0;
    for (const PendingAppend& a : appends) {
        std::ofstream out(a.file, std::ios::binary | std::ios::app);
        if (out) {  // else a missing folder or no access: this file is skipped
            out.write(a.bytes.data(), static_cast<std::streamsize>(a.bytes.size()));
            out.close();
        }
        if (out)
            ++written;
        else if (failed)
            failed->push_back(a.file);
    }
    std::error_code ec;
    // Removed last: after a kill just before this, the next run finds the sizes full and adds
    // nothing. The journal also goes when an append failed, so that append is not tried again from
    // it.
    if (journalled) fs::remove(journal, ec);
    return written;
}

PendingAppend headedAppend(const HeadedLine& line) {
    // `sizeBefore` stays -1 here; appendAllOrNone() fills it in.
    PendingAppend a;
    a.file = line.file;
    std::error_code ec;
    const auto size = fs::file_size(line.file, ec);
    if (ec || size == 0) a.bytes = line.header;
    a.bytes += line.line;
    return a;
}

std::vector<fs::path> appendHeadedLines(const fs::path& outFiles, const std::vector<HeadedLine>& lines) {
    // Held until return, so that the header decision, the recorded sizes and the appends all see
    // the same files.
    const OutputLock lock = OutputLock::take(outFiles, OutputLock::Kind::Append);
    const fs::path journal = outFiles / ".append.journal";
    completeAppendJournal(journal);  // before the sizes are taken: it may add to the same files
    std::vector<PendingAppend> appends;
    for (const HeadedLine& l : lines) appends.push_back(headedAppend(l));
    std::vector<fs::path> failed;
    appendAllOrNone(journal, std::move(appends), &failed);
    return failed;
}

#pragma once
// Reads a PDF back through poppler's command-line tools, as a user's reader would.

#include <string>
#include <vector>

namespace probe {

/// What a finished program left: exit code (-1 when it could not run or crashed), its
/// standard output and standard error.
struct Finished {
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Runs `program args...` in `workingDir` (empty: the current folder) and waits for it.
Finished runProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::string& workingDir = {});

/// Output of `program args...`; empty when it cannot run. Standard error is dropped.
std::string run(const std::string& program, const std::vector<std::string>& args);

/// One text line of a page: its words joined by single blanks, with the start of its
/// baseline in PDF points (origin at the lower left corner, y up).
struct TextLine {
    int page = 0;  ///< 1-based
    double x = 0;
    double y = 0;
    double xEnd = 0;  ///< right end of its last word
    std::string text;
};

/// Text lines of every page, from `pdftotext -bbox` (words on one baseline whose gap is
/// under `joinGap` points are one line).
std::vector<TextLine> textLines(const std::string& pdf, double joinGap = 8.0);

/// The first line whose text starts with `prefix` (page 0 when there is none).
TextLine findLine(const std::vector<TextLine>& lines, const std::string& prefix);

struct ImageInfo {
    int page = 0;
    int width = 0;
    int height = 0;
    int xPpi = 0;
    int yPpi = 0;
};

/// Images listed by `pdfimages -list`.
std::vector<ImageInfo> images(const std::string& pdf);

struct PageInfo {
    int pages = 0;
    std::string size;  ///< as pdfinfo prints it, e.g. "597.6 x 848.68 pts"
};

PageInfo info(const std::string& pdf);

}  // namespace probe

/*
 * Turns the notes about one analysed picture into two records: a block of "key = value" lines that
 * is written afresh, and a table row that is appended. writeInputNotes writes both, using the text
 * functions, which touch no file. The streams are binary so that the CR LF put in by hand reaches
 * the disk unchanged on every platform.
 */
#include "InputNotes.h"

#include <fstream>

#include "Calibration.h"

namespace {

std::string size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

std::string number(double v) { return decimalText(v, 6); }

}  // namespace

std::string lastInputText(const InputNotes& n, const std::string& imagePath) {
    std::string t;
    const auto put = [&t](const std::string& key, const std::string& value) { t += key + " = " + value + "\r\n"; };
    put("Image", imagePath);
    put("Picture",
        size(n.fileWidth, n.fileHeight) + " pixels, " + std::to_string(n.pages) + (n.pages == 1 ? " page" : " pages"));
    // Multiplied as long long, since a large area overflows an int: 50000 x 50000 is 2500000000,
    // above 2147483647.
    put("Analysed", size(n.analysedWidth, n.analysedHeight) + " = " +
                        std::to_string(static_cast<long long>(n.analysedWidth) * n.analysedHeight) + " pixels");
    if (n.dataBarRows > 0) {
        // Rows count from 0, so the first row left out has the number of analysed rows: 950
        // analysed and 74 left out give "rows 950 to 1023".
        const int top = n.analysedHeight;
        put("Data bar", "rows " + std::to_string(top) + " to " + std::to_string(top + n.dataBarRows - 1) +
                            " left out (" + std::to_string(n.dataBarRows) + " rows, " +
                            (n.dataBarFound ? "found in the picture)" : "as set)"));
    } else {
        put("Data bar", "none left out");
    }
    put("Scale", number(n.pixelsPer100um) + " pixels per 100 um, " +
                     (n.scaleSource.empty() ? std::string("as typed") : "from the file: " + n.scaleSource) +
                     (n.scaleUnused.empty() ? std::string() : "; " + n.scaleUnused));
    if (n.greyRange)
        put("Grey range", number(n.greyRange->low) + " to " + number(n.greyRange->high) +
                              " (0.1 and 99.9 percentiles) scaled to 0 to 255");
    if (n.pages > 1) put("Note", "the file holds " + std::to_string(n.pages) + " pages; only the first was analysed");
    return t;
}

std::string inputsTableHeader() {
    // The names must keep the order in which inputsTableLine writes its values. Image comes last
    // because a path may hold spaces, which also separate the columns.
    return "Width Height Pages AnalysedWidth AnalysedHeight DataBarRows PixelsPer100um Scale GreyLow GreyHigh Image";
}

std::string inputsTableLine(const InputNotes& n, const std::string& imagePath) {
    std::string t;
    for (int v : {n.fileWidth, n.fileHeight, n.pages, n.analysedWidth, n.analysedHeight, n.dataBarRows})
        t += std::to_string(v) + ' ';
    t += number(n.pixelsPer100um) + ' ';
    t += n.scaleSource.empty() ? "typed " : "file ";
    // Two dashes stand in for the two grey columns, so the path is in the same place in every row.
    t += n.greyRange ? number(n.greyRange->low) + ' ' + number(n.greyRange->high) + ' ' : std::string("- - ");
    return t + imagePath;
}

int writeInputNotes(const std::filesystem::path& outRoot, const InputNotes& notes, const std::string& imagePath) {
    int written = 0;
    {
        // The stream does not make folders, so LastRun must exist already or this file is skipped.
        std::ofstream last(outRoot / "LastRun" / "LastInput.txt", std::ios::binary | std::ios::trunc);
        if (last) {
            last << lastInputText(notes, imagePath);
            // Closing flushes the buffer, so a late failure such as a full disk shows in the
            // stream's state only now, before the file is counted.
            last.close();
            if (last) ++written;
        }
    }
    const std::filesystem::path table = outRoot / "_Inputs.txt";
    std::error_code ec;
    // Asked before the stream is opened, because opening for append creates the file and the
    // header would then never be written.
    const bool existed = std::filesystem::exists(table, ec);
    std::ofstream out(table, std::ios::binary | std::ios::app);
    if (!out) return written;
    if (!existed) out << inputsTableHeader() << "\r\n";
    out << inputsTableLine(notes, imagePath) << "\r\n";
    out.close();
    if (out) ++written;
    return written;
}

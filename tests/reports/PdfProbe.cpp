/*
 * Turns the text output of poppler's tools into lines, images and page facts that tests can
 * compare. Each reader starts its tool through run, which passes on only the standard output of
 * runProgram, and then parses that text. A tool that cannot start therefore yields empty text, and
 * the reader returns an empty list or default values instead of an error.
 */
#include "PdfProbe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace probe {

namespace {

// DejaVu Sans descends 0.235 em below the baseline; pdftotext's yMax is that bottom.
constexpr double kDescent = 0.235 * 12.0;

struct Word {
    int page;
    double xMin, xMax, baseline;
    std::string text;
};

std::string unescape(std::string s) {
    // The ampersand entity comes last: decoded first, an escaped &amp;lt; would become &lt; and
    // then wrongly <.
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + 1)) {
            s.replace(pos, std::string(from).size(), to);
        }
    }
    return s;
}

}  // namespace

Finished runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir) {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!workingDir.empty()) process.setWorkingDirectory(QString::fromStdString(workingDir));
    process.start(QString::fromStdString(program), list);
    Finished result;
    // False after ten minutes, but also when the program could not start; both end with exitCode
    // -1 and empty output.
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    // A crash keeps the output but leaves exitCode at -1.
    if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
    return result;
}

std::string run(const std::string& program, const std::vector<std::string>& args) {
    return runProgram(program, args).out;
}

std::vector<TextLine> textLines(const std::string& pdf, double joinGap) {
    const QString html = QString::fromStdString(run("pdftotext", {"-bbox", pdf, "-"}));
    // One pattern matches both tags in document order: groups 1 and 2 belong to a page, groups 3
    // to 6 to a word.
    static const QRegularExpression tag(
        R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<Word> words;
    int page = 0;
    double height = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            ++page;
            height = m.captured(2).toDouble();
            continue;
        }
        // yMax counts down from the top edge, so it is subtracted from the page height; kDescent
        // then lifts the word's bottom to its baseline. With height 800 and yMax 100 that is 700 +
        // 2.82 = 702.82. The descent holds for 12-point text.
        words.push_back({page, m.captured(3).toDouble(), m.captured(4).toDouble(),
                         height - m.captured(5).toDouble() + kDescent, unescape(m.captured(6).toStdString())});
    }
    std::vector<TextLine> lines;
    double lastEnd = 0;
    for (const Word& w : words) {
        // A word left of the previous end starts a new line, even on the same baseline. With
        // joinGap 8 and the last word ending at 100, a word at 107 joins and one at 108 does not.
        const bool sameLine = !lines.empty() && lines.back().page == w.page &&
                              std::fabs(lines.back().y - w.baseline) < 0.01 && w.xMin >= lastEnd &&
                              w.xMin - lastEnd < joinGap;
        if (sameLine) {
            lines.back().text += " " + w.text;
            lines.back().xEnd = w.xMax;
        } else {
            lines.push_back({w.page, w.xMin, w.baseline, w.xMax, w.text});
        }
        lastEnd = w.xMax;
    }
    return lines;
}

TextLine findLine(const std::vector<TextLine>& lines, const std::string& prefix) {
    for (const TextLine& l : lines) {
        if (l.text.rfind(prefix, 0) == 0) return l;
    }
    return {};
}

std::vector<ImageInfo> images(const std::string& pdf) {
    std::istringstream in(run("pdfimages", {"-list", pdf}));
    std::vector<ImageInfo> result;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ImageInfo image;
        int num;
        std::string type;
        // The heading and the rule under it do not start with a number, so they fail here and are
        // skipped.
        if (!(fields >> image.page >> num >> type >> image.width >> image.height)) continue;
        std::string skip;
        for (int i = 0; i < 7; ++i) fields >> skip;  // color comp bpc enc interp object ID
        fields >> image.xPpi >> image.yPpi;
        result.push_back(image);
    }
    return result;
}

PageInfo info(const std::string& pdf) {
    std::istringstream in(run("pdfinfo", {pdf}));
    PageInfo result;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pages:", 0) == 0) result.pages = std::stoi(line.substr(6));
        if (line.rfind("Page size:", 0) == 0) {
            result.size = line.substr(10);
            result.size.erase(0, result.size.find_first_not_of(' '));
        }
    }
    return result;
}

}  // namespace probe

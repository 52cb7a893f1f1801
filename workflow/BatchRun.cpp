/*
 * Builds the texts, report names and lists that a single or batch run needs around the analysis,
 * and calls the steps of a single run. The functions keep no state between calls, so a result that
 * depends on the disk holds only for the moment of the call. Trouble with files shows in the
 * return value, as an empty list or a lower count, not in a message.
 */
#include "BatchRun.h"

#include "ImageNames.h"
#include "ResultTables.h"

#include <QDir>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// The stamp follows the prefix directly, so the prefix must end in its own separator. Only the
// string is built; no folder is created.
std::string reportPath(const char* folderAndPrefix, const QDateTime& when, const fs::path& outRoot) {
    const std::string relative =
        folderAndPrefix + when.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")).toStdString() + ".pdf";
    return outRoot.empty() ? relative : (outRoot / relative).string();
}

}  // namespace

std::string SingleReportPath(const QDateTime& when, const fs::path& outRoot) {
    return reportPath("OutFiles/Reports/SingleRun/SingleReport_", when, outRoot);
}

std::string BatchReportPath(const QDateTime& when, const fs::path& outRoot) {
    return reportPath("OutFiles/Reports/BatchRun/BatchReport_", when, outRoot);
}

std::string FreeReportPath(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return path;
    const fs::path p(path);
    // Only the last extension comes off, so "R/a.b.pdf" leads to "R/a.b_2.pdf".
    const fs::path stem = p.parent_path() / p.stem();
    // Counting starts at 2 because the plain name is the first. Nothing is reserved: the same name
    // comes back until a file bearing it exists.
    for (int n = 2;; ++n) {
        const std::string candidate = stem.string() + "_" + std::to_string(n) + p.extension().string();
        if (!fs::exists(candidate, ec)) return candidate;
    }
}

QString BatchConfirmationText(const QString& folder, int count) {
    return QStringLiteral("Current image folder:\n") + folder + QStringLiteral("\n") +
           QStringLiteral("Number of images found in this folder: ") + QString::number(count) + QStringLiteral("\n") +
           (count > 10 ? QStringLiteral("Processing may take a while depending on your computer power") : QString()) +
           QStringLiteral("\n\n") +
           QStringLiteral("Computation results will be appended to existing output files\n\n") +
           QStringLiteral("Continue with batch processing ?");
}

int ClearBatchLists(const fs::path& outRoot) {
    int emptied = 0;
    const ResultTables tables(outRoot.empty() ? fs::path("OutFiles") : outRoot / "OutFiles");
    for (const ResultTable list : {ResultTable::LastBatchAreaFreqPct, ResultTable::LastBatchAreaCumPct}) {
        // Opened, truncated and closed at once: the runs append to it next.
        std::ofstream out(tables.path(list), std::ios::binary | std::ios::trunc);
        // A stream that failed to open is not counted, so a result below 2 tells the caller that
        // old values may remain.
        if (out) ++emptied;
    }
    return emptied;
}

QStringList ListBatchImages(const QString& folder) {
    QDir dir(folder);
    // An empty path means the working directory to QDir, which would then be listed instead.
    if (folder.isEmpty() || !dir.exists()) return {};
    dir.setNameFilters({QStringLiteral("*.tif"), QStringLiteral("*.tiff")});
    // Name filters ignore case unless QDir::CaseSensitive is set, so "A.TIF" matches too.
    dir.setFilter(QDir::Files | QDir::Hidden);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    QStringList names;
    for (const QFileInfo& entry : dir.entryInfoList())
        if (entry.isFile()) names << entry.fileName();  // the target's type, for a link
    return names;
}

QString BatchImagePath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

void RunEnabledSteps(const std::vector<RunStep>& steps) {
    for (const RunStep& step : steps) {
        // Calling an empty std::function throws, so a step without a handler is passed over. An
        // exception from a step ends the chain.
        if (step.enabled && step.run) step.run();
    }
}

namespace {

// A reason that names the image stands alone.
QString leftOutLine(const RefusedImage& image) {
    return image.reason.contains(image.path) ? image.reason : image.path + QStringLiteral(": ") + image.reason;
}

}  // namespace

QString RefusedImagesMessage(const std::vector<RefusedImage>& refused) {
    if (refused.empty()) return {};
    QString text = refused.size() == 1
                       ? QStringLiteral("1 image was left out of the batch results:\n")
                       : QStringLiteral("%1 images were left out of the batch results:\n").arg(refused.size());
    // The heading already ends in a line break, so the first one here leaves a blank line before
    // the list.
    for (const RefusedImage& image : refused) text += QStringLiteral("\n") + leftOutLine(image);
    return text;
}

std::vector<std::string> LeftOutLines(const std::vector<RefusedImage>& refused) {
    std::vector<std::string> lines;
    for (const RefusedImage& image : refused) lines.push_back(leftOutLine(image).toUtf8().toStdString());
    return lines;
}

int BatchProgressPercent(int done, int count) {
    if (count <= 0) return 100;
    // The product is taken in 64 bits because done * 100 overflows an int above 21,474,836. The
    // division truncates: 199 of 200 gives 99, so 100 appears only once all are done.
    return static_cast<int>((static_cast<long long>(done) * 100) / count);
}

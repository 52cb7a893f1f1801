/*
 * Runs an external converter once per result table and reports what came of each run. The job list
 * is built once at start-up from the exported tables' paths and headers. RunExcelExport takes the
 * output folder's lock, starts one process per job, then collects them in the same order against a
 * single shared deadline. A job counts as written only if its process ended cleanly and its target
 * file is new or has a changed time, so the state recorded before the start is as important as the
 * exit code.
 */
#include "ExcelExport.h"

#include "OutputLock.h"
#include "ResultTables.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <string>
#include <memory>
#include <optional>

namespace {

// The jobs' texts, made once from the tables' paths and headers; kConverterJobs points into them.
struct JobText {
    std::string source, target, types;
};

// The strings live in a function-local static that is never changed afterwards, because
// kConverterJobs keeps raw c_str() pointers into them. Being built on first call, it is ready when
// the global array's initialiser asks for it.
const std::vector<JobText>& jobTexts() {
    static const std::vector<JobText> texts = [] {
        const std::filesystem::path root = "OutFiles";
        std::vector<JobText> made;
        for (const ExportedTable& table : ResultTables(root).exported()) {
            // The path below the root is kept: OutFiles/_Raw/a.txt becomes
            // OutFiles/Excel/_Raw/a.xls.
            std::filesystem::path target = root / "Excel" / table.path.lexically_relative(root);
            target.replace_extension(".xls");
            made.push_back(
                {table.path.generic_string(), target.generic_string(), ResultTables::columnTypes(table.header)});
        }
        return made;
    }();
    return texts;
}

}  // namespace

const std::array<ConverterJob, 6> kConverterJobs = [] {
    std::array<ConverterJob, 6> jobs{};
    const std::vector<JobText>& texts = jobTexts();
    // Both bounds are checked: surplus tables are left out, and missing ones leave null pointers
    // in the remaining jobs.
    for (std::size_t j = 0; j < jobs.size() && j < texts.size(); ++j)
        jobs[j] = {texts[j].source.c_str(), texts[j].target.c_str(), texts[j].types.c_str()};
    return jobs;
}();

QStringList converterArguments(const ConverterJob& job) {
    return {QString::fromUtf8(job.source), QString::fromUtf8(job.target), QStringLiteral("/SRCSEPSPACE"),
            QStringLiteral("/TYPES:") + QString::fromUtf8(job.types), QStringLiteral("/SKIPDUPS")};
}

int ExcelExportOutcome::count(ConverterOutcome::Result r) const {
    return static_cast<int>(
        std::count_if(jobs.begin(), jobs.end(), [r](const ConverterOutcome& j) { return j.result == r; }));
}

namespace {

// The converter's own last line of complaint, else what became of the process.
QString failureReason(QProcess& p, bool finished) {
    // The tests run from the least information to the most: an exit code means something only once
    // the process has finished without crashing.
    if (!finished) return QStringLiteral("the converter did not finish in time and was stopped");
    if (p.exitStatus() == QProcess::CrashExit) return QStringLiteral("the converter crashed");
    const QStringList said = QString::fromLocal8Bit(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    if (p.exitCode() != 0)
        return said.isEmpty() ? QStringLiteral("the converter ended with code %1").arg(p.exitCode())
                              : said.last().trimmed();
    // Reached with exit code 0, when the target is absent or still carries its old time.
    return QStringLiteral("the converter wrote no file");
}

}  // namespace

ExcelExportOutcome RunExcelExport(const QString& programFolder, int timeoutMs) {
    ExcelExportOutcome outcome;
    const QDir dir(programFolder);
    const QString outFiles = dir.absoluteFilePath(QStringLiteral("OutFiles"));
    // Without OutFiles there is no table to read and nothing to guard: no lock file then.
    std::optional<OutputLock> lock;
    if (QFileInfo(outFiles).isDir())
        lock.emplace(OutputLock::tryTake(QFile::encodeName(outFiles).toStdString(), OutputLock::Kind::Run));
    if (lock && !lock->held()) {
        outcome.busy = true;
        return outcome;
    }
    // mkdir creates one level only, so without OutFiles nothing is created here.
    dir.mkdir(QStringLiteral("OutFiles/Excel"));
    const QString converter = dir.absoluteFilePath(QString::fromUtf8(kConverterName));

    struct Running {
        const ConverterJob* job;
        bool hasTable;
        QDateTime before;  ///< the target's time before the job, null when it had none
        // A QProcess can be neither copied nor moved, so the vector holds it by pointer.
        std::unique_ptr<QProcess> process;
    };
    std::vector<Running> running;
    for (const ConverterJob& job : kConverterJobs) {
        const QFileInfo target(dir.absoluteFilePath(QString::fromUtf8(job.target)));
        // The target's time must be read before start(), or a fast converter could already have
        // changed it.
        Running r{&job, QFileInfo(dir.absoluteFilePath(QString::fromUtf8(job.source))).isFile(),
                  target.exists() ? target.lastModified() : QDateTime(), std::make_unique<QProcess>()};
        r.process->setWorkingDirectory(dir.absolutePath());
        r.process->setProgram(converter);
        r.process->setArguments(converterArguments(job));
        // Standard output is discarded; standard error stays piped for failureReason.
        r.process->setStandardOutputFile(QProcess::nullDevice());
        r.process->start();
        running.push_back(std::move(r));
    }
    QElapsedTimer clock;
    clock.start();
    for (Running& r : running) {
        ConverterOutcome done;
        done.job = r.job;
        QProcess& p = *r.process;
        // The wait is clamped to at least 1 ms because QProcess takes a negative timeout as
        // waiting without limit: with 60000 allowed and 60010 elapsed, the difference would be
        // -10.
        const bool started = p.waitForStarted(std::max(1, timeoutMs - static_cast<int>(clock.elapsed())));
        if (started) ++outcome.started;
        const bool finished = started && p.waitForFinished(std::max(1, timeoutMs - static_cast<int>(clock.elapsed())));
        if (started && !finished) {
            p.kill();
            p.waitForFinished(1000);
        }
        const QFileInfo target(dir.absoluteFilePath(QString::fromUtf8(r.job->target)));
        // A spreadsheet left by an earlier export exists too, so existence alone proves nothing;
        // its time must differ from the one noted.
        const bool fresh = target.exists() && (r.before.isNull() || target.lastModified() != r.before);
        // A missing table takes precedence over whatever the converter did, though its process was
        // started and counted like the others.
        if (!r.hasTable) {
            done.result = ConverterOutcome::Result::NoTable;
        } else if (!started) {
            // The result is not set here or in the last branch: it keeps its default, Failed.
            done.reason =
                QStringLiteral("the converter %1 could not be started").arg(QDir::toNativeSeparators(converter));
        } else if (finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && fresh) {
            done.result = ConverterOutcome::Result::Written;
        } else {
            done.reason = failureReason(p, finished);
        }
        outcome.jobs.push_back(done);
    }
    return outcome;
}

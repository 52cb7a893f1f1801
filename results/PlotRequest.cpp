#include "PlotRequest.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace kelvo {

namespace {

// What went wrong in a plotter that failed: its own error lines (it marks them), without
// what else it wrote, such as Qt's warnings about the environment. A plotter that said
// nothing of its own, for example one that crashed, is quoted whole.
QString plotterProblem(const QString& output, const QProcess& process) {
    const QString mark = QString::fromLatin1(kPlotterErrorMark);
    QStringList own;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts))
        if (line.startsWith(mark)) own << line.mid(mark.size()).trimmed();
    if (!own.isEmpty()) return own.join('\n');
    if (process.exitStatus() != QProcess::NormalExit) return "crashed" + (output.isEmpty() ? QString() : ": " + output);
    return output.isEmpty() ? "exit code " + QString::number(process.exitCode()) : output;
}

}  // namespace

// The feeding thread writes `problem` without the lock; finish() reads it only after that thread
// has ended.
struct PlotPipe::Process {
    std::unique_ptr<QThread> feeder;
    QString problem;  ///< why it could not take a plot, or how it failed
};

PlotPipe::PlotPipe(const QString& plotter, int processes) : plotter_(plotter) {
    // Set to the full number before any thread starts, because each feeder later subtracts itself.
    // A count of 0 or less still gives one process.
    feeding_ = std::max(1, processes);
    for (int i = 0; i < feeding_; ++i) processes_.push_back(std::make_unique<Process>());
    for (auto& p : processes_) {
        p->feeder.reset(QThread::create([this, &process = *p] { feed(process); }));
        p->feeder->start();
    }
}

PlotPipe::~PlotPipe() { finish(); }

// On the feeding thread, which owns the process: starts it, hands it one plot after another
// and, once no more come, waits for it to end.
void PlotPipe::feed(Process& self) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");  // it draws into files only, never a window
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(plotter_, {"-"});
    const bool started = process.waitForStarted(-1);
    if (!started) self.problem = "cannot start " + plotter_ + ": " + process.errorString();
    while (started) {
        PlotJob job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !waiting_.empty() || closing_; });
            if (waiting_.empty()) break;
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        changed_.notify_all();  // room for a sender that waits
        const std::string block = plotBlock(job);
        bool taken =
            process.write(block.data(), static_cast<qint64>(block.size())) == static_cast<qint64>(block.size());
        // The pipe is filled here; it waits while the plotter is busy with the plot before.
        while (taken && process.bytesToWrite() > 0) taken = process.waitForBytesWritten(-1);
        if (!taken) {
            self.problem = plotter_ + " does not take plots: " + process.errorString();
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --feeding_;
    }
    changed_.notify_all();
    if (!started) return;
    process.closeWriteChannel();
    process.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        self.problem = plotter_ + " failed: " + plotterProblem(output, process);
}

void PlotPipe::send(PlotJob job) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A few plots per process may wait; a run that makes them faster than they are drawn
    // waits here rather than keep them all in memory.
    const std::size_t room = 4 * processes_.size();
    // With 2 processes 8 jobs may wait, and the next send() blocks until a feeder takes one.
    changed_.wait(lock, [&] { return feeding_ == 0 || waiting_.size() < room; });
    if (feeding_ == 0 || closing_) return;  // no process takes plots: finish() says why
    waiting_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
}

QString PlotPipe::finish() {
    // A second call, such as the destructor's after an explicit finish(), returns an empty text,
    // so problems are handed out only once.
    if (finished_) return {};
    finished_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that a feeder between testing its condition and going to sleep
        // cannot miss the change.
        closing_ = true;
    }
    changed_.notify_all();
    QStringList problems;
    for (auto& p : processes_) {
        p->feeder->wait();
        if (!p->problem.isEmpty()) problems << p->problem;
    }
    // Jobs are left only when every feeder stopped early. The threads have ended, so no lock is
    // needed.
    waiting_.clear();
    // Several processes that fail to start for the same reason give the same text, which is kept
    // once.
    problems.removeDuplicates();
    return problems.join('\n');
}

QString drawPlots(const QString& plotter, const std::vector<PlotJob>& jobs) {
    if (jobs.empty()) return {};
    PlotPipe pipe(plotter);
    // Once the plotter has failed, send() drops the remaining jobs, and finish() returns the
    // reason.
    for (const PlotJob& job : jobs) pipe.send(job);
    return pipe.finish();
}

}  // namespace kelvo

#include "PlotRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kelvo {

namespace {

QJsonArray numbers(const std::vector<double>& values) {
    QJsonArray a;
    for (double v : values) a.append(v);
    return a;
}

std::vector<double> numbersOf(const QJsonValue& value, const char* key) {
    if (!value.isArray()) throw std::runtime_error(std::string("plot request: \"") + key + "\" is not a list");
    std::vector<double> out;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isDouble()) throw std::runtime_error(std::string("plot request: \"") + key + "\" holds a non-number");
        out.push_back(v.toDouble());
    }
    return out;
}

}  // namespace

DiameterBins binsOf(std::vector<double> edges, const std::vector<double>& counts, std::vector<double> cumulativePct) {
    if (edges.size() < 2 || counts.size() + 1 != edges.size() || cumulativePct.size() != counts.size())
        throw std::runtime_error("plot request: \"edges\", \"counts\" and \"cumulative_pct\" do not fit together");
    DiameterBins bins;
    bins.edges = std::move(edges);
    for (const double c : counts) {
        if (!(c >= 0) || c > 2147483647.0 || c != std::floor(c))
            throw std::runtime_error("plot request: \"counts\" holds what is no count");
        bins.counts.push_back(static_cast<int>(c));
    }
    bins.cumulativeAreaPct = std::move(cumulativePct);
    return bins;
}

QByteArray plotRequestJson(const std::vector<PlotJob>& jobs) {
    QJsonArray plots;
    for (const PlotJob& j : jobs) {
        if (j.bins) {
            QJsonArray counts;
            for (const int c : j.bins->counts) counts.append(c);
            plots.append(QJsonObject{{"title", j.title},
                                     {"base", j.base},
                                     {"edges", numbers(j.bins->edges)},
                                     {"counts", counts},
                                     {"cumulative_pct", numbers(j.bins->cumulativeAreaPct)}});
            continue;
        }
        plots.append(QJsonObject{
            {"title", j.title}, {"base", j.base}, {"ecd_um", numbers(j.ecdUm)}, {"area_um2", numbers(j.areaUm2)}});
    }
    return QJsonDocument(QJsonObject{{"plots", plots}}).toJson(QJsonDocument::Compact);
}

std::vector<PlotJob> parsePlotRequest(const QByteArray& json) {
    if (std::optional<std::vector<PlotJob>> plots = readPlotRequestLine(json)) return std::move(*plots);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull()) throw std::runtime_error("plot request: " + error.errorString().toStdString());
    const QJsonValue plots = doc.object().value("plots");
    if (!plots.isArray()) throw std::runtime_error("plot request: no \"plots\" list");
    std::vector<PlotJob> jobs;
    for (const QJsonValue& v : plots.toArray()) {
        const QJsonObject o = v.toObject();
        PlotJob j;
        j.title = o.value("title").toString();
        j.base = o.value("base").toString();
        if (j.base.isEmpty()) throw std::runtime_error("plot request: a plot without \"base\"");
        if (o.contains("edges")) {
            j.bins = binsOf(numbersOf(o.value("edges"), "edges"), numbersOf(o.value("counts"), "counts"),
                            numbersOf(o.value("cumulative_pct"), "cumulative_pct"));
            jobs.push_back(std::move(j));
            continue;
        }
        j.ecdUm = numbersOf(o.value("ecd_um"), "ecd_um");
        j.areaUm2 = numbersOf(o.value("area_um2"), "area_um2");
        if (j.ecdUm.size() != j.areaUm2.size())
            throw std::runtime_error("plot request: \"ecd_um\" and \"area_um2\" differ in length");
        jobs.push_back(std::move(j));
    }
    return jobs;
}

struct PlotPipe::Process {
    std::unique_ptr<QThread> feeder;
    QString problem;  ///< why it could not take a plot, or how it failed
};

PlotPipe::PlotPipe(const QString& plotter, int processes) : plotter_(plotter) {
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
        std::string line = plotRequestLine(job);
        line += '\n';
        bool taken = process.write(line.data(), static_cast<qint64>(line.size())) == static_cast<qint64>(line.size());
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
        self.problem = plotter_ + " failed: " + output;
}

void PlotPipe::send(PlotJob job) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A few plots per process may wait; a run that makes them faster than they are drawn
    // waits here rather than keep them all in memory.
    const std::size_t room = 4 * processes_.size();
    changed_.wait(lock, [&] { return feeding_ == 0 || waiting_.size() < room; });
    if (feeding_ == 0 || closing_) return;  // no process takes plots: finish() says why
    waiting_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
}

QString PlotPipe::finish() {
    if (finished_) return {};
    finished_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    QStringList problems;
    for (auto& p : processes_) {
        p->feeder->wait();
        if (!p->problem.isEmpty()) problems << p->problem;
    }
    waiting_.clear();
    problems.removeDuplicates();
    return problems.join('\n');
}

QString drawPlots(const QString& plotter, const std::vector<PlotJob>& jobs) {
    if (jobs.empty()) return {};
    PlotPipe pipe(plotter);
    for (const PlotJob& job : jobs) pipe.send(job);
    return pipe.finish();
}

}  // namespace kelvo

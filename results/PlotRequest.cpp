#include "PlotRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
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

QByteArray plotRequestJson(const std::vector<PlotJob>& jobs) {
    QJsonArray plots;
    for (const PlotJob& j : jobs)
        plots.append(QJsonObject{{"title", j.title}, {"base", j.base}, {"ecd_um", numbers(j.ecdUm)},
                                 {"area_um2", numbers(j.areaUm2)}});
    return QJsonDocument(QJsonObject{{"plots", plots}}).toJson(QJsonDocument::Compact);
}

std::vector<PlotJob> parsePlotRequest(const QByteArray& json) {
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
        j.ecdUm = numbersOf(o.value("ecd_um"), "ecd_um");
        j.areaUm2 = numbersOf(o.value("area_um2"), "area_um2");
        if (j.ecdUm.size() != j.areaUm2.size())
            throw std::runtime_error("plot request: \"ecd_um\" and \"area_um2\" differ in length");
        jobs.push_back(std::move(j));
    }
    return jobs;
}

struct PlotPipe::Process {
    QProcess process;
    QString problem;  ///< why it could not take a plot
};

PlotPipe::PlotPipe(const QString& plotter, int processes) : plotter_(plotter) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");  // it draws into files only, never a window
    for (int i = 0; i < std::max(1, processes); ++i) {
        auto p = std::make_unique<Process>();
        p->process.setProcessEnvironment(env);
        p->process.setProcessChannelMode(QProcess::MergedChannels);
        p->process.start(plotter, {"-"});
        processes_.push_back(std::move(p));
    }
}

PlotPipe::~PlotPipe() { finish(); }

void PlotPipe::send(const PlotJob& job) {
    Process& p = *processes_[next_++ % processes_.size()];
    if (!p.problem.isEmpty()) return;
    if (p.process.state() == QProcess::Starting && !p.process.waitForStarted(-1)) {
        p.problem = "cannot start " + plotter_ + ": " + p.process.errorString();
        return;
    }
    QByteArray line = plotRequestJson({job});  // compact JSON: one line
    line += '\n';
    if (p.process.write(line) != line.size()) {
        p.problem = plotter_ + " does not take plots: " + p.process.errorString();
        return;
    }
    // Without an event loop the pipe is filled here; it waits while the plotter is busy.
    while (p.process.bytesToWrite() > 0)
        if (!p.process.waitForBytesWritten(-1)) {
            p.problem = plotter_ + " does not take plots: " + p.process.errorString();
            return;
        }
}

QString PlotPipe::finish() {
    if (finished_) return {};
    finished_ = true;
    QStringList problems;
    for (auto& p : processes_) {
        if (p->process.state() == QProcess::Starting) p->process.waitForStarted(-1);
        if (p->process.state() == QProcess::NotRunning && p->process.error() == QProcess::FailedToStart) {
            problems << "cannot start " + plotter_ + ": " + p->process.errorString();
            continue;
        }
        p->process.closeWriteChannel();
        p->process.waitForFinished(-1);
        const QString output = QString::fromLocal8Bit(p->process.readAll()).trimmed();
        if (p->process.exitStatus() != QProcess::NormalExit || p->process.exitCode() != 0)
            problems << plotter_ + " failed: " + output;
        else if (!p->problem.isEmpty())
            problems << p->problem;
    }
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

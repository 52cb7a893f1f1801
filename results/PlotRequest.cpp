#include "PlotRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryFile>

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

QString drawPlots(const QString& plotter, const std::vector<PlotJob>& jobs) {
    if (jobs.empty()) return {};
    QTemporaryFile request;
    if (!request.open()) return "cannot write the plot request: " + request.errorString();
    request.write(plotRequestJson(jobs));
    request.flush();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");  // it draws into files only, never a window
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(plotter, {request.fileName()});
    if (!process.waitForStarted()) return "cannot start " + plotter + ": " + process.errorString();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return plotter + " failed: " + QString::fromLocal8Bit(process.readAll()).trimmed();
    return {};
}

}  // namespace kelvo

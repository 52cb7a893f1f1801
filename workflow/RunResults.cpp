/*
 * Collects what a run leaves behind besides the tables: the per-pore files, the plots and the JSON
 * run record. Images enter through imageDone() or imageRefused(), and both end in note(), which
 * adds them to the record. Trouble with the per-pore files of an image does not stop the run; it
 * is kept as text until finish(), which draws the plots, writes the record and returns all
 * problems. finish() therefore belongs after the last image, and imageSteps() directly after the
 * image it describes.
 */
#include "RunResults.h"

#include <QJsonArray>

#include <cmath>
#include <cstdlib>

#include "ImageIO.h"
#include "Settings.h"
#include "Similarity.h"
#include "Version.h"

namespace {

template <typename T, size_t N>
QJsonArray list(const std::array<T, N>& values) {
    QJsonArray a;
    for (const T& v : values) a.append(v);
    return a;
}

QJsonObject limitsRecord(const BinThresholdsMicro& limits) {
    return {{"class_limits_um2", list(limits.binThr)}, {"too_large_um2", limits.tooLargeThr}};
}

}  // namespace

QJsonObject runSettingsJson(const Settings& s) {
    QJsonObject o = settings::recordValues(s);
    o.insert("calibration_source", s.input.scaleFromFile ? "file where it states one, else settings" : "settings");
    return o;
}

QJsonObject runSettingsJson(const RunControls& c, const BinThresholdsMicro& limits) {
    // The first visible flag wins: with types 2 and 3 both visible the result is 2. With none
    // visible it is 0.
    const int type = c.bevelType1Visible ? 1 : c.bevelType2Visible ? 2 : c.bevelType3Visible ? 3 : 0;
    QJsonObject o{{"image_type", type},
                  {"pore_appearance", c.poreAppear1 ? 1 : 2},
                  {"border_removal", QJsonObject{{"remove_small", c.removeSmall}, {"remove_large", c.removeLarge}}},
                  {"bins", list(c.bins)},
                  {"calibration_px_per_100um", QString::fromStdString(c.sizeCalib)},
                  {"calibration_source", "settings"},
                  {"run_mode", c.runMode}};
    const QJsonObject l = limitsRecord(limits);
    // The limits go in beside the other settings, not as a nested object.
    for (auto it = l.begin(); it != l.end(); ++it) o.insert(it.key(), it.value());
    return o;
}

kelvo::ImageFacts imageFacts(const QString& path, const RunOutcome& outcome, const ProcessParams& params,
                             const QString& runId, const std::string& sizeCalib) {
    kelvo::ImageFacts f;
    f.imagePath = path.toStdString();
    f.runId = runId.toStdString();
    f.time = QDateTime::currentDateTime();
    f.patternClass = PatternClass(outcome.closest);
    // outcome.closest counts from 0 and the pattern number from 1: a closest of 4 is pattern 5
    // with the distance at index 4. It must be a valid index, as it is not checked here.
    f.closestPattern = outcome.closest + 1;
    f.closestDistance = outcome.distances[static_cast<size_t>(outcome.closest)];
    // The calibration the run used: the file's where it came from there, else the typed one.
    char* end = nullptr;
    const double n = std::strtod(sizeCalib.c_str(), &end);
    if (outcome.input.pixelsPer100um > 0)
        f.calibration = outcome.input.pixelsPer100um;
    else
        f.calibration = end != sizeCalib.c_str() && n > 0 ? n : 100.0 / std::sqrt(params.areaPerPixel);
    // The label depends on scaleSource, the number above on pixelsPer100um; the two must be set
    // together for them to agree.
    f.calibrationSource = outcome.input.scaleSource.empty() ? "settings" : "file";
    return f;
}

RunResults::RunResults(std::filesystem::path outFiles, QString plotter, QJsonObject settings, QString batchName,
                       int plotters, const std::filesystem::path& recordSpool)
    : outFiles_(std::move(outFiles)),
      plotter_(std::move(plotter)),
      batchName_(std::move(batchName)),
      writer_(outFiles_) {
    // Started before the first image: the plotter's start-up goes on beside the analysis.
    if (!plotter_.isEmpty()) writer_.plotAsWritten(plotter_, plotters);
    record_.started = QDateTime::currentDateTime();
    // The id is made from the start time, so that has to be set first.
    record_.runId = kelvo::makeRunId(record_.started, kelvo::runsFolder(outFiles_));
    record_.version = kKelvoVersion;
    record_.settings = std::move(settings);
    // Without a spool path every image of the run stays in memory until finish().
    if (!recordSpool.empty()) spool_.emplace(recordSpool);
}

void RunResults::note(kelvo::RunImage image) {
    // The last image stays at hand for imageSteps(); those before it wait in the spool.
    if (spool_ && !record_.images.empty()) {
        spool_->append(record_.images.back());
        // With a spool the list thus never holds more than one image: after A, B and C, the spool
        // has A and B and the list has C.
        record_.images.clear();
    }
    record_.images.push_back(std::move(image));
}

kelvo::RunImage describeRunImage(const QString& path, bool done, const QString& reason, const QString& sha256) {
    kelvo::RunImage image;
    image.path = path;
    const QSize size = pictureSize(path);
    image.width = size.isValid() ? size.width() : 0;
    image.height = size.isValid() ? size.height() : 0;
    // A hash the caller already has saves reading the file again.
    image.sha256 = sha256.isEmpty() ? kelvo::fileSha256(path) : sha256;
    image.done = done;
    image.reason = reason;
    return image;
}

// Does not open the file, unlike describeRunImage(); size and hash stay at their defaults.
kelvo::RunImage unreadRunImage(const QString& path, const QString& reason) {
    kelvo::RunImage image;
    image.path = path;
    image.reason = reason;
    return image;
}

// Gives the writer the pore diameters only; the image enters the record later, through imageDone()
// or imageRefused().
void RunResults::imageProcessed(const QString& path, const kelvo::PoreData& pores) {
    writer_.announce(path.toStdString(), kelvo::poreDiameters(pores));
}

void RunResults::imageDone(const QString& path, const kelvo::PreparedPores* prepared) {
    imageDone(describeRunImage(path, true, {}), prepared);
}

void RunResults::adopt(const kelvo::RunRecord& head, QJsonObject extra) {
    record_.runId = head.runId;
    record_.version = head.version;
    record_.settings = head.settings;
    record_.started = head.started;
    record_.finished = head.finished;
    extra_ = std::move(extra);
    // Makes finish() keep the adopted end time instead of stamping its own.
    adopted_ = true;
    writer_.imagePlotsDrawnElsewhere();
}

void RunResults::imageDone(kelvo::RunImage described, const kelvo::PreparedPores* prepared, bool summaryAppended,
                           const std::function<bool(const kelvo::PoreOutputWriter&, const std::string&)>& place) {
    bool whole = true;
    if (prepared && place) {
        const std::string name = writer_.note(*prepared, &whole, summaryAppended);
        // place() stands first so that it runs even when note() has already reported a problem;
        // the other way round, && would skip it.
        whole = place(writer_, name) && whole;
    } else if (prepared) {
        // An empty result from write() counts as a failure.
        whole = !writer_.write(*prepared, summaryAppended).empty();
    }
    if (!whole) failures_ += "the per-pore files of " + described.path + " could not all be written\n";
    note(std::move(described));
}

// Gives the summary row in the form ResultTables::append() takes as `with`, so that it can share
// the journal of the table lines.
HeadedLine RunResults::summaryLine(const kelvo::PreparedPores& prepared) const {
    return HeadedLine{writer_.summaryFile(), kelvo::summaryHeader(), prepared.summaryRow};
}

void RunResults::imageRefused(const QString& path, const QString& reason) {
    imageRefused(describeRunImage(path, false, reason));
}

void RunResults::imageRefused(kelvo::RunImage described) { note(std::move(described)); }

void RunResults::imageSteps(const QString& path, const QStringList& steps) {
    // Only the image noted last can receive steps; for any other path they are dropped without a
    // message.
    if (!record_.images.empty() && record_.images.back().path == path) record_.images.back().steps = steps;
}

QString RunResults::finish() {
    if (!adopted_) record_.finished = QDateTime::currentDateTime();
    QString problems = failures_;
    if (!plotter_.isEmpty()) {
        // The run id is passed on only for a named batch; otherwise the writer gets an empty one.
        const QString plots = writer_.drawPlots(plotter_, batchName_.isEmpty() ? QString() : record_.runId, batchName_);
        if (!plots.isEmpty()) problems += "plots: " + plots + "\n";
    }
    // The record is written even when plots failed. With a spool, the earlier images come from
    // there and the last one from record_.
    if (!(spool_ ? kelvo::writeRunRecord(kelvo::runsFolder(outFiles_), record_, *spool_, extra_)
                 : kelvo::writeRunRecord(kelvo::runsFolder(outFiles_), record_, extra_)))
        problems += "the run record " + record_.runId + ".json could not be written\n";
    // An empty text means that no problem was noted.
    return problems.trimmed();
}

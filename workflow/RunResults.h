#pragma once
// The results of one single or batch run beside the tables: its run id, the run record
// "OutFiles/Runs/<run id>.json", and for every processed image the per-pore table, the
// outline overlay, a row of "OutFiles/Summary.csv" and the size-distribution plots.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "AppendJournal.h"
#include "PoreOutputs.h"
#include "ProcessRun.h"
#include "RunRecord.h"

struct Settings;

/// The whole settings model of a run, as its record keeps it.
QJsonObject runSettingsJson(const Settings& settings);
/// The settings of a lone processing run: its controls, kernel-free, and its class limits.
QJsonObject runSettingsJson(const RunControls& controls, const BinThresholdsMicro& limits);

/// The facts of image `path` processed with `outcome` and the record `params` of run
/// `runId`; the calibration is `sizeCalib` (pixels per 100 µm), or taken from the record
/// when that text is not a number.
kelvo::ImageFacts imageFacts(const QString& path, const RunOutcome& outcome, const ProcessParams& params,
                             const QString& runId, const std::string& sizeCalib);

/// How a run record names image `path` (as the run shows it): its picture size, as the
/// picture declares it, and the SHA-256 of its file (`sha256` when known already).
kelvo::RunImage describeRunImage(const QString& path, bool done, const QString& reason,
                                 const QString& sha256 = QString());
/// How a run record names an image left out unread (its name is shown escaped): no size, no digest.
kelvo::RunImage unreadRunImage(const QString& path, const QString& reason);

class RunResults {
public:
    /// @param outFiles the "OutFiles" folder; @param plotter the kelvo-plot program (empty:
    /// no plots); @param batchName the batch folder's name for a batch, which also gets a
    /// plot of all its images; empty for a single run. @param plotters how many kelvo-plot
    /// programs draw the images' plots while the run goes on (started now). @param recordSpool
    /// a scratch file where the record's images wait for the end, all but the last (empty:
    /// they wait in memory).
    RunResults(std::filesystem::path outFiles, QString plotter, QJsonObject settings, QString batchName,
               int plotters = 1, const std::filesystem::path& recordSpool = {});

    const QString& runId() const { return record_.runId; }

    /// The run is put together from runs made before (the merge of shards): its record takes
    /// the id, version, settings and times of `head` and adds `extra`; the images' plots are
    /// theirs, only the batch plot is drawn.
    void adopt(const kelvo::RunRecord& head, QJsonObject extra);

    /// Before imageDone() of a processed image with pores: its plot is drawn while its
    /// files are prepared.
    void imageProcessed(const QString& path, const kelvo::PoreData& pores);
    /// Writes the files of a processed image (in list order); without `prepared` (no pores
    /// at hand) the image is only recorded.
    void imageDone(const QString& path, const kelvo::PreparedPores* prepared);
    /// As imageDone(), for an image described already by describeRunImage(path, true, {})
    /// (on the thread that processed it, while the files of the images before are written).
    /// `summaryAppended`: its Summary.csv row went with its table lines (summaryLine()).
    /// `place`: the image's table, overlay and plot are files made already, which it puts
    /// under the name given (see ReadImage); false when one could not be.
    void imageDone(kelvo::RunImage described, const kelvo::PreparedPores* prepared, bool summaryAppended = false,
                   const std::function<bool(const kelvo::PoreOutputWriter&, const std::string&)>& place = {});
    /// The Summary.csv row of `prepared`, to be appended with the image's table lines, so
    /// that a kill keeps both or neither.
    HeadedLine summaryLine(const kelvo::PreparedPores& prepared) const;
    /// Notes an image that the run left out, and why.
    void imageRefused(const QString& path, const QString& reason);
    /// As imageRefused(), for an image described already (outcome and reason set).
    void imageRefused(kelvo::RunImage described);
    /// The steps that ran on image `path`, when it is the last one noted (the steps after
    /// its processing are known only once they ran).
    void imageSteps(const QString& path, const QStringList& steps);

    /// Waits for the plots (and draws the batch plot) and writes the run record. @return an empty text, or what could
    /// not be written.
    QString finish();

private:
    void note(kelvo::RunImage image);

    std::filesystem::path outFiles_;
    QString plotter_;
    QString batchName_;
    kelvo::RunRecord record_;
    std::optional<kelvo::RunImageSpool> spool_;
    kelvo::PoreOutputWriter writer_;
    QString failures_;
    bool adopted_ = false;
    QJsonObject extra_;
};

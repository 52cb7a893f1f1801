#pragma once
// The one batch of the window, kelvo-batch, its shards and their merge: an ordered parallel pipeline.
// Each image is read, analysed and measured on a worker with its own analysis context and
// scratch folder (never the library's global context, nor a window); one writer takes the
// results in list order and appends the tables, the per-pore files, the Summary.csv row,
// the run record's entry and the report's row, so the bytes are the same whatever the
// number of workers.

#include "BatchRun.h"
#include "InputNotes.h"
#include "PoreOutputs.h"
#include "Reportpdf.h"
#include "RunRecord.h"
#include "Settings.h"
#include "kelvo/ProcessParams.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// One image's outcome, reported in list order.
struct ImageOutcome {
    int index = 0;  ///< its number in the whole list
    QString path;
    bool done = false;
    QString reason;  ///< why it was left out (when not done)
};

/// Takes one image's result in place of the tables: its outcome and, when it was processed,
/// the record, the closest pattern (1 ... 15), what was analysed and its per-pore results
/// (null when there are none).
using ImageSink = std::function<void(const ImageOutcome& image, const ProcessParams* params, int patternNumber,
                                     const InputNotes& input, const kelvo::PreparedPores* pores)>;

/// One image's results made by an earlier run, for a batch that takes them instead of
/// reading and analysing the image (the merge of shards), written as the engine writes its own.
struct ReadImage {
    QString path;  ///< as the run showed it
    bool done = false;
    QString reason;  ///< why it was left out (when not done)
    ProcessParams params{};
    int patternNumber = 0;  ///< closest pattern, 1 ... 15
    InputNotes input;
    /// Its per-pore results (summary row with this run's id, the plot's numbers); its table,
    /// overlay and plot are files already, which `place` puts under the name given (files of
    /// `writer`), returning false when one could not be placed.
    std::optional<kelvo::PreparedPores> pores;
    std::function<bool(const kelvo::PoreOutputWriter& writer, const std::string& name)> place;
    kelvo::RunImage described;  ///< how the run record names it
};

struct BatchJob {
    QString folder;     ///< absolute folder of the images, as the window lists it
    QStringList names;  ///< its images in list order (ListBatchImages)
    /// The images of the list after `names` that are left out unread (UndecodableBatchImages:
    /// names that are not UTF-8 text, shown escaped), each with its reason: named in list
    /// order as left out, by the hooks, the report and the run record, as every other.
    std::vector<RefusedImage> unread;
    Settings settings;             ///< as the window shows them (Settings::asShown)
    std::filesystem::path outDir;  ///< the folder that holds the OutFiles tree
    int jobs = 1;                  ///< workers, at least 1
    int cores = 0;                 ///< cores the batch may use (0: kelvo::usableCpuCount())
    /// Part of a larger batch (a shard): the numbers of `names` in the whole list, ascending
    /// (empty: 0, 1, ...). The last-run files are those of the highest number.
    std::vector<int> numbers;
    /// Where the last-run files wait until the end (empty: the scratch folder); a folder
    /// that outlives a killed run keeps them for the run that resumes it.
    std::filesystem::path lastRunHold;
    /// When set, each image goes here instead of into the tables, on the worker that did it
    /// (several at once, in any order), and the batch lists are neither emptied nor is a
    /// report written: the caller joins the parts, and writes the per-pore results, plots and
    /// run record that the sink receives. What it throws ends the batch.
    ImageSink sink;
    /// With a sink: the run id that the per-pore results carry (empty: none are made).
    QString runId;
    /// When set, the batch's `readCount` images were done elsewhere: `read(index, runId)`
    /// gives each one's results on a worker (several at once, in any order; `runId` is this
    /// run's), and `names`, `unread` and the analysis are unused. What it throws ends the
    /// batch. The last-run files are the caller's.
    std::function<ReadImage(int index, const QString& runId)> read;
    int readCount = 0;
    /// With `read`: the run record's id, version, settings and times (its images are the
    /// batch's), and what the record adds to them.
    kelvo::RunRecord recordHead;
    QJsonObject recordExtra;
    /// Images whose table lines, Summary.csv rows and input notes are appended together,
    /// each file once and with one append journal (TableAppendGroup): a kill keeps a whole
    /// group or none of it. 1: image by image, each image's lines whole (a run, which a
    /// kill resumes). More only for a writer that a kill makes start afresh (the merge).
    int appendGroup = 1;
    QString plotter;  ///< kelvo-plot, which draws the plots; empty: none drawn
    /// Off for benchmarks only, to time the batch without them: no per-pore results, plots
    /// or run record (the tables, last-run files and report as always).
    bool poreResults = true;
    /// Bytes the workers' pictures may take together (0: MemoryBudget::defaultBytes()); a
    /// picture waits for room, so big ones run on fewer workers.
    std::int64_t memoryBudget = 0;
    /// Called once when another run holds the output folder, before waiting for it.
    std::function<void()> waiting;
    /// The caller holds the output folder's run lock already (the window, which does not
    /// wait for it): the batch does not take it.
    bool runLockHeld = false;
};

/// What a batch tells its caller while it runs.
struct BatchHooks {
    /// Each image's outcome, in list order, on the writing thread (may be empty).
    std::function<void(const ImageOutcome&)> onImage;
    /// Asked before an image is started (may be empty), from any worker but by one at a
    /// time: true ends the batch at the next image. The images started before are written;
    /// the report, record and last-run files are those of what was done.
    std::function<bool()> stopWanted;
};

struct BatchResult {
    int done = 0;
    std::vector<RefusedImage> refused;
    std::string reportPath;  ///< the batch report written
    bool reportWritten = false;
    std::string runId;           ///< the run's id: its record, summary rows and report name it
    std::string resultProblems;  ///< what of the per-pore results, plots or record failed
    std::string lastRunProblem;  ///< which last-run files could not be written, and why
    /// The tables, batch lists, Summary.csv and batch summaries that missed lines, each once.
    std::vector<std::filesystem::path> unwritten;
    bool stopped = false;        ///< ended early by stopWanted: later images were not run
    int lastDone = -1;           ///< index in the list of the last image processed (-1: none)
    ProcessParams lastParams{};  ///< its record
};

class BatchEngine {
public:
    /// @brief Runs the batch: takes the output folder's run lock (waiting for another run to
    /// end; not for a shard), completes the table lines a killed run left, empties the batch
    /// lists, processes every image (correction,
    /// enhancement and processing, as the window's single run with every step enabled),
    /// appends each processed image's lines to the tables in list order, leaves the last-run
    /// files of the last image that wrote them in OutFiles/LastRun and writes the batch report
    /// with both summaries. Beside the tables, in list order as well: each processed image's
    /// per-pore table, overlay and summary row, then the plots and the run record.
    /// @throws std::runtime_error when the scratch folders cannot be made.
    static BatchResult run(const BatchJob& job, const BatchHooks& hooks = {});
};

/// Writes the batch report of `outDir` over its batch lists, named by the current time (a
/// name no other report has), which also appends both batch summaries; `written` tells
/// whether it was made. A run id given is named at the report's end; the images in
/// `leftOut` are named after the last row; `unwritten` receives the summaries that could
/// not be written.
/// @return the report's path.
std::string writeBatchReport(const std::filesystem::path& outDir, const QString& folder, bool* written,
                             const std::string& runId = {}, const std::vector<RefusedImage>& leftOut = {},
                             std::vector<std::filesystem::path>* unwritten = nullptr);

/// As above, over the rows and statistics `report` took while the batch went on.
std::string writeBatchReport(BatchReportWriter& report, const std::filesystem::path& outDir, const QString& folder,
                             bool* written, const std::string& runId = {},
                             const std::vector<RefusedImage>& leftOut = {},
                             std::vector<std::filesystem::path>* unwritten = nullptr);

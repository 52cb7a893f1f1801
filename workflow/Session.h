#pragma once
// One working session of the main program without a window: the record handed to the
// analysis library, the current image and its picture, the closest pattern of the last
// run, the exchange file and the program folder. The window shows a session and calls it;
// kelvo-batch runs one session per worker.

#include "BatchEngine.h"
#include "BatchRun.h"
#include "OutputLock.h"
#include "ProcessRun.h"
#include "RunResults.h"

#include "GreyImage.h"
#include <QString>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct Settings;

/// Size of the current-image path buffer, terminator included.
constexpr int LastFileNameSize = 260;

/// The library entries of the image commands; the exports unless a test or a batch worker
/// replaces them.
struct KelvoImageCalls {
    std::function<int(const char* path)> loadImage;
    std::function<int(const char* path)> saveImage;
    std::function<int(int unused)> correctImage;
    std::function<int(int poreSize)> enhanceImage;
    std::function<int()> showHistogram;
    std::function<int(int unused)> measureContours;
    std::function<int(int unused)> statData;
    /// Takes the oldest notice the library left for the caller (caption, text); false when
    /// none waits. May be empty: then no notice is taken.
    std::function<bool(std::string& caption, std::string& text)> takeNotice;
    /// The correction leaves every picture as it is (correctImage does nothing): correct()
    /// then hands no picture over and back.
    bool correctionKeepsPicture = false;
    /// The exports of KelvoLibrary.
    static KelvoImageCalls library();
};

/// A notice the library left for the user (an analysis step met an error and went on).
struct LibraryNotice {
    QString caption;
    QString text;
};

/// What a single run did.
struct SingleRunResult {
    bool ran = false;        ///< false without a picture: nothing happened
    bool processed = false;  ///< its processing step ran and completed
    QString refusal;         ///< why its processing stopped (empty when it did not)
    std::string reportPath;  ///< the single-run report, when one was written
    bool busy = false;       ///< not started: another run holds the output folder
};

/// What the user is told when a run, the export or the clean-up finds the output folder
/// taken by another run (kelvo-batch, another window, or this window's batch).
QString outputBusyText();

/// Which steps of a single run are on (their buttons' Enabled state in the window).
struct SingleRunSteps {
    bool correct = true;
    bool enhance = true;
    bool process = true;
    bool measure = true;
    bool statistics = true;
};

class Session {
public:
    struct Folders {
        /// The program folder: "OutFiles", "RefPatterns" and the converter live in it.
        std::filesystem::path program;
        /// The picture handed to the library; relative paths resolve against the working
        /// folder, as the library's C interface wants ("tmp.bmp").
        std::filesystem::path exchangeFile = "tmp.bmp";
    };

    explicit Session(Folders folders, KelvoImageCalls imageCalls = KelvoImageCalls::library(),
                     KelvoCalls runCalls = KelvoCalls::library());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::filesystem::path& programFolder() const { return folders_.program; }
    /// `programFolder`/OutFiles, the root of the result tables.
    std::filesystem::path outFiles() const { return folders_.program / "OutFiles"; }
    const std::filesystem::path& exchangeFile() const { return folders_.exchangeFile; }
    /// The program that draws the plots (plotterProgram, or the program folder's).
    QString plotter() const;

    /// The library calls; a test may replace them. A handover set in runCalls carries the
    /// picture of every exchange in memory, that of correct() and enhance() as well.
    KelvoImageCalls imageCalls;
    KelvoCalls runCalls;
    /// The pores of the last processing call, for the per-pore results (the library's own
    /// context unless a batch worker gives its own); may be empty: then none are written.
    std::function<const kelvo::PoreData&()> poreData = kelvo::lastPoreData;
    /// The program that draws the size-distribution plots; empty: "kelvo-plot" in the
    /// program folder.
    std::filesystem::path plotterProgram;

    /// The record of the runs (zeroed at construction, then kept between runs).
    ProcessParams& record() { return record_; }
    const ProcessParams& record() const { return record_; }

    /// Path of the current image as zero-terminated 8-bit text (local encoding); empty
    /// before the first load.
    const char* lastFileName() const { return lastFileName_.data(); }
    /// The current image's path as loaded.
    const QString& imagePath() const { return imagePath_; }
    /// The SHA-256 of the current image's file as it was read (empty when none was taken).
    const QString& readChecksum() const { return loadedImage_.sha256; }
    /// The current picture (8-bit grey; null until the first load).
    const GreyImage& picture() const { return picture_; }
    /// Replaces the picture (the window's drawing area shows it).
    void setPicture(const GreyImage& picture) {
        if (picture != picture_) processedFrom_ = enhancedFrom_ = GreyImage();
        picture_ = picture;
    }
    /// True while the picture is the drawing of the last processing (its outlines in it):
    /// the next step works on the picture that processing analysed, not on the drawing.
    bool showsProcessing() const { return !processedFrom_.isNull(); }
    /// The steps that have worked on the picture since it was read, in order, as the run
    /// record names them ("correction", "enhancement", "processing", "measurement",
    /// "statistics").
    const QStringList& stepsRan() const { return stepsRan_; }

    /// The whole-picture, data-bar and scale choices the session works with (all off at
    /// first). Choosing or leaving the whole picture reads the current image again, as a
    /// load would; every change finds the analysed area afresh.
    /// With `reread` false the picture stays as it is (a run already under way).
    void setInputOptions(const InputOptions& options, bool reread = true);
    const InputOptions& inputOptions() const { return input_options_; }
    /// What is known of the current picture: its analysed area under the choices, the
    /// scale its file stores, its pages and grey range.
    const RunInput& pictureInput() const { return input_; }

    /// @throws std::runtime_error when `path` is too long for the current-image buffer.
    static void checkImagePath(const QString& path);

    /// Reads `path` as the current picture and makes it the current image; the picture as
    /// read is kept as the start of every single run of this image.
    /// @return false with the reader's message in `error` when it cannot be read (nothing
    ///         changes then).
    /// @throws std::runtime_error as checkImagePath.
    bool load(const QString& path, QString* error);

    /// The library's correction of the picture (the exchange: picture out, load, step,
    /// save, picture back). A picture the library does not load stays as it is. Nothing
    /// happens without a picture.
    /// @return false when the step did not run (no picture, or the library refused it).
    /// @throws std::runtime_error when the exchange file cannot be written or read back.
    bool correct();
    /// The enhancement with kernel `poreSize` (1 … 3), as correct().
    bool enhance(int poreSize);

    /// For a picture the analysis cannot take under the input options (smaller than its
    /// cut, or outside the whole-picture sizes): the sentence telling the user it can be
    /// viewed but not analysed, with its size and the limits. Empty for a picture it takes.
    QString analysisNote() const;
    /// Opens the library's grey-level histogram of what a run analyses: the analysed area
    /// under the input options (without the data bar), or the picture as it is when it
    /// cannot be analysed. Nothing without a picture.
    void showHistogram();
    void measure();
    void statistics();

    /// @brief One processing run of the picture (see ProcessRun::run): on success the
    /// picture becomes the processed one and the closest pattern is kept.
    /// @param appendTables false when the caller appends the lines itself (kelvo-batch).
    /// With it, nothing is done while another run holds the output folder's run lock: the
    /// outcome is OutputBusy and the picture stays.
    /// @return the outcome. An error is passed on, and the previous outcome stays.
    std::shared_ptr<const RunOutcome> process(const RunControls& controls, const ClassLimitsSource& limits,
                                              bool appendTables = true);
    /// Id of the last single or batch run (or lone processing run) that wrote its run
    /// record; empty before the first.
    const QString& lastRunId() const { return lastRunId_; }
    /// What the last run of lastRunId() could not write beside its tables (per-pore files,
    /// plots, its run record), one line each; empty when everything was written.
    const QString& lastRunProblems() const { return lastRunProblems_; }
    /// The notices the library left since the last call, oldest first; the caller shows them.
    std::vector<LibraryNotice> takeNotices();

    /// Outcome of the last processing run (null before the first).
    const std::shared_ptr<const RunOutcome>& lastOutcome() const { return lastOutcome_; }

    /// Caption of the closest pattern of the last successful run ("Pattern #nn / c") and of
    /// its distance (distanceCaption in the system locale); empty before the first.
    const QString& closestPatternCaption() const { return closestPatternCaption_; }
    const QString& closestDistanceCaption() const { return closestDistanceCaption_; }
    /// Sets both captions, as a finished run leaves them (a session resumed from elsewhere).
    void setClosestCaptions(const QString& pattern, const QString& distance) {
        closestPatternCaption_ = pattern;
        closestDistanceCaption_ = distance;
    }

    /// @brief The single run: every enabled step in order (correction, enhancement with
    /// the settings' kernel, processing in `runMode`, measurement, statistics), always
    /// from the picture as loaded, whatever steps were pressed before. In run mode 1 with
    /// the report on, writes the single-run report (image text, closest captions,
    /// `displayProfile` choosing the charts) — not when its processing was refused.
    /// Nothing without a picture, nothing (busy) while another run holds the output folder.
    SingleRunResult singleRun(const SingleRunSteps& steps, const Settings& settings, int runMode,
                              const ClassLimitsSource& limits, int displayProfile);

    struct BatchHooks {
        /// After each image, in list order, on the session's thread: its outcome and the
        /// number of images finished (processed or left out) of `count` (may be empty).
        std::function<void(const ImageOutcome& image, int finished, int count)> afterImage;
    };
    struct BatchOutcome {
        bool noImages = false;              ///< there was no image: nothing was run or changed
        bool stopped = false;               ///< ended early by stopBatch(): the later images were not run
        bool busy = false;                  ///< not started: another run holds the output folder
        int done = 0;                       ///< images processed
        std::vector<RefusedImage> leftOut;  ///< images left out and why, in list order
        std::string reportPath;             ///< the batch report, when written
        bool reportWritten = false;
        QString lastImage;  ///< the last image processed, now the current one (empty: none)
    };

    /// @brief The batch over the images `names` of `folder` on `jobs` workers (BatchEngine):
    /// empties the batch lists, analyses every image in run mode 2 as a single run with
    /// every step does, leaving out the images that cannot be read or whose processing is
    /// refused, and writes the batch report naming `folder` and the images left out. The
    /// workers run beside the calling thread, which serves its events meanwhile (a window
    /// stays responsive) and gets the hooks; the workers never touch the library's global
    /// context or a window. The last image processed becomes the current one. Without any
    /// image nothing is run, emptied or written. Nothing is done while another run holds
    /// the output folder's run lock (busy). An error ends the batch and is passed on.
    /// `unread`: the folder's images after `names` that are left out unread
    /// (UndecodableBatchImages), named in list order as every image left out.
    BatchOutcome batch(const QString& folder, const QStringList& names, const Settings& settings, int jobs,
                       const BatchHooks& hooks, const std::vector<RefusedImage>& unread = {});
    /// While batch() runs (from one of its events): no further image is started; the batch
    /// ends with the images under way and writes its report over what was done.
    void stopBatch();
    /// True while batch() runs.
    bool batchRunning() const { return batchStop_ != nullptr; }

private:
    bool exchange(const std::function<int()>& step);
    class OpenRun;
    class OutputHold;
    SingleRunResult singleRunHeld(const SingleRunSteps& steps, const Settings& settings, int runMode,
                                  const ClassLimitsSource& limits, int displayProfile);
    std::shared_ptr<const RunOutcome> processHeld(const RunControls& controls, const ClassLimitsSource& limits,
                                                  bool appendTables);
    /// `lone` holds the run of a processing outside a single or batch run (made here when
    /// missing); `prepared`, when given, are the image's per-pore results made already, and
    /// `summaryAppended` tells whether their Summary.csv row went with its table lines.
    void recordImage(const RunOutcome& outcome, const RunControls& controls, const ClassLimitsSource& limits,
                     std::unique_ptr<OpenRun>& lone, const kelvo::PreparedPores* prepared = nullptr,
                     bool summaryAppended = false);
    void writeExchange(const GreyImage& picture) const;
    bool readPicture(const QString& path, QString* error);
    void collectNotices();
    /// The current image as a run record names it: path, size and checksum as it was read.
    kelvo::RunImage describeCurrentImage(bool done, const QString& reason) const;
    /// The analysed area under the input options, found in the picture as read (not in
    /// what an enhancement made of it) as long as the picture keeps that size.
    AnalysedArea currentArea() const;
    /// The picture the next step works on: the current one, or after a processing what it analysed.
    const GreyImage& workingPicture() const { return processedFrom_.isNull() ? picture_ : processedFrom_; }

    Folders folders_;
    ProcessParams record_{};
    std::array<char, LastFileNameSize> lastFileName_{};
    QString imagePath_;
    GreyImage picture_;
    GreyImage loadedPicture_;          ///< the current image as read, where a single run starts
    GreyImage processedFrom_;          ///< what the processing that drew picture_ analysed (else null)
    GreyImage enhancedFrom_;           ///< what the enhancement that made the working picture started from
    int enhancedWith_ = 0;             ///< and its pore size
    bool enhancementDrawnOn_ = false;  ///< a processing has drawn into the library's copy of it since
    /// Before processing again what a processing analysed: the library drew that
    /// processing's outlines into its own copy of the enhancement, so it is made afresh.
    void enhanceAgainForProcessing();
    /// A step has given back the picture it was `handed`.
    void afterExchange(const GreyImage& handed);
    kelvo::RunImage loadedImage_;  ///< its path, size and checksum, taken when it was read
    QStringList stepsRan_;         ///< the steps that worked on picture_ since it was read
    InputOptions input_options_;
    RunInput input_;
    std::shared_ptr<const RunOutcome> lastOutcome_;
    QString closestPatternCaption_;
    QString closestDistanceCaption_;
    std::unique_ptr<RunResults> results_;  ///< the run open now (single or batch)
    std::unique_ptr<OutputLock> runLock_;  ///< the output folder's run lock while a run writes
    QString lastRunId_;
    QString lastRunProblems_;
    std::atomic<bool>* batchStop_ = nullptr;  ///< the stop of the batch under way
    std::vector<LibraryNotice> notices_;
};

/// "Pattern #nn / c" for the pattern with index 0 … 14 (c its class), as its label reads.
QString patternCaption(int patternIndex);

#include "Session.h"

#include "AppendJournal.h"
#include "OutputLock.h"
#include "ProcessLimits.h"

#include "ImageIO.h"
#include "Reportpdf.h"
#include "Settings.h"
#include "Similarity.h"
#include "kelvo/KelvoLibrary.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

// Opens a run for the results beside the tables unless one is open already (a single run
// inside a batch), and finishes it on the way out, also when an error ends it.
class Session::OpenRun {
public:
    OpenRun(Session& session, QJsonObject settings, QString batchName) : session_(session) {
        if (session_.results_) return;
        session_.results_ = std::make_unique<RunResults>(session_.outFiles(), session_.plotter(), std::move(settings),
                                                         std::move(batchName));
        owner_ = true;
    }
    ~OpenRun() {
        if (!owner_) return;
        std::unique_ptr<RunResults> run = std::move(session_.results_);
        session_.lastRunId_ = run->runId();
        const QString problems = run->finish();
        session_.lastRunProblems_ = problems;
        if (!problems.isEmpty()) std::fprintf(stderr, "%s\n", problems.toLocal8Bit().constData());
    }
    OpenRun(const OpenRun&) = delete;
    OpenRun& operator=(const OpenRun&) = delete;

private:
    Session& session_;
    bool owner_ = false;
};

// The output folder's run lock for one of the session's writing runs, taken without
// waiting: a batch of kelvo-batch can hold it for hours, and the window must not freeze.
// A run of the session that is already under way (its batch, whose events let a button
// through) counts as another run: the session's own run reaches its inner steps through
// the *Held functions, never through here.
class Session::OutputHold {
public:
    explicit OutputHold(Session& session) : session_(session) {
        if (session_.runLock_) return;
        auto lock = std::make_unique<OutputLock>(OutputLock::tryTake(session_.outFiles(), OutputLock::Kind::Run));
        if (!lock->held()) return;
        session_.runLock_ = std::move(lock);
        owner_ = true;
    }
    ~OutputHold() {
        if (owner_) session_.runLock_.reset();
    }
    OutputHold(const OutputHold&) = delete;
    OutputHold& operator=(const OutputHold&) = delete;
    bool busy() const { return !owner_; }

private:
    Session& session_;
    bool owner_ = false;
};

QString outputBusyText() {
    return QStringLiteral(
        "Another run is writing into the output folder OutFiles (kelvo-batch, or a run of "
        "this or another window).");
}

KelvoImageCalls KelvoImageCalls::library() {
    KelvoImageCalls calls{kelvoLoadImage,     kelvoSaveImage,       kelvoCorrectImage, kelvoEnhanceImage,
                          kelvoShowHistogram, kelvoMeasureContours, kelvoStatData,     {}};
    calls.takeNotice = [](std::string& caption, std::string& text) {
        char c[256];
        char t[2048];
        if (kelvoTakeNotice(c, sizeof c, t, sizeof t) != 1) return false;
        caption = c;
        text = t;
        return true;
    };
    return calls;
}

QString patternCaption(int patternIndex) {
    return QStringLiteral("Pattern #%1 / %2")
        .arg(patternIndex + 1, 2, 10, QLatin1Char('0'))
        .arg(PatternClass(patternIndex));
}

Session::Session(Folders folders, KelvoImageCalls imageCalls, KelvoCalls runCalls)
    : imageCalls(std::move(imageCalls)), runCalls(std::move(runCalls)), folders_(std::move(folders)) {}

Session::~Session() = default;

QString Session::plotter() const {
    const std::filesystem::path p = plotterProgram.empty() ? folders_.program / "kelvo-plot" : plotterProgram;
    return QString::fromStdString(p.string());
}

void Session::recordImage(const RunOutcome& outcome, const RunControls& controls, const ClassLimitsSource& limits,
                          std::unique_ptr<OpenRun>& lone, const kelvo::PreparedPores* prepared, bool summaryAppended) {
    if (outcome.status == RunStatus::NoImage) return;
    // A processing run outside a single or batch run is a run of its own.
    if (!results_) lone = std::make_unique<OpenRun>(*this, runSettingsJson(controls, limits()), QString());
    if (outcome.status != RunStatus::Done) {
        results_->imageRefused(describeCurrentImage(false, QString::fromStdString(outcome.message)));
        return;
    }
    if (prepared) {
        results_->imageDone(describeCurrentImage(true, {}), prepared, summaryAppended);
        return;
    }
    const kelvo::PoreData* pores = poreData ? &poreData() : nullptr;
    if (pores && pores->valid) {
        results_->imageProcessed(imagePath_, *pores);
        const kelvo::PreparedPores made = kelvo::preparePoreOutputs(
            *pores, imageFacts(imagePath_, outcome, record_, results_->runId(), controls.sizeCalib));
        results_->imageDone(describeCurrentImage(true, {}), &made);
    } else {
        results_->imageDone(describeCurrentImage(true, {}), nullptr);
    }
}

kelvo::RunImage Session::describeCurrentImage(bool done, const QString& reason) const {
    // The picture in memory is what was analysed, whatever became of its file since.
    kelvo::RunImage image = loadedImage_;
    if (image.path != imagePath_) image = describeRunImage(imagePath_, done, reason);  // a picture set from outside
    image.done = done;
    image.reason = reason;
    image.steps = stepsRan_;
    if (input_options_.scaleFromFile && !input_.fileScale)
        image.scaleNote = QString::fromStdString(input_.fileScaleUnused);
    return image;
}

AnalysedArea Session::currentArea() const {
    const bool asRead = !loadedPicture_.isNull() && loadedPicture_.width() == picture_.width() &&
                        loadedPicture_.height() == picture_.height();
    return analysedArea(asRead ? loadedPicture_ : picture_, input_options_, asRead ? input_.notes.fileRows : 0);
}

void Session::checkImagePath(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    if (local.size() >= LastFileNameSize)
        throw std::runtime_error(
            QStringLiteral("The image path is too long (%1 bytes, at most %2):\n%3\n\nThe analysis library keeps "
                           "the current image's whole path in a field of %4 bytes, so a path may have at most %2 "
                           "bytes, whatever the file name's own limit. Move the picture to a folder with a shorter "
                           "path, or make a link with a short name to its folder (ln -s) and open it through the "
                           "link.")
                .arg(local.size())
                .arg(LastFileNameSize - 1)
                .arg(path)
                .arg(LastFileNameSize)
                .toStdString());
}

bool Session::readPicture(const QString& path, QString* error) {
    QString message;
    RunInput input;
    GreyImage image;
    // The checksum of the bytes decoded: the same before and after the read, or the file
    // was replaced meanwhile and is read again; one that keeps changing has none.
    QString checksum;
    // Only a regular file is hashed: a pipe or a device would be read for ever (the reader
    // refuses them).
    const bool regular = QFileInfo(path).isFile();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString before = regular ? kelvo::fileSha256(path) : QString();
        message.clear();
        input = RunInput();
        image = readWorkspaceImage(path, &message, &input.notes,
                                   input_options_.wholePicture ? kMaxWholeSide + 1 : WorkspaceMaxRows);
        if (image.isNull() || !regular) break;
        checksum = kelvo::fileSha256(path);
        if (checksum == before) break;
        checksum.clear();
    }
    if (image.isNull()) {
        if (error) *error = message;
        return false;
    }
    // Taken now: a run later analyses this picture, even when its file has changed since.
    kelvo::RunImage read;
    read.path = path;
    read.sha256 = checksum;
    read.width = image.width();
    read.height = input.notes.fileRows > 0 ? input.notes.fileRows : image.height();
    input.fileScale = readFileScale(QFile::encodeName(path).toStdString(), &input.fileScaleUnused);
    input.fileWidth = image.width();
    input.area = analysedArea(image, input_options_, input.notes.fileRows);
    picture_ = image;
    loadedPicture_ = image;
    processedFrom_ = enhancedFrom_ = GreyImage();
    loadedImage_ = read;
    stepsRan_.clear();
    input_ = input;
    return true;
}

void Session::setInputOptions(const InputOptions& options, bool reread) {
    reread = reread && options.wholePicture != input_options_.wholePicture && !imagePath_.isEmpty();
    input_options_ = options;
    // A picture that cannot be read again stays as it is.
    if (!(reread && readPicture(imagePath_, nullptr)) && !picture_.isNull()) input_.area = currentArea();
}

bool Session::load(const QString& path, QString* error) {
    checkImagePath(path);
    if (!readPicture(path, error)) return false;
    imagePath_ = path;
    const QByteArray local = QFile::encodeName(path);
    lastFileName_.fill('\0');
    std::memcpy(lastFileName_.data(), local.constData(), static_cast<size_t>(local.size()));
    return true;
}

void Session::collectNotices() {
    if (!imageCalls.takeNotice) return;
    std::string caption, text;
    while (imageCalls.takeNotice(caption, text))
        notices_.push_back({QString::fromLocal8Bit(caption.c_str()), QString::fromLocal8Bit(text.c_str())});
}

std::vector<LibraryNotice> Session::takeNotices() {
    collectNotices();
    std::vector<LibraryNotice> taken;
    taken.swap(notices_);
    return taken;
}

void Session::writeExchange(const GreyImage& picture) const {
    QString error;
    if (!writeBmp8(picture, QString::fromStdString(folders_.exchangeFile.string()), &error))
        throw std::runtime_error(error.toStdString());
}

bool Session::exchange(const std::function<int()>& step) {
    if (picture_.isNull()) return false;
    // A step after a processing works on what it analysed, not on its drawing.
    const GreyImage working = workingPicture();
    // With the whole picture or a data bar the library gets only the analysed area, so that
    // the bar neither stretches nor smooths what is analysed; the bar comes back below it.
    const bool asGiven = input_options_.pictureAsGiven() && input_.area.refusal.isEmpty();
    if (runCalls.setWholePicture) runCalls.setWholePicture(asGiven ? 1 : 0);
    GreyImage cut;
    const GreyImage& handed = asGiven ? analysedPart(working, input_.area, cut) : working;
    const auto withBar = [&](GreyImage processed) {
        if (!asGiven) return processed;
        return withDataBar(std::move(processed), working, input_.area);
    };
    const PictureHandover& handover = runCalls.handover;
    if (handover.carries(handed)) {
        if (handover.give(handed) != 0) return false;  // refused: as below
        step();
        picture_ = withBar(handover.takeOr(handed));
        afterExchange(working);
        return true;
    }
    writeExchange(handed);
    const std::string file = folders_.exchangeFile.string();
    // A picture the library refuses stays as it is: the step would work on what the
    // library held before.
    if (imageCalls.loadImage(file.c_str()) != 0) return false;
    step();
    imageCalls.saveImage(file.c_str());
    collectNotices();
    QString error;
    const GreyImage back = readWorkspaceImage(QString::fromStdString(file), &error, nullptr, kMaxWholeSide + 1);
    if (back.isNull()) throw std::runtime_error(error.toStdString());
    picture_ = withBar(back);
    afterExchange(working);
    return true;
}

bool Session::correct() {
    if (imageCalls.correctionKeepsPicture ? picture_.isNull()
                                          : !exchange([this] { return imageCalls.correctImage(0); }))
        return false;
    stepsRan_ << QStringLiteral("correction");
    return true;
}

void Session::afterExchange(const GreyImage& handed) {
    // The picture is no processing's drawing any more; it is still the last enhancement's
    // result when the step left it as it was (a correction that changes nothing).
    processedFrom_ = GreyImage();
    if (picture_ != handed) enhancedFrom_ = GreyImage();
}

bool Session::enhance(int poreSize) {
    GreyImage from = workingPicture();
    if (!exchange([this, poreSize] { return imageCalls.enhanceImage(poreSize); })) return false;
    enhancedFrom_ = std::move(from);
    enhancedWith_ = poreSize;
    enhancementDrawnOn_ = false;
    stepsRan_ << QStringLiteral("enhancement");
    return true;
}

void Session::enhanceAgainForProcessing() {
    if (!enhancementDrawnOn_ || enhancedFrom_.isNull()) return;
    const GreyImage target = workingPicture();
    GreyImage drawing = picture_, analysed = processedFrom_, from = enhancedFrom_;
    const int poreSize = enhancedWith_;
    const auto restore = [&] {
        picture_ = std::move(drawing);
        processedFrom_ = std::move(analysed);
        enhancedFrom_ = from;
    };
    picture_ = from;
    processedFrom_ = GreyImage();
    bool made = false;
    try {
        made = exchange([this, poreSize] { return imageCalls.enhanceImage(poreSize); });
    } catch (...) {
        restore();
        throw;
    }
    // The same enhancement of the same picture gives the picture to be processed again, and
    // the library's copy of it as it was before any outline was drawn into it.
    if (made && picture_ == target) {
        enhancedFrom_ = std::move(from);
        enhancementDrawnOn_ = false;
    } else {
        restore();
    }
}

QString Session::analysisNote() const {
    if (picture_.isNull() || input_.area.refusal.isEmpty()) return {};
    return QFileInfo(imagePath_).fileName() + QStringLiteral(" can be viewed but not analysed: ") +
           input_.area.refusal + QStringLiteral(".");
}

void Session::showHistogram() {
    if (picture_.isNull()) return;
    // The grey levels of what a run analyses, as exchange() hands it: the analysed area
    // without the data bar, or today's cut, which the library makes itself. A picture the
    // analysis cannot take is shown whole, so that its histogram still opens.
    const bool analysable = input_.area.refusal.isEmpty();
    const bool asGiven = !analysable || input_options_.pictureAsGiven();
    if (runCalls.setWholePicture) runCalls.setWholePicture(asGiven ? 1 : 0);
    const GreyImage& working = workingPicture();
    writeExchange(analysable && asGiven ? analysedPicture(working, input_.area) : working);
    imageCalls.loadImage(folders_.exchangeFile.string().c_str());
    imageCalls.showHistogram();
}

void Session::measure() {
    if (imageCalls.measureContours(0) == 0 && !picture_.isNull()) stepsRan_ << QStringLiteral("measurement");
}

void Session::statistics() {
    if (imageCalls.statData(0) == 0 && !picture_.isNull()) stepsRan_ << QStringLiteral("statistics");
}

std::shared_ptr<const RunOutcome> Session::process(const RunControls& controls, const ClassLimitsSource& limits,
                                                   bool appendTables) {
    if (!appendTables) return processHeld(controls, limits, false);  // the caller guards its tables
    const OutputHold hold(*this);
    if (hold.busy() && !picture_.isNull()) {  // without a picture nothing would be written
        auto outcome = std::make_shared<RunOutcome>();
        outcome->status = RunStatus::OutputBusy;
        outcome->message = (outputBusyText() + QStringLiteral("\n\nNothing was processed or written; process the "
                                                              "image again when that run has ended."))
                               .toStdString();
        lastOutcome_ = outcome;
        return lastOutcome_;
    }
    return processHeld(controls, limits, true);
}

std::shared_ptr<const RunOutcome> Session::processHeld(const RunControls& controls, const ClassLimitsSource& limits,
                                                       bool appendTables) {
    ProcessRun run(record_, limits, ProcessRun::Paths{folders_.exchangeFile, outFiles(), appendTables}, runCalls);
    // The image's per-pore results are made once it is classified, so that its Summary.csv
    // row goes with its table lines in one journal: a kill keeps both or neither.
    std::unique_ptr<OpenRun> lone;
    std::optional<kelvo::PreparedPores> prepared;
    if (appendTables) {
        run.appendWithTables([&](const RunOutcome& classified) -> std::vector<HeadedLine> {
            const kelvo::PoreData* pores = poreData ? &poreData() : nullptr;
            if (!pores || !pores->valid) return {};
            if (!results_) lone = std::make_unique<OpenRun>(*this, runSettingsJson(controls, limits()), QString());
            results_->imageProcessed(imagePath_, *pores);
            prepared = kelvo::preparePoreOutputs(
                *pores, imageFacts(imagePath_, classified, record_, results_->runId(), controls.sizeCalib));
            return {results_->summaryLine(*prepared)};
        });
    }
    // The steps before this one have worked on the picture as it is: it is not read again.
    if (!(controls.input == input_options_)) setInputOptions(controls.input, false);
    // Processing again analyses what the last processing analysed, not its drawing.
    enhanceAgainForProcessing();
    const GreyImage analysed = workingPicture();
    GreyImage processed = analysed;
    std::shared_ptr<const RunOutcome> outcome;
    try {
        outcome = std::make_shared<const RunOutcome>(run.run(processed, controls, lastFileName_.data(), &input_));
    } catch (const ConversionError& e) {
        // Refused as any unusable value is: the run's record names the image and why, rather
        // than holding no image at all.
        RunOutcome refused;
        refused.status = RunStatus::InvalidCalibration;
        refused.message = e.what();
        if (appendTables) recordImage(refused, controls, limits, lone);
        throw;
    }
    collectNotices();
    lastOutcome_ = outcome;
    if (outcome->status == RunStatus::Done) stepsRan_ << QStringLiteral("processing");
    if (appendTables)
        recordImage(*outcome, controls, limits, lone,
                    prepared && outcome->status == RunStatus::Done ? &*prepared : nullptr, run.appendedWithTables());
    if (outcome->status == RunStatus::Done) {
        picture_ = processed;
        processedFrom_ = analysed;
        if (!enhancedFrom_.isNull()) enhancementDrawnOn_ = true;
        closestPatternCaption_ = patternCaption(outcome->closest);
        closestDistanceCaption_ = distanceCaption(outcome->distances[outcome->closest], QLocale::system());
    }
    return outcome;
}

SingleRunResult Session::singleRun(const SingleRunSteps& steps, const Settings& settings, int runMode,
                                   const ClassLimitsSource& limits, int displayProfile) {
    SingleRunResult result;
    if (picture_.isNull()) return result;
    const OutputHold hold(*this);
    if (hold.busy()) {
        result.busy = true;
        return result;
    }
    return singleRunHeld(steps, settings, runMode, limits, displayProfile);
}

SingleRunResult Session::singleRunHeld(const SingleRunSteps& steps, const Settings& settings, int runMode,
                                       const ClassLimitsSource& limits, int displayProfile) {
    SingleRunResult result;
    if (picture_.isNull()) return result;
    if (!(settings.input == input_options_)) setInputOptions(settings.input);
    // The same result whatever was pressed before: not the outlines of an earlier run or
    // an enhancement made by hand.
    if (!loadedPicture_.isNull()) {
        picture_ = loadedPicture_;
        processedFrom_ = enhancedFrom_ = GreyImage();
        stepsRan_.clear();
    }
    // The analysed area as the current choices find it in that picture.
    input_.area = currentArea();
    std::unique_ptr<OpenRun> run;
    if (steps.process) run = std::make_unique<OpenRun>(*this, runSettingsJson(settings), QString());
    const auto before = lastOutcome_;
    RunEnabledSteps({
        {steps.correct, [this] { correct(); }},
        {steps.enhance, [this, &settings] { enhance(settings.poreSizeChoice()); }},
        {steps.process,
         [this, &settings, runMode, &limits] { processHeld(runControls(settings, runMode), limits, true); }},
        {steps.measure, [this] { measure(); }},
        {steps.statistics, [this] { statistics(); }},
    });
    result.ran = true;
    // Measurement and statistics ran after the processing noted the image.
    if (results_) results_->imageSteps(imagePath_, stepsRan_);
    const auto& after = lastOutcome_;
    if (after && after != before && after->status != RunStatus::NoImage) {
        result.processed = after->status == RunStatus::Done;
        if (!result.processed) result.refusal = QString::fromStdString(after->message);
    }
    // A run that did not complete has no report: it would carry another image's results.
    if (runMode != 1 || !settings.report || !result.refusal.isEmpty()) return result;
    const std::string path = FreeReportPath(SingleReportPath(QDateTime::currentDateTime(), folders_.program));
    const int written = CreateSingleReport(
        path, imagePath_.toLocal8Bit().toStdString(), closestPatternCaption_.toLocal8Bit().toStdString(),
        closestDistanceCaption_.toLocal8Bit().toStdString(), displayProfile, folders_.program);
    // A failed report leaves no file.
    if (written == 0) result.reportPath = path;
    return result;
}

Session::BatchOutcome Session::batch(const QString& folder, const QStringList& names, const Settings& settings,
                                     int jobs, const BatchHooks& hooks, const std::vector<RefusedImage>& unread) {
    BatchOutcome result;
    if (names.isEmpty() && unread.empty()) {
        result.noImages = true;  // the lists of the last batch stay, no report over nothing
        return result;
    }
    // One run at a time into an output folder (another window, kelvo-batch): the window does
    // not wait, it says so.
    const OutputHold hold(*this);
    if (hold.busy()) {
        result.busy = true;
        return result;
    }
    BatchJob job;
    job.folder = folder;
    job.names = names;
    job.unread = unread;
    job.settings = settings;
    job.outDir = folders_.program;
    job.jobs = std::max(1, jobs);
    job.cores = kelvo::usableCpuCount();
    job.plotter = plotter();
    job.runLockHeld = true;

    // The engine's outcomes wait here for this thread, which the loop below serves.
    std::mutex mutex;
    std::vector<ImageOutcome> arrived;
    int finished = 0;
    std::atomic<bool> stop{false};
    batchStop_ = &stop;
    struct Forget {
        std::atomic<bool>*& stop;
        ~Forget() { stop = nullptr; }
    } forget{batchStop_};
    QEventLoop loop;
    const auto take = [&] {
        std::vector<ImageOutcome> now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now.swap(arrived);
        }
        for (const ImageOutcome& image : now) {
            ++finished;
            if (!image.done) result.leftOut.push_back({image.path, image.reason});
            if (hooks.afterImage) hooks.afterImage(image, finished, names.size() + static_cast<int>(unread.size()));
        }
    };
    BatchResult run;
    std::exception_ptr failure;
    ::BatchHooks engine;
    engine.onImage = [&](const ImageOutcome& image) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            arrived.push_back(image);
        }
        QMetaObject::invokeMethod(&loop, take, Qt::QueuedConnection);
    };
    engine.stopWanted = [&stop] { return stop.load(); };
    std::thread worker([&] {
        try {
            run = BatchEngine::run(job, engine);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    take();  // what came after the last event served
    if (failure) std::rethrow_exception(failure);

    lastRunId_ = QString::fromStdString(run.runId);
    QStringList problems;
    if (!run.resultProblems.empty()) problems << QString::fromStdString(run.resultProblems);
    if (!run.lastRunProblem.empty()) problems << QString::fromStdString(run.lastRunProblem);
    for (const auto& file : run.unwritten)
        problems << QString::fromStdString(file.string()) + QStringLiteral(" could not be written");
    lastRunProblems_ = problems.join('\n');
    if (!lastRunProblems_.isEmpty()) std::fprintf(stderr, "%s\n", lastRunProblems_.toLocal8Bit().constData());
    result.stopped = run.stopped;
    result.done = run.done;
    result.reportPath = run.reportPath;
    result.reportWritten = run.reportWritten;
    if (run.lastDone >= 0) {
        // The last image processed is the current one, with its record, as after its own run.
        const QString last = BatchImagePath(folder, names[run.lastDone]);
        if (load(last, nullptr)) result.lastImage = last;
        record_ = run.lastParams;
    }
    return result;
}

void Session::stopBatch() {
    if (batchStop_) *batchStop_ = true;
}

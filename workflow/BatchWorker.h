#pragma once
// One batch worker: its own analysis context and session, as the window has one each, so
// that several analyse pictures side by side without the library's global context. The
// picture crosses to the context in memory; the exchange file is never written.

#include "InputNotes.h"
#include "MemoryBudget.h"
#include "PoreOutputs.h"
#include "RunRecord.h"
#include "Session.h"
#include "Settings.h"

#include <QString>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kelvo {
class AnalysisContext;  // the analysis library's own class, private to the workflow
}

/// What a worker made of one image.
struct ImageResult {
    bool done = false;
    QString reason;
    ProcessParams params{};
    int closest = 0;
    std::exception_ptr sinkFailure;             ///< the sink could not take the image
    std::optional<kelvo::PreparedPores> pores;  ///< made on the worker, written in list order
    /// Or, with one worker, the pores and facts for the writing thread to make them from.
    std::optional<kelvo::PoreData> poresToPrepare;
    kelvo::ImageFacts facts;
    InputNotes input;                          ///< what was analysed, recorded beside the tables when worth it
    std::optional<kelvo::RunImage> described;  ///< how the run record names it, made on the worker
    QString sha256;                            ///< of its file as it was read (empty: none taken)
    QString path;                              ///< of an image read rather than made: as its run showed it
    /// Of an image read rather than made: puts its per-pore files (see ReadImage).
    std::function<bool(const kelvo::PoreOutputWriter&, const std::string&)> placePores;
};

class BatchWorker {
public:
    /// A worker whose scratch files (its last-run files) go into `folder`.
    BatchWorker(const std::filesystem::path& folder, const Settings& settings);
    ~BatchWorker();
    BatchWorker(const BatchWorker&) = delete;  // its session's calls hold on to it
    BatchWorker& operator=(const BatchWorker&) = delete;

    const std::filesystem::path& lastRunDir() const { return lastRun_; }

    /// Runs the image `path`; `lastRunFiles` says whether its last-run files are written, and
    /// a run id asks for its per-pore results, made here or, without `prepareHere`, handed
    /// over as pores and facts.
    ImageResult process(const QString& path, bool lastRunFiles, MemoryBudget& memory, const QString& runId,
                        bool prepareHere = true);

private:
    /// Lets go of the picture's images, contours and pores once its results are out.
    void forgetPicture();

    template <typename F>
    static int guarded(F&& f) {
        try {
            return f();
        } catch (...) {
            return -1;  // as the library's exports report it
        }
    }

    const Settings& settings_;
    std::filesystem::path lastRun_;
    std::unique_ptr<kelvo::AnalysisContext> context_;
    Session session_;
};

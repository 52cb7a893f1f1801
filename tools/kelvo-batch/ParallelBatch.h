#pragma once
// The batch run without a window, on several cores: each worker has its own analysis
// context and scratch folder, while the tables receive their lines in list order, so the
// output is the window's whatever the number of workers.

#include "BatchRun.h"
#include "Settings.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ParallelBatchJob {
    QString folder;                  ///< absolute folder of the images, as the window lists it
    QStringList names;               ///< its images in list order (ListBatchImages)
    Settings settings;               ///< as the window shows them (Settings::asShown)
    std::filesystem::path outDir;    ///< the folder that holds the OutFiles tree
    int jobs = 1;                    ///< workers, at least 1
    QString plotter;                 ///< kelvo-plot, which draws the plots; empty: none drawn
};

/// One image's outcome, reported in list order.
struct ImageOutcome {
    int index = 0;
    QString path;
    bool done = false;
    QString reason;  ///< why it was left out (when not done)
};

struct ParallelBatchResult {
    int done = 0;
    std::vector<RefusedImage> refused;
    std::string reportPath;  ///< the batch report written
    bool reportWritten = false;
    std::string runId;       ///< the run's id: its record, summary rows and report name it
    std::string resultProblems;  ///< what of the per-pore results, plots or record failed
};

/// @brief Runs the batch: empties the batch lists, processes every image (correction,
/// enhancement and processing, as the window's single run with every step enabled),
/// appends each processed image's lines to the tables in list order, leaves the last-run
/// files of the last image that wrote them in OutFiles/LastRun and writes the batch report
/// with both summaries. Beside the tables, in list order as well: each processed image's
/// per-pore table, overlay and summary row, then the plots and the run record.
/// @param onImage called on the calling thread for each image, in list order.
/// @throws std::runtime_error when the scratch folders cannot be made.
ParallelBatchResult runParallelBatch(const ParallelBatchJob& job,
                                     const std::function<void(const ImageOutcome&)>& onImage);

#pragma once
// The single and batch runs without a window: report names, the confirmation text, the
// batch lists, the image list of a folder and the step chain (the batch itself is
// BatchEngine's).
// The window's buttons and the command-line batch tool both run on these.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

/// "OutFiles/Reports/SingleRun/SingleReport_yyyy-mm-dd_hh-nn-ss.pdf" for the local time
/// `when`, under `outRoot` (the folder that holds "OutFiles"; empty: relative path).
std::string SingleReportPath(const QDateTime& when, const std::filesystem::path& outRoot = {});

/// "OutFiles/Reports/BatchRun/BatchReport_yyyy-mm-dd_hh-nn-ss.pdf", as SingleReportPath.
std::string BatchReportPath(const QDateTime& when, const std::filesystem::path& outRoot = {});

/// `path` when no file has that name yet, else the first free of "NAME_2.pdf",
/// "NAME_3.pdf", ...: two reports written within one second never replace each other.
std::string FreeReportPath(const std::string& path);

/// The question asked before a batch over `count` images of `folder`; the processing-time
/// warning stands in it only when count is over 10.
QString BatchConfirmationText(const QString& folder, int count);

/// Truncates "OutFiles/LastRun/LastBatchAreaFreq%.txt" and "LastBatchAreaCum%.txt" to zero
/// length, creating them when absent; a list that cannot be opened stays as it was.
/// Returns the number of lists emptied (0 ... 2).
int ClearBatchLists(const std::filesystem::path& outRoot = {});

/// The images of a batch: names of the regular files in `folder` (links followed) ending in
/// ".tif" or ".tiff" (any case), sorted by name without regard to case, as the window's file
/// list shows them. Empty when the folder does not exist. A device, a pipe or a link to one
/// is no image: reading it would never end (see UndecodableBatchImages).
QStringList ListBatchImages(const QString& folder);

/// Path of image `name` of the batch folder `folder`: folder, "/", name.
QString BatchImagePath(const QString& folder, const QString& name);

/// One step of the single run's chain: its button's Enabled state and its handler.
struct RunStep {
    bool enabled = false;
    std::function<void()> run;
};

/// Runs the steps whose button is enabled, in order.
void RunEnabledSteps(const std::vector<RunStep>& steps);

/// An image that a batch left out of the tables and lists, and why (for the user).
struct RefusedImage {
    QString path;
    QString reason;
};

/// The one message shown after a batch that left images out: each image with its reason
/// (a reason that names the image stands alone). Empty when none was left out.
QString RefusedImagesMessage(const std::vector<RefusedImage>& refused);

/// The lines of the batch report that name the images left out, one per image, as the
/// message names them (8-bit UTF-8 text).
std::vector<std::string> LeftOutLines(const std::vector<RefusedImage>& refused);

/// Per cent of a batch done after `done` of `count` images (0 ... 100; 100 for no images).
int BatchProgressPercent(int done, int count);

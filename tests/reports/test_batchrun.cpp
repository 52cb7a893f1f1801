// The window-free pieces of the single and batch runs.
#include "BatchRun.h"
#include "OutFilesTree.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Three in the afternoon gives 15, and single digits are padded: 4 minutes 5 seconds become 04-05.
// Without a folder argument the path is relative to the working folder; with one it is prefixed.
TEST(BatchRun, ReportPathsCarryTheLocalTimeInTwentyFourHourForm) {
    const QDateTime when(QDate(2026, 1, 2), QTime(15, 4, 5));
    EXPECT_EQ(SingleReportPath(when), "OutFiles/Reports/SingleRun/SingleReport_2026-01-02_15-04-05.pdf");
    EXPECT_EQ(BatchReportPath(when), "OutFiles/Reports/BatchRun/BatchReport_2026-01-02_15-04-05.pdf");
    EXPECT_EQ(BatchReportPath(when, "/data/run"),
              "/data/run/OutFiles/Reports/BatchRun/BatchReport_2026-01-02_15-04-05.pdf");
}

// The limit is tested on both sides: 10 images give no warning, 11 do. The warning takes the line
// after the count, and the rest of the text is the same in both cases. Zero images still give a
// complete text.
TEST(BatchRun, ConfirmationWarnsOnlyOverTenImages) {
    const QString tail =
        "\n\nComputation results will be appended to existing output files\n\nContinue with batch processing ?";
    EXPECT_EQ(BatchConfirmationText("/data/x", 10),
              "Current image folder:\n/data/x\nNumber of images found in this folder: 10\n" + tail);
    EXPECT_EQ(BatchConfirmationText("/data/x", 11),
              "Current image folder:\n/data/x\nNumber of images found in this folder: 11\n"
              "Processing may take a while depending on your computer power" +
                  tail);
    EXPECT_EQ(BatchConfirmationText("/d", 0),
              "Current image folder:\n/d\nNumber of images found in this folder: 0\n" + tail);
}

TEST(BatchRun, ClearingEmptiesOrCreatesBothLists) {
    TempDir dir;
    makeOutFiles(dir.path());
    const fs::path freq = dir.path() / "OutFiles/LastRun/LastBatchAreaFreq%.txt";
    const fs::path cum = dir.path() / "OutFiles/LastRun/LastBatchAreaCum%.txt";
    writeFile(freq, "1 2 3 4 5 6 7 8 /a.tif\t01\r\n");
    // The result counts the lists left empty: one held a line and the other did not exist, and
    // both count.
    EXPECT_EQ(ClearBatchLists(dir.path()), 2);
    // Existence is tested first because file_size throws for a missing file.
    EXPECT_TRUE(fs::exists(freq) && fs::file_size(freq) == 0);
    EXPECT_TRUE(fs::exists(cum) && fs::file_size(cum) == 0);

    fs::remove_all(dir.path() / "OutFiles/LastRun");
    // With LastRun gone neither list can be written, so the count is 0, and the folder is not made
    // again.
    EXPECT_EQ(ClearBatchLists(dir.path()), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "OutFiles/LastRun"));
}

TEST(BatchRun, ListsTifAndTiffFilesByNameWithoutRegardToCase) {
    TempDir dir;
    for (const char* name : {"b.tif", "A.TIF", "c.Tif", "d.tiff", "e.bmp", "a b.tif", "F.TIFF", "g.tiffx"})
        writeFile(dir.path() / name, "x");
    // A folder whose name ends in .tif must not be listed as an image.
    fs::create_directories(dir.path() / "sub.tif");
    const QString folder = QString::fromStdString(dir.path().string());
    // Names compare without case, so "A.TIF" comes before "b.tif". "a b.tif" precedes both because
    // a blank sorts before a dot.
    EXPECT_EQ(ListBatchImages(folder), QStringList({"a b.tif", "A.TIF", "b.tif", "c.Tif", "d.tiff", "F.TIFF"}));
    EXPECT_TRUE(ListBatchImages(folder + "/missing").isEmpty());
    EXPECT_EQ(BatchImagePath("/data", "a.tif"), "/data/a.tif");
    // The root folder already ends in a slash, and no second one may be added.
    EXPECT_EQ(BatchImagePath("/", "a.tif"), "/a.tif");
}

TEST(BatchRun, StepChainRunsEnabledStepsInOrder) {
    QStringList calls;
    // A step that is switched off is skipped without stopping those after it: steps one, three and
    // four run.
    RunEnabledSteps({{true, [&] { calls << "correct"; }},
                     {false, [&] { calls << "enhance"; }},
                     {true, [&] { calls << "process"; }},
                     {true, [&] { calls << "measure"; }},
                     {false, [&] { calls << "statistics"; }}});
    EXPECT_EQ(calls, QStringList({"correct", "process", "measure"}));
}

// Each entry pairs an image path with a reason, normally joined as "path: reason".
TEST(BatchRun, RefusedImagesMessageNamesEachImageOnce) {
    const QString message = RefusedImagesMessage({{"/data/small.tif", "it is 640 × 480 pixels"}});
    EXPECT_TRUE(message.contains("/data/small.tif: it is 640 × 480 pixels")) << message.toStdString();
    // A reason that names the image is not prefixed with it again.
    const QString named = RefusedImagesMessage({{"/d/a.tif", "Cannot read the image \"/d/a.tif\": bad"}});
    EXPECT_EQ(named.count("/d/a.tif"), 1) << named.toStdString();
    // No refused images give an empty text, which a caller can tell from a real message.
    EXPECT_TRUE(RefusedImagesMessage({}).isEmpty());
}

}  // namespace

// The fifteen reference pattern images that the build draws into RefPatterns.
#include "QtPicture.h"
#include "ImageIO.h"
#include "ProcessRun.h"
#include "Run.h"
#include "Similarity.h"
#include "kelvo/KelvoLibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include "TempDir.h"

#include <opencv2/imgcodecs.hpp>

#include <cstring>

namespace {

// The number is padded to two digits: 1 gives Pattern01.tif.
QString patternFile(const QString& folder, int n) {
    return QDir(folder).filePath(QString::asprintf("Pattern%02d.tif", n));
}
const QString kShipped = QStringLiteral(KELVO_PROGRAM_FOLDER "/RefPatterns");

// Patterns 1 to 10 belong to image type 1, 11 and 12 to type 2, and the rest to type 3. The
// classification test uses this both for the run's controls and for the search.
int imageTypeOf(int n) { return n <= 10 ? 1 : n <= 12 ? 2 : 3; }

TEST(ReferencePatterns, DrawingTwiceGivesTheSameBytesAsTheShippedFiles) {
    QtTempDir a, b;
    // Two separate runs into two folders show up anything that varies between runs, which one
    // comparison with the shipped files might miss.
    ASSERT_EQ(runProgram(KELVO_PATTERNS_TOOL, {a.path()}).exitCode, 0);
    ASSERT_EQ(runProgram(KELVO_PATTERNS_TOOL, {b.path()}).exitCode, 0);
    for (int n = 1; n <= kPatternCount; ++n) {
        QFile fa(patternFile(a.path(), n)), fb(patternFile(b.path(), n)), shipped(patternFile(kShipped, n));
        ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && shipped.open(QIODevice::ReadOnly))
            << n;
        // Kept in a variable because a second readAll on the same file would return nothing, and
        // the bytes are needed twice.
        const QByteArray bytes = fa.readAll();
        EXPECT_EQ(bytes, fb.readAll()) << "pattern " << n;
        EXPECT_EQ(bytes, shipped.readAll()) << "pattern " << n;
    }
}

TEST(ReferencePatterns, EveryPatternIsAnEightBitGreyPictureOf1280x950ForBothReaders) {
    QtTempDir work;
    ASSERT_EQ(kelvoStartup(), 0);
    for (int n = 1; n <= kPatternCount; ++n) {
        const QString file = patternFile(kShipped, n);
        // Read unchanged so that the type is the file's own and not the result of a conversion.
        const cv::Mat raw = cv::imread(file.toStdString(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(raw.type(), CV_8UC1) << n;
        QString error;
        const QImage shown = toQImage(readWorkspaceImage(file, &error));
        EXPECT_EQ(shown.size(), QSize(1280, 950)) << n << " " << error.toStdString();
        EXPECT_EQ(shown.format(), QImage::Format_Grayscale8) << n;

        const std::string bmp = work.filePath("back.bmp").toStdString();
        EXPECT_EQ(kelvoLoadImage(file.toLocal8Bit().constData()), 0) << n;
        // The same bitmap name is reused for each pattern. Stopping on a failed save keeps the
        // previous pattern's file from being compared in its place.
        ASSERT_EQ(kelvoSaveImage(bmp.c_str()), 0) << n;
        const cv::Mat back = cv::imread(bmp, cv::IMREAD_GRAYSCALE);
        EXPECT_EQ(back.cols, 1280);
        EXPECT_EQ(back.rows, 950);
        // The infinity norm is the largest difference of any pixel, so 0 means identical pictures.
        EXPECT_EQ(cv::norm(back, raw, cv::NORM_INF), 0.0) << n;  // taken whole, unchanged
    }
    kelvoShutdown();
}

// Each sample, processed as the program does with the default settings (its class's image
// type, enhancement "Small", "Uniform dark gray levels", 258 pixels per 100 µm, both border
// filters, all bins), is closest to its own pattern.
class PatternClassification : public ::testing::TestWithParam<int> {};

TEST_P(PatternClassification, SampleIsClosestToItsOwnPattern) {
    const int n = GetParam();
    QtTempDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath("OutFiles/LastRun"));
    // tmp.bmp below is a relative name, so the working folder must be set before it is saved. The
    // setting holds for the whole process.
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    ASSERT_EQ(kelvoStartup(), 0);
    ASSERT_EQ(kelvoLoadImage(patternFile(kShipped, n).toLocal8Bit().constData()), 0);
    ASSERT_EQ(kelvoEnhanceImage(1), 0);
    ASSERT_EQ(kelvoSaveImage("tmp.bmp"), 0);
    ASSERT_EQ(kelvoLoadImage("tmp.bmp"), 0);

    ProcessParams params;
    // Clears the plain structure first, so fields that the two fill calls leave alone are zero and
    // not random.
    std::memset(&params, 0, sizeof params);
    RunControls controls;
    const int type = imageTypeOf(n);
    // Exactly one of the three flags is true, and it selects the image type.
    controls.bevelType1Visible = type == 1;
    controls.bevelType2Visible = type == 2;
    controls.bevelType3Visible = type == 3;
    controls.runMode = 2;  // no windows
    controls.removeSmall = controls.removeLarge = true;
    controls.bins.fill(true);
    fillControlFields(params, controls);
    fillCalibrationFields(params, 258, BinThresholdsMicro{});
    ASSERT_EQ(kelvoProcessImage(1, &params), 0);
    kelvoShutdown();

    BinValues values;
    // The run writes its percentages back into the same structure that carried the settings; they
    // are copied into the array type that the search takes.
    std::copy(std::begin(params.areaCountPct), std::end(params.areaCountPct), values.begin());
    PatternDistances distances{};
    // The result is an index from 0, so pattern n is expected at n - 1, and the distances are
    // indexed the same way.
    const int closest = FindClosestPattern(imageTypeOf(n), values, distances, 2, 0xFF);
    EXPECT_EQ(closest + 1, n) << "distance to its own pattern " << distances[n - 1] << ", to pattern " << closest + 1
                              << " " << distances[closest];
    // Drawn to the pattern's row: only the rounding of the percentages stands between them.
    EXPECT_LT(distances[n - 1], 0.05);
    // Stores the distance in the test report, so a drift can be seen while it is still under the
    // limit.
    RecordProperty("own_distance", std::to_string(distances[n - 1]));
}

// The end of Range is exclusive, hence the + 1 to include the last pattern.
INSTANTIATE_TEST_SUITE_P(AllFifteen, PatternClassification, ::testing::Range(1, kPatternCount + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, and they must be unique.
                             return QString::asprintf("Pattern%02d", info.param).toStdString();
                         });

TEST(FirstRun, DefaultSettingsLoadASampleThatShips) {
    QFile ini(KELVO_PROGRAM_FOLDER "/KelvoExplorer.ini");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    QString lastLoad;
    // Trimming removes a \r left by Windows line ends, and 9 is the length of "LastLoad=". If the
    // key occurs more than once, the last one counts.
    for (const QByteArray& line : ini.readAll().split('\n'))
        if (line.trimmed().startsWith("LastLoad=")) lastLoad = QString::fromUtf8(line.trimmed().mid(9));
    ASSERT_FALSE(lastLoad.isEmpty());
    // A relative LastLoad is resolved against the program folder, whatever the working folder of
    // the test is.
    const QString file = QDir(KELVO_PROGRAM_FOLDER).filePath(lastLoad);
    EXPECT_FALSE(readWorkspaceImage(file, nullptr).isNull()) << file.toStdString();
}

}  // namespace

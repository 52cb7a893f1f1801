// Reading pictures into the workspace and writing 8-bit bitmaps, with OpenCV as the
// independent reader.
#include "QtPicture.h"
#include "ImageIO.h"
#include "PictureReader.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include "TempDir.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The folder macro has to expand to a string literal, since the slash is joined to it at compile
// time. The slash lets file names be appended directly.
const QString kReal = QStringLiteral(KELVO_REAL_TESTDATA "/");

// Copies row by row because QImage pads each scan line to a multiple of four bytes while a fresh
// Mat does not: a 37-pixel row takes 40 bytes in the image and 37 here. The picture must hold one
// byte per pixel.
cv::Mat asMat(const QImage& grey) {
    cv::Mat m(grey.height(), grey.width(), CV_8UC1);
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(m.ptr(y), grey.constScanLine(y), static_cast<size_t>(grey.width()));
    return m;
}

// The order of the tests matters: OpenCV throws when it compares matrices of different sizes, so
// size and type are checked first. A file that imread could not read gives an empty matrix and so
// a plain false. countNonZero takes a single channel, which limits this to grey pictures.
bool sameMat(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

class ImageIOTest : public ::testing::Test {
protected:
    QtTempDir dir;
    // OpenCV takes std::string paths; the calls that go through Qt use dir.filePath directly.
    std::string file(const char* name) const { return dir.filePath(name).toStdString(); }
};

TEST_F(ImageIOTest, TallGreyTiffKeepsItsTopRowsUnscaled) {
    const QString path = kReal + "sample_1.tif";  // 1536 x 1103, 8-bit grey
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    QString error;
    const QImage img = toQImage(readWorkspaceImage(path, &error));
    ASSERT_FALSE(img.isNull()) << error.toStdString();
    EXPECT_EQ(img.format(), QImage::Format_Grayscale8);
    // The width stays, and of the 1103 rows the last 153 are dropped.
    EXPECT_EQ(img.size(), QSize(1536, 950));
    const cv::Mat ref = cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE);
    // The end of rowRange is exclusive, so this is rows 0 to 949. Comparing pixels rules out a
    // picture that was squeezed to 950 rows, which the size check alone would let through.
    EXPECT_TRUE(sameMat(asMat(img), ref.rowRange(0, 950)));
}

TEST_F(ImageIOTest, PaletteTiffGivesItsGreyValues) {
    const QString path = kReal + "Sample.tif";  // 1024 x 768, grey-ramp palette
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    // A null error pointer must be accepted here, as this caller wants no message.
    const QImage img = toQImage(readWorkspaceImage(path, nullptr));
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(sameMat(asMat(img), cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE)));
}

TEST_F(ImageIOTest, ColourBecomesGreyAsOpenCvComputesIt) {
    cv::Mat colour(23, 37, CV_8UC3);
    // The upper bound is exclusive, so the values run from 0 to 255.
    cv::randu(colour, 0, 256);
    ASSERT_TRUE(cv::imwrite(file("colour.tif"), colour));
    const QImage img = toQImage(readWorkspaceImage(dir.filePath("colour.tif"), nullptr));
    ASSERT_FALSE(img.isNull());
    cv::Mat expected;
    // The expected grey can come from the matrix in memory because the TIFF stores it without
    // loss. The comparison allows no tolerance, so the reader must match OpenCV's weights and its
    // rounding too.
    cv::cvtColor(colour, expected, cv::COLOR_BGR2GRAY);
    EXPECT_TRUE(sameMat(asMat(img), expected));
}

TEST_F(ImageIOTest, ColourPaletteBecomesGreyAsItsColoursWould) {
    // A palette of random colours, shorter than 256 entries: every pixel must come out as
    // its colour converted to grey, and an index past the palette as black.
    QImage indexed(41, 17, QImage::Format_Indexed8);
    QVector<QRgb> palette;
    // A fixed seed gives the same palette on every run.
    cv::RNG rng(7);
    for (int i = 0; i < 200; ++i)
        palette.push_back(qRgb(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)));
    indexed.setColorTable(palette);
    // The indices spread over 0 to 255 and so leave the 200-entry palette in places: x = 7, y = 0
    // gives 217, which has no colour.
    for (int y = 0; y < indexed.height(); ++y)
        for (int x = 0; x < indexed.width(); ++x) indexed.scanLine(y)[x] = static_cast<uchar>((x * 31 + y * 7) % 256);
    ASSERT_TRUE(indexed.save(dir.filePath("palette.tif"), "TIFF"));
    const QImage img = toQImage(readWorkspaceImage(dir.filePath("palette.tif"), nullptr));
    ASSERT_FALSE(img.isNull());
    // The expected colours come from the file as Qt reads it back, not from the picture in memory,
    // so whatever saving does to the short palette affects both sides alike.
    const QImage stored = QImage(dir.filePath("palette.tif"));
    const QImage rgb = stored.convertToFormat(QImage::Format_RGB888);
    cv::Mat colour(rgb.height(), rgb.width(), CV_8UC3);
    // A row is 41 * 3 = 123 bytes, which QImage pads to 124, hence the copy by rows. RGB888 stores
    // red first, so the conversion below is RGB2GRAY, unlike the BGR matrix of the test above.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(colour.ptr(y), rgb.constScanLine(y), static_cast<size_t>(rgb.width() * 3));
    cv::Mat expected;
    cv::cvtColor(colour, expected, cv::COLOR_RGB2GRAY);
    EXPECT_TRUE(sameMat(asMat(img), expected));
}

TEST_F(ImageIOTest, SixteenBitGreyIsScaledOverTheFullRange) {
    // The values sit on the edges of the rounding: 128 gives 256 / 257 = 0 while 129 gives 257 /
    // 257 = 1, and 32767 gives 32895 / 257 = 127, one short of 128. 65407 is the smallest value
    // that reaches 255. Keeping only the high byte would turn 129 into 0 and fail.
    const ushort values[] = {0, 128, 129, 386, 32767, 65407, 65535};
    cv::Mat deep(1, 7, CV_16UC1);
    for (int i = 0; i < 7; ++i) deep.at<ushort>(0, i) = values[i];
    ASSERT_TRUE(cv::imwrite(file("deep.tif"), deep));
    const QImage img = toQImage(readWorkspaceImage(dir.filePath("deep.tif"), nullptr));
    ASSERT_FALSE(img.isNull());
    const int expected[] = {0, 0, 1, 2, 127, 255, 255};  // (g + 128) / 257
    for (int i = 0; i < 7; ++i) EXPECT_EQ(img.constScanLine(0)[i], expected[i]) << "value " << values[i];
}

TEST_F(ImageIOTest, UnreadableFilesGiveAMessage) {
    QFile junk(dir.filePath("junk.tif"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image at all");
    // Closing flushes the buffered text; otherwise the reader could meet an empty file.
    junk.close();
    // One path does not exist and the other holds bytes of no picture format; both must give a
    // null picture and a message that names the path.
    for (const QString& path : {dir.filePath("missing.tif"), dir.filePath("junk.tif")}) {
        QString error;
        EXPECT_TRUE(readWorkspaceImage(path, &error).isNull());
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
}

// A bitmap cut short (a copy that stopped, a full disk) is refused: Qt's reader would give
// it with its missing rows undefined, and so results that change from run to run.
TEST_F(ImageIOTest, BitmapCutShortIsRefused) {
    cv::Mat grey(30, 37, CV_8UC1), colour(30, 37, CV_8UC3);
    cv::randu(grey, 0, 256);
    cv::randu(colour, 0, 256);
    for (const auto& [name, picture] : {std::pair{"grey.bmp", grey}, std::pair{"colour.bmp", colour}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(cv::imwrite(file(name), picture));
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        f.close();
        // Cut 0 is the control that proves the uncut file loads. 200 bytes are five padded grey
        // rows, and the last cut leaves 60 bytes, just past the 54 bytes of headers.
        for (const int cut : {0, 1, 200, static_cast<int>(whole.size()) - 60}) {
            // The bytes are a bitmap under a .tif name, so the reader has to go by content. The
            // second picture reuses some of these names, and opening for writing empties the old
            // file first.
            const QString path = dir.filePath(QStringLiteral("cut%1.tif").arg(cut));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(whole.left(whole.size() - cut));
            out.close();
            QString error;
            const GreyImage read = readWorkspaceImage(path, &error);
            if (cut == 0) {
                EXPECT_FALSE(read.isNull()) << error.toStdString();
            } else {
                EXPECT_TRUE(read.isNull()) << cut;
                EXPECT_TRUE(error.contains(path)) << error.toStdString();
            }
        }
    }
}

// The workflow's reader against Qt's own on every kind of file a folder of micrographs may
// hold, also those whose suffix handler declines them (where Qt would probe every plugin).
TEST_F(ImageIOTest, PictureReaderReadsWhatQtsOwnReaderReads) {
    QImage ramp(64, 32, QImage::Format_Grayscale8);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) ramp.scanLine(y)[x] = static_cast<uchar>((x + 3 * y) % 256);
    // Most suffixes contradict the content on purpose, and one name has no suffix. PLAIN.TIF next
    // to plain.tif needs a file system that tells case apart, or the count of names below comes
    // out short.
    const std::pair<const char*, const char*> saved[] = {
        {"plain.tif", "TIFF"},       {"png_inside.tif", "PNG"}, {"bmp_inside.tif", "BMP"},
        {"jpeg_inside.tif", "JPEG"}, {"pgm_inside.tif", "PGM"}, {"webp_inside.tif", "WEBP"},
        {"ico_inside.tif", "ICO"},   {"no_suffix", "PNG"},      {"tiff_inside.png", "TIFF"},
        {"PLAIN.TIF", "TIFF"},
    };
    for (const auto& [name, format] : saved) ASSERT_TRUE(ramp.save(dir.filePath(name), format)) << name;
    ASSERT_TRUE(ramp.convertToFormat(QImage::Format_Grayscale16).save(dir.filePath("sixteen.tif"), "TIFF"));
    QFile plain(dir.filePath("plain.tif"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QByteArray whole = plain.readAll();
    // The header-only file is a little-endian TIFF signature followed by the offset 8, which is
    // exactly where the file ends. Its length is given explicitly because the bytes contain zeros,
    // at which a plain C string would stop.
    const std::pair<const char*, QByteArray> written[] = {
        {"junk.tif", "not an image at all"},
        {"empty.tif", ""},
        {"header_only.tif", QByteArray("II*\0\x08\0\0\0", 8)},
        {"truncated.tif", whole.left(whole.size() / 2)},
        {"svg_inside.tif",
         "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" "
         "height=\"6\"></svg>"},
    };
    for (const auto& [name, bytes] : written) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));
    QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    names << "missing.tif";
    // 10 saved pictures, the 16-bit one, 5 written files, the folder and the missing name make 18.
    // The check guards against a case that silently failed to appear.
    ASSERT_EQ(names.size(), 18);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        QImageReader qt(path);
        const std::unique_ptr<QImageReader> ours = openPictureReader(path);
        // Count, size and format are asked before reading and the error text after it, in the same
        // order on both readers, because these calls can change a reader's state.
        EXPECT_EQ(ours->imageCount(), qt.imageCount());
        EXPECT_EQ(ours->size(), qt.size());
        EXPECT_EQ(ours->format() == "tiff", qt.format() == "tiff");  // the float-TIFF check asks this
        const QImage a = ours->read(), b = qt.read();
        EXPECT_EQ(a.isNull(), b.isNull());
        EXPECT_TRUE(a == b);
        EXPECT_EQ(ours->errorString().toStdString(), qt.errorString().toStdString());
        // The workspace's message names the same reason.
        QString error;
        if (readWorkspaceImage(path, &error).isNull()) {
            // What libtiff said while reading may follow in brackets.
            const QString expected = QString("Cannot read the image \"%1\": %2").arg(path, qt.errorString());
            // A message longer than the expected one may only add the libtiff part; otherwise it
            // must match exactly.
            if (error.size() > expected.size())
                EXPECT_TRUE(error.startsWith(expected + " (libtiff: ")) << error.toStdString();
            else
                EXPECT_EQ(error.toStdString(), expected.toStdString());
        }
    }
}

TEST_F(ImageIOTest, BitmapIsEightBitWhateverTheName) {
    cv::Mat grey(9, 37, CV_8UC1);  // odd width: rows need padding
    cv::randu(grey, 0, 256);
    QImage img(37, 9, QImage::Format_Grayscale8);
    // Only the 37 pixel bytes are copied; the image's own rows are 40 bytes apart.
    for (int y = 0; y < 9; ++y) std::memcpy(img.scanLine(y), grey.ptr(y), 37);
    const QString path = dir.filePath("saved.tif");
    QString error;
    ASSERT_TRUE(writeBmp8(img, path, &error)) << error.toStdString();
    // The writer must use the name as given and not add a suffix of its own.
    EXPECT_FALSE(QFile::exists(path + ".bmp"));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file header has 14 bytes and the info header 40, so these 54 bytes are both.
    const QByteArray header = f.read(54);
    EXPECT_TRUE(header.startsWith("BM"));
    EXPECT_EQ(static_cast<uchar>(header[28]), 8);  // bits per pixel
    // Reading unchanged keeps the stored type, so a bitmap written as colour would fail the type
    // check in sameMat.
    const cv::Mat back = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
    EXPECT_TRUE(sameMat(back, grey));
    // The 1024 bytes are the palette, 256 entries of four bytes. In total 14 + 40 + 1024 + 360 =
    // 1438.
    EXPECT_EQ(f.size(), 14 + 40 + 1024 + 40 * 9);  // rows of 37 bytes padded to 40
    const QImage qtBack = toQImage(readWorkspaceImage(path, &error));
    ASSERT_FALSE(qtBack.isNull()) << error.toStdString();
    EXPECT_TRUE(sameMat(asMat(qtBack), grey));

    // Failure is reported by the return value: a null picture has nothing to write, and missing
    // folders are not created.
    EXPECT_FALSE(writeBmp8(QImage(), dir.filePath("none.bmp"), &error));
    EXPECT_FALSE(writeBmp8(img, dir.filePath("no/such/folder.bmp"), &error));
}

}  // namespace

// Micrographs as microscopes write them: the scale stored in the file, grey deeper than
// 8 bits, several pages, the data bar, and decimal calibration. TIFFs with each kind of
// metadata are written here with libtiff; the real micrographs supply the rest.
#include "AnalysedArea.h"
#include "Calibration.h"
#include "DataBar.h"
#include "FileScale.h"
#include "ImageIO.h"
#include "InputNotes.h"

#include <QFile>
#include "TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

namespace {

// Checks reading a picture and its stored scale, finding the data bar, parsing typed calibration
// values, choosing the analysed area and writing the input notes. Inputs are mostly made on the
// spot: writeTaggedTiff produces TIFFs with chosen metadata, OpenCV writes the deep, float and
// paged ones, and noisePicture draws noise with an optional bar. asMat and asImage carry pixels
// between OpenCV and GreyImage, so a picture can be cut or resized and given back to the detector.
// Expected results are worked out by hand or recomputed in the test. Real micrographs are read
// from kReal, which ends in a slash so that a bare file name can be appended.
const QString kReal = QStringLiteral(KELVO_REAL_TESTDATA "/");

// ---------------------------------------------------------------------------------------
// Writing test TIFFs, private tags included.

constexpr ttag_t kFeiTag = 34682;
constexpr ttag_t kZeissTag = 34118;

// TIFF_VARIABLE2 with the pass-count flag set means that TIFFSetField takes a 32-bit count before
// the text pointer for these tags; the calls in writeTaggedTiff must keep that argument order and
// width. The const_cast is there because libtiff declares the name field as a plain char pointer.
const TIFFFieldInfo kPrivateTags[] = {
    {kFeiTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_ASCII, FIELD_CUSTOM, 1, 1, const_cast<char*>("FeiMetadata")},
    {kZeissTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_ASCII, FIELD_CUSTOM, 1, 1, const_cast<char*>("ZeissMetadata")},
};

// Holds the extender that was installed before ours, or null if there was none. writeTaggedTiff
// sets it, registerPrivateTags passes the call on to it, and it is put back once the file is
// written.
TIFFExtendProc g_previousExtender = nullptr;

// libtiff calls this for a TIFF it is opening, before the caller can set tags. The count given to
// TIFFMergeFieldInfo must match the entries in kPrivateTags, so a further tag means changing both.
void registerPrivateTags(TIFF* tif) {
    TIFFMergeFieldInfo(tif, kPrivateTags, 2);
    if (g_previousExtender) g_previousExtender(tif);
}

// Metadata for one test file. An empty string leaves its tag out altogether, and resolutionUnit is
// written only when xResolution is above 0, so a default-constructed TiffTags gives a TIFF without
// any scale information.
struct TiffTags {
    std::string fei, zeiss, description;
    float xResolution = 0.0f;  ///< 0: no resolution tags
    int resolutionUnit = RESUNIT_NONE;
};

// An 8-bit grey ramp of 64 x 48 with the given tags. The private tags are known to libtiff
// only while writing, so the reader meets them as unknown tags, as in a microscope's file.
void writeTaggedTiff(const std::string& path, const TiffTags& tags) {
    // Must come before TIFFOpen, because the extender runs during opening; installed later, the
    // two private tags would be unknown to this handle and TIFFSetField would reject them.
    g_previousExtender = TIFFSetTagExtender(registerPrivateTags);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    const int w = 64, h = 48;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // A strip as high as the picture puts all rows into one strip, which the scanline loop below
    // then fills from top to bottom.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    if (tags.xResolution > 0.0f) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, tags.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, tags.xResolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, tags.resolutionUnit);
    }
    if (!tags.description.empty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, tags.description.c_str());
    // The count includes the terminating zero, hence size() + 1, and is cast because a variadic
    // call does not convert it to the 32 bits that libtiff reads.
    if (!tags.fei.empty())
        TIFFSetField(tif, kFeiTag, static_cast<std::uint32_t>(tags.fei.size() + 1), tags.fei.c_str());
    if (!tags.zeiss.empty())
        TIFFSetField(tif, kZeissTag, static_cast<std::uint32_t>(tags.zeiss.size() + 1), tags.zeiss.c_str());
    std::vector<unsigned char> row(w);
    for (int y = 0; y < h; ++y) {
        // The last column gives 63 * 4 = 252, so the ramp fits a byte without wrapping.
        for (int x = 0; x < w; ++x) row[x] = static_cast<unsigned char>(x * 4);
        TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    // Closing writes the tag directory to disk, so the file is complete only from here on. The
    // extender is taken out afterwards, before any reader opens the file.
    TIFFClose(tif);
    TIFFSetTagExtender(g_previousExtender);
}

// GoogleTest builds a new fixture object for each test, so every test gets its own dir and file
// names may repeat between tests.
class InputsTest : public ::testing::Test {
protected:
    QtTempDir dir;
    // Gives the path as std::string for libtiff, OpenCV and readFileScale; calls that want a
    // QString use dir.filePath directly.
    std::string file(const char* name) const { return dir.filePath(name).toStdString(); }
};

// ---------------------------------------------------------------------------------------
// Scale from the file

TEST_F(InputsTest, EachKindOfStoredScaleIsFound) {
    // PixelWidth appears twice on purpose. The value under [EScan] comes first and would give
    // about 10 pixels per 100 µm; the one under [Scan] gives 100e-6 / 2.5e-9 = 40000, which is
    // what the cases expect. A search that ignored sections would fail here.
    const std::string fei =
        "[User]\r\nUser=lab\r\n[EScan]\r\nPixelWidth=9.9e-006\r\n[Scan]\r\nInternalScan=1\r\n"
        "PixelWidth=2.5e-009\r\nPixelHeight=2.5e-009\r\n";
    // All three lines contain "Pixel Size", and the wanted one comes last. Taking the 7.0 nm line
    // would give about 14286 instead of 100 µm / 2.5 nm = 40000, and the first line holds a zero.
    // The zeissLatin1 case below shows that a plain "Pixel Size" does count when no image pixel
    // size is present.
    const std::string zeiss = "FIB Pixel Size = 0.0 fm\r\nPixel Size = 7.0 nm\r\nImage Pixel Size = 2.5 nm\r\n";
    // Examples of the arithmetic: 25000 pixels per cm is 25000 / 100 = 250 per 100 µm; 4 per
    // micron is 400; 0.5 per nm is 0.5 * 100000 = 50000. The fei case also carries 72 pixels per
    // inch, which must lose to the metadata. In zeissLatin1 the file holds the micro sign as the
    // single byte B5, while the reported source must have it in UTF-8 as C2 B5.
    const struct {
        const char* name;
        TiffTags tags;
        double expected;  // pixels per 100 µm, worked out by hand
        const char* source;
    } cases[] = {
        {"cm", {"", "", "", 25000.0f, RESUNIT_CENTIMETER}, 250.0, "pixels per cm"},
        {"fei", {fei, "", "", 72.0f, RESUNIT_INCH}, 40000.0, "[Scan] PixelWidth = 2.5e-009 m"},
        {"zeiss", {"", zeiss, "", 0.0f, RESUNIT_NONE}, 40000.0, "Image Pixel Size = 2.5 nm"},
        {"zeissLatin1",
         {"", "Pixel Size = 0.25 \xB5m\r\n", "", 0.0f, RESUNIT_NONE},
         400.0,
         "Pixel Size = 0.25 \xC2\xB5m"},
        {"imagej", {"", "", "ImageJ=1.53t\nunit=micron\n", 4.0f, RESUNIT_NONE}, 400.0, "unit=micron"},
        {"imagejNm", {"", "", "ImageJ=1.53t\nunit=nm\n", 0.5f, RESUNIT_NONE}, 50000.0, "unit=nm"},
        {"feiInDescription", {"", "", fei, 0.0f, RESUNIT_NONE}, 40000.0, "PixelWidth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file((std::string(c.name) + ".tif").c_str());
        writeTaggedTiff(path, c.tags);
        const auto scale = readFileScale(path);
        ASSERT_TRUE(scale.has_value());
        // The tolerance is relative because the expected values run from 250 to 50000, and
        // resolutions pass through a float on their way into the file.
        EXPECT_NEAR(scale->pixelsPer100um, c.expected, c.expected * 1e-6);
        // Looks for a fragment, so the source text may say more than the part named in the table.
        EXPECT_NE(scale->source.find(c.source), std::string::npos) << scale->source;
        // The picture itself still reads as before.
        EXPECT_FALSE(readWorkspaceImage(QString::fromStdString(path), nullptr).isNull());
    }
}

TEST_F(InputsTest, FilesWithoutAUsableScaleGiveNone) {
    // Each entry fails for a different reason, and the result must be empty rather than zero or a
    // guess. A pixel size of 0.0 nm would mean dividing by zero, and 1 pm gives 100 / 0.000001 =
    // 10^8 pixels per 100 µm, ten times the largest value parseSizeCalibration accepts.
    const struct {
        const char* name;
        TiffTags tags;
    } cases[] = {
        {"plain", {}},
        {"unitless", {"", "", "", 300.0f, RESUNIT_NONE}},              // no length unit
        {"notImageJ", {"", "", "unit=micron\n", 4.0f, RESUNIT_NONE}},  // no ImageJ line
        {"zeroPixel", {"", "Image Pixel Size = 0.0 nm\r\n", "", 0.0f, RESUNIT_NONE}},
        {"unknownUnit", {"", "Image Pixel Size = 2 furlong\r\n", "", 0.0f, RESUNIT_NONE}},
        {"feiOutsideScan", {"[EScan]\r\nPixelWidth=2.5e-009\r\n", "", "", 0.0f, RESUNIT_NONE}},
        {"tooFine", {"", "Image Pixel Size = 1 pm\r\n", "", 0.0f, RESUNIT_NONE}},  // 10^8 per 100 µm
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file((std::string(c.name) + ".tif").c_str());
        writeTaggedTiff(path, c.tags);
        EXPECT_FALSE(readFileScale(path).has_value());
    }
    // An inch resolution without microscope text is an image editor's screen or print setting
    // (72 dpi would be 0.283 pixels per 100 µm): not used, and said so.
    for (const float dpi : {72.0f, 96.0f, 300.0f, 6350.0f}) {
        // 6350 per inch is 6350 / 254 = 25 pixels per 100 µm, a believable scale, and it is
        // refused all the same: the inch unit without microscope text decides, not the size of the
        // number. The same file is overwritten on each pass.
        SCOPED_TRACE(dpi);
        const std::string path = file("dpi.tif");
        writeTaggedTiff(path, {"", "", "", dpi, RESUNIT_INCH});
        std::string unused;
        EXPECT_FALSE(readFileScale(path, &unused).has_value());
        EXPECT_EQ(unused, "the file's resolution of " + decimalText(dpi) +
                              " pixels per inch is not used: without microscope metadata it is a screen or print "
                              "setting, not a pixel size");
    }
    // A path that does not exist must give an empty result, not an exception.
    EXPECT_FALSE(readFileScale(file("missing.tif")).has_value());
    QFile junk(dir.filePath("junk.tif"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The length is given because the text contains a zero byte; measured as a C string it would
    // end after three characters. The bytes start like a little-endian TIFF but no valid directory
    // follows. The file is closed before reading so that buffered data reaches the disk.
    junk.write("II*\0garbage", 11);
    junk.close();
    EXPECT_FALSE(readFileScale(file("junk.tif")).has_value());
}

TEST_F(InputsTest, RealMicrographsGiveTheScaleTheirMetadataStates) {
    // Pixel sizes as the source list gives them; sample_1.tif also has 28 pixels per cm in
    // its resolution tags, which the FEI text overrides.
    const struct {
        const char* name;
        double micronsPerPixel;
    } cases[] = {{"sample_1.tif", 0.134896}, {"Filename.tif", 0.002754}, {"Sample.tif", 0.000543}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto scale = readFileScale((kReal + c.name).toStdString());
        ASSERT_TRUE(scale.has_value());
        // The metadata states microns per pixel and the reader returns pixels per 100 µm, so the
        // value is inverted: 0.000543 gives about 184162. The allowed error is one millionth of
        // the result.
        EXPECT_NEAR(scale->pixelsPer100um, 100.0 / c.micronsPerPixel, 1e-6 * 100.0 / c.micronsPerPixel);
    }
    // A BMP from the same folder must yield no scale.
    EXPECT_FALSE(readFileScale((kReal + "test_pore1.bmp").toStdString()).has_value());
}

// ---------------------------------------------------------------------------------------
// Deeper grey, pages

// Nearest-rank percentiles of the sorted values, the range the reader must use.
std::pair<double, double> percentiles(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // The list must not be empty: n is unsigned, so n - 1 would wrap round to a huge index. The
    // vector is taken by value because sorting would otherwise disturb the caller's order.
    const std::size_t n = v.size();
    // The lower rank is rounded down and the upper one up. For the 60000 pixels of the 12-bit test
    // that gives index 59 (from 59.999) and index 59940 (from 59939.001).
    return {v[static_cast<std::size_t>(std::floor(0.001 * (n - 1)))],
            v[static_cast<std::size_t>(std::ceil(0.999 * (n - 1)))]};
}

TEST_F(InputsTest, TwelveBitRangeInASixteenBitFileKeepsItsGreyLevels) {
    // A 12-bit detector's values (0 ... 4095) with a few hot pixels far above.
    cv::Mat deep(200, 300, CV_16UC1);
    // A fixed seed makes the pixels, and with them the percentiles, the same on every run.
    cv::RNG rng(19);
    std::vector<double> values;
    for (int y = 0; y < deep.rows; ++y)
        for (int x = 0; x < deep.cols; ++x) {
            // The condition hits 20 of the 60000 pixels. Sorted, they take the last 20 places,
            // from 59980 on, beyond the upper rank of 59940, so they cannot stretch the range.
            // uniform excludes its upper bound, so the other values end at 4095.
            const ushort v = (y * deep.cols + x) % 3000 == 7 ? 65535 : static_cast<ushort>(rng.uniform(0, 4096));
            deep.at<ushort>(y, x) = v;
            values.push_back(v);
        }
    ASSERT_TRUE(cv::imwrite(file("deep.tif"), deep));
    PictureNotes notes;
    const GreyImage img = readWorkspaceImage(dir.filePath("deep.tif"), nullptr, &notes);
    ASSERT_FALSE(img.isNull());
    ASSERT_TRUE(notes.greyRange.has_value());
    const auto [low, high] = percentiles(values);
    EXPECT_EQ(notes.greyRange->low, low);
    EXPECT_EQ(notes.greyRange->high, high);
    EXPECT_LT(high, 4096);  // the hot pixels are beyond the 99.9 % rank
    // Collects the grey levels that occur. Every pixel is first asserted equal to its expected
    // value, so counting the expected levels also counts those in the picture.
    std::set<int> levels;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const double g = deep.at<ushort>(y, x);
            // The range maps linearly to 0 ... 255 and is then clamped; without the clamp a hot
            // pixel at 65535 would land far above 255.
            const int expected = static_cast<int>(std::clamp(std::round((g - low) * 255.0 / (high - low)), 0.0, 255.0));
            ASSERT_EQ(img.constScanLine(y)[x], expected) << x << "," << y;
            levels.insert(expected);
        }
    EXPECT_EQ(levels.size(), 256u);  // divided by 257 it kept only 16
    EXPECT_EQ(notes.pages, 1);
}

TEST_F(InputsTest, FloatPictureIsScaledByItsRangeAndNotANumberIsBlack) {
    cv::Mat real(40, 50, CV_32FC1);
    cv::randu(real, -3.0f, 7.0f);
    // The NaN is left out of the values below, whereas 1e30 is finite and stays in. That leaves
    // 1999 values with an upper rank of 1997, so 1e30, sorted last at index 1998, falls outside
    // the range.
    real.at<float>(3, 4) = std::nanf("");
    real.at<float>(5, 6) = 1e30f;
    std::vector<double> values;
    for (int y = 0; y < real.rows; ++y)
        for (int x = 0; x < real.cols; ++x)
            if (std::isfinite(real.at<float>(y, x))) values.push_back(real.at<float>(y, x));
    ASSERT_TRUE(cv::imwrite(file("float.tif"), real));
    PictureNotes notes;
    QString error;
    const GreyImage img = readWorkspaceImage(dir.filePath("float.tif"), &error, &notes);
    ASSERT_FALSE(img.isNull()) << error.toStdString();
    ASSERT_EQ(QSize(img.width(), img.height()), QSize(50, 40));
    ASSERT_TRUE(notes.greyRange.has_value());
    const auto [low, high] = percentiles(values);
    // Compared at float precision, because the pixels are floats.
    EXPECT_FLOAT_EQ(notes.greyRange->low, low);
    EXPECT_FLOAT_EQ(notes.greyRange->high, high);
    for (int y = 0; y < real.rows; ++y)
        for (int x = 0; x < real.cols; ++x) {
            const float g = real.at<float>(y, x);
            const int expected =
                std::isfinite(g)
                    ? static_cast<int>(std::clamp(std::round((g - low) * 255.0 / (high - low)), 0.0, 255.0))
                    : 0;
            ASSERT_EQ(img.constScanLine(y)[x], expected) << x << "," << y;
        }
    // The pixel set to 1e30 must saturate to white; converting it to a byte without clamping would
    // give a meaningless value.
    EXPECT_EQ(img.constScanLine(5)[6], 255);

    // Only the rows kept count for the range.
    const GreyImage top = readWorkspaceImage(dir.filePath("float.tif"), nullptr, &notes, 10);
    EXPECT_EQ(top.height(), 10);
    // The picture was limited to 10 rows, yet the notes still give the file's full height. That
    // number is what analysedArea takes as its fileRows argument, so that refusals can quote the
    // true size.
    EXPECT_EQ(notes.fileRows, 40);
}

TEST_F(InputsTest, SeveralPagesGiveTheFirstAndSaySo) {
    // Three different flat greys, so one pixel is enough to tell which page was read.
    std::vector<cv::Mat> pages = {cv::Mat(30, 40, CV_8UC1, cv::Scalar(10)), cv::Mat(30, 40, CV_8UC1, cv::Scalar(200)),
                                  cv::Mat(30, 40, CV_8UC1, cv::Scalar(90))};
    ASSERT_TRUE(cv::imwritemulti(file("pages.tif"), pages));
    PictureNotes notes;
    const GreyImage img = readWorkspaceImage(dir.filePath("pages.tif"), nullptr, &notes);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(notes.pages, 3);
    EXPECT_EQ(img.constScanLine(17)[23], 10);
    // 8-bit grey is taken over unscaled, so no range is recorded.
    EXPECT_FALSE(notes.greyRange.has_value());
}

// ---------------------------------------------------------------------------------------
// Data bar

cv::Mat asMat(const GreyImage& grey) {
    // Copies row by row, since the two classes may space their rows differently. The result owns
    // its pixels and does not depend on the GreyImage afterwards.
    cv::Mat m(grey.height(), grey.width(), CV_8UC1);
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(m.ptr(y), grey.constScanLine(y), static_cast<size_t>(grey.width()));
    return m;
}

// The matrix must be 8-bit with one channel, because exactly cols bytes are copied per row. Going
// through ptr(y) also makes it right for matrices whose rows do not lie back to back.
GreyImage asImage(const cv::Mat& m) {
    GreyImage img(m.cols, m.rows);
    for (int y = 0; y < m.rows; ++y) std::memcpy(img.scanLine(y), m.ptr(y), static_cast<size_t>(m.cols));
    return img;
}

TEST(DataBar, RealMicrographsBarsAreFoundWhereTheSourceListPutsThem) {
    // First row of each bar, read off the pictures (see the source list of the test data).
    const struct {
        const char* name;
        int barTop;
    } cases[] = {{"test_pore1.bmp", 896},
                 {"test_pore2.bmp", 896},
                 {"Filename.tif", 670},
                 {"Sample.tif", 691},
                 {"sample_1.tif", 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The high row limit keeps the bottom of the picture, where the bar is.
        const GreyImage whole = readWorkspaceImage(kReal + c.name, nullptr, nullptr, 100000);
        ASSERT_FALSE(whole.isNull());
        // The table holds the first row of the bar, while the detector returns how many rows the
        // bar takes, counted up from the bottom edge.
        EXPECT_EQ(detectDataBar(whole), whole.height() - c.barTop);

        // Cut above the bar: nothing left to find.
        const cv::Mat picture = asMat(whole);
        EXPECT_EQ(detectDataBar(asImage(picture.rowRange(0, c.barTop).clone())), 0);
        // Scaled to other detector sizes, the bar stays where it is, within the blur of the
        // resampling.
        for (double f : {0.5, 0.8, 1.6}) {
            cv::Mat resized;
            cv::resize(picture, resized, cv::Size(), f, f, f < 1 ? cv::INTER_AREA : cv::INTER_NEAREST);
            // The bar height scales with the picture: 98 rows would become 49 at a factor of 0.5.
            // Two rows of leeway cover the rounding and the blurred edge.
            EXPECT_NEAR(detectDataBar(asImage(resized)), (whole.height() - c.barTop) * f, 2.0) << "scale " << f;
        }
    }
}

TEST(DataBar, OnlyAUniformBandWithTextAtTheBottomCounts) {
    cv::Mat noise(300, 400, CV_8UC1);
    cv::RNG rng(5);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    EXPECT_EQ(detectDataBar(asImage(noise)), 0);

    cv::Mat bar = noise.clone();
    // Rows 260 to 299 form the bar, hence the 40 expected below. The text and the scale line lie
    // wholly inside it, so the band's upper edge stays clean.
    bar.rowRange(260, 300).setTo(0);
    cv::putText(bar, "10.0um x3.00k", cv::Point(20, 292), cv::FONT_HERSHEY_SIMPLEX, 0.9, 255, 2);
    cv::line(bar, cv::Point(300, 270), cv::Point(390, 270), 255, 3);
    EXPECT_EQ(detectDataBar(asImage(bar)), 40);

    cv::Mat thin = noise.clone();
    thin.rowRange(295, 300).setTo(255);  // five rows: a frame line, not a bar
    EXPECT_EQ(detectDataBar(asImage(thin)), 0);

    cv::Mat middle = noise.clone();
    middle.rowRange(150, 200).setTo(0);  // a band far above the bottom is part of the picture
    EXPECT_EQ(detectDataBar(asImage(middle)), 0);

    // Without this case a flat picture could pass as one large bar; the detector must answer 0, as
    // it must for a null image.
    EXPECT_EQ(detectDataBar(asImage(cv::Mat(300, 400, CV_8UC1, cv::Scalar(128)))), 0);  // uniform picture
    EXPECT_EQ(detectDataBar(GreyImage()), 0);
}

TEST(DataBar, ChoiceIsReadFromTextAndRowsAreBounded) {
    using M = DataBarChoice::Mode;
    // For refused texts the mode and rows columns are placeholders and are not compared. "0" is
    // accepted but means Off, and 100000 is the largest row count taken.
    const struct {
        const char* text;
        bool valid;
        M mode;
        int rows;
    } cases[] = {{"auto", true, M::Auto, 0},        {" AUTO ", true, M::Auto, 0}, {"off", true, M::Off, 0},
                 {"Off", true, M::Off, 0},          {"64", true, M::Rows, 64},    {"0", true, M::Off, 0},
                 {"100000", true, M::Rows, 100000}, {"100001", false, M::Off, 0}, {"-3", false, M::Off, 0},
                 {"12px", false, M::Off, 0},        {"", false, M::Off, 0},       {"on", false, M::Off, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto choice = parseDataBarChoice(c.text);
        ASSERT_EQ(choice.has_value(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(choice->mode, c.mode);
        EXPECT_EQ(choice->rows, c.rows);
        // text() must write a form that the parser reads back as an equal choice, or a stored
        // setting would change its meaning when loaded.
        EXPECT_EQ(parseDataBarChoice(choice->text()), choice);
    }
    const GreyImage img(50, 20);
    // The row count applies in Rows mode and is limited to height - 1, so 500 rows of a 20-row
    // picture become 19. In Off mode the 7 is ignored.
    EXPECT_EQ(dataBarRows(img, {M::Rows, 7}), 7);
    EXPECT_EQ(dataBarRows(img, {M::Rows, 500}), 19);  // one row always stays
    EXPECT_EQ(dataBarRows(img, {M::Off, 7}), 0);
}

// ---------------------------------------------------------------------------------------
// Decimal calibration and class limits

TEST(Calibration, DecimalValuesAreReadAndBadOnesRefusedByName) {
    // Blanks around the number are dropped but not those inside it, and a comma serves as decimal
    // point. 46341 is included because its square, 2147488281, is the first to exceed a signed
    // 32-bit integer. The limits are 0.01 and 10000000, both accepted; 1e999 is refused because it
    // overflows a double.
    const struct {
        const char* text;
        double value;  // < 0: refused
    } cases[] = {
        {"258", 258},   {" 2560 ", 2560}, {"+3", 3},        {"0.01", 0.01}, {"1e7", 1e7}, {"184162.1", 184162.1},
        {"12,5", 12.5}, {".5", 0.5},      {"46341", 46341}, {"", -1},       {"abc", -1},  {"1.2.3", -1},
        {"0", -1},      {"0.001", -1},    {"1e8", -1},      {"-5", -1},     {"nan", -1},  {"inf", -1},
        {"1e999", -1},  {"12 5", -1},     {"258x", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.value >= 0) {
            EXPECT_DOUBLE_EQ(parseSizeCalibration("SizeCalib/100um", c.text), c.value);
            continue;
        }
        // ADD_FAILURE is reached only if nothing was thrown. An exception of another type is not
        // caught here and fails the test as well.
        try {
            parseSizeCalibration("SizeCalib/100um", c.text);
            ADD_FAILURE() << "accepted";
        } catch (const InputValueError& e) {
            const std::string what = e.what();
            // rfind with position 0 tests for a prefix: the message must open with the setting's
            // name, so the user can tell which value was refused.
            EXPECT_EQ(what.rfind("SizeCalib/100um: ", 0), 0u) << what;
            EXPECT_NE(what.find("from 0.01 to 10000000 pixels per 100 \xC2\xB5m"), std::string::npos) << what;
        }
    }
    // The lower limit itself is allowed; 0.04 just below it is refused.
    EXPECT_DOUBLE_EQ(parseClassLimit("bthr1", "0.05"), 0.05);
    EXPECT_DOUBLE_EQ(parseClassLimit("bthr1", "0.5"), 0.5);
    try {
        parseClassLimit("BinThrMicro/bthr1", "0.04");
        ADD_FAILURE() << "accepted";
    } catch (const InputValueError& e) {
        EXPECT_STREQ(e.what(),
                     "BinThrMicro/bthr1: 0.04 is out of range; it must be from 0.05 to 1000000000 \xC2\xB5m\xC2\xB2.");
    }
}

TEST(Calibration, WholeValuesGiveTheSameBitsAsTheIntegerFormula) {
    // The integer path formed n·n in 32 bits; up to 46340 the doubles must agree exactly.
    for (int n = 1; n <= 46340; n += (n < 3000 ? 1 : 37)) {
        // The largest n gives 46340 * 46340 = 2147395600, which still fits in 32 bits; one step
        // further the product would overflow.
        const std::int32_t square = n * n;
        const double m = square * 0.0001;
        ASSERT_EQ(pixelsPerSquareMicron(static_cast<double>(n)), m) << n;
        // Repeats the old rounding, adding 0.5 and cutting off, with a cap at the largest 32-bit
        // value. For 300 µm² at 258 pixels per 100 µm: 300 * 6.6564 + 0.5 = 1997.42, so 1997. The
        // cap is needed, since 29600 times the largest m is over six billion.
        for (int micro : {1, 3, 8, 300, 29600})
            ASSERT_EQ(thresholdPixels(static_cast<double>(micro), m),
                      static_cast<std::int32_t>(std::min(std::trunc(micro * m + 0.5), 2147483647.0)));
    }
    EXPECT_EQ(thresholdPixels(300.0, pixelsPerSquareMicron(258.0)), 1997);  // as the window run has it
    // Beyond 46340 nothing overflows: a nanometre-scale picture.
    const double m = pixelsPerSquareMicron(184162.1);
    EXPECT_NEAR(m, 3391568.0, 1.0);
    // 0.05 * 3391568 is 169578.4; adding 0.5 gives 169578.9, which is cut to 169578. The next line
    // would be about 10^11 and must stop at INT32_MAX instead of wrapping.
    EXPECT_EQ(thresholdPixels(0.05, m), 169578);
    EXPECT_EQ(thresholdPixels(29600.0, m), INT32_MAX);
}

// ---------------------------------------------------------------------------------------
// What the run records about its input

std::string slurp(const std::filesystem::path& p) {
    // Binary mode keeps the \r\n line ends as written, so the comparisons cover them too.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(InputsTest, InputNotesNameTheBarTheScaleAndTheRange) {
    InputNotes n;
    n.fileWidth = 1024;
    n.fileHeight = 768;
    n.pages = 2;
    n.analysedWidth = 1024;
    n.analysedHeight = 670;
    n.dataBarRows = 98;
    n.dataBarFound = true;
    n.pixelsPer100um = 36310.8;
    n.scaleSource = "Image Pixel Size = 2.754 nm";
    // The whole text is compared, so wording, order and line ends are all fixed. The numbers must
    // fit together: the bar starts at row 670 and ends at 767, which makes 98 rows, and 1024 * 670
    // = 686080.
    EXPECT_EQ(lastInputText(n, "/m/a b.tif"),
              "Image = /m/a b.tif\r\n"
              "Picture = 1024 x 768 pixels, 2 pages\r\n"
              "Analysed = 1024 x 670 = 686080 pixels\r\n"
              "Data bar = rows 670 to 767 left out (98 rows, found in the picture)\r\n"
              "Scale = 36310.8 pixels per 100 um, from the file: Image Pixel Size = 2.754 nm\r\n"
              "Note = the file holds 2 pages; only the first was analysed\r\n");

    InputNotes plain;
    plain.fileWidth = plain.analysedWidth = 1280;
    plain.fileHeight = plain.analysedHeight = 950;
    plain.pixelsPer100um = 258;
    plain.greyRange = GreyRange{312, 3904};
    // With no scaleSource set, the scale is reported as typed by the user.
    EXPECT_NE(lastInputText(plain, "x").find("Data bar = none left out\r\n"), std::string::npos);
    EXPECT_NE(lastInputText(plain, "x").find("Scale = 258 pixels per 100 um, as typed\r\n"), std::string::npos);
    EXPECT_NE(lastInputText(plain, "x").find("Grey range = 312 to 3904 "), std::string::npos);

    const std::filesystem::path out = dir.path().toStdString();
    // The return value counts the files written: 1 without the LastRun folder and 2 once it
    // exists. A missing folder is neither created nor treated as an error.
    EXPECT_EQ(writeInputNotes(out, n, "/m/a b.tif"), 1);  // no LastRun folder: that file is skipped
    std::filesystem::create_directories(out / "LastRun");
    EXPECT_EQ(writeInputNotes(out, plain, "/m/c.tif"), 2);
    // _Inputs.txt grows by one line per call and gets its header once, so both runs are present. A
    // missing grey range is written as two dashes to keep the columns aligned. The path stands
    // last and unquoted, since it may contain blanks.
    EXPECT_EQ(
        slurp(out / "_Inputs.txt"),
        "Width Height Pages AnalysedWidth AnalysedHeight DataBarRows PixelsPer100um Scale GreyLow GreyHigh Image\r\n"
        "1024 768 2 1024 670 98 36310.8 file - - /m/a b.tif\r\n"
        "1280 950 1 1280 950 0 258 typed 312 3904 /m/c.tif\r\n");
    // LastInput.txt describes just the latest run.
    EXPECT_EQ(slurp(out / "LastRun" / "LastInput.txt"), lastInputText(plain, "/m/c.tif"));
}

// ---------------------------------------------------------------------------------------
// The analysed area

GreyImage noisePicture(int w, int h, int barRows) {
    cv::Mat m(h, w, CV_8UC1);
    // The seed depends on the size alone, so equal sizes give the same noise on every run.
    cv::RNG rng(static_cast<uint64_t>(w * 31 + h));
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    if (barRows > 0) {
        m.rowRange(h - barRows, h).setTo(0);
        // The text's baseline sits a third of the bar's height above the bottom edge, which keeps
        // the lettering within the black band.
        cv::putText(m, "x3.00k 10um", cv::Point(10, h - barRows / 3), cv::FONT_HERSHEY_SIMPLEX, 0.7, 255, 2);
    }
    return asImage(m);
}

TEST(AnalysedAreaTest, CutOrWholePictureLessTheBar) {
    using M = DataBarChoice::Mode;
    // The first option chooses the whole picture instead of the cut of 1280 x 950. For
    // cutBarInside, 960 - 64 puts the bar at row 896; the cut ends at row 950, so 54 bar rows fall
    // inside it and 896 rows remain. In cutBarBelow the bar starts at 1036, past the cut, and
    // nothing is left out.
    const struct {
        const char* name;
        int w, h, bar;
        InputOptions options;
        QRect rect;
        int barRows;
        bool refused;
    } cases[] = {
        {"today", 1536, 1103, 0, {}, QRect(0, 0, 1280, 950), 0, false},
        {"todayTooSmall", 1024, 768, 0, {}, QRect(), 0, true},
        {"cutBarInside", 1280, 960, 64, {false, {M::Auto, 0}, false}, QRect(0, 0, 1280, 896), 54, false},
        {"cutBarBelow", 1280, 1100, 64, {false, {M::Auto, 0}, false}, QRect(0, 0, 1280, 950), 0, false},
        {"cutFixedRows", 1280, 950, 0, {false, {M::Rows, 30}, false}, QRect(0, 0, 1280, 920), 30, false},
        {"whole", 1024, 768, 0, {true, {}, false}, QRect(0, 0, 1024, 768), 0, false},
        {"wholeBar", 1024, 768, 98, {true, {M::Auto, 0}, false}, QRect(0, 0, 1024, 670), 98, false},
        {"wholeTooSmall", 200, 300, 0, {true, {}, false}, QRect(0, 0, 200, 300), 0, true},
        {"wholeTooLarge", 8193, 300, 0, {true, {}, false}, QRect(0, 0, 8193, 300), 0, true},
        {"wholeBarMakesItTooLow", 400, 260, 40, {true, {M::Rows, 40}, false}, QRect(0, 0, 400, 220), 40, true},
        // Fixed rows count from the picture's bottom edge, not from the cut's.
        {"cutRowsBelowTheCut", 1280, 1024, 0, {false, {M::Rows, 64}, false}, QRect(0, 0, 1280, 950), 0, false},
        {"cutRowsIntoTheCut", 1280, 1024, 0, {false, {M::Rows, 100}, false}, QRect(0, 0, 1280, 924), 26, false},
        {"cutRowsLeaveTooFew", 1280, 960, 0, {false, {M::Rows, 949}, false}, QRect(), 0, true},
        {"wholeTooTallWhateverTheBar", 300, 9000, 0, {true, {M::Rows, 200}, false}, QRect(), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GreyImage picture = noisePicture(c.w, c.h, c.bar);
        const AnalysedArea area = analysedArea(picture, c.options);
        EXPECT_EQ(!area.refusal.isEmpty(), c.refused) << area.refusal.toStdString();
        // The rect and barRows columns of refused cases are not checked.
        if (c.refused) continue;
        EXPECT_EQ(area.rect, c.rect);
        EXPECT_EQ(area.dataBarRows, c.barRows);
        // "Found" requires automatic detection and at least one row left out; rows set by the user
        // do not count as found.
        EXPECT_EQ(area.dataBarFound, c.barRows > 0 && c.options.dataBar.mode == M::Auto);

        // The analysed picture and, after processing, the shown one with the bar below.
        const GreyImage analysed = analysedPicture(picture, area);
        ASSERT_EQ(QSize(analysed.width(), analysed.height()), c.rect.size());
        GreyImage processed = analysed;
        // Inverting stands in for the real processing. It makes the processed pixels differ from
        // the original, so a mix-up between the two in withDataBar would show.
        for (std::size_t i = 0; i < processed.sizeInBytes(); ++i) processed.bits()[i] = 255 - processed.bits()[i];
        const GreyImage shown = withDataBar(processed, picture, area);
        // The shown picture is the analysed height plus the bar rows inside the area, for
        // cutBarInside 896 + 54 = 950. The upper part must be the processed pixels, and the bar
        // rows must come unprocessed from the original.
        ASSERT_EQ(shown.height(), c.rect.height() + area.dataBarRows);
        EXPECT_EQ(shown.copy(0, 0, c.rect.width(), c.rect.height()), processed);
        if (area.dataBarRows > 0) {
            EXPECT_EQ(shown.copy(0, c.rect.height(), c.rect.width(), area.dataBarRows),
                      picture.copy(0, c.rect.height(), c.rect.width(), area.dataBarRows));
        }
    }
}

// Refusals give the picture's true size, also where only its top rows were read.
TEST(AnalysedAreaTest, RefusalsGiveTheTrueSizes) {
    using M = DataBarChoice::Mode;
    // fileRows is the height of the file when only its top rows were read; 0 means that the
    // picture's own height holds. In the last case 960 - 949 leaves 11 rows above the bar, and of
    // the 950 rows of the cut 939 are left out.
    const struct {
        int w, h, fileRows;
        InputOptions options;
        const char* said;
    } cases[] = {
        {1, 8193, 30000, {true, {}, false}, "it is 1 × 30000 pixels, and the whole-picture analysis takes 256 to 8192"},
        {300, 8193, 9000, {true, {M::Rows, 200}, false}, "it is 300 × 9000 pixels"},
        {300, 8193, 9000, {true, {M::Auto, 0}, false}, "it is 300 × 9000 pixels"},
        {1, 950, 30000, {}, "it is 1 × 30000 pixels, and the analysis needs at least 1280 × 950"},
        {1280,
         960,
         0,
         {false, {M::Rows, 949}, false},
         "the analysed area is 1280 × 11 pixels, and the analysis takes 256 to 8192 pixels on each side (the "
         "picture is 1280 × 960 pixels; 939 rows of data bar are left out)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        // The pixels are not filled in, because these refusals depend on sizes alone.
        const GreyImage picture(c.w, c.h);
        const QString refusal = analysedArea(picture, c.options, c.fileRows).refusal;
        EXPECT_TRUE(refusal.startsWith(QString::fromUtf8(c.said))) << refusal.toStdString();
    }
}

}  // namespace

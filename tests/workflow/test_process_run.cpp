// The processing run without a window: record filling, calibration, the library calls
// and what a refused run leaves behind.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QLocale>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "IniFile.h"
#include "Calibration.h"
#include "ProcessRun.h"
#include "OutFilesTree.h"
#include "TempDir.h"
#include "kelvo/KelvoLibrary.h"

namespace {

// These tests drive a processing run from control values and a settings file through to the
// record, the library calls and the written tables. The first groups check the conversions and
// field filling on their own. The fixture tests then run the whole sequence against a fake
// library: write the exchange file, load, fill the record, process, save, read the picture back,
// classify and write tables. Failures at different stages show how far a run got by the calls
// recorded, the record's fields and the tables present. The last group repeats a run with the real
// library. Records start as zero bytes, so untouched fields can be recognised.
ProcessParams zeroed() {
    ProcessParams p;
    std::memset(&p, 0, sizeof p);
    return p;
}

// Replaces the whole file, so keys from an earlier call are gone. The 2560 written here differs
// from the "258" in defaultControls on purpose of telling them apart: the expected pixel limits
// follow from 258, the control's value.
void writeSettings(const std::filesystem::path& file, const std::string& binThrMicro) {
    std::ofstream(file, std::ios::binary) << "[SizeCalib]\n100um=2560\n[BinThrMicro]\n" << binThrMicro;
}

// Neighbouring rows and columns differ by one grey level, so a picture shifted by a row or a pixel
// does not compare equal. Rows are addressed through scanLine, which makes no assumption about
// padding between them.
GreyImage greyPicture(int width, int height) {
    GreyImage img(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img.scanLine(y)[x] = static_cast<uchar>((x + y) % 256);
    return img;
}

// A size calibration of 258 gives 258 × 258 × 0.0001 = 6.6564 pixels per square micron, the factor
// behind the pixel limits expected in the run tests.
RunControls defaultControls() {
    RunControls c;
    c.poreAppear1 = true;
    c.bevelType1Visible = true;
    c.bins.fill(true);
    c.sizeCalib = "258";
    return c;
}

// Library calls that record their order; processing yields the distribution of
// pattern 2 and the save step writes an inverted picture back.
struct FakeLibrary {
    // Holds load, process and save only. The setters keep their last values in separate members,
    // so the tests can compare this list exactly.
    std::vector<std::string> calls;
    int loadResult = 0;
    int processResult = 0;
    ProcessParams seen{};
    cv::Mat loaded;  // the exchange file as OpenCV reads it
    // The functions capture this object's address, so it must outlive each run that uses them and
    // must not move. Assigning a fresh FakeLibrary to the same variable is fine, since the address
    // stays the same.
    KelvoCalls calls_() {
        return {[this](const char* path) {
                    calls.push_back(std::string("load ") + path);
                    // Read during the call, because the save step later overwrites the same file.
                    loaded = cv::imread(path, cv::IMREAD_UNCHANGED);
                    return loadResult;
                },
                [this](int appearance, ProcessParams* p) {
                    calls.push_back("process " + std::to_string(appearance));
                    // Copied before the results are filled in, so it shows the record as the run
                    // handed it over.
                    seen = *p;
                    if (processResult != 0) return processResult;
                    for (int i = 0; i < 8; ++i) {
                        // Exactly the reference percentages at index 1, so the run must find
                        // distance 0 there. The counts 1 to 8 are all different, which would
                        // reveal swapped columns in the raw table.
                        p->areaCountPct[i] = ReferenceHistograms[1][i];
                        p->areaCount[i] = i + 1;
                    }
                    return 0;
                },
                [this](const char* path) {
                    calls.push_back(std::string("save ") + path);
                    QImage img(path);
                    // Changes the picture visibly, so a test can tell whether the run read the
                    // file back after saving.
                    img.invertPixels();
                    img.save(path, "bmp");
                    return 0;
                },
                [this](int on) {
                    wholePicture = on;
                    return 0;
                },
                {},
                [this](const double* limitsUm2) {
                    classLimits.assign(limitsUm2, limitsUm2 + 7);
                    return 0;
                },
                [this](int method, int options) {
                    segmentation = method;
                    segmentationOptions = options;
                    return 0;
                }};
    }
    // -1 marks a setter that was not called; the values expected from a run are 0 or above.
    int wholePicture = -1;            // last kelvoSetWholePicture
    std::vector<double> classLimits;  // last kelvoSetClassLimits
    int segmentation = -1;            // last kelvoSetSegmentation
    int segmentationOptions = -1;
};

}  // namespace

// Pixels per square micron are n × n × 0.0001, so 2560 gives 655.36. Limits are multiplied by that
// and rounded by adding 0.5 and cutting off: 8 × 655.36 = 5242.88 becomes 5243, and 3 × 6.6564 =
// 19.97 becomes 20.
TEST(ProcessRunCalibration, ConversionsOfTheSettingsDefaults) {
    struct Case {
        int n;
        double m;
        double areaPerPixel;
        std::array<std::int32_t, 7> limits;
        std::int32_t tooLarge;
    };
    const Case cases[] = {
        {2560,
         655.36,
         0.00152587890625,
         {1966, 5243, 13107, 52429, 65536, 98304, 196608},
         static_cast<std::int32_t>(std::trunc(29600 * 655.36 + 0.5))},
        {258,
         6.6564,
         1.0 / (66564 * 0.0001),  // n·n is formed first, then × 0.0001
         {20, 53, 133, 533, 666, 998, 1997},
         static_cast<std::int32_t>(std::trunc(29600 * 6.6564 + 0.5))},
    };
    for (const Case& c : cases) {
        ProcessParams p = zeroed();
        fillCalibrationFields(p, c.n, BinThresholdsMicro{});
        EXPECT_DOUBLE_EQ(pixelsPerSquareMicron(c.n), c.m);
        // Compared bit for bit, unlike the factor above it, so the order of the multiplications
        // matters: another order can change the last digit of the double.
        EXPECT_EQ(p.areaPerPixel, c.areaPerPixel) << c.n;
        for (int i = 0; i < 7; ++i) EXPECT_EQ(p.binThrPx[i], c.limits[i]) << c.n << " limit " << i;
        EXPECT_EQ(p.tooLargeThrPx, c.tooLarge);
    }
    // 29600 × 655.36 is 19398656 exactly; 29600 × 6.6564 is 197029.44 and loses its fraction.
    EXPECT_EQ(thresholdPixels(29600, 655.36), 19398656);
    EXPECT_EQ(thresholdPixels(29600, 6.6564), 197029);
}

// 46340 gives 214739.56 pixels per square micron. Times 29600 that is about 6.4 billion, beyond a
// 32-bit integer, so the limit stops at the largest value. The first class limit, 644219, still
// fits and must not be affected.
TEST(ProcessRunCalibration, LargeLimitSaturatesInsteadOfOverflowing) {
    ProcessParams p = zeroed();
    fillCalibrationFields(p, 46340, BinThresholdsMicro{});
    EXPECT_EQ(p.tooLargeThrPx, INT32_MAX);
    EXPECT_EQ(p.binThrPx[0], static_cast<std::int32_t>(std::trunc(3 * 214739.56 + 0.5)));
}

TEST(ProcessRunCalibration, ParseSizeCalib) {
    // Surrounding blanks, a plus sign and decimals are accepted.
    for (auto [text, value] : {std::pair{"258", 258.0}, {" 2560 ", 2560.0}, {"+7", 7.0}, {"12.5", 12.5}})
        EXPECT_EQ(parseSizeCalibration(kSizeCalibrationField, text), value) << text;
    // The flag separates text that is no number from a number outside the range: "-3" and
    // "99999999999" parse but are refused, while a blank inside the text or a hexadecimal form
    // does not parse at all.
    for (auto [bad, notANumber] : {std::pair{"", true},
                                   {"abc", true},
                                   {"25 8", true},
                                   {"0x10", true},
                                   {"- 3", true},
                                   {"-3", false},
                                   {"99999999999", false}}) {
        try {
            parseSizeCalibration(kSizeCalibrationField, bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const InputValueError& e) {
            EXPECT_EQ(e.notANumber, notANumber) << bad;
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with the field's name.
            EXPECT_EQ(std::string(e.what()).rfind("Size calibration: ", 0), 0u) << e.what();
        }
    }
}

TEST(ProcessRunFields, ControlValuesToRecord) {
    ProcessParams p = zeroed();
    p.imageType = 3;
    // Starts with all three bits set, so the check below proves that a switched-off display clears
    // its bit: 7 without the area bit 1 leaves 6.
    p.displayFlags = 7;
    RunControls c;
    c.showArea = false;
    c.showVolume = true;
    c.show3D = true;
    c.runMode = 2;
    c.removeSmall = true;
    c.bins = {true, false, true, false, false, false, false, true};
    fillControlFields(p, c);
    EXPECT_EQ(p.displayFlags, 6);
    EXPECT_EQ(p.imageType, 3);  // no frame visible: kept
    EXPECT_EQ(p.runMode, 2);
    EXPECT_EQ(p.removeFlags, 1);
    // Bin i sets bit i: bins 0, 2 and 7 give 1 + 4 + 128 = 133, which is 0x85.
    EXPECT_EQ(p.binMask, 0x85);

    // When several frames are visible, the lowest number wins. With none visible the earlier type
    // stays, as checked above.
    for (auto [b1, b2, b3, type] : {std::tuple{true, true, true, 1}, {false, true, true, 2}, {false, false, true, 3}}) {
        c.bevelType1Visible = b1;
        c.bevelType2Visible = b2;
        c.bevelType3Visible = b3;
        fillControlFields(p, c);
        EXPECT_EQ(p.imageType, type);
    }
}

TEST(ProcessRunFields, DistanceCaptionUsesLocaleSeparator) {
    // Two decimals, with the separator of the locale passed in and not that of the machine.
    EXPECT_EQ(distanceCaption(0.6700877, QLocale::c()), "Distance = 0.67");
    EXPECT_EQ(distanceCaption(0.6700877, QLocale(QLocale::German)), "Distance = 0,67");
    EXPECT_EQ(distanceCaption(0.0, QLocale::c()), "Distance = 0.00");
    EXPECT_EQ(distanceCaption(2.0818, QLocale::c()), "Distance = 2.08");
    // Fixed-point form has no thousands separator, which in German would read as a decimal point.
    EXPECT_EQ(distanceCaption(1234.5, QLocale(QLocale::German)), "Distance = 1234,50");
    EXPECT_EQ(distanceCaption(1234.5, QLocale(QLocale::English)), "Distance = 1234.50");
}

// Members are built in order of declaration, so tmp must come first: the settings path, the output
// folders and the exchange file lie below it. Runs write into params, which the tests read
// afterwards.
class ProcessRunTest : public ::testing::Test {
protected:
    TempDir tmp;
    ProcessParams params = zeroed();
    std::filesystem::path iniPath = tmp.path() / "Kelvo.ini";
    std::unique_ptr<IniFile> ini;
    void SetUp() override {
        // The settings file has to exist before the IniFile is opened on it. Tests rewrite the
        // file later and expect the next run to see the new text.
        writeSettings(iniPath, "");
        ini = std::make_unique<IniFile>(QString::fromStdString(iniPath.string()));
    }
    FakeLibrary library;
    std::filesystem::path out = makeOutFiles(tmp.path());
    std::filesystem::path exchange = tmp.path() / "tmp.bmp";
    // Builds a new run on the same record, settings and fake library, so calls and field values
    // carry over from one run to the next within a test.
    ProcessRun makeRun() { return ProcessRun(params, classLimitsSource(*ini), {exchange, out}, library.calls_()); }
    bool anyTableWritten() const {
        // Looks for regular files, as the output folders themselves exist from the start.
        for (const auto& e : std::filesystem::recursive_directory_iterator(out))
            if (e.is_regular_file()) return true;
        return false;
    }
};

TEST_F(ProcessRunTest, RunFillsCallsClassifiesAndWrites) {
    GreyImage picture = greyPicture(1280, 950);
    // A copy is needed because the run replaces the contents of picture with what the library
    // saved.
    const GreyImage original = picture;
    writeSettings(iniPath, "bthr3=40\nbthr5=100.4\n");
    ProcessRun run = makeRun();
    RunControls c = defaultControls();
    c.poreAppear1 = false;
    RunOutcome r = run.run(picture, c, "/img/a b.tif");

    ASSERT_EQ(r.status, RunStatus::Done);
    const std::string x = exchange.string();
    // An unset poreAppear1 selects appearance 2. Load and save get the same path: the exchange
    // file serves both directions.
    EXPECT_EQ(library.calls, (std::vector<std::string>{"load " + x, "process 2", "save " + x}));
    EXPECT_EQ(library.seen.binThrPx[2], 266);  // trunc(40 × 6.6564 + 0.5), read for this run
    EXPECT_EQ(library.seen.binThrPx[4], 668);  // a decimal limit: trunc(100.4 × 6.6564 + 0.5)
    // The limits as set go with them, for the charts to show their decimals.
    EXPECT_EQ(library.classLimits, (std::vector<double>{3, 8, 40, 80, 100.4, 150, 300}));
    EXPECT_EQ(library.seen.tooLargeThrPx, 197029);
    EXPECT_EQ(library.seen.binMask, 0xFF);
    EXPECT_EQ(library.seen.imageType, 1);
    EXPECT_EQ(library.segmentation, 0);  // legacy unless chosen
    EXPECT_EQ(library.segmentationOptions, 1);
    // Counted from 0, while the table below writes the same class as 02.
    EXPECT_EQ(r.closest, 1);
    // Exact equality holds because the fake copies the reference percentages unchanged.
    EXPECT_EQ(r.distances[1], 0.0);
    EXPECT_NEAR(r.distances[0], 0.6701, 5e-5);

    // The library got the picture as an 8-bit grey bitmap, pixel for pixel.
    ASSERT_EQ(library.loaded.type(), CV_8UC1);
    ASSERT_EQ(library.loaded.cols, 1280);
    ASSERT_EQ(library.loaded.rows, 950);
    // Compared row by row, since the two image types may pad their rows differently. The first
    // rows, one inside and the last catch shifted or flipped pictures.
    for (int y : {0, 1, 517, 949})
        EXPECT_EQ(std::memcmp(library.loaded.ptr(y), original.constScanLine(y), 1280), 0) << y;

    // The workspace now shows what the library saved.
    GreyImage inverted = original;
    for (std::size_t i = 0; i < inverted.sizeInBytes(); ++i) inverted.bits()[i] = 255 - inverted.bits()[i];

    EXPECT_EQ(picture, inverted);

    EXPECT_EQ(readFile(out / "_Raw" / "_AreaFreq.txt"),
              "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image\r\n1 2 3 4 5 6 7 8 /img/a b.tif\r\n");
    EXPECT_EQ(readFile(out / "_AreaFreq%.txt"),
              "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image Class\r\n"
              "21.67 15.83 21.67 22.5 2.08 3.33 5.42 7.5 /img/a b.tif 02\r\n");

    // The settings file is read again at the next run; the segmentation chosen goes along.
    writeSettings(iniPath, "bthr3=20\n");
    // 20 × 6.6564 + 0.5 is 133.6, so bthr3 becomes 133. The method and option now differ from the
    // first run's 0 and 1, which shows that they are passed on at each run.
    c.segmentation = {SegmentationMethod::Contrast, false};
    run.run(picture, c, "/img/a b.tif");
    EXPECT_EQ(library.seen.binThrPx[2], 133);
    EXPECT_EQ(library.segmentation, 1);
    EXPECT_EQ(library.segmentationOptions, 0);
}

// The missing picture is noticed before the exchange file is written, so nothing is left on disk.
TEST_F(ProcessRunTest, NoPictureDoesNothing) {
    GreyImage none;
    EXPECT_EQ(makeRun().run(none, defaultControls(), "x.tif").status, RunStatus::NoImage);
    EXPECT_TRUE(library.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(exchange));
}

TEST_F(ProcessRunTest, CalibrationOutOfRangeIsRefusedBeforeTheLibrary) {
    // 0, -5 and 0.001 lie below the lower bound and 10000001 just above the upper one. They are
    // numbers, so the run returns a status with a message instead of throwing.
    for (const char* text : {"0", "-5", "0.001", "10000001"}) {
        GreyImage picture = greyPicture(1280, 950);
        RunControls c = defaultControls();
        c.sizeCalib = text;
        RunOutcome r = makeRun().run(picture, c, "x.tif");
        EXPECT_EQ(r.status, RunStatus::InvalidCalibration) << text;
        EXPECT_NE(r.message.find(text), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("Size calibration"), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("from 0.01 to 10000000"), std::string::npos) << r.message;
    }
    // An unusable class limit is refused the same way, named by its key.
    writeSettings(iniPath, "bthr5=lots\n");
    GreyImage picture = greyPicture(1280, 950);
    RunOutcome r = makeRun().run(picture, defaultControls(), "x.tif");
    EXPECT_EQ(r.status, RunStatus::InvalidCalibration);
    EXPECT_EQ(r.message,
              "BinThrMicro/bthr5: \"lots\" is not a number; it must be from 0.05 to 1000000000 \u00b5m\u00b2.");
    // The fake is not reset in between, so this covers the four calibrations and the class limit
    // together.
    EXPECT_TRUE(library.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(exchange));
    EXPECT_FALSE(anyTableWritten());

    // Beyond the old 46340 a nanometre-scale calibration works, without overflow.
    writeSettings(iniPath, "");
    // 46340 is the largest whole number whose square fits a signed 32-bit integer. A fractional
    // value far above it has to be worked out in floating point.
    for (const char* text : {"46340", "184162.1"}) {
        GreyImage fine = greyPicture(1280, 950);
        RunControls c = defaultControls();
        c.sizeCalib = text;
        EXPECT_EQ(makeRun().run(fine, c, "x.tif").status, RunStatus::Done) << text;
    }
    // params holds the values of the last run in the loop, 184162.1. The area per pixel is about
    // 3e-7, so the tolerance has to be this small to mean anything.
    EXPECT_NEAR(params.areaPerPixel, 1.0 / (184162.1 * 184162.1 * 0.0001), 1e-18);
    EXPECT_EQ(params.binThrPx[0], static_cast<std::int32_t>(std::trunc(3 * (184162.1 * 184162.1 * 0.0001) + 0.5)));
}

// Text that is no number is found later than a number out of range: the picture is already loaded
// and the control fields filled when the conversion throws. The checks fix this order, so moving
// the conversion changes what a caller finds in the record.
TEST_F(ProcessRunTest, NonIntegerCalibrationStopsBeforeProcessing) {
    GreyImage picture = greyPicture(1280, 950);
    RunControls c = defaultControls();
    c.sizeCalib = "25o";
    c.runMode = 1;
    c.removeLarge = true;
    ProcessRun run = makeRun();
    // The last character is the letter o, not a zero.
    EXPECT_THROW(run.run(picture, c, "x.tif"), ConversionError);
    EXPECT_EQ(library.calls, (std::vector<std::string>{"load " + exchange.string()}));
    EXPECT_EQ(params.runMode, 1);  // the control fields were filled
    // Removing large areas is bit 2 of the flags; removing small ones is bit 1.
    EXPECT_EQ(params.removeFlags, 2);
    EXPECT_EQ(params.areaPerPixel, 0.0);  // the calibration fields were not
    EXPECT_FALSE(anyTableWritten());
}

TEST_F(ProcessRunTest, LibraryFailuresLeaveTablesAlone) {
    GreyImage picture = greyPicture(1280, 950);
    library.processResult = -1;
    RunOutcome r = makeRun().run(picture, defaultControls(), "/img/broken.tif");
    EXPECT_EQ(r.status, RunStatus::ProcessFailed);
    EXPECT_NE(r.message.find("\"/img/broken.tif\""), std::string::npos) << r.message;
    // Load and process. The picture is not saved or read back once processing reports an error.
    EXPECT_EQ(library.calls.size(), 2u);  // no save after a failed processing
    EXPECT_FALSE(anyTableWritten());

    // Clears the recorded calls and the failing process result, so the count below belongs to the
    // second run alone.
    library = FakeLibrary{};
    library.loadResult = -1;
    r = makeRun().run(picture, defaultControls(), "/img/broken.tif");
    EXPECT_EQ(r.status, RunStatus::LoadFailed);
    EXPECT_NE(r.message.find("could not read"), std::string::npos) << r.message;
    EXPECT_EQ(library.calls.size(), 1u);
    EXPECT_FALSE(anyTableWritten());
}

TEST_F(ProcessRunTest, ExchangeFileThatCannotBeWrittenRaises) {
    GreyImage picture = greyPicture(1280, 950);
    // The folder "missing" does not exist, so writing the exchange file fails before the library
    // is called.
    ProcessRun run(params, classLimitsSource(*ini), {tmp.path() / "missing" / "tmp.bmp", out}, library.calls_());
    EXPECT_THROW(run.run(picture, defaultControls(), "x.tif"), ExchangeFileError);
    EXPECT_TRUE(library.calls.empty());

    // Not readable after the library saved: the run stops there, nothing classified or written.
    KelvoCalls calls = library.calls_();
    // Deletes the exchange file and reports success, so the failure shows up only when the run
    // reads the picture back. The other functions in this copy still record into the fixture's
    // library.
    calls.saveImage = [](const char* path) { return std::filesystem::remove(path) ? 0 : -1; };
    const GreyImage before = picture;
    ProcessRun unreadable(params, classLimitsSource(*ini), {exchange, out}, calls);
    EXPECT_THROW(unreadable.run(picture, defaultControls(), "x.tif"), ExchangeFileError);
    // The picture is replaced only after a successful read, so a failed one leaves the workspace
    // as it was.
    EXPECT_EQ(picture, before);
    EXPECT_FALSE(anyTableWritten());
}

// With the real library: a small micrograph is refused with its size, and the tables
// keep the previous run's lines only.
class ProcessRunLibraryTest : public ProcessRunTest {
protected:
    void SetUp() override {
        ProcessRunTest::SetUp();
        // Remembered before the switch, because the current folder belongs to the whole process
        // and later tests depend on it.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(tmp.path());  // the library writes below the current folder
        ASSERT_EQ(kelvoStartup(), 0);
    }
    void TearDown() override {
        // The library is shut down while its folder is still current. The folder is then left
        // before the fixture's temporary directory is destroyed.
        kelvoShutdown();
        std::filesystem::current_path(previous_);
    }
    // No calls are passed, so the run uses the real library. The relative names resolve against
    // the current folder set in SetUp, which makes them the same places as exchange and out.
    ProcessRun makeLibraryRun() { return ProcessRun(params, classLimitsSource(*ini), {"tmp.bmp", "OutFiles"}); }

private:
    std::filesystem::path previous_;
};

TEST_F(ProcessRunLibraryTest, SmallPictureIsRefusedWithItsSize) {
    GreyImage big = greyPicture(1280, 950);
    // A successful run first, so there are table lines and filled fields that a refused run could
    // damage. The test stops here if it fails, as the table read next would be missing.
    ASSERT_EQ(makeLibraryRun().run(big, defaultControls(), "/img/ok.tif").status, RunStatus::Done);
    const std::string tableBefore = readFile(out / "_AreaFreq%.txt");
    const ProcessParams before = params;

    GreyImage small = greyPicture(1024, 768);
    RunOutcome r = makeLibraryRun().run(small, defaultControls(), "/img/small one.tif");
    EXPECT_EQ(r.status, RunStatus::LoadFailed);
    EXPECT_NE(r.message.find("\"/img/small one.tif\""), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("1024 × 768"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("1280 × 950"), std::string::npos) << r.message;
    EXPECT_EQ(readFile(out / "_AreaFreq%.txt"), tableBefore);
    // Compares the record byte for byte: the refusal comes before the control fields are filled,
    // so even those keep the values of the first run.
    EXPECT_EQ(std::memcmp(&params, &before, sizeof params), 0);
    EXPECT_EQ(QSize(small.width(), small.height()), QSize(1024, 768));  // the workspace keeps its picture
}

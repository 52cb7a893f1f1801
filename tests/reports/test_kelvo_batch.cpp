// kelvo-batch run as a user runs it: a real process over a folder of TIFF files.
#include "PdfProbe.h"
#include "SyntheticImages.h"
#include "TempDir.h"
#include "Version.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <tiffio.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const std::string kBatch = KELVO_BATCH_EXE;
// Tests that use these pictures check for them first, as the folder need not exist.
const fs::path kRealImages = KELVO_REAL_IMAGES;

/// Every file under `outDir`/OutFiles but the PDF reports and the run record, by relative
/// path; what names the run (its id, the summary rows' id and time) is left out.
std::map<std::string, std::string> outputs(const fs::path& outDir) {
    // The run id is the file name, without extension, of the record in OutFiles/Runs. The folder
    // must hold one record, because with several the loop keeps whichever comes last.
    std::string runId;
    for (const auto& e : fs::directory_iterator(outDir / "OutFiles/Runs")) runId = e.path().stem().string();
    // An empty id would be found at position 0 of each name below and put RUN in front of it.
    EXPECT_FALSE(runId.empty());
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(outDir / "OutFiles")) {
        if (!e.is_regular_file() || e.path().extension() == ".pdf" || e.path().extension() == ".json") continue;
        std::string name = fs::relative(e.path(), outDir).string();
        std::string bytes = readFile(e.path());
        const size_t id = name.find(runId);
        // A fixed word in place of the id lets the same file of two runs meet under one key.
        if (id != std::string::npos) name.replace(id, runId.size(), "RUN");
        if (name == "OutFiles/Summary.csv") {
            // image,run_id,time,...: the second and third fields.
            std::string kept;
            size_t start = 0;
            for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
                const std::string line = bytes.substr(start, end + 1 - start);
                // a, b and c are the first three commas. From x.tif,id7,noon,42 the two parts kept
                // are x.tif and ,42 and they join to x.tif,42. The line needs these three commas.
                const size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
                kept += line.substr(0, a) + line.substr(c);
            }
            bytes = kept;
        }
        files[name] = bytes;
    }
    return files;
}

int lineCount(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Gives each test a fresh folder with an images subfolder and a Kelvo.ini, and runs the real
// program on them. dir is removed with the fixture object, so results must be read before the test
// ends.
class KelvoBatch : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(images());
        // batch() passes this file on each call, so a test that needs other settings overwrites it
        // before running.
        writeFile(ini(), "[SizeCalib]\n100um=258\n[Basic]\nImageType=1\nProfile=5\n");
    }
    fs::path images() const { return dir.path() / "images"; }
    fs::path ini() const { return dir.path() / "Kelvo.ini"; }
    fs::path out(const std::string& name) const { return dir.path() / name; }
    // Seeds start at 100, so img_0 has the same pixels in each test. The pictures take the default
    // size, 1280 x 950, which the program accepts without --whole-picture.
    void addGoodImages(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(writeSyntheticMicrograph(images() / ("img_" + std::to_string(i) + ".tif"), 100 + i));
        }
    }
    probe::Finished batch(std::vector<std::string> args) {
        args.insert(args.begin(), {"--ini", ini().string()});
        return probe::runProgram(kBatch, args);
    }
    TempDir dir;
};

TEST_F(KelvoBatch, OutputDoesNotDependOnTheNumberOfJobs) {
    addGoodImages(5);
    fs::copy_file(kRealImages / "sample_1.tif", images() / "real.tif");  // and a real micrograph
    const int count = 6;
    const auto one = batch({"--jobs", "1", "--out", out("one").string(), images().string()});
    const auto four = batch({"--jobs", "4", "--out", out("four").string(), images().string()});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(four.exitCode, 0) << four.err;

    const auto a = outputs(out("one"));
    const auto b = outputs(out("four"));
    for (const char* table : {"OutFiles/_AreaFreq%.txt", "OutFiles/_Raw/_VolumeCum.txt",
                              "OutFiles/LastRun/LastBatchAreaFreq%.txt", "OutFiles/LastRun/LastBatchAreaCum%.txt",
                              "OutFiles/_BatchAreaFreq%.txt", "OutFiles/LastRun/LastAreaFreq%.png",
                              "OutFiles/Summary.csv", "OutFiles/Pores/img_0.csv", "OutFiles/Pores/img_4-overlay.png",
                              "OutFiles/Pores/img_4-distribution.svg", "OutFiles/Pores/_Batch-RUN-distribution.png"}) {
        ASSERT_EQ(a.count(table), 1u) << table;
    }
    EXPECT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        // The summaries end with the folder, the same for both; everything else too.
        EXPECT_TRUE(b.count(name) && b.at(name) == bytes) << name;
    }
    EXPECT_EQ(lineCount(a.at("OutFiles/_AreaFreq%.txt")), count + 1);  // header + images
    EXPECT_EQ(lineCount(a.at("OutFiles/LastRun/LastBatchAreaCum%.txt")), count);
    // Lines stand in list order whatever finished first.
    const std::string list = a.at("OutFiles/LastRun/LastBatchAreaFreq%.txt");
    for (int i = 1; i < 5; ++i) {
        EXPECT_LT(list.find("img_" + std::to_string(i - 1) + ".tif"), list.find("img_" + std::to_string(i) + ".tif"));
    }
    EXPECT_LT(list.find("img_4.tif"), list.find("real.tif"));
}

TEST_F(KelvoBatch, LastRunFilesAreThoseOfTheLastImageProcessed) {
    // The last image of the list is refused: the files are those of the one before it,
    // byte for byte what a batch of that image alone leaves.
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "a_0.tif", 31));
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "a_1.tif", 32));
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "z_small.tif", 33, 640, 480));
    fs::create_directories(out("alone"));
    ASSERT_TRUE(writeSyntheticMicrograph(out("alone") / "a_1.tif", 32));
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const fs::path o = out(std::string("o") + jobs);
        const auto run = batch({"--jobs", jobs, "--out", o.string(), images().string()});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const auto single = batch({"--out", out("one").string(), out("alone").string()});
        ASSERT_EQ(single.exitCode, 0) << single.err;
        int compared = 0;
        for (const auto& e : fs::directory_iterator(out("one") / "OutFiles/LastRun")) {
            const std::string name = e.path().filename().string();
            if (name.rfind("LastBatch", 0) == 0) continue;  // the batch lists name every image
            if (name == "LastInput.txt") {                  // it names the image where it lies
                EXPECT_EQ(readFile(o / "OutFiles/LastRun" / name)
                              .rfind("Image = " + (images() / "a_1.tif").string() + "\r\n", 0),
                          0u);
                continue;
            }
            EXPECT_TRUE(readFile(o / "OutFiles/LastRun" / name) == readFile(e.path())) << name;
            ++compared;
        }
        EXPECT_EQ(compared, 10);  // six pictures and lists, four charts
    }
}

TEST_F(KelvoBatch, RefusedImagesAreNamedAndTheOthersGoOn) {
    addGoodImages(2);
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "small.tif", 7, 640, 480));
    writeFile(images() / "broken.tif", "this is no TIFF file");
    fs::copy_file(kRealImages / "Sample.tif", images() / "zeiss.tif");  // real, 1024 x 768
    fs::create_directories(out("o") / "OutFiles");
    const std::string old = "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image Class\r\n1 2 3 4 5 6 7 8 /old.tif 01\r\n";
    writeFile(out("o") / "OutFiles/_AreaFreq%.txt", old);

    const auto run = batch({"--out", out("o").string(), images().string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    for (const char* name : {"small.tif left out", "broken.tif left out", "zeiss.tif left out"}) {
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    }
    EXPECT_NE(run.err.find("640"), std::string::npos) << "the reason names the size: " << run.err;
    EXPECT_NE(run.err.find("img_0.tif done"), std::string::npos) << run.err;

    const std::string table = readFile(out("o") / "OutFiles/_AreaFreq%.txt");
    EXPECT_EQ(table.rfind(old, 0), 0u) << "existing lines are never rewritten";
    EXPECT_EQ(lineCount(table), 4);
    const std::string list = readFile(out("o") / "OutFiles/LastRun/LastBatchAreaFreq%.txt");
    EXPECT_EQ(lineCount(list), 2);
    EXPECT_EQ(list.find("small.tif"), std::string::npos);
    EXPECT_EQ(fs::directory_iterator(out("o") / "OutFiles/Reports/BatchRun") != fs::directory_iterator(), true);
}

// A link to /dev/zero or a pipe under an image name would be read for ever (holding the run
// lock) or block: each is named as left out, unread, and the batch ends.
TEST_F(KelvoBatch, EntriesThatAreNoRegularFileAreLeftOutUnread) {
    addGoodImages(1);
    fs::create_symlink("/dev/zero", images() / "zero.tif");
    ASSERT_EQ(::mkfifo((images() / "pipe.tiff").c_str(), 0600), 0);
    fs::create_symlink(images() / "img_0.tif", images() / "link.tif");  // a link to a picture is one
    const auto run = batch({"--out", out("o").string(), images().string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    for (const char* name : {"zero.tif", "pipe.tiff"})
        EXPECT_NE(run.err.find(std::string(name) + "\" was left out: it is no regular file"), std::string::npos)
            << name << "\n"
            << run.err;
    EXPECT_NE(run.err.find("2 of 4 images done"), std::string::npos) << run.err;
}

// A picture an image editor saved at 72 dpi states no pixel size: the typed calibration
// holds, and the input notes and the run record say why the file's resolution was not used.
TEST_F(KelvoBatch, AnInchResolutionIsNoMicroscopeScale) {
    addGoodImages(1);
    const cv::Mat picture = cv::imread((images() / "img_0.tif").string(), cv::IMREAD_GRAYSCALE);
    ASSERT_TRUE(cv::imwrite((images() / "img_0.tif").string(), picture,
                            {cv::IMWRITE_TIFF_RESUNIT, 2, cv::IMWRITE_TIFF_XDPI, 72, cv::IMWRITE_TIFF_YDPI, 72}));
    const auto run = batch({"--out", out("o").string(), "--scale-from-file", "--quiet", images().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string said = "the file's resolution of 72 pixels per inch is not used";
    const std::string notes = readFile(out("o") / "OutFiles/LastRun/LastInput.txt");
    EXPECT_NE(notes.find("Scale = 258 pixels per 100 um, as typed; " + said), std::string::npos) << notes;
    std::string record;
    for (const auto& e : fs::directory_iterator(out("o") / "OutFiles/Runs")) record = readFile(e.path());
    EXPECT_NE(record.find("\"scale_note\": \"" + said), std::string::npos) << record;
    const std::string summary = readFile(out("o") / "OutFiles/Summary.csv");
    EXPECT_NE(summary.find(",258,settings"), std::string::npos) << summary;

    // A shard keeps it for the merged record.
    ASSERT_EQ(batch({"--out", out("s").string(), "--shard", "0/1", "--scale-from-file", "--quiet", images().string()})
                  .exitCode,
              0);
    const auto merged = probe::runProgram(kBatch, {"merge", "--quiet", "--out", out("m").string(), out("s").string()});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    record.clear();
    for (const auto& e : fs::directory_iterator(out("m") / "OutFiles/Runs")) record = readFile(e.path());
    EXPECT_NE(record.find("\"scale_note\": \"" + said), std::string::npos) << record;
}

// libtiff's own words about a picture it cannot read belong to that image's reason, not to
// raw lines of their own on standard error.
TEST_F(KelvoBatch, LibtiffsWordsGoIntoTheImagesReason) {
    addGoodImages(1);
    TIFF* tif = TIFFOpen((images() / "double.tif").c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 64);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
    std::vector<double> row(8, 0.5);
    for (int y = 0; y < 4; ++y) ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    TIFFClose(tif);

    // Nor do Qt's words about a name that is refused for its line break.
    fs::copy_file(images() / "img_0.tif", images() / "two\nlines.tif");

    const auto run = batch({"--out", out("o").string(), images().string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::istringstream lines(run.err);
    bool named = false;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("kelvo-batch: ", 0), 0u) << "a raw line: " << line;
        if (line.find("double.tif left out") != std::string::npos) {
            named = true;
            EXPECT_NE(line.find("(libtiff: "), std::string::npos) << line;
            EXPECT_NE(line.find("64-bit samples"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(named) << run.err;
}

// Pictures refused for their size are named with their true size, whatever the data-bar
// choice; a bar of fixed rows counts from the picture's bottom edge.
TEST_F(KelvoBatch, SizesInRefusalsAreTheTrueOnes) {
    const struct {
        int w, h;
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {1, 30000, {"--whole-picture"}, "it is 1 × 30000 pixels, and the whole-picture analysis takes 256 to 8192"},
        {300, 9000, {"--whole-picture", "--data-bar", "200"}, "it is 300 × 9000 pixels"},
        {300, 9000, {"--whole-picture", "--data-bar", "auto"}, "it is 300 × 9000 pixels"},
        {1280, 960, {"--data-bar", "949"}, "the analysed area is 1280 × 11 pixels"},
        // Today's cut, handed to the library as read: only its top rows were kept.
        {1, 2000, {}, "it is 1 × 2000 pixels, and the analysis needs at least 1280 × 950"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const fs::path folder = out("sizes" + std::to_string(n++));
        fs::create_directories(folder);
        ASSERT_TRUE(cv::imwrite((folder / "p.tif").string(), cv::Mat(c.h, c.w, CV_8UC1, cv::Scalar(128))));
        std::vector<std::string> args = c.options;
        for (const std::string& a : {std::string("--out"), (folder / "o").string(), folder.string()}) args.push_back(a);
        const auto run = batch(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("8193"), std::string::npos) << run.err;
    }
    // 64 rows of a 1280 × 1024 picture lie below today's cut: the whole cut is analysed.
    ASSERT_TRUE(writeSyntheticMicrograph(images() / "tall.tif", 3, 1280, 1024));
    const auto run = batch({"--data-bar", "64", "--quiet", "--out", out("tall").string(), images().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string notes = readFile(out("tall") / "OutFiles/LastRun/LastInput.txt");
    EXPECT_NE(notes.find("Analysed = 1280 x 950 = 1216000 pixels"), std::string::npos) << notes;
}

TEST_F(KelvoBatch, ExitCodesTellUsageFromImageFailures) {
    addGoodImages(1);
    writeFile(dir.path() / "badcalib.ini", "[SizeCalib]\n100um=0\n");
    fs::create_directories(dir.path() / "empty");
    const std::string o = out("o").string();
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--ini", ini().string(), "--out", o, images().string()}, 0},
        {{"--ini", ini().string(), "--out", o, "--quiet", (dir.path() / "empty").string()}, 1},
        {{"--ini", ini().string()}, 2},
        {{"--ini", ini().string(), "--jobs", "0", images().string()}, 2},
        {{"--ini", ini().string(), "--frobnicate", images().string()}, 2},
        {{"--ini", (dir.path() / "missing.ini").string(), images().string()}, 2},
        {{"--ini", (dir.path() / "badcalib.ini").string(), "--out", o, images().string()}, 2},
        {{"--ini", ini().string(), "--out", o, (dir.path() / "nowhere").string()}, 2},
    };
    for (const auto& c : cases) {
        const auto run = probe::runProgram(kBatch, c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(run.exitCode, c.code) << line << "\n" << run.err;
    }
    // --quiet over an empty folder says only that nothing was processed, yet the report
    // over empty lists is made.
    const auto quiet = probe::runProgram(kBatch, cases[1].args);
    EXPECT_EQ(quiet.err, "kelvo-batch: no image was processed: " + (dir.path() / "empty").string() +
                             " holds no *.tif or *.tiff file\n");
    EXPECT_EQ(readFile(out("o") / "OutFiles/LastRun/LastBatchAreaFreq%.txt"), "");
    // The same into a fresh folder: the run record of the empty run is written there too.
    std::vector<std::string> fresh = cases[1].args;
    fresh[3] = out("fresh").string();
    EXPECT_EQ(probe::runProgram(kBatch, fresh).err, quiet.err);
    EXPECT_FALSE(fs::is_empty(out("fresh") / "OutFiles/Runs"));
}

// A value that cannot be right would fall back to its default for every image, or leave
// classes empty: the batch does not start, and says which key holds what.
TEST_F(KelvoBatch, SettingsThatCannotBeRightAreRefusedWithTheirKeyAndValue) {
    addGoodImages(1);
    const std::string huge = "1" + std::string(100000, '0');
    const struct {
        std::string ini;
        std::string said;
    } cases[] = {
        {"[SizeCalib]\n100um=nan\n", "SizeCalib/100um: \"nan\" is not a number"},
        {"[SizeCalib]\n100um=inf\n", "SizeCalib/100um: \"inf\" is not a number"},
        {"[SizeCalib]\n100um=1e308\n", "SizeCalib/100um: 1e308 is out of range"},
        {"[SizeCalib]\n100um=" + huge + "\n", "characters) is out of range; it must be from 0.01 to 10000000 pixels"},
        {"[BinThrMicro]\nbthr3=500\nbthr4=80\n", "BinThrMicro/bthr3 = 500 is not below BinThrMicro/bthr4 = 80"},
        {"[Basic]\nImageType=9\n", "Basic/ImageType: 9 is out of range; it must be from 1 to 3"},
        {"[Basic]\nImageType=0\n", "Basic/ImageType: 0 is out of range"},
        {"[Methods]\nPoreSize=x\n", "Methods/PoreSize: \"x\" is not a whole number"},
        {"[Advanced]\nDataBar=sometimes\n", "Advanced/DataBar: \"sometimes\" is no data bar choice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini.substr(0, 60));
        writeFile(ini(), c.ini);
        const fs::path o = out("refused");
        const auto run = batch({"--out", o.string(), images().string()});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_LT(run.err.size(), 400u) << "a huge value is not repeated whole";
        EXPECT_FALSE(fs::exists(o)) << "nothing is written before the settings are read";
    }
    // Keys a batch does not use stay the window's business.
    writeFile(ini(), "[Display]\nTask2=abc\n[SizeCalib]\nMagIndex=99\n");
    const auto run = batch({"--out", out("kept").string(), "--quiet", images().string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(KelvoBatch, TerminalGetsABarPlainOutputGetsLines) {
    addGoodImages(2);
    // `script` gives the program a terminal; its output comes back on standard output.
    const std::string command =
        kBatch + " --ini '" + ini().string() + "' --out '" + out("tty").string() + "' '" + images().string() + "'";
    const auto tty = probe::runProgram("script", {"-qec", command, "/dev/null"});
    ASSERT_EQ(tty.exitCode, 0) << tty.out;
    EXPECT_NE(tty.out.find("\r\033[K["), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("   2/2  "), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find(" img/s  "), std::string::npos) << tty.out;
    EXPECT_EQ(tty.out.find("done\r\n"), std::string::npos) << "no plain lines on a terminal";

    const auto piped = batch({"--out", out("pipe").string(), images().string()});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_NE(piped.err.find("kelvo-batch: [1/2] " + (images() / "img_0.tif").string() + " done\n"), std::string::npos)
        << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos);
}

}  // namespace

namespace {

// Splits a blank-separated table into cells, with the heading as row 0. A blank inside a path
// would make further cells, so the image folder's path must have none.
std::vector<std::vector<std::string>> tableRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        rows.push_back(row);
    }
    return rows;
}

TEST_F(KelvoBatch, RealMicrographsAreAnalysedWholeWithoutTheirDataBarAndWithTheirOwnScale) {
    // The TIFFs as they are; the two bitmaps as TIFFs of the same pixels, since a batch
    // lists TIFF files.
    for (const char* name : {"Filename.tif", "Sample.tif", "sample_1.tif"})
        fs::copy_file(kRealImages / name, images() / name);
    for (const char* name : {"test_pore1", "test_pore2"})
        ASSERT_TRUE(
            cv::imwrite((images() / (std::string(name) + ".tif")).string(),
                        cv::imread((kRealImages / (std::string(name) + ".bmp")).string(), cv::IMREAD_GRAYSCALE)));
    // The default image type, whose adaptive threshold suits pictures of every scale.
    writeFile(ini(), "[SizeCalib]\n100um=258\n[Basic]\nImageType=2\nProfile=5\n");
    const auto run = batch({"--jobs", "3", "--whole-picture", "--data-bar", "auto", "--scale-from-file", "--quiet",
                            "--out", out("whole").string(), images().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // Sizes, bars and scales as the source list of the test data gives them.
    const struct {
        const char* name;
        int width, height, analysedHeight, barRows;
        const char* scale;  // pixels per 100 µm and where from
    } expected[] = {
        {"Filename.tif", 1024, 768, 670, 98, "36310.8 file"},   {"Sample.tif", 1024, 768, 691, 77, "184162 file"},
        {"sample_1.tif", 1536, 1103, 1024, 79, "741.312 file"}, {"test_pore1.tif", 1280, 960, 896, 64, "258 typed"},
        {"test_pore2.tif", 1280, 960, 896, 64, "258 typed"},
    };
    const auto inputs = tableRows(readFile(out("whole") / "OutFiles" / "_Inputs.txt"));
    const auto cum = tableRows(readFile(out("whole") / "OutFiles" / "_AreaCum%.txt"));
    ASSERT_EQ(inputs.size(), 6u);
    ASSERT_EQ(cum.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        const auto& row = inputs[i + 1];
        ASSERT_EQ(row.size(), 11u);
        EXPECT_EQ(row[10], (images() / e.name).string());
        EXPECT_EQ(row[0] + " " + row[1] + " " + row[3] + " " + row[4] + " " + row[5],
                  std::to_string(e.width) + " " + std::to_string(e.height) + " " + std::to_string(e.width) + " " +
                      std::to_string(e.analysedHeight) + " " + std::to_string(e.barRows));
        EXPECT_EQ(row[6] + " " + row[7], e.scale);
        // The bar is no pore any more: the pore share of the analysed area is that of a
        // porous picture, neither empty nor the whole.
        const double porosity = std::stod(cum[i + 1][8]);
        EXPECT_GT(porosity, 5.0);
        EXPECT_LT(porosity, 75.0);
    }
    const std::string last = readFile(out("whole") / "OutFiles" / "LastRun" / "LastInput.txt");
    EXPECT_NE(last.find("Data bar = rows 896 to 959 left out (64 rows, found in the picture)"), std::string::npos)
        << last;

    // Refused options name what they want.
    const auto bad = batch({"--data-bar", "lots", images().string()});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--data-bar needs auto, off or a number of rows"), std::string::npos) << bad.err;
    const auto help = probe::runProgram(kBatch, {"--help"});
    for (const char* option : {"--whole-picture", "--data-bar auto|off|ROWS", "--scale-from-file"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST_F(KelvoBatch, ContrastSegmentationIsChosenByOptionOrSettingsAndRecorded) {
    fs::copy_file(kRealImages / "sample_1.tif", images() / "sample_1.tif");
    writeFile(ini(), "[SizeCalib]\n100um=258\n[Basic]\nImageType=2\nProfile=5\n[Advanced]\nSegmentation=contrast\n");
    const auto run =
        batch({"--whole-picture", "--data-bar", "auto", "--quiet", "--out", out("c").string(), images().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto legacy = batch({"--whole-picture", "--data-bar", "auto", "--quiet", "--segmentation", "legacy", "--out",
                               out("l").string(), images().string()});
    ASSERT_EQ(legacy.exitCode, 0) << legacy.err;
    const auto porosity = [&](const char* name) {
        return std::stod(tableRows(readFile(out(name) / "OutFiles" / "_AreaCum%.txt"))[1][8]);
    };
    // The shading that the legacy method takes for one huge pore is matrix to the contrast one.
    EXPECT_LT(porosity("c"), 40.0);
    EXPECT_GT(porosity("l"), porosity("c") + 10.0);
    for (const auto& [name, method] : {std::pair<const char*, const char*>{"c", "contrast"}, {"l", "legacy"}}) {
        std::string record;
        for (const auto& e : fs::directory_iterator(out(name) / "OutFiles/Runs")) record = readFile(e.path());
        EXPECT_NE(record.find(std::string("\"segmentation\": \"") + method + "\""), std::string::npos) << record;
    }
    // The pore mask of the last run is the contrast method's.
    const cv::Mat mask =
        cv::imread((out("c") / "OutFiles/LastRun/LastExtractWhite.png").string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(mask.empty());
    EXPECT_NEAR(100.0 * cv::countNonZero(mask) / mask.total(), porosity("c"), 0.05);

    const auto bad = batch({"--segmentation", "fancy", images().string()});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("--segmentation needs legacy or contrast, not \"fancy\""), std::string::npos) << bad.err;
    writeFile(ini(), "[SizeCalib]\n100um=258\n[Advanced]\nSegmentation=fancy\n");
    const auto badFile = batch({"--out", out("x").string(), images().string()});
    EXPECT_EQ(badFile.exitCode, 2);
    EXPECT_NE(badFile.err.find("Advanced/Segmentation: \"fancy\" is no segmentation; it must be legacy or contrast."),
              std::string::npos)
        << badFile.err;
    const auto help = probe::runProgram(kBatch, {"--help"});
    EXPECT_NE(help.out.find("--segmentation legacy|contrast"), std::string::npos);
}

// At the size the program takes anyway, --whole-picture has nothing more to include, so both runs
// must give the same files. A difference here means that the option altered the analysis itself.
TEST_F(KelvoBatch, WholePictureAt1280x950ChangesNoByte) {
    addGoodImages(3);
    const auto cut = batch({"--jobs", "2", "--out", out("cut").string(), images().string()});
    const auto whole = batch({"--jobs", "2", "--whole-picture", "--out", out("whole").string(), images().string()});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const auto a = outputs(out("cut"));
    const auto b = outputs(out("whole"));
    EXPECT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) EXPECT_TRUE(b.count(name) && b.at(name) == bytes) << name;
}

// The command line as QCommandLineParser takes it: every refusal names the fault in one
// line with the way to the usage, and exits 2; --version and -h answer at once.
TEST_F(KelvoBatch, CommandLineRefusalsAreOneLineThatPointsToHelp) {
    struct Refused {
        std::vector<std::string> args;
        const char* says;
    };
    const std::string folder = images().string();
    const Refused cases[] = {
        {{"--bogus", folder}, "kelvo-batch: unknown option --bogus\n"},
        {{"-x", folder}, "kelvo-batch: unknown option -x\n"},
        {{"--quiet=yes", folder}, "kelvo-batch: unknown option --quiet=yes\n"},
        {{folder, "--jobs"}, "kelvo-batch: --jobs needs a value\n"},
        {{"--jobs=0", folder}, "kelvo-batch: --jobs needs a whole number from 1 to 1024, not \"0\"\n"},
        {{"--segmentation", "fancy", folder}, "kelvo-batch: --segmentation needs legacy or contrast, not \"fancy\"\n"},
        {{folder, folder}, "kelvo-batch: only one FOLDER may be given\n"},
        {{"--quiet"}, "kelvo-batch: no FOLDER given\n"},
        {{"--shard", "0/2", folder}, "kelvo-batch: --shard needs --out DIR"},
        {{"merge", "--out"}, "kelvo-batch merge: --out needs a value\n"},
        {{"merge", "--out", folder, "--again=1"}, "kelvo-batch merge: unknown option --again=1\n"},
        {{"merge", "--out", folder}, "kelvo-batch merge: merge needs the shards' output folders\n"},
    };
    for (const Refused& c : cases) {
        std::vector<std::string> args = c.args;
        if (args.front() != "merge") args.insert(args.begin(), {"--ini", ini().string()});
        const auto run = probe::runProgram(kBatch, args);
        const std::string command = c.args.front() == "merge" ? "kelvo-batch merge" : "kelvo-batch";
        SCOPED_TRACE(c.says);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Try \"" + command + " --help\""), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("usage:"), std::string::npos) << run.err;
        EXPECT_EQ(lineCount(run.err), 2);
    }

    // "--opt=VALUE", and "--" before the FOLDER.
    const auto run = batch({"--quiet", "--jobs=1", "--out=" + out("o").string(), "--", folder});
    EXPECT_EQ(run.exitCode, 1) << run.err;  // the folder holds no image yet
    EXPECT_NE(run.err.find("no image was processed: " + folder), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(out("o") / "OutFiles")) << run.err;

    const auto version = probe::runProgram(kBatch, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("kelvo-batch ") + kKelvoVersion + "\n");
    const auto help = probe::runProgram(kBatch, {"--help"});
    const auto shortHelp = probe::runProgram(kBatch, {"-h"});
    EXPECT_EQ(shortHelp.exitCode, 0);
    EXPECT_EQ(shortHelp.out, help.out);
    EXPECT_EQ(help.out.rfind("usage: kelvo-batch ", 0), 0u);
}

}  // namespace

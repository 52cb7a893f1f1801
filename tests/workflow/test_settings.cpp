// The settings file as one value: defaults, fallbacks, what is written and what is left.
#include "QtPicture.h"
#include <QImage>
#include "IniFile.h"
#include "ProcessRun.h"
#include "Session.h"
#include "Settings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Each test works on an ini file in its own temporary folder. ini() builds a new IniFile at every
// call, so a read after a write starts from the file and not from an object that still holds the
// values.
class SettingsFile : public ::testing::Test {
protected:
    TempDir tmp;
    // Initialised from tmp, so it must stay declared after it: members are initialised in the
    // order of declaration.
    std::filesystem::path file = tmp.path() / "KelvoExplorer.ini";
    // Replaces the whole file. The stream is a temporary that closes at the end of the statement,
    // so the text is on disk before the next ini().
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    IniFile ini() const { return IniFile(QString::fromStdString(file.string())); }
};

TEST_F(SettingsFile, AnEmptyFileGivesEveryDefault) {
    write("");
    const Settings s = readSettings(ini());
    EXPECT_EQ(s.lastLoad, "Sample.tif");
    EXPECT_FALSE(s.report);
    EXPECT_EQ(s.magIndex, 2);
    EXPECT_EQ(s.sizeCalib, "258");
    EXPECT_TRUE(s.removeSmall);
    EXPECT_TRUE(s.removeLarge);
    EXPECT_EQ(s.profile, 5);
    EXPECT_EQ(s.imageType, 2);
    EXPECT_EQ(s.poreSize, 1);
    EXPECT_EQ(s.poreAppear, 1);
    EXPECT_EQ(s.model3d, 2);
    for (bool bin : s.bins) EXPECT_TRUE(bin);
    EXPECT_EQ(s.limits.binThr, (std::array<double, 7>{3, 8, 20, 80, 100, 150, 300}));
    EXPECT_EQ(s.limits.tooLargeThr, 29600);
    for (bool task : s.displayTasks) EXPECT_FALSE(task);
    EXPECT_FALSE(s.displayIntermediate);
}

// The fallback for a bad choice is not the default for a missing key: a missing ImageType reads as
// 2, but an ImageType of 7 is shown as 1. In the same way PoreSize falls back to 2, although its
// default is 1.
TEST_F(SettingsFile, ChoicesOutsideTheirRangeKeepTheDesignChoiceWhenShown) {
    struct Case {
        const char* text;
        int imageType, poreSize, poreAppear, model3d;
    } const cases[] = {
        {"[Basic]\nImageType=3\n[Methods]\nPoreSize=3\nPoreAppear=2\n3DModel=1\n", 3, 3, 2, 1},
        {"[Basic]\nImageType=7\n[Methods]\nPoreSize=9\nPoreAppear=0\n3DModel=x\n", 1, 2, 2, 2},
        {"[Basic]\nImageType=0\n[Methods]\nPoreSize=-1\nPoreAppear=3\n3DModel=0\n", 1, 2, 2, 2},
    };
    for (const Case& c : cases) {
        write(c.text);
        const Settings stored = readSettings(ini());
        // Reading keeps the stored number, and only asShown replaces one outside its range, so the
        // two steps are kept apart here.
        const Settings shown = stored.asShown();
        EXPECT_EQ(shown.imageType, c.imageType) << c.text;
        EXPECT_EQ(shown.poreSize, c.poreSize) << c.text;
        EXPECT_EQ(shown.poreAppear, c.poreAppear) << c.text;
        EXPECT_EQ(shown.model3d, c.model3d) << c.text;
    }
    write("[Basic]\nImageType=7\n");
    EXPECT_EQ(readSettings(ini()).imageType, 7);  // as stored, for whoever shows it
}

TEST_F(SettingsFile, WrittenValuesReadBackAndTheRestOfTheFileStays) {
    // The comment line and the unusable bthr3 are there to show that writing changes single keys
    // and does not rebuild the file.
    write("; notes\n[Files]\nLastLoad=/data/a.tif\n[BinThrMicro]\nbthr3=zz\n");
    Settings s;
    s.lastLoad = "/elsewhere/b.tif";  // only the load writes it
    s.report = true;
    s.magIndex = 4;
    s.sizeCalib = "abc";  // the field's text, as typed
    s.removeSmall = false;
    s.profile = 6;
    s.imageType = 3;
    s.poreSize = 2;
    s.poreAppear = 2;
    s.model3d = 1;
    s.bins[4] = false;
    s.displayTasks[1] = true;
    s.displayIntermediate = true;
    {
        // The block ends the writer's life before the file is opened again for the checks.
        IniFile file = ini();
        writeSettings(s, file);
    }
    // This local hides the fixture's path of the same name until the end of the test.
    const IniFile file = ini();
    const Settings back = readSettings(file);
    EXPECT_EQ(back.lastLoad, "/data/a.tif");
    EXPECT_TRUE(back.report);
    EXPECT_EQ(back.magIndex, 4);
    // The raw key holds what was typed, while the typed reading on the next line falls back, so a
    // bad entry survives in the file without reaching a run.
    EXPECT_EQ(file.readString("SizeCalib", "100um", ""), "abc");
    EXPECT_EQ(back.sizeCalib, "258");  // not a number: the default
    EXPECT_FALSE(back.removeSmall);
    EXPECT_TRUE(back.removeLarge);
    EXPECT_EQ(back.profile, 6);
    EXPECT_EQ(back.imageType, 3);
    EXPECT_EQ(back.poreSize, 2);
    EXPECT_EQ(back.poreAppear, 2);
    EXPECT_EQ(back.model3d, 1);
    EXPECT_FALSE(back.bins[4]);
    EXPECT_TRUE(back.bins[3]);
    EXPECT_TRUE(back.displayTasks[1]);
    EXPECT_TRUE(back.displayIntermediate);
    // The default of 20 was in use for this limit, but it must not overwrite the text in the file.
    EXPECT_EQ(file.readString("BinThrMicro", "bthr3", ""), "zz");
    // rfind with position 0 can match only at the very start, so this checks that the comment is
    // still the first line.
    EXPECT_EQ(readFile(file.fileName().toStdString()).rfind("; notes\n", 0), 0u);

    // No type chosen: the stored one stays.
    s.imageType = 0;
    {
        IniFile again = ini();
        writeSettings(s, again);
    }
    EXPECT_EQ(readSettings(ini()).imageType, 3);
}

TEST_F(SettingsFile, AdvancedChoicesAndDecimalsReadBackAndStayOutUntilSet) {
    using M = DataBarChoice::Mode;
    write("[SizeCalib]\n100um=184162.1\n[BinThrMicro]\nbthr1=0.05\nbthr2=0.5\nbthr3=0.01\n");
    Settings s = readSettings(ini());
    EXPECT_EQ(s.sizeCalib, "184162.1");  // a decimal calibration is kept as written
    // The lower bound is included: 0.05 is accepted, and 0.01 below is not.
    EXPECT_EQ(s.limits.binThr[0], 0.05);
    EXPECT_EQ(s.limits.binThr[1], 0.5);  // once read as the default 3
    EXPECT_EQ(s.limits.binThr[2], 20);   // below 0.05: the default, and named for the run
    // The value in use is already the default 20, so this text is the only trace that the file
    // asked for something else.
    EXPECT_EQ(s.limits.problem,
              "BinThrMicro/bthr3: 0.01 is out of range; it must be from 0.05 to 1000000000 \u00b5m\u00b2.");
    EXPECT_TRUE(s.input == InputOptions{});  // all off by default

    // Off, a file without the choices gets none; set, all three are written and read back.
    {
        IniFile file = ini();
        writeSettings(s, file);
    }
    EXPECT_EQ(readFile(file.string()).find("[Advanced]"), std::string::npos);
    // The order matters: the plain InputOptions{} comes last, when the keys already exist, so
    // switching everything off has to write "off" over them and not skip them as it did for the
    // file without the section.
    for (const InputOptions& options :
         {InputOptions{true, {M::Auto, 0}, true}, InputOptions{false, {M::Rows, 64}, false}, InputOptions{}}) {
        s.input = options;
        {
            IniFile file = ini();
            writeSettings(s, file);
        }
        EXPECT_TRUE(readSettings(ini()).input == options) << options.dataBar.text();
        EXPECT_TRUE(runControls(readSettings(ini()), 1).input == options);
    }
    EXPECT_EQ(ini().readString("Advanced", "DataBar", ""), "off");  // once there, kept up to date

    write("[Advanced]\nWholePicture=1\nDataBar=sometimes\nScaleFromFile=0\n[SizeCalib]\n100um=0.001\n");
    s = readSettings(ini());
    EXPECT_TRUE(s.input.wholePicture);
    EXPECT_EQ(s.input.dataBar.mode, M::Off);  // unreadable: the bar stays, as always
    EXPECT_EQ(s.sizeCalib, "258");            // out of range: the default
}

// Every key of the table: an unusable value is named with its key, whatever its kind, and
// changes nothing but that key's own value.
TEST_F(SettingsFile, EveryUnusableValueIsNamedWithItsKey) {
    const Settings defaults;
    for (const settings::Key& k : settings::keys()) {
        // Any text is a value for such a key, so "zz" would not be a problem there.
        if (k.kind == settings::Kind::Text) continue;
        SCOPED_TRACE(k.name().toStdString());
        write("[" + k.section.toStdString() + "]\n" + k.key.toStdString() + "=zz\n");
        const Settings s = readSettings(ini());
        ASSERT_EQ(s.problems.size(), 1u);
        // Compares addresses, so settings::keys() has to hand out the same table at each call, and
        // a problem points into that table instead of holding a copy.
        EXPECT_EQ(s.problems[0].key, &k);
        EXPECT_TRUE(s.problems[0].message.startsWith(k.name() + ": \"zz\" is ")) << s.problems[0].message.toStdString();
        // All recorded values are compared, so a bad key that disturbed a neighbour would show up
        // here too.
        EXPECT_EQ(settings::recordValues(s), settings::recordValues(defaults));
    }
    write("");
    EXPECT_TRUE(readSettings(ini()).problems.empty());
    EXPECT_EQ(settings::recordValues(readSettings(ini())), settings::recordValues(defaults));

    // A number out of range keeps what the window shows; limits out of order keep theirs.
    write("[Basic]\nImageType=9\n[SizeCalib]\nMagIndex=12\n[BinThrMicro]\nbthr3=500\nbthr4=80\n");
    const Settings s = readSettings(ini());
    EXPECT_EQ(s.imageType, 9);
    EXPECT_EQ(s.magIndex, 12);
    // Out of order is treated differently from out of range: 500 and 80 are each allowed, so both
    // are kept as written and only the problem text tells that they do not rise.
    EXPECT_EQ(s.limits.binThr[2], 500);
    EXPECT_EQ(s.limits.binThr[3], 80);
    EXPECT_EQ(s.limits.problem,
              "BinThrMicro/bthr3 = 500 is not below BinThrMicro/bthr4 = 80: the class limits "
              "must rise from bthr1 to bthr7, or classes stay empty.");
    EXPECT_EQ(settings::readClassLimits(ini()).problem, s.limits.problem);
    // One each for the image type, the magnification and the class limits; the two limits that
    // clash share a single entry.
    ASSERT_EQ(s.problems.size(), 3u);
    const std::vector<settings::Problem> batch = batchProblems(s);  // the magnification is the window's
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].message, "Basic/ImageType: 9 is out of range; it must be from 1 to 3.");
    EXPECT_EQ(batch[1].message.toStdString(), s.limits.problem);
}

// The close writes a class limit only where the window's value differs from the one it showed.
TEST_F(SettingsFile, ClassLimitsAreWrittenOnlyWhereChanged) {
    write("[BinThrMicro]\nbthr2=zz\nbthr3=20\n");
    // Taken before any change, as the reference that writeSettings compares each limit with. The
    // unusable bthr2 is in it as its default, 8.
    const Settings shown = readSettings(ini());
    Settings s = shown;
    {
        IniFile file = ini();
        writeSettings(s, file, &shown);
    }
    // The limit in use equals the one shown, so the bad text stays, and on the next line a limit
    // the file never had is not added with its default.
    EXPECT_EQ(ini().readString("BinThrMicro", "bthr2", ""), "zz");
    EXPECT_EQ(ini().readString("BinThrMicro", "bthr5", "<none>"), "<none>");
    s.limits.binThr[2] = 0.25;
    // Differs from the 8 that was shown, so it replaces "zz"; otherwise the reading below would
    // still report a problem. The three new limits also rise, 0.1, 0.2, 0.25, and stay below the
    // default 80 of bthr4.
    s.limits.binThr[1] = 0.2;
    s.limits.binThr[0] = 0.1;
    s.limits.tooLargeThr = 40000.5;
    {
        IniFile file = ini();
        writeSettings(s, file, &shown);
    }
    const settings::ClassLimits back = settings::readClassLimits(ini());
    EXPECT_EQ(back.problem, "");
    EXPECT_EQ(back.binThr[0], 0.1);
    EXPECT_EQ(back.binThr[2], 0.25);
    EXPECT_EQ(back.tooLargeThr, 40000.5);
    EXPECT_EQ(ini().readString("BinThrMicro", "bthr4", "<none>"), "<none>");
}

TEST_F(SettingsFile, SegmentationIsLegacyUnlessTheFileChoosesAnother) {
    write("[Basic]\nProfile=5\n");
    Settings s = readSettings(ini());
    EXPECT_TRUE(s.segmentation == SegmentationChoice{});
    EXPECT_TRUE(s.problems.empty());
    {
        IniFile file = ini();
        writeSettings(s, file);
    }
    EXPECT_EQ(ini().readString("Advanced", "Segmentation", ""), "");  // absent stays absent

    // The method is read without regard to case or surrounding spaces. Touching pores are split
    // unless the file says 0, and an unknown method falls back to legacy but leaves a problem
    // behind.
    const struct {
        const char* text;
        SegmentationMethod method;
        bool split;
        bool problem;
    } cases[] = {
        {"Segmentation=contrast\nSplitTouching=0", SegmentationMethod::Contrast, false, false},
        {"Segmentation= Contrast \n", SegmentationMethod::Contrast, true, false},
        {"Segmentation=legacy\n", SegmentationMethod::Legacy, true, false},
        {"Segmentation=watershed\n", SegmentationMethod::Legacy, true, true},
    };
    for (const auto& c : cases) {
        write(std::string("[Advanced]\n") + c.text + "\n");
        s = readSettings(ini());
        EXPECT_EQ(s.segmentation.method, c.method) << c.text;
        EXPECT_EQ(s.segmentation.splitTouching, c.split) << c.text;
        EXPECT_EQ(s.problems.size(), c.problem ? 1u : 0u) << c.text;
        EXPECT_TRUE(runControls(s, 2).segmentation == s.segmentation);
    }
    // s still holds the last case of the loop, the unknown method, so that case has to stay last.
    ASSERT_EQ(batchProblems(s).size(), 1u);  // a batch refuses it
    EXPECT_EQ(batchProblems(s)[0].message.toStdString(),
              "Advanced/Segmentation: \"watershed\" is no segmentation; it must be legacy or contrast.");

    // Chosen in the window: written, and read back.
    s.segmentation = {SegmentationMethod::Contrast, false};
    // Starts again from a file without the section: a choice other than the default must add the
    // key, where the default above left it absent.
    write("[Basic]\nProfile=5\n");
    {
        IniFile file = ini();
        writeSettings(s, file);
    }
    EXPECT_EQ(ini().readString("Advanced", "Segmentation", ""), "contrast");
    EXPECT_TRUE(readSettings(ini()).segmentation == s.segmentation);
}

// One setting fans out into several flags. Profile 3 turns on area and volume but not 3D, image
// type 2 sets the second of three type flags, and pore appearance 2 clears poreAppear1. The run
// mode comes from the caller, not from the settings.
TEST(SettingsRun, RunControlsFollowTheSettings) {
    Settings s;
    s.profile = 3;
    s.imageType = 2;
    s.poreAppear = 2;
    s.removeLarge = false;
    s.bins[0] = false;
    s.sizeCalib = "300";
    const RunControls c = runControls(s, 2);
    EXPECT_TRUE(c.showArea);
    EXPECT_TRUE(c.showVolume);
    EXPECT_FALSE(c.show3D);
    EXPECT_FALSE(c.bevelType1Visible);
    EXPECT_TRUE(c.bevelType2Visible);
    EXPECT_FALSE(c.bevelType3Visible);
    EXPECT_FALSE(c.poreAppear1);
    EXPECT_TRUE(c.removeSmall);
    EXPECT_FALSE(c.removeLarge);
    EXPECT_FALSE(c.bins[0]);
    EXPECT_TRUE(c.bins[1]);
    EXPECT_EQ(c.runMode, 2);
    EXPECT_EQ(c.sizeCalib, "300");
    s.imageType = 0;  // no type frame: the record keeps its type
    const RunControls none = runControls(s, 1);
    EXPECT_FALSE(none.bevelType1Visible || none.bevelType2Visible || none.bevelType3Visible);
}

// The picture is loaded by the session itself and then offered to the library, here replaced by
// calls that record their names. A refusal by the library does not make the load fail, but it
// keeps later enhancing away from the picture.
TEST(SessionExchange, APictureTheLibraryRefusesStaysAsItIs) {
    TempDir tmp;
    const std::filesystem::path image = tmp.path() / "a.tif";
    QImage picture(40, 30, QImage::Format_Grayscale8);
    picture.fill(90);
    ASSERT_TRUE(picture.save(QString::fromStdString(image.string()), "TIFF"));

    // The fake calls hold a reference to this list, so it is declared before the session and
    // outlives it.
    std::vector<std::string> calls;
    KelvoImageCalls fake;
    fake.loadImage = [&](const char*) {
        calls.push_back("load");
        return -1;
    };
    fake.saveImage = [&](const char*) {
        calls.push_back("save");
        return 0;
    };
    fake.enhanceImage = [&](int) {
        calls.push_back("enhance");
        return 0;
    };
    Session session(Session::Folders{tmp.path(), tmp.path() / "tmp.bmp"}, fake);
    QString error;
    ASSERT_TRUE(session.load(QString::fromStdString(image.string()), &error)) << error.toStdString();
    EXPECT_EQ(std::string(session.lastFileName()), image.string());
    session.enhance(2);
    // The whole list is compared: after the refused load neither a save nor an enhance may reach
    // the library.
    EXPECT_EQ(calls, std::vector<std::string>{"load"});
    EXPECT_EQ(toQImage(session.picture()), picture);

    EXPECT_FALSE(session.load(QString::fromStdString((tmp.path() / "missing.tif").string()), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(std::string(session.lastFileName()), image.string());  // a failed load changes nothing
    // An overlong name is reported by an exception and not by false with an error text, so a
    // caller of load has two kinds of failure to handle.
    EXPECT_THROW(session.load(QString(300, QLatin1Char('x')), &error), std::runtime_error);
}

}  // namespace

// A user who clicks anything in any order: seeded random sequences of what the window
// offers (loads of good and hostile files, the steps and the runs, batches, the chart,
// histogram, 3D and Pores windows, settings with invalid values, page switches, clean-up,
// export, windows closed in odd orders, clicks while a run is under way, restarts on a
// settings file gone bad), each step followed by the checks of what the window must show.
//
// The seeds in the test list run in every test run. More seeds, or the one of a failure:
//   KELVO_MONKEY_SEEDS=1-500 [KELVO_MONKEY_STEPS=40] test_monkey --gtest_filter='*Seeds*'
#include "QtPicture.h"
#include "AppTestSupport.h"
#include "FileListBox.h"
#include "HandTiff.h"
#include "MainForm.h"
#include "MessageBoxes.h"
#include "OutputFolders.h"
#include "PoresView.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "WindowTiling.h"
#include "ui_MainForm.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

/// Records the documents and pages the window asks the desktop to open.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // setUrlHandler calls the slot by its name, so "open" must stay a slot of a Q_OBJECT class
    // with this exact name. The handlers hold for the whole process: while they are set, a URL of
    // these four schemes passed to QDesktopServices lands in urls and no browser, viewer or mail
    // program starts.
    OpenedUrls() {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~OpenedUrls() override {
        for (const char* scheme : {"file", "http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList urls;
public slots:
    void open(const QUrl& url) { urls << url.toString(); }
};

/// Ends the process with the step under way when a step takes far longer than any should:
/// a hang is a fault, and the trace names how it was reached.
class Watchdog {
public:
    explicit Watchdog(int seconds) : limit_(seconds), thread_([this] { watch(); }) {}
    // stop_ has to be set before the join, since watch() ends only when it sees the flag. The join
    // can take up to one sleep of 200 ms.
    ~Watchdog() {
        stop_ = true;
        thread_.join();
    }
    // Restarts the time limit. Text and time change under one lock because watch() reads both from
    // its own thread and would otherwise pair a new name with an old time.
    void step(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        what_ = what;
        since_ = std::chrono::steady_clock::now();
    }

private:
    // Polls five times a second, so a hang is reported at most about 200 ms after the limit has
    // passed. The lock is taken after the sleep and released at the end of each round, so step()
    // never waits for a whole sleep.
    void watch() {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::lock_guard<std::mutex> lock(mutex_);
            if (std::chrono::steady_clock::now() - since_ > std::chrono::seconds(limit_)) {
                std::fprintf(stderr, "HANG: no step ended within %d s; under way: %s\n", limit_, what_.c_str());
                std::fflush(stderr);
                // The main thread is stuck and can't return through the test, so the whole process
                // is ended from here. The text is flushed first because abort() need not write out
                // buffered output.
                std::abort();
            }
        }
    }
    const int limit_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string what_ = "start";
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
    // Must stay the last member: members are built in the order they are declared, and the thread
    // starts at once and reads limit_, stop_, mutex_, what_ and since_.
    std::thread thread_;
};

// The ten result tables: each processed image adds one line to the eight that every run
// writes, and one to the two batch lists in a batch.
const char* const kTables[] = {"OutFiles/_Raw/_AreaFreq.txt",   "OutFiles/_AreaFreq%.txt",
                               "OutFiles/_Raw/_AreaCum.txt",    "OutFiles/_AreaCum%.txt",
                               "OutFiles/_Raw/_VolumeFreq.txt", "OutFiles/_VolumeFreq%.txt",
                               "OutFiles/_Raw/_VolumeCum.txt",  "OutFiles/_VolumeCum%.txt"};
const char* const kBatchLists[] = {"OutFiles/LastRun/LastBatchAreaFreq%.txt", "OutFiles/LastRun/LastBatchAreaCum%.txt"};

// Counts line ends, so a last line without one is not counted: "a\nb" gives 1. A file that can't
// be opened gives -1, which keeps a missing table apart from an empty one with 0.
int lineCount(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : -1;
}

// Windows that are closed but not yet deleted don't count, as only visible ones are taken. The
// result is a list of its own, so a caller can close windows while going through it.
QList<QWidget*> libraryWindows() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (LibraryWindowTiling::isLibraryWindow(w) && w->isVisible()) out << w;
    return out;
}

// The fixture for both ways to run seeds: SetUp() lays out a program folder with pictures, run()
// plays one seed against a real main window, and check() follows each step. It takes no test
// parameter itself, so that a plain TEST_F can use it as well as MonkeySeed.
class Monkey : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // The program folder as delivered: patterns, guides, converter, plotter, fonts.
        for (const auto& entry : fs::directory_iterator(KELVO_PROGRAM_FOLDER)) {
            const std::string name = entry.path().filename().string();
            // Results left in the delivered folder would change the line counts that check()
            // compares, and a left settings file would change the first start. The output folders
            // are made anew below and run() writes its own settings file.
            if (name == "OutFiles" || name == "KelvoExplorer.ini" || name == "slurm") continue;
            fs::copy(entry.path(), root() / name, fs::copy_options::recursive);
        }
        makeOutputFolders();
        for (const char* folder : {"images", "deep", "hostile", "batch", "out"}) fs::create_directory(root() / folder);

        // Being in this list decides whether an error box is allowed, and the comparison is by the
        // text of the path. A picture must therefore be given to the window in just the form
        // image() returns. Pattern03.tif comes with the copied program folder; the other seven are
        // written below.
        good_ = QStringList{image("images/a.tif"),
                            image("images/b ż ółć.tif"),
                            image("images/small.tif"),
                            image("deep/wide.tif"),
                            image("deep/sixteen.tif"),
                            image("deep/float.tif"),
                            image("RefPatterns/Pattern03.tif"),
                            image("batch/one.tif")};
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "a.tif", 11));
        // The name holds letters outside ASCII, so the path is built from UTF-8 explicitly; a
        // plain char string would be read in the system's own encoding on Windows.
        ASSERT_TRUE(writeSyntheticMicrograph(fs::u8path(path("images/b ż ółć.tif").toStdString()), 12));
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "small.tif", 13, 1024, 768));
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "deep" / "wide.tif", 14, 1700, 1100));
        {
            cv::Mat grey = cv::imread((root() / "images" / "a.tif").string(), cv::IMREAD_GRAYSCALE);
            cv::Mat sixteen, floating;
            // Spreads the 8-bit greys over the 16-bit range without clipping: 0 becomes 1000 and
            // 255 becomes 255 * 200 + 1000 = 52000, below the limit of 65535.
            grey.convertTo(sixteen, CV_16U, 200.0, 1000);
            // The float picture holds greys from 0.0 to 1.0, as 255 / 255 = 1.
            grey.convertTo(floating, CV_32F, 1.0 / 255.0);
            ASSERT_TRUE(cv::imwrite((root() / "deep" / "sixteen.tif").string(), sixteen));
            ASSERT_TRUE(cv::imwrite((root() / "deep" / "float.tif").string(), floating));
        }
        ASSERT_TRUE(writeSyntheticMicrograph(root() / "batch" / "one.tif", 21));
        ASSERT_TRUE(writeSyntheticMicrograph(fs::u8path(path("batch/dwa ł.tif").toStdString()), 22));
        // Only the eight-byte TIFF header: it says the first directory starts at byte 8, which is
        // where the file ends. The length is given because the bytes contain zeros, at which a
        // plain C string would stop. The file lies beside two readable pictures of the batch
        // folder.
        writeFile("batch/broken.tif", QByteArray("II*\0\x08\0\0\0", 8));

        // Files no picture reader should take, and pictures too small or too odd to analyse.
        const fs::path h = root() / "hostile";
        ASSERT_TRUE(writeSyntheticMicrograph(h / "truncated.tif", 15));
        // Half the bytes are kept, so the file begins like a real picture and breaks off inside.
        fs::resize_file(h / "truncated.tif", fs::file_size(h / "truncated.tif") / 2);
        std::ofstream(h / "zero.tif").close();
        writeFile("hostile/text.tif", "not a picture\n");
        writeFile("hostile/header.tif", QByteArray("II*\0\x08\0\0\0", 8));
        // 100000 x 100000 is 10,000,000,000 pixels, more than a 32-bit number can count. The next
        // file has only 70,000,000, but one side of 70000 is beyond the 65535 of a 16-bit number.
        ASSERT_TRUE(writeHandTiff((h / "huge.tif").string(), 100000, 100000));
        ASSERT_TRUE(writeHandTiff((h / "wider.tif").string(), 70000, 1000));
        {
            const cv::Mat a = cv::imread((root() / "images" / "a.tif").string(), cv::IMREAD_GRAYSCALE);
            // imwrite chooses the format by the extension, so the picture is written under its
            // true one and then renamed. The result is a sound PNG with a name that says TIFF; the
            // BMP below is made the same way.
            ASSERT_TRUE(cv::imwrite((h / "png.png").string(), a));
            fs::rename(h / "png.png", h / "png.tif");
            ASSERT_TRUE(cv::imwrite((h / "bmp.bmp").string(), a));
            fs::rename(h / "bmp.bmp", h / "bmp.tif");
            ASSERT_TRUE(cv::imwrite((h / "one.tif").string(), cv::Mat(1, 1, CV_8UC1, cv::Scalar(90))));
            // row() and col() only give a view into the big picture; clone() makes a picture of
            // its own that is one pixel high or wide.
            ASSERT_TRUE(cv::imwrite((h / "row.tif").string(), a.row(0).clone()));
            ASSERT_TRUE(cv::imwrite((h / "column.tif").string(), a.col(0).clone()));
            ASSERT_TRUE(cv::imwrite((h / "flat.tif").string(), cv::Mat(950, 1280, CV_8UC1, cv::Scalar(128))));
            ASSERT_TRUE(cv::imwrite((h / "black.tif").string(), cv::Mat(950, 1280, CV_8UC1, cv::Scalar(0))));
        }
        // A path that exists and ends in .tif but can't be read as a file. The list below also
        // names missing.tif, which is never created.
        fs::create_directory(h / "folder.tif");
        for (const char* name :
             {"truncated.tif", "zero.tif", "text.tif", "header.tif", "huge.tif", "wider.tif", "png.tif", "bmp.tif",
              "one.tif", "row.tif", "column.tif", "flat.tif", "black.tif", "folder.tif", "missing.tif"})
            hostile_ << image(QString("hostile/") + name);
        // Here the folder is absent too, not just the file.
        hostile_ << image("gone/away.tif");
    }
    // Also cleans up after a run() that a failed ASSERT ended early, when window and answers are
    // still there. The window goes first, while the answers can still reply to a box it shows on
    // closing; left to the member destructors the order would be the reverse, as answers is
    // declared after w.
    void TearDown() override {
        if (w) w->close();
        w.reset();
        answers.reset();
        ProgramFolderTest::TearDown();
    }

    QString image(const QString& name) const { return path(name); }

    // ---- one seed ----
    void run(unsigned seed, int steps);

    std::unique_ptr<TFormMain> w;
    QStringList good_, hostile_;

private:
    using Action = std::function<void()>;
    // The weight is a share of the sum of all weights in the list, not a percentage. The name is
    // only a pointer, so it has to be a string literal or something else that outlives the choice.
    struct Choice {
        const char* name;
        int weight;
        Action act;
    };
    void start();
    void restart();
    void say(const std::string& text);
    void toWork();
    bool onWork() const;
    void click(TBtnEnh* b);
    void loadByName(const QString& file);
    void changeSetting();
    void garbleSettingsFile();
    void closeSomeWindow();
    void later(const std::function<void()>& what);
    void check();
    QString settingsSummary(const Settings& s) const;
    Choice pick(const std::vector<Choice>& choices);
    // Gives 0 to n - 1; n must be above 0, because the remainder by 0 is undefined. Each call uses
    // up one number of rng_, so an added or removed call changes everything that follows in the
    // same seed.
    int below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    // Returns a reference into the vector, which must not be empty. A vector made in the call
    // itself lives only to the end of that full expression, so use the result there or copy it.
    template <class T>
    const T& any(const std::vector<T>& v) {
        return v[static_cast<size_t>(below(static_cast<int>(v.size())))];
    }

    std::mt19937 rng_;
    // Replies to boxes and file dialogs draw from a generator of their own, so that one box more
    // or less does not shift the choice of the later steps.
    std::mt19937 answers_;
    std::string step_;
    std::vector<std::string> trace_;
    std::unique_ptr<DialogAnswers> answers;
    std::unique_ptr<OpenedUrls> opened_;
    Watchdog* dog_ = nullptr;
    std::vector<Choice> quick_;
    int pending_ = 0;           // impatient clicks still to come
    bool expectError_ = false;  // an error box is the right answer to this step
    int errorBoxes_ = 0;
};

// Flushed line by line, so that the trace is complete up to the last action even when the process
// crashes or the watchdog aborts it.
void Monkey::say(const std::string& text) {
    trace_.push_back(text);
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
}

// The window before must already be reset: make_unique builds the new one before the assignment
// would free the old, and two would exist for a moment. When the new window asks to end it is not
// shown, and the caller has to test endRequested().
void Monkey::start() {
    pending_ = 0;  // the clicks meant for the window before are gone with it
    w = std::make_unique<TFormMain>(app);
    if (w->endRequested()) return;
    w->show();
    w->activateWindow();
    QTest::qWait(1);
}

bool Monkey::onWork() const { return controlsOf(*w)->PageControl->currentWidget() == controlsOf(*w)->TabSheet_Work; }

void Monkey::toWork() {
    if (!onWork()) controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Work);
}

// A user clicks only what is on screen: the Work page first, then its button if shown.
void Monkey::click(TBtnEnh* b) {
    // A button on a page that is not current counts as not visible, so the page has to be switched
    // before the test below. A hidden or disabled button is no failure; the step just does
    // nothing.
    toWork();
    if (!b->isVisible() || !b->isEnabled()) {
        say(std::string("    (not clickable: ") + b->objectName().toStdString() + ")");
        return;
    }
    QTest::mouseClick(b, Qt::LeftButton);
}

// Whatever is not in good_ may raise an error box. The flag only permits the box and does not
// demand it, so a hostile file that loads after all passes. It is set before the click because the
// box is judged inside it.
void Monkey::loadByName(const QString& file) {
    w->setOpenPictureFileName(file);
    expectError_ = !good_.contains(file);
    click(controlsOf(*w)->BtnEnh1_Reload);
}

void Monkey::changeSetting() {
    Ui::TFormMain& ui = *controlsOf(*w);
    controlsOf(*w)->PageControl->setCurrentWidget(ui.TabSheet_Settings);
    const std::vector<QCheckBox*> boxes = {ui.CheckBox1,
                                           ui.CheckBox4,
                                           ui.CheckBox8,
                                           ui.CheckBoxRemoveSmall,
                                           ui.CheckBoxRemoveLarge,
                                           ui.CheckBoxReport,
                                           ui.CheckBoxShowArea,
                                           ui.CheckBoxShowVolume,
                                           ui.CheckBoxShow3D,
                                           ui.CheckBoxWholePicture,
                                           ui.CheckBoxScaleFromFile};
    const std::vector<QRadioButton*> radios = {ui.RadioButtonMethodsPoreSize1,   ui.RadioButtonMethodsPoreSize2,
                                               ui.RadioButtonMethodsPoreSize3,   ui.RadioButtonMethodsPoreAppear1,
                                               ui.RadioButtonMethodsPoreAppear2, ui.RadioButtonMethodsVEllipsoid,
                                               ui.RadioButtonMethodsVBrightness};
    // Text at the edges of number reading: 1e309 is beyond the largest double, 99999999999 beyond
    // 32 bits, "12,5" has a decimal comma, and " 100 " has spaces around a good number.
    const std::vector<QString> calibrations = {"258",         "0",   "-5",    "abc", "",    "1e309",  "12,5",
                                               "99999999999", "3.7", " 100 ", "nan", "inf", "0.0001", "86"};
    // Eight equal draws: 0 and 1 both toggle a check box, which gives that 2 in 8, and each other
    // case has 1 in 8.
    switch (below(8)) {
        case 7: {
            // The class limits and the too-large limit: typed, and marked where they cannot be right.
            QLineEdit* const limits[] = {ui.EditThr1, ui.EditThr2, ui.EditThr3, ui.EditThr4,
                                         ui.EditThr5, ui.EditThr6, ui.EditThr7, ui.EditTooLargeThr};
            QLineEdit* e = limits[below(8)];
            const std::vector<QString> texts = {"0.5",         "0",   "-3",  "abc", "",       "1e309", "2,5",
                                                "99999999999", "300", "nan", " 8 ", "0.0001", "20",    "150"};
            const QString text = any(texts);
            // Climbs from the field through its parents; indexOf() is -1 for all but the one that
            // is a page of the settings tabs, and that page is brought to the front. The typing
            // then goes to a field on screen.
            for (QWidget* p = e; p; p = p->parentWidget())
                if (ui.PageControlSettings->indexOf(p) >= 0) ui.PageControlSettings->setCurrentWidget(p);
            say("    " + e->objectName().toStdString() + " \"" + text.toStdString() + "\"");
            e->selectAll();
            QTest::keyClicks(e, text);
            // Typing an empty text sends no key, so the selected old text would stay; clear()
            // removes it.
            if (text.isEmpty()) e->clear();
            // Tab moves the focus on, which makes the line edit report its editing as finished. In
            // the other half of the draws the text is left in the field with the entry still open.
            if (below(2)) QTest::keyClick(e, Qt::Key_Tab);
            break;
        }
        case 0:
        case 1: {
            QCheckBox* b = any(boxes);
            for (QWidget* p = b; p; p = p->parentWidget())
                if (ui.PageControlSettings->indexOf(p) >= 0) ui.PageControlSettings->setCurrentWidget(p);
            // The right page is in front by now, so a box still invisible is hidden by the window
            // itself and no user could click it.
            if (!b->isVisible()) {
                say("    (not shown: " + b->objectName().toStdString() + ")");
                break;
            }
            say("    toggle " + b->objectName().toStdString());
            b->click();
            break;
        }
        case 2: {
            QRadioButton* r = any(radios);
            say("    choose " + r->objectName().toStdString());
            r->click();
            break;
        }
        case 3: {
            // Runs from -1 to count - 1: with five entries below(6) - 1 gives -1 to 4. The -1
            // means that nothing is selected.
            const int index = below(ui.ComboBoxMagni->count() + 1) - 1;
            say("    magnification " + std::to_string(index));
            ui.ComboBoxMagni->setCurrentIndex(index);
            break;
        }
        case 4: {
            const QString text = any(calibrations);
            say("    calibration \"" + text.toStdString() + "\"");
            ui.EditSizeCalib->selectAll();
            QTest::keyClicks(ui.EditSizeCalib, text);
            if (text.isEmpty()) ui.EditSizeCalib->clear();
            break;
        }
        case 5: {
            const int index = below(ui.ComboBoxDataBar->count());
            say("    data bar " + std::to_string(index));
            ui.ComboBoxDataBar->setCurrentIndex(index);
            // The number of rows is set only with the entry at index 2. setValue() clamps to the
            // range of the spin box, so 5000 may arrive as its maximum.
            if (index == 2) ui.SpinBoxDataBarRows->setValue(any(std::vector<int>{0, 1, 40, 949, 5000}));
            break;
        }
        case 6: {
            QLabel* const types[] = {ui.ImageType1, ui.ImageType2, ui.ImageType3};
            const int t = below(3);
            say("    image type " + std::to_string(t + 1));
            // The three type pictures are labels that get a real mouse event, not buttons with
            // click(), so their page is shown first.
            ui.PageControlSettings->setCurrentIndex(0);
            QTest::mouseClick(types[t], Qt::LeftButton);
            break;
        }
    }
}

// Values a hand-edited or damaged settings file may hold.
void Monkey::garbleSettingsFile() {
    const std::vector<std::pair<const char*, const char*>> keys = {
        {"Basic", "Profile"},    {"Basic", "ImageType"},       {"SizeCalib", "MagIndex"},
        {"SizeCalib", "100um"},  {"Methods", "PoreSize"},      {"Methods", "PoreAppear"},
        {"Methods", "3DModel"},  {"BinThrMicro", "bthr3"},     {"BinThrMicro", "TooLargeThr"},
        {"Advanced", "DataBar"}, {"Advanced", "WholePicture"}, {"Files", "LastLoad"},
        {"Display", "Task6"},    {"HistoBins", "bin2"},        {"Work", "Report"}};
    // 2147483648 and -2147483649 lie one step outside the 32-bit int range on either side, and
    // 1e999 is beyond a double. The text of 3000 characters tests length; the trace shows only its
    // first 20.
    const std::vector<QString> values = {
        "abc", "-1", "99",          "",    "1e999",          "0x10", "2147483648",      " 7 ",
        "nan", "0",  "-2147483649", "3.5", "/nowhere/x.tif", "ż",    QString(3000, 'x')};
    IniFile ini(iniPath());
    // One to four entries are spoiled. This runs while no window exists, so nothing a closing
    // window saves can cover the bad values.
    for (int n = 1 + below(4); n > 0; --n) {
        const auto& [section, key] = any(keys);
        const QString value = any(values);
        say(std::string("    settings file: [") + section + "] " + key + "=" + value.left(20).toStdString());
        ini.writeString(section, key, value);
    }
}

void Monkey::restart() {
    // Taken while the window still lives, as it is what the next window is compared with.
    const Settings before = w->currentSettings();
    w->close();
    EXPECT_TRUE(libraryWindows().isEmpty()) << "library windows outlive the main window";
    w.reset();
    EXPECT_TRUE(libraryWindows().isEmpty()) << "library windows outlive the main window";
    // Of six equal draws, 0 and 1 spoil single entries, 2 spoils the whole file, and 3 to 5 leave
    // it alone. Only in that last half of the cases can the settings be expected to come back
    // unchanged.
    const int damage = below(6);
    if (damage <= 1) garbleSettingsFile();
    if (damage == 2) {
        // A settings file gone whole: binary bytes, empty, missing, or a folder in its place.
        const QByteArray ini = readFile("KelvoExplorer.ini");
        const int how = below(4);
        say("    settings file: " + std::string(how == 0   ? "binary"
                                                : how == 1 ? "empty"
                                                : how == 2 ? "gone"
                                                           : "a folder"));
        QFile::remove(iniPath());
        if (how == 0) writeFile("KelvoExplorer.ini", QByteArray("\xff\xfe[\0Basic\n=\x01\x02\nProfile\0=7\n[\n", 24));
        if (how == 1) writeFile("KelvoExplorer.ini", "");
        if (how == 3) QDir(dir.path()).mkdir("KelvoExplorer.ini");
        start();
        if (w->endRequested()) {
            // Told and ended, nothing saved: the user puts the file back and starts again.
            EXPECT_TRUE(how >= 2) << "a settings file that could be read was refused";
            w.reset();
            // A folder of this name would block the writing of the file. For a file that is just
            // gone, rmdir() fails without effect.
            QDir(dir.path()).rmdir("KelvoExplorer.ini");
            writeFile("KelvoExplorer.ini", ini);
            start();
        }
        ASSERT_FALSE(w->endRequested());
        return;
    }
    start();
    ASSERT_FALSE(w->endRequested());
    if (damage <= 1) return;
    // What was shown comes back as it was.
    const Settings after = w->currentSettings();
    EXPECT_EQ(settingsSummary(after), settingsSummary(before));
}

QString Monkey::settingsSummary(const Settings& s) const {
    // The calibration as the next run reads it: text that is no number reads as the default.
    QStringList parts;
    // Everything goes into one text in a fixed order, so a failed comparison prints both lists and
    // the place of the difference tells the setting. Flags appear as 0 or 1.
    parts << QString::number(s.report) << QString::number(s.magIndex) << QString::number(s.removeSmall)
          << QString::number(s.removeLarge) << QString::number(s.profile) << QString::number(s.imageType)
          << QString::number(s.poreSize) << QString::number(s.poreAppear) << QString::number(s.model3d)
          << QString::number(s.displayIntermediate) << QString::number(s.input.wholePicture)
          << QString::fromStdString(s.input.dataBar.text()) << QString::number(s.input.scaleFromFile);
    for (bool b : s.bins) parts << QString::number(b);
    for (bool b : s.displayTasks) parts << QString::number(b);
    return parts.join(',');
}

void Monkey::closeSomeWindow() {
    QList<QWidget*> open = libraryWindows();
    // The Pores window is reached through the main window's own pointer, which may be null, and it
    // is offered only while visible.
    if (w->PoresView && w->PoresView->isVisible()) open << w->PoresView;
    if (open.isEmpty()) {
        say("    (no window open)");
        return;
    }
    QWidget* victim = open[below(open.size())];
    // The title is read before close(), since a window may delete itself on closing.
    say("    close \"" + victim->windowTitle().toStdString() + "\"");
    victim->close();
}

// An impatient click: runs once the current step serves the event loop (a batch does, so
// does a box), as a user's click would be taken then; never through an open modal box.
void Monkey::later(const std::function<void()>& what) {
    // The delay is 0 to 399 ms. The caller must queue this before the click it is to interrupt,
    // since that click may not return until its run has ended.
    const int delay = below(400);
    ++pending_;
    // With the window as context, Qt drops the call if the window is destroyed first; start() then
    // sets the count back. The function is captured by copy, because the caller's object is gone
    // when the timer fires.
    QTimer::singleShot(delay, w.get(), [this, what] {
        // Counted down before the action runs, so that a blocked click and one that starts a long
        // command both count as delivered, and run() does not wait for them in vain.
        --pending_;
        if (QApplication::activeModalWidget()) {
            say("    (impatient click blocked by a box)");
            return;
        }
        what();
    });
}

void Monkey::check() {
    // Adds seed and step to each failure below. The ASSERT that follows leaves only check(); the
    // loop in run() stops because it asks for fatal failures.
    SCOPED_TRACE(step_);
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr) << "a box stays open";
    if (!w) return;
    const Session& s = sessionOf(*w);
    if (!s.imagePath().isEmpty()) {
        EXPECT_EQ(controlsOf(*w)->Label1_LastLoad->text(), s.imagePath()) << "the name shown is not the picture's";
    }
    if (!toQImage(w->picture()).isNull()) {
        // Compares sizes only, not pixels.
        EXPECT_EQ(controlsOf(*w)->Image1->pixmap(Qt::ReturnByValue).size(), toQImage(w->picture()).size())
            << "the picture shown is not the session's";
    }
    EXPECT_EQ(controlsOf(*w)->BtnEnh1_Batch->progress(), 0);
    EXPECT_EQ(runModeOf(*w), 0) << "a run mode outlived its run";
    // A note about a picture that cannot be analysed speaks of the picture shown.
    const QString note = w->runNote()->property("kelvoNoteText").toString();
    if (note.contains("can be viewed but not analysed")) {
        EXPECT_EQ(note, s.analysisNote()) << "stale note: " << note.toStdString();
    }
    // Every processed image has its line in each table, or none at all.
    int lines = -2;
    for (const char* table : kTables) {
        const int n = lineCount(path(table));
        if (lines == -2) lines = n;
        EXPECT_EQ(n, lines) << table << " is out of step with " << kTables[0];
    }
    // The batch lists are compared only with each other: runs outside a batch add nothing to them,
    // so their count can differ from that of the eight tables.
    const int list0 = lineCount(path(kBatchLists[0]));
    EXPECT_EQ(lineCount(path(kBatchLists[1])), list0);
    for (const char* folder : {"OutFiles/LastRun", "OutFiles/Reports/SingleRun", "OutFiles/Reports/BatchRun"})
        EXPECT_TRUE(QFileInfo(path(folder)).isDir() || !QFileInfo(path("OutFiles")).isDir()) << folder;
}

Monkey::Choice Monkey::pick(const std::vector<Choice>& choices) {
    int total = 0;
    for (const Choice& c : choices) total += c.weight;
    // Walks along the weights until the draw falls within one. With weights 10, 7 and 2 a draw of
    // 12 passes the first, leaving 2, which is below 7, so the second is taken. The weights must
    // add up to more than 0; the loop then always returns.
    int r = below(total);
    for (const Choice& c : choices) {
        if (r < c.weight) return c;
        r -= c.weight;
    }
    return choices.back();
}

void Monkey::run(unsigned seed, int steps) {
    rng_.seed(seed);
    // A different start value from the same seed, so that a seed fixes both sequences: seed 3
    // gives 3 * 7919 + 1 = 23758. Overflow of an unsigned number just wraps round.
    answers_.seed(seed * 7919u + 1);
    opened_ = std::make_unique<OpenedUrls>();
    // A local object, so its thread is joined on every way out of run(), including a failed
    // ASSERT.
    Watchdog dog(120);
    dog_ = &dog;

    // A settings file with every button shown and, by seed, some of the display choices.
    writeIni(QString("[Files]\nLastLoad=%1\n[Work]\nReport=%2\n[Basic]\nProfile=%3\nImageType=%4\n"
                     "[Methods]\nPoreSize=%5\n[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\n"
                     "Task7=1\n")
                 .arg(path("images/a.tif"))
                 .arg(below(2))
                 .arg(below(8))
                 .arg(1 + below(3))
                 .arg(1 + below(3))
                 .toUtf8());

    // Set up before start(), because the window may already show a box while it is being built.
    answers = std::make_unique<DialogAnswers>();
    answers->onBox = [this](const MessageRequest& r) {
        const QMessageBox::StandardButton options[] = {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No,
                                                       QMessageBox::Cancel};
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        // Draws again until the answer is a button the box really has. A box with buttons must
        // offer one of these four, so a new kind of button has to be added to options. A box
        // without buttons gets NoButton.
        while (answer == QMessageBox::NoButton && r.buttons) {
            const QMessageBox::StandardButton b = options[answers_() % 4];
            if (r.buttons & b) answer = b;
        }
        QString text = r.text.left(110);
        text.replace('\n', ' ');
        say("    box " + r.objectName.toStdString() + " \"" + r.title.toStdString() + "\": " + text.toStdString() +
            " -> " + std::to_string(int(answer)));
        // A calibration that is no number stops a run with a message naming it.
        if (r.objectName == "ErrorMessageBox" && !r.text.contains("Size calibration: ")) {
            // An EXPECT, since an ASSERT can't be used in a function that returns a value.
            EXPECT_TRUE(expectError_) << "unexpected error box in " << step_ << ": " << r.text.toStdString();
        }
        return answer;
    };
    // One dialog in four is cancelled with an empty name. Opening draws from 8 good and 16 hostile
    // paths together, so about one file in three is good, and the flag for the error box follows
    // the file drawn.
    answers->onFile = [this](const FileRequest& r) {
        if (answers_() % 4 == 0) {
            say("    file dialog " + r.objectName.toStdString() + ": cancel");
            return QString();
        }
        QString file;
        if (!r.save) {
            std::vector<QString> pool;
            for (const QString& f : good_) pool.push_back(f);
            for (const QString& f : hostile_) pool.push_back(f);
            file = pool[answers_() % pool.size()];
            expectError_ = !good_.contains(file);
        } else {
            // The first two can be written; the third lies in a folder that does not exist, and
            // the last is a folder itself.
            const QString targets[] = {path("out/saved.bmp"), path("out/saved ż.tif"), path("gone/saved.bmp"),
                                       path("out")};
            file = targets[answers_() % 4];
            expectError_ = true;  // a place that cannot be written is told in a box
        }
        say("    file dialog " + r.objectName.toStdString() + ": " + file.toStdString());
        return file;
    };

    start();
    ASSERT_FALSE(w->endRequested());

    Ui::TFormMain* ui = controlsOf(*w);
    // The weights add up to 94, so loading a good picture comes in about 11 of 100 steps. The
    // actions ask controlsOf(*w) for each control when they run and must not keep pointers from
    // outside, because a restart replaces the window and all its controls.
    std::vector<Choice> choices = {
        {"load a good picture", 10, [this] { loadByName(any(std::vector<QString>(good_.begin(), good_.end()))); }},
        {"load a hostile file", 7, [this] { loadByName(any(std::vector<QString>(hostile_.begin(), hostile_.end()))); }},
        {"Reload", 2,
         [this] {
             // The name is read from the window, as a dialog or another step may have changed it
             // since the last load.
             expectError_ = !good_.contains(w->openPictureFileName());
             click(controlsOf(*w)->BtnEnh1_Reload);
         }},
        {"Load through the dialog", 3, [this] { click(controlsOf(*w)->BtnEnh1_Load); }},
        {"Save through the dialog", 2, [this] { click(controlsOf(*w)->BtnEnh1_Save); }},
        {"Correct", 2, [this] { click(controlsOf(*w)->BtnEnh1_Correct); }},
        {"Enh", 5, [this] { click(controlsOf(*w)->BtnEnh1_Enhance); }},
        {"Proc", 6, [this] { click(controlsOf(*w)->BtnEnh1_Process); }},
        {"Measure", 1, [this] { click(controlsOf(*w)->BtnEnh1_Measure); }},
        {"Statistics", 1, [this] { click(controlsOf(*w)->BtnEnh1_Statistics); }},
        {"Single Run", 6, [this] { click(controlsOf(*w)->BtnEnh1_Single); }},
        {"Batch", 3, [this] { click(controlsOf(*w)->BtnEnh1_Batch); }},
        {"Stop during a batch", 3,
         [this] {
             // Queued before the batch is started. The box is looked up only when the timer fires,
             // because it does not exist yet and the batch may be over by then.
             later([this] {
                 QProgressDialog* box = w->findChild<QProgressDialog*>("BatchProgressBox");
                 QPushButton* stop = box && box->isVisible() ? box->findChild<QPushButton*>() : nullptr;
                 say(stop ? "    Stop" : "    (no batch under way)");
                 if (stop) QTest::mouseClick(stop, Qt::LeftButton);
             });
             click(controlsOf(*w)->BtnEnh1_Batch);
         }},
        {"Excel export", 1, [this] { click(controlsOf(*w)->BtnEnh1_Excel); }},
        {"Clean", 2, [this] { click(controlsOf(*w)->BtnEnh1_Erase); }},
        {"histogram (double click on the picture)", 2,
         [this] {
             toWork();
             QTest::mouseDClick(controlsOf(*w)->Image1, Qt::LeftButton, {}, QPoint(below(600), below(400)));
         }},
        {"click on the picture", 2,
         [this] {
             toWork();
             QTest::mouseClick(controlsOf(*w)->Image1, Qt::LeftButton, {}, QPoint(below(1280), below(950)));
         }},
        {"open the Pores window", 3,
         [this] {
             QAction* pores = w->findChild<QAction*>("Pores");
             pores->trigger();
             // The order matters: the window may not exist, and without pores below() would get 0.
             // Pores are numbered from 1 here, so with 5 of them the draw gives 1 to 5.
             if (w->PoresView && w->PoresView->poreCount() > 0 && below(2))
                 w->PoresView->selectPore(1 + below(w->PoresView->poreCount()));
         }},
        {"close a window", 5, [this] { closeSomeWindow(); }},
        {"close every library window", 1,
         [this] {
             for (QWidget* lw : libraryWindows()) lw->close();
         }},
        {"pattern thumbnail double click", 2,
         [this] {
             toWork();
             const int n = 1 + below(15);
             say("    pattern " + std::to_string(n));
             expectError_ = false;
             QTest::mouseDClick(w->imagePattern(n), Qt::LeftButton);
         }},
        {"change a setting", 8, [this] { changeSetting(); }},
        {"switch page", 4,
         [this] {
             controlsOf(*w)->PageControl->setCurrentIndex(below(controlsOf(*w)->PageControl->count()));
             controlsOf(*w)->PageControlSettings->setCurrentIndex(below(controlsOf(*w)->PageControlSettings->count()));
         }},
        {"the same button twice", 3,
         [this] {
             TBtnEnh* const buttons[] = {controlsOf(*w)->BtnEnh1_Enhance, controlsOf(*w)->BtnEnh1_Process,
                                         controlsOf(*w)->BtnEnh1_Single,  controlsOf(*w)->BtnEnh1_Batch,
                                         controlsOf(*w)->BtnEnh1_Reload,  controlsOf(*w)->BtnEnh1_Correct};
             TBtnEnh* b = buttons[below(6)];
             say("    twice " + b->objectName().toStdString());
             // Reload may read whichever file was named last, a hostile one included, so an error
             // box is allowed for both clicks.
             expectError_ = expectError_ || b == controlsOf(*w)->BtnEnh1_Reload;
             // The second click is queued first: if the command of the first serves the event
             // loop, it arrives in the middle of it, and otherwise after it.
             later([this, b] { click(b); });
             click(b);
         }},
        {"a click while a run is under way", 4,
         [this] {
             const Choice during = pick(quick_);
             say(std::string("    during: ") + during.name);
             later(during.act);
             click(below(2) ? controlsOf(*w)->BtnEnh1_Batch : controlsOf(*w)->BtnEnh1_Single);
         }},
        {"close and start again", 3, [this] { restart(); }},
        {"a user guide from the menu", 1,
         [this] { (below(2) ? controlsOf(*w)->English : controlsOf(*w)->Polish)->trigger(); }},
        {"the makers' logo", 1,
         [this] {
             controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Welcome);
             QTest::mouseClick(controlsOf(*w)->Image0_Orlent, Qt::LeftButton);
         }},
        {"Try update", 1,
         [this] {
             controlsOf(*w)->PageControl->setCurrentWidget(controlsOf(*w)->TabSheet_Welcome);
             QTest::mouseClick(controlsOf(*w)->BtnEnh0_Update, Qt::LeftButton);
             // Cancel as soon as it shows, or a little later.
             TBtnEnh* cancel = w->findChild<TBtnEnh*>("BtnEnh0_UpdateCancel");
             if (cancel && below(2)) {
                 QTest::qWait(below(300));
                 // Asked again after the wait, since the download may have ended meanwhile and
                 // taken its button away.
                 say(cancel->isVisible() ? "    Cancel the download" : "    (no download under way)");
                 if (cancel->isVisible()) QTest::mouseClick(cancel, Qt::LeftButton);
             }
         }},
    };
    (void)ui;
    // What an impatient click may do. None of these destroys the window, as the click can run
    // inside one of its commands; "close the main window" only closes it, and the loop below
    // resets it afterwards. The list is filled after choices, which works because the actions read
    // quick_ only when they run.
    quick_ = {
        {"Single Run", 1, [this] { click(controlsOf(*w)->BtnEnh1_Single); }},
        {"Proc", 1, [this] { click(controlsOf(*w)->BtnEnh1_Process); }},
        {"Enh", 1, [this] { click(controlsOf(*w)->BtnEnh1_Enhance); }},
        {"Clean", 1, [this] { click(controlsOf(*w)->BtnEnh1_Erase); }},
        {"Batch", 1, [this] { click(controlsOf(*w)->BtnEnh1_Batch); }},
        {"load a good picture", 1, [this] { loadByName(good_[below(good_.size())]); }},
        {"load a hostile file", 1, [this] { loadByName(hostile_[below(hostile_.size())]); }},
        {"close a window", 1, [this] { closeSomeWindow(); }},
        {"change a setting", 1, [this] { changeSetting(); }},
        {"switch page", 1,
         [this] { controlsOf(*w)->PageControl->setCurrentIndex(below(controlsOf(*w)->PageControl->count())); }},
        {"open the Pores window", 1, [this] { w->findChild<QAction*>("Pores")->trigger(); }},
        {"close the main window", 1, [this] { w->close(); }},
    };

    // An ASSERT in restart() or check() leaves only that function, so the loop has to ask for it.
    // Failed EXPECTs let the seed go on and show what follows.
    for (int i = 0; i < steps && !HasFatalFailure(); ++i) {
        const Choice c = pick(choices);
        step_ = "seed " + std::to_string(seed) + " step " + std::to_string(i) + ": " + c.name;
        say(step_);
        dog.step(step_);
        // Cleared before the action, which sets it again if an error box would be right; a
        // permission from the step before must not hide a wrong box.
        expectError_ = false;
        c.act();
        // What the step left in the event loop (tiling, queued clicks) runs before the checks.
        // An impatient click of this step comes within it, if not inside its command.
        if (!QTest::qWaitFor([this] { return pending_ == 0; }, 2000))
            say("    (an impatient click is still queued: it comes in the next step)");
        // One step in three pauses for 450 ms and the others for 20 ms, so the next step meets the
        // window both at rest and shortly after its last work.
        QTest::qWait(below(3) == 0 ? 450 : 20);
        // Closed by an impatient click: once the run has ended, the window is gone with its
        // windows; the user starts the program again.
        if (!w->isVisible()) {
            say("    (the window has closed: started again)");
            EXPECT_TRUE(libraryWindows().isEmpty()) << "library windows outlive the main window";
            // Reset before start(), so that the old window is gone before the new one is built.
            w.reset();
            start();
            ASSERT_FALSE(w->endRequested());
        }
        check();
    }
    // Gives the closing its own 120 seconds and its own name in the hang message.
    dog.step("closing");
    if (w) w->close();
    EXPECT_TRUE(libraryWindows().isEmpty());
    w.reset();
    // Comes after the window, which may still ask something while it closes.
    answers.reset();
    dog_ = nullptr;
}

}  // namespace

class MonkeySeed : public Monkey, public ::testing::WithParamInterface<unsigned> {};

TEST_P(MonkeySeed, RandomOrdersOfTheUsersActions) { run(GetParam(), 25); }

// Named by their seeds, so that a seed's name stays when seeds are added or left out.
INSTANTIATE_TEST_SUITE_P(Seeds, MonkeySeed, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u),
                         [](const ::testing::TestParamInfo<unsigned>& seed) {
                             // Seed 3 becomes "Seed3". GoogleTest allows only letters, digits and
                             // underscores in such a name, and each must be unique.
                             return "Seed" + std::to_string(seed.param);
                         });

// Many seeds in one go, when asked for: KELVO_MONKEY_SEEDS=FIRST-LAST.
TEST_F(Monkey, SeedsFromTheEnvironment) {
    const QString range = qEnvironmentVariable("KELVO_MONKEY_SEEDS");
    if (range.isEmpty()) GTEST_SKIP() << "KELVO_MONKEY_SEEDS not set";
    const QStringList ends = range.split('-');
    // A single number stands for both ends: "7" has no second part, so last is 7 too and one seed
    // runs. Text that is no number reads as 0.
    const unsigned first = ends[0].toUInt(), last = ends.value(1, ends[0]).toUInt();
    // The function gives 0 for a variable that is unset or no number, so these cases and negative
    // values all lead to 40 steps.
    const int steps = qEnvironmentVariableIntValue("KELVO_MONKEY_STEPS") > 0
                          ? qEnvironmentVariableIntValue("KELVO_MONKEY_STEPS")
                          : 40;
    // Stops after the first seed with any failure, so that its trace is the last thing printed.
    for (unsigned seed = first; seed <= last && !HasFailure(); ++seed) {
        std::printf("seed %u\n", seed);
        // Each seed starts with fresh output folders, as it would in a test of its own; the tables
        // of the seed before would otherwise carry over.
        QDir(path("OutFiles")).removeRecursively();
        makeOutputFolders();
        run(seed, steps);
    }
}

#include "test_monkey.moc"

// The single and batch runs in the real window (offscreen), with the real library.
#include "AppTestSupport.h"
#include "BatchRun.h"
#include "OutputLock.h"
#include "FileListBox.h"
#include "MainForm.h"
#include "OpenedUrls.h"
#include "OutputFolders.h"
#include "PdfProbe.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "ui_MainForm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <functional>
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const std::string kBatch = KELVO_BATCH_EXE;

const char* const kTables[] = {"OutFiles/_Raw/_AreaFreq.txt",   "OutFiles/_AreaFreq%.txt",
                               "OutFiles/_Raw/_AreaCum.txt",    "OutFiles/_AreaCum%.txt",
                               "OutFiles/_Raw/_VolumeFreq.txt", "OutFiles/_VolumeFreq%.txt",
                               "OutFiles/_Raw/_VolumeCum.txt",  "OutFiles/_VolumeCum%.txt"};
const char* const kLists[] = {"OutFiles/LastRun/LastBatchAreaFreq%.txt", "OutFiles/LastRun/LastBatchAreaCum%.txt"};

int lines(const QByteArray& text) { return text.count('\n'); }

/// Answers the batch confirmation with `answer` and confirms every other box, directly as
/// they are asked.
class BoxAnswers {
public:
    struct Box {
        QString name, text;
    };
    explicit BoxAnswers(QMessageBox::StandardButton answer) {
        answers_.onBox = [this, answer](const MessageRequest& r) {
            boxes.push_back({r.objectName, r.text});
            if (r.objectName != "BatchConfirmBox") return QMessageBox::Ok;
            EXPECT_EQ(r.buttons, QMessageBox::Yes | QMessageBox::No);
            return answer;
        };
    }
    std::vector<Box> boxes;
    QString textOf(const QString& name) const {
        for (const Box& b : boxes)
            if (b.name == name) return b.text;
        return {};
    }

private:
    DialogAnswers answers_;
};

class Runs : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        writeIni(
            "[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n"
            "[Basic]\nImageType=1\nProfile=5\n[Work]\nReport=1\n");
        makeOutputFolders();
        QDir(dir.path()).mkdir("images");
        w = std::make_unique<TFormMain>(app);
        w->show();
    }
    void TearDown() override {
        w.reset();
        ProgramFolderTest::TearDown();
    }
    QString images() const { return path("images"); }
    void addImages(int count, int first = 0) {
        for (int i = first; i < first + count; ++i)
            ASSERT_TRUE(writeSyntheticMicrograph((root() / "images" / ("img_" + std::to_string(i) + ".tif")), 300 + i));
    }
    /// Loads the first image, which points the batch list at the folder.
    void loadFirst() {
        w->setOpenPictureFileName(BatchImagePath(images(), ListBatchImages(images()).first()));
        w->BtnEnh1_LoadClick();
    }
    QStringList reports(const char* folder) const {
        return QDir(path(QString("OutFiles/Reports/") + folder)).entryList({"*.pdf"}, QDir::Files);
    }
    /// Leaves a picture in each of the four chart files.
    void writeCharts() {
        for (const char* name : {"LastAreaFreq%.png", "LastAreaCum%.png", "LastVolumeFreq%.png", "LastVolumeCum%.png"})
            ASSERT_TRUE(cv::imwrite((root() / "OutFiles/LastRun" / name).string(), cv::Mat(100, 200, CV_8UC3)));
    }
    std::unique_ptr<TFormMain> w;
};

TEST_F(Runs, ConfirmationWarnsOverTenImagesAndNoChangesNothing) {
    const struct {
        int images;
        bool warned;
    } cases[] = {{10, false}, {11, true}};
    for (const auto& c : cases) {
        QDir(images()).removeRecursively();
        QDir(dir.path()).mkdir("images");
        addImages(c.images);
        loadFirst();
        writeFile("OutFiles/LastRun/LastBatchAreaFreq%.txt", "kept\r\n");
        BoxAnswers answers(QMessageBox::No);
        w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
        const QString text = answers.textOf("BatchConfirmBox");
        EXPECT_EQ(text, BatchConfirmationText(images(), c.images));
        EXPECT_EQ(text.contains("Processing may take a while depending on your computer power"), c.warned);
        EXPECT_TRUE(text.contains(QString("Number of images found in this folder: %1\n").arg(c.images)));
        EXPECT_EQ(runModeOf(*w), 0);
        EXPECT_EQ(readFile("OutFiles/LastRun/LastBatchAreaFreq%.txt"), "kept\r\n");
        EXPECT_TRUE(reports("BatchRun").isEmpty());
        EXPECT_FALSE(QFile::exists(path("OutFiles/_AreaFreq%.txt")));
    }
}

TEST_F(Runs, BatchOfThreeFillsListsAndTablesAndReportsOnce) {
    addImages(3);
    loadFirst();
    for (const char* list : kLists) writeFile(list, "old line 1\r\nold line 2\r\n");
    OpenedUrls opened;
    BoxAnswers answers(QMessageBox::Yes);
    // The window serves its events between images: the bar is seen at each step.
    QList<int> progress{controlsOf(*w)->BtnEnh1_Batch->progress()};  // as the batch starts
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int p = controlsOf(*w)->BtnEnh1_Batch->progress();
        if (progress.isEmpty() || progress.last() != p) progress << p;
    });
    watch.start(0);
    w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
    watch.stop();

    // The bar moves as the images arrive (two may come within one event) and ends full.
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first(), 0);
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(runModeOf(*w), 0);  // 2 only while the batch ran: the lists below have its lines
    for (const char* list : kLists) EXPECT_EQ(lines(readFile(list)), 3) << list;
    for (const char* table : kTables) EXPECT_EQ(lines(readFile(table)), 4) << table;  // header + 3
    EXPECT_TRUE(reports("SingleRun").isEmpty()) << "no single report during a batch";
    ASSERT_EQ(reports("BatchRun").size(), 1);
    ASSERT_EQ(opened.files.size(), 1);
    EXPECT_EQ(opened.files[0], QDir(path("OutFiles/Reports/BatchRun")).filePath(reports("BatchRun")[0]));
    EXPECT_EQ(controlsOf(*w)->BtnEnh1_Batch->progress(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(sessionOf(*w).lastFileName()), BatchImagePath(images(), "img_2.tif"));
    EXPECT_EQ(answers.textOf("BatchRefusedBox"), "");
}

TEST_F(Runs, RefusedImagesAreLeftOutAndNamedOnce) {
    addImages(2);
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "img_1_small.tif", 5, 800, 600));
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "img_1_narrow.tif", 6, 1000, 950));
    loadFirst();
    BoxAnswers answers(QMessageBox::Yes);
    w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);

    for (const char* list : kLists) EXPECT_EQ(lines(readFile(list)), 2) << list;
    EXPECT_EQ(readFile("OutFiles/_AreaFreq%.txt").count("small"), 0);
    const QString message = answers.textOf("BatchRefusedBox");
    for (const char* name : {"img_1_small.tif", "img_1_narrow.tif"}) {
        EXPECT_TRUE(message.contains(BatchImagePath(images(), name))) << message.toStdString();
    }
    EXPECT_TRUE(message.contains("800 × 600")) << message.toStdString();
    EXPECT_TRUE(message.contains("1000 × 950")) << message.toStdString();
    EXPECT_TRUE(w->showProcessRefusals);
    int refusedBoxes = 0;
    for (const auto& b : answers.boxes) refusedBoxes += b.name == "BatchRefusedBox";
    EXPECT_EQ(refusedBoxes, 1);
    EXPECT_EQ(answers.boxes.size(), 2u) << "no box per refused image";
    EXPECT_EQ(reports("BatchRun").size(), 1);
}

// Stop in the progress box ends the batch at the next image: no other image starts, and the
// tables, lists and report hold what was done. The tables' lock, held until the Stop, keeps
// the one worker from starting more than three images (the Stop may even come before the
// first starts).
TEST_F(Runs, StopEndsTheBatchAtTheNextImageAndReportsWhatWasDone) {
    addImages(6);
    loadFirst();
    w->batchJobs = 1;
    OpenedUrls opened;
    BoxAnswers answers(QMessageBox::Yes);
    std::optional<OutputLock> tables(OutputLock::take(root() / "OutFiles", OutputLock::Kind::Append));
    QString lineBeforeStop;
    bool windowServed = false;
    QTimer::singleShot(0, w.get(), [&] {
        windowServed = true;
        auto* box = w->findChild<QProgressDialog*>("BatchProgressBox");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        lineBeforeStop = box->labelText();
        auto* stop = box->findChild<QPushButton*>();
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->text(), "Stop");
        QTest::mouseClick(stop, Qt::LeftButton);
        tables.reset();
    });
    w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
    ASSERT_TRUE(windowServed) << "the window served its events while the batch ran";
    EXPECT_TRUE(lineBeforeStop.contains("0 of 6 images done, 0 left out")) << lineBeforeStop.toStdString();
    const int done = lines(readFile(kLists[0]));
    EXPECT_LE(done, 3);
    for (const char* table : kTables) EXPECT_EQ(lines(readFile(table)), done > 0 ? done + 1 : 0) << table;
    ASSERT_EQ(reports("BatchRun").size(), 1);
    const QString note = w->findChild<QLabel*>("LabelRunNote")->text();
    EXPECT_TRUE(note.contains(QString(done == 1 ? "1 image" : QString::number(done) + " images") +
                              " done, 0 left out; stopped before its end"))
        << note.toStdString();
    EXPECT_EQ(QString::fromLocal8Bit(sessionOf(*w).lastFileName()),
              BatchImagePath(images(), "img_" + QString::number(std::max(done - 1, 0)) + ".tif"));
    EXPECT_EQ(controlsOf(*w)->BtnEnh1_Batch->progress(), 0);
}

// An unreadable file is left out like a refused one: the batch goes on and is reported.
TEST_F(Runs, UnreadableImageIsLeftOutAndTheBatchGoesOn) {
    addImages(1);
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "img_1_a_small.tif", 5, 800, 600));
    writeFile("images/img_1_broken.tif", "no TIFF");
    addImages(1, 2);
    loadFirst();
    OpenedUrls opened;
    BoxAnswers answers(QMessageBox::Yes);
    w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
    const QString message = answers.textOf("BatchRefusedBox");
    EXPECT_TRUE(message.contains(BatchImagePath(images(), "img_1_a_small.tif"))) << message.toStdString();
    EXPECT_TRUE(message.contains(BatchImagePath(images(), "img_1_broken.tif"))) << message.toStdString();
    for (const char* list : kLists) EXPECT_EQ(lines(readFile(list)), 2) << list;
    EXPECT_EQ(reports("BatchRun").size(), 1);
    EXPECT_EQ(opened.files.size(), 1);
    EXPECT_EQ(controlsOf(*w)->BtnEnh1_Batch->progress(), 0);
}

TEST_F(Runs, SingleRunReportsEvenWithProcessingDisabled) {
    addImages(1);
    loadFirst();
    writeCharts();
    controlsOf(*w)->BtnEnh1_Process->setEnabled(false);
    sessionOf(*w).setClosestCaptions("Pattern #04 / 1", "Distance = 0.50");
    OpenedUrls opened;
    w->BtnEnh1_SingleClick(controlsOf(*w)->BtnEnh1_Single);

    EXPECT_EQ(runModeOf(*w), 0);  // 1 only while the run was under way: its report below
    ASSERT_EQ(reports("SingleRun").size(), 1);
    const QString report = QDir(path("OutFiles/Reports/SingleRun")).filePath(reports("SingleRun")[0]);
    EXPECT_TRUE(QFileInfo(report).fileName().contains(
        QRegularExpression(R"(^SingleReport_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.pdf$)")));
    EXPECT_EQ(opened.files, QStringList({report}));
    const auto lines = probe::textLines(report.toStdString());
    EXPECT_EQ(probe::findLine(lines, "Closest reference pattern").text, "Closest reference pattern = Pattern #04 / 1");
    EXPECT_EQ(probe::findLine(lines, BatchImagePath(images(), "img_0.tif").toStdString()).y, 785);
    EXPECT_FALSE(QFile::exists(path("OutFiles/_AreaFreq%.txt")));
}

TEST_F(Runs, FailedSingleReportOpensNothing) {
    addImages(1);
    loadFirst();
    controlsOf(*w)->BtnEnh1_Process->setEnabled(false);  // no charts are drawn
    OpenedUrls opened;
    w->BtnEnh1_SingleClick(controlsOf(*w)->BtnEnh1_Single);
    EXPECT_TRUE(reports("SingleRun").isEmpty());
    EXPECT_TRUE(opened.files.isEmpty());
}

TEST_F(Runs, ReportBoxOnlyDecidesWhatIsOpened) {
    ASSERT_TRUE(w->picture().isNull());
    controlsOf(*w)->CheckBoxReport->setChecked(false);
    OpenedUrls opened;
    // Without a picture the single run does nothing at all.
    w->BtnEnh1_SingleClick(controlsOf(*w)->BtnEnh1_Single);
    EXPECT_EQ(runModeOf(*w), 0);

    // A folder without images: told so, nothing asked, emptied or reported.
    ASSERT_TRUE(controlsOf(*w)->FileListBox->setDirectory(images()));
    for (const char* list : kLists) writeFile(list, "old line\r\n");
    {
        BoxAnswers answers(QMessageBox::Yes);
        w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
        EXPECT_EQ(answers.textOf("BatchConfirmBox"), "");
        EXPECT_TRUE(answers.textOf("BatchNoImagesBox").contains("no TIFF image"));
    }
    EXPECT_EQ(runModeOf(*w), 0);
    for (const char* list : kLists) EXPECT_EQ(readFile(list), "old line\r\n") << list;
    EXPECT_TRUE(reports("BatchRun").isEmpty());

    // With the box off a single run by its button makes no report either.
    addImages(1);
    loadFirst();
    writeCharts();
    w->BtnEnh1_SingleClick(controlsOf(*w)->BtnEnh1_Single);
    EXPECT_EQ(runModeOf(*w), 0);
    EXPECT_TRUE(reports("SingleRun").isEmpty());
    EXPECT_TRUE(opened.files.isEmpty());
}

// The run mode is 1 or 2 only while its run is under way. However a single run or a batch
// ends, the window is back in step mode: a Proc pressed by hand afterwards leaves the batch
// lists alone (in batch mode it would append to them) and opens no chart of a single run.
TEST_F(Runs, EveryWayARunEndsLeavesTheNextHandStepAStep) {
    addImages(2);
    const struct {
        const char* how;
        std::function<void()> run;
    } cases[] = {
        {"batch done", [&] { w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch); }},
        {"batch stopped",
         [&] {
             w->batchJobs = 1;
             QTimer::singleShot(0, w.get(), [&] {
                 auto* box = w->findChild<QProgressDialog*>("BatchProgressBox");
                 ASSERT_NE(box, nullptr);
                 QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
             });
             w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
         }},
        {"batch while another run writes",
         [&] {
             const OutputLock other = OutputLock::take(root() / "OutFiles", OutputLock::Kind::Run);
             w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
         }},
        {"single run done", [&] { w->BtnEnh1_SingleClick(controlsOf(*w)->BtnEnh1_Single); }},
        {"single run while another run writes",
         [&] {
             const OutputLock other = OutputLock::take(root() / "OutFiles", OutputLock::Kind::Run);
             w->BtnEnh1_SingleClick(controlsOf(*w)->BtnEnh1_Single);
         }},
        {"single run ended by an error",
         [&] {
             controlsOf(*w)->EditSizeCalib->setText("nan");
             EXPECT_THROW(w->BtnEnh1_SingleClick(controlsOf(*w)->BtnEnh1_Single), std::exception);
             controlsOf(*w)->EditSizeCalib->setText("100");
         }},
    };
    controlsOf(*w)->CheckBoxReport->setChecked(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        loadFirst();
        BoxAnswers answers(QMessageBox::Yes);
        c.run();
        EXPECT_EQ(runModeOf(*w), 0);
        std::vector<int> before;
        for (const char* list : kLists) before.push_back(lines(readFile(list)));
        loadFirst();
        w->BtnEnh1_ProcessClick(controlsOf(*w)->BtnEnh1_Process);
        ASSERT_TRUE(sessionOf(*w).lastOutcome());
        EXPECT_EQ(sessionOf(*w).lastOutcome()->status, RunStatus::Done);
        for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(lines(readFile(kLists[i])), before[i]) << kLists[i];
    }
}

// Every file a batch leaves under `outDir`/OutFiles but its PDF reports, by relative path,
// with what names the run (its id in file names and rows, the rows' time, the record's id
// and times) taken out: the run record as its JSON without those.
std::map<std::string, QByteArray> batchOutputs(const fs::path& outDir) {
    const fs::path runs = outDir / "OutFiles/Runs";
    EXPECT_EQ(std::distance(fs::directory_iterator(runs), fs::directory_iterator()), 1);
    const std::string runId = fs::directory_iterator(runs)->path().stem().string();
    std::map<std::string, QByteArray> files;
    for (const auto& e : fs::recursive_directory_iterator(outDir / "OutFiles")) {
        if (!e.is_regular_file() || e.path().extension() == ".pdf") continue;
        std::string name = fs::relative(e.path(), outDir).string();
        QFile f(QString::fromStdString(e.path().string()));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        QByteArray bytes = f.readAll();
        if (const size_t id = name.find(runId); id != std::string::npos) name.replace(id, runId.size(), "RUN");
        if (name == "OutFiles/Summary.csv") {
            QByteArray kept;  // image,run_id,time,...: without the second and third fields
            for (const QByteArray& line : bytes.split('\n')) {
                const int a = line.indexOf(','), c = line.indexOf(',', line.indexOf(',', a + 1) + 1);
                kept += line.isEmpty() ? line : line.left(a) + line.mid(c) + '\n';
            }
            bytes = kept;
        } else if (e.path().extension() == ".json") {
            QJsonObject record = QJsonDocument::fromJson(bytes).object();
            EXPECT_FALSE(record.isEmpty()) << name;
            for (const char* key : {"run_id", "started", "finished"}) EXPECT_TRUE(record.take(key).isString()) << key;
            bytes = QJsonDocument(record).toJson();
        }
        files[name] = bytes;
    }
    return files;
}

// The texts of a batch report but its own time-stamped path and its run's id.
std::vector<std::string> reportText(const fs::path& pdf) {
    std::vector<std::string> result;
    int runIds = 0;
    for (const auto& l : probe::textLines(pdf.string())) {
        if (l.text.rfind("Run id: ", 0) == 0)
            ++runIds;
        else if (l.text.find("BatchReport_") == std::string::npos)
            result.push_back(l.text);
    }
    EXPECT_EQ(runIds, 1) << pdf;
    return result;
}

// The window's batch and kelvo-batch write the same bytes into every file, the tables,
// lists, summaries, last-run files, per-pore files, Summary.csv and the run record included
// (apart from the run's id and times), on one worker, four and every core, over generated
// pictures, a refused one, a pipe left out unread (named last, in the record and the report
// too) and a real micrograph.
TEST_F(Runs, CommandLineBatchWritesTheWindowsBytes) {
    addImages(3);
    ASSERT_TRUE(writeSyntheticMicrograph(root() / "images" / "img_1_small.tif", 5, 800, 600));
    fs::copy_file(fs::path(KELVO_REAL_IMAGES) / "sample_1.tif", root() / "images" / "real.tif");
    ASSERT_EQ(mkfifo((root() / "images" / "a_pipe.tif").c_str(), 0600), 0);
    loadFirst();
    sessionOf(*w).plotterProgram = KELVO_PLOT_EXE;  // the program folder's, as kelvo-batch has it
    BoxAnswers answers(QMessageBox::Yes);
    for (const int jobs : {1, 4, 0}) {
        SCOPED_TRACE(jobs);
        // First kelvo-batch, on the settings file as the window has it now (a batch leaves the
        // last image it shows in the file).
        const fs::path cli = root() / ("cli" + std::to_string(jobs));
        std::vector<std::string> args = {"--ini", iniPath().toStdString(), "--out", cli.string()};
        if (jobs > 0) args.insert(args.end(), {"--jobs", std::to_string(jobs)});
        args.push_back(images().toStdString());
        const auto run = probe::runProgram(kBatch, args);
        ASSERT_EQ(run.exitCode, 1) << run.err;  // the small picture is left out

        // Each window batch into an OutFiles of its own, moved aside after it.
        const fs::path window = root() / ("window" + std::to_string(jobs));
        w->batchJobs = jobs;
        w->BtnEnh1_BatchClick(controlsOf(*w)->BtnEnh1_Batch);
        fs::create_directories(window);
        fs::rename(root() / "OutFiles", window / "OutFiles");
        fs::create_directories(root() / "OutFiles");
        CreateOutputFolders(root());

        const auto a = batchOutputs(window);
        const auto b = batchOutputs(cli);
        for (const char* f : {"OutFiles/_AreaFreq%.txt", "OutFiles/_Raw/_VolumeCum.txt", "OutFiles/_BatchAreaCum%.txt",
                              "OutFiles/LastRun/LastBatchAreaFreq%.txt", "OutFiles/LastRun/LastAllSorted.txt",
                              "OutFiles/LastRun/LastAreaFreq%.png", "OutFiles/Summary.csv", "OutFiles/Runs/RUN.json",
                              "OutFiles/Pores/real.csv", "OutFiles/Pores/img_0-overlay.png",
                              "OutFiles/Pores/_Batch-RUN-distribution.svg"})
            EXPECT_EQ(a.count(f), 1u) << f;
        EXPECT_EQ(a.size(), b.size());
        const QJsonArray images = QJsonDocument::fromJson(a.at("OutFiles/Runs/RUN.json"))["images"].toArray();
        ASSERT_EQ(images.size(), 6);
        EXPECT_TRUE(images[5]["path"].toString().endsWith("/a_pipe.tif")) << images[5]["path"].toString().toStdString();
        EXPECT_EQ(images[5]["outcome"].toString(), "refused");
        for (const auto& [name, bytes] : a)
            EXPECT_TRUE(b.count(name) && b.at(name) == bytes) << name << "\n" << bytes.left(3000).toStdString();
        const auto reportOf = [](const fs::path& out) {
            return fs::directory_iterator(out / "OutFiles/Reports/BatchRun")->path();
        };
        const std::vector<std::string> report = reportText(reportOf(window));
        EXPECT_EQ(report, reportText(reportOf(cli)));
        EXPECT_TRUE(std::any_of(report.begin(), report.end(),
                                [](const std::string& l) { return l.find("a_pipe.tif") != std::string::npos; }));
    }
}

}  // namespace

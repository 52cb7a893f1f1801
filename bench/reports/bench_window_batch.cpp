// The window's share of a batch: 50 synthetic 1280 x 950 images through the window's
// batch run (offscreen) against the same images through the library calls alone.
#include "../BenchHarness.h"
#include "AppContext.h"
#include "KelvoApplication.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "TBtnEnh.h"

#include "kelvo/KelvoLibrary.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kImages = 50;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The library's part of a window batch with every step enabled: load, correction (no
// work), enhancement with the small kernel and processing, image by image.
double libraryAlone(const QStringList& images, const QString& scratch) {
    // Startup and shutdown stay outside the timed span, so only the calls per image count.
    kelvoStartup();
    ProcessParams params = bench::shippedRecord(1, 2, 5);
    QDir::setCurrent(scratch);  // the library writes under OutFiles/LastRun of the current folder
    const auto start = std::chrono::steady_clock::now();
    for (const QString& image : images) {
        // A named variable, because constData points into the byte array, which has to live until
        // the load call returns.
        const QByteArray path = QFile::encodeName(image);
        kelvoLoadImage(path.constData());
        kelvoCorrectImage(0);
        kelvoEnhanceImage(1);
        kelvoProcessImage(1, &params);
    }
    const double elapsed = seconds(start);
    kelvoShutdown();
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin when the application object is constructed, so this has to
    // come first. It lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KelvoApplication app(argc, argv);
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    QStringList images;
    for (const fs::path& file : bench::writeSyntheticFolder(root / "images", kImages, 100, 2000))
        images << QString::fromStdString(file.string());
    // The times per image below divide by kImages, so a folder with fewer pictures would falsify
    // them.
    if (images.size() != kImages) return 1;
    // Each side gets a folder of its own, so the results of one run do not mix with those of the
    // other.
    for (const char* program : {"window", "library"}) {
        fs::create_directories(root / program / "OutFiles");
        CreateOutputFolders(root / program);
    }
    const fs::path ini = root / "window" / "KelvoExplorer.ini";
    if (!bench::writeText(ini,
                          "[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n"
                          "[Basic]\nImageType=1\n"))
        return 1;

    const double library = libraryAlone(images, QString::fromStdString((root / "library").string()));

    const AppContext context =
        AppContext::inFolder(QString::fromStdString((root / "window").string()), QString::fromStdString(ini.string()));
    // libraryAlone left the current folder at its own scratch folder; the window's run needs its
    // own.
    QDir::setCurrent(context.programFolder);
    double window = 0;
    {
        TFormMain form(context);
        form.show();
        // The first picture is loaded through the form before the clock starts, so this load is
        // not part of the window's time.
        form.setOpenPictureFileName(images.first());
        form.BtnEnh1_LoadClick();
        QTimer answer;
        // The batch call below does not return while a modal box waits, but the box's own event
        // loop still delivers timer events. Every 5 ms this looks for an open message box and
        // presses Yes, or accepts the box if it has no such button. Without it the benchmark would
        // hang at the first question. The wait for the next tick counts towards the window's time.
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (box->button(QMessageBox::Yes))
                    box->button(QMessageBox::Yes)->click();
                else
                    box->accept();
            }
        });
        answer.start(5);
        const auto start = std::chrono::steady_clock::now();
        form.BtnEnh1_BatchClick(form.findChild<TBtnEnh*>("BtnEnh1_Batch"));
        window = seconds(start);
    }
    // The extra time relative to the library, not a part of the total: 10 s for the library and 12
    // s for the window give 0.2, printed as 20 %. It is negative if the window run happens to be
    // faster.
    const double share = (window - library) / library;
    std::printf("window batch of %d images of 1280 x 950\n", kImages);
    std::printf("  library calls alone: %.2f s (%.1f ms per image)\n", library, 1000 * library / kImages);
    std::printf("  window batch:        %.2f s (%.1f ms per image)\n", window, 1000 * window / kImages);
    std::printf("  window share: %.1f %% of the library's time (target under 30 %%)\n", 100 * share);
    return 0;
}

// kelvo-docshots PROGRAM_FOLDER OUTPUT_FOLDER
// Takes the pictures that the README and the user guides show: every page of the main window,
// the Work page after a single run of a sample pattern, the chart and 3D windows that run
// opens, an example chart and the fifteen reference patterns. Runs the real window on a copy
// of the program folder's settings under an X server (`./do docs`), so the pictures follow
// the program. Exit code 0 written, 1 a picture could not be made, 2 usage.

#include "AppContext.h"
#include "KelvoApplication.h"
#include "MainForm.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

class Shots {
public:
    explicit Shots(const QString& folder) : dir_(folder) {}

    bool save(const QImage& picture, const QString& name) {
        const QString file = dir_.filePath(name + ".png");
        if (picture.isNull() || !picture.save(file)) {
            std::fprintf(stderr, "kelvo-docshots: cannot write %s\n", qPrintable(file));
            ok_ = false;
            return false;
        }
        std::printf("%s\n", qPrintable(file));
        return true;
    }
    bool grab(QWidget* widget, const QString& name) {
        settle(150);
        return save(widget->grab().toImage(), name);
    }
    bool ok() const { return ok_; }

private:
    QDir dir_;
    bool ok_ = true;
};

template <class T>
T* child(QWidget& root, const char* name) {
    T* w = root.findChild<T*>(QLatin1String(name));
    if (!w) std::fprintf(stderr, "kelvo-docshots: the window has no %s\n", name);
    return w;
}

/// Presses one of the window's buttons by its control name, as a click would.
bool press(QWidget& window, const char* name) {
    auto* button = child<QAbstractButton>(window, name);
    if (!button) return false;
    button->click();
    return true;
}

bool showPage(QWidget& window, const char* control, const char* page) {
    auto* tabs = child<QTabWidget>(window, control);
    QWidget* sheet = child<QWidget>(window, page);
    if (!tabs || !sheet) return false;
    tabs->setCurrentWidget(sheet);
    return true;
}

QString slug(const QString& title) {
    return title.toLower().replace(QRegularExpression("[^a-z0-9]+"), "-").remove(QRegularExpression("^-|-$"));
}

/// The fifteen sample images with their captions as the Work page names them.
QImage patternSheet(const QString& folder) {
    const int w = 256, h = 190, label = 24, columns = 5;
    QImage sheet(columns * w, 3 * (h + label), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont font("DejaVu Sans", 11);
    p.setFont(font);
    for (int n = 1; n <= 15; ++n) {
        const int cls = n <= 10 ? 1 : n <= 12 ? 2 : 3;
        const QImage sample(QStringLiteral("%1/RefPatterns/Pattern%2.tif").arg(folder).arg(n, 2, 10, QLatin1Char('0')));
        if (sample.isNull()) return QImage();
        const int x = ((n - 1) % columns) * w, y = ((n - 1) / columns) * (h + label);
        p.drawImage(QRect(x + 2, y + 2, w - 4, h - 4), sample);
        p.drawText(QRect(x, y + h, w, label), Qt::AlignCenter,
                   QStringLiteral("Pattern #%1 / %2").arg(n, 2, 10, QLatin1Char('0')).arg(cls));
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    KelvoApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: kelvo-docshots PROGRAM_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    const QString program = QFileInfo(args[1]).absoluteFilePath();
    if (!QDir().mkpath(args[2])) {
        std::fprintf(stderr, "kelvo-docshots: cannot make %s\n", qPrintable(args[2]));
        return 1;
    }
    Shots shots(QFileInfo(args[2]).absoluteFilePath());  // the window changes the working folder

    // The window works in a folder of its own, with the shipped settings and sample patterns;
    // every step button on, the area and volume charts and the 3D model shown. The folder is
    // "KelvoExplorer" in a home of its own, where a user installs the program, so that the
    // paths the window shows are the ones a user sees ("~/KelvoExplorer/OutFiles"), not a
    // temporary folder's. The home is set once the display is open: its authority may be
    // found through the real home.
    QTemporaryDir home;
    const QDir work(home.filePath("KelvoExplorer"));
    if (!home.isValid() || !QDir().mkpath(work.path()) ||
        !QFile::copy(program + "/KelvoExplorer.ini", work.filePath("KelvoExplorer.ini")) ||
        !QFile::link(program + "/RefPatterns", work.filePath("RefPatterns"))) {
        std::fprintf(stderr, "kelvo-docshots: cannot prepare a work folder from %s\n", qPrintable(program));
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char* sub : {"_Raw", "LastRun", "Excel/_Raw", "Reports/BatchRun", "Reports/SingleRun"})
        QDir(work.path()).mkpath(QStringLiteral("OutFiles/") + sub);
    {
        QFile ini(work.filePath("KelvoExplorer.ini"));
        ini.setPermissions(ini.permissions() | QFileDevice::WriteOwner);
        QSettings s(ini.fileName(), QSettings::IniFormat);
        s.setValue("Basic/Profile", 7);
        s.setValue("Work/Report", 0);
        for (int i = 1; i <= 7; ++i) s.setValue(QStringLiteral("Display/Task%1").arg(i), 1);
    }
    QDir::setCurrent(work.path());

    // The pointer in a corner, over no control: the pictures show no hover state.
    QCursor::setPos(0, 0);
    TFormMain window(AppContext::inFolder(work.path(), work.filePath("KelvoExplorer.ini")));
    window.resize(1440, 960);
    window.show();
    settle(300);

    const struct {
        const char* control;
        const char* page;
        const char* name;
    } pages[] = {
        {"PageControl", "TabSheet_Welcome", "welcome-page"},
        {"PageControl", "TabSheet_Settings", nullptr},
        {"PageControlSettings", "TabSheet1", "settings-basic"},
        {"PageControlSettings", "TabSheetMethods", "settings-advanced"},
        {"PageControlSettings", "TabSheetAdvanced", "settings-picture"},
        {"PageControl", "TabSheet_Work", nullptr},
    };
    for (const auto& page : pages) {
        if (!showPage(window, page.control, page.page)) return 1;
        if (page.name) shots.grab(&window, page.name);
    }

    // Reload opens the shipped settings' sample; Single Run runs every step on it.
    if (!press(window, "BtnEnh1_Reload")) return 1;
    settle(300);
    if (!press(window, "BtnEnh1_Single")) return 1;
    settle(1500);
    window.raise();
    window.activateWindow();
    shots.grab(&window, "work-page");

    int charts = 0;
    bool relief = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == &window || !top->isVisible() || top->windowTitle().isEmpty()) continue;
        if (top->windowTitle().contains(QLatin1String("3D"))) {
            relief = shots.grab(top, "relief-3d");
        } else {
            charts += shots.grab(top, "window-" + slug(top->windowTitle())) ? 1 : 0;
        }
    }
    if (!relief || charts == 0) {
        std::fprintf(stderr, "kelvo-docshots: the single run opened %d chart windows and %s 3D window\n", charts,
                     relief ? "its" : "no");
        return 1;
    }

    const QImage chart(work.filePath("OutFiles/LastRun/LastAreaFreq%.png"));
    shots.save(chart, "example-chart");
    shots.save(patternSheet(program), "reference-patterns");
    return shots.ok() ? 0 : 1;
}

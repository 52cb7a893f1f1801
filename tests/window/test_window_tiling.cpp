// The chart windows and the 3D window of a single run open beside each other, above the
// main window, and where the user last put them; with a window manager too (the test run
// WindowTilingUnderAWindowManager), which frames each window and places it itself first.
#include "AppTestSupport.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"
#include "WindowTiling.h"
#include "ui_MainForm.h"

#include <QCursor>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace {

class WindowTilingTest : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Without an X server the windows still open, on the offscreen platform.
        if (qgetenv("DISPLAY").isEmpty() && QGuiApplication::platformName() != "offscreen")
            GTEST_SKIP() << "no display";
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(QFile::encodeName(dir.path()).toStdString());
        // Area and volume charts and the 3D model; Proc and Single Run on the Work page.
        writeIni("[Basic]\nImageType=2\nProfile=7\n[Display]\nTask3=1\nTask6=1\n");
        ASSERT_TRUE(writeSyntheticMicrograph(QFile::encodeName(path("a.tif")).toStdString(), 3));
    }

    static QList<QWidget*> libraryWindows() {
        QList<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (LibraryWindowTiling::isLibraryWindow(w) && w->isVisible()) out << w;
        return out;
    }
    static QWidget* window(const QString& titlePart) {
        for (QWidget* w : libraryWindows())
            if (w->windowTitle().contains(titlePart)) return w;
        return nullptr;
    }
    // True when each library window stands where the tiling last put it.
    static bool standWherePlaced() {
        const QList<QWidget*> open = libraryWindows();
        return std::all_of(open.begin(), open.end(), [](const QWidget* lw) {
            return lw->property("kelvoPlaced").toBool() && lw->pos() == lw->property("kelvoPlacedAt").toPoint();
        });
    }
    // Where each window stands and was put, for a failure message.
    static std::string positions() {
        std::string out;
        for (const QWidget* lw : libraryWindows()) {
            const QPoint at = lw->property("kelvoPlacedAt").toPoint();
            out += lw->windowTitle().left(24).toStdString() +
                   (lw->property("kelvoPlaced").toBool() ? " put at " : " not put, ") + std::to_string(at.x()) + "," +
                   std::to_string(at.y()) + " stands at " + std::to_string(lw->pos().x()) + "," +
                   std::to_string(lw->pos().y()) + " inside at " + std::to_string(lw->geometry().x()) + "," +
                   std::to_string(lw->geometry().y()) +
                   (lw->windowHandle() && lw->windowHandle()->isExposed() ? " shown" : " not shown") + "\n";
        }
        return out;
    }
    // Presses Single Run and waits until the five windows stand still where they were put
    // (under a window manager that is once it has framed them and answered their moves).
    static void singleRun(TFormMain& w) {
        // The pointer is where the user clicks (the test's clicks do not move it).
        TBtnEnh* single = controlsOf(w)->BtnEnh1_Single;
        QCursor::setPos(single->mapToGlobal(single->rect().center()));
        QTest::mouseClick(single, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([] { return libraryWindows().size() == 5; }, 5000)) << libraryWindows().size();
        ASSERT_TRUE(QTest::qWaitFor(standWherePlaced, 5000)) << positions();
        // A window manager's late answers to earlier moves are put right again.
        QTest::qWait(300);
        ASSERT_TRUE(QTest::qWaitFor(standWherePlaced, 5000)) << positions();
    }
};

TEST(TileSlots, InRowsWhenTheyFitElseSteppedAndAlwaysOnTheScreen) {
    const QRect screen(0, 0, 1600, 1200);
    const struct {
        const char* name;
        QList<QSize> sizes;
        QRect area, screen;
        QList<QPoint> corners;
    } cases[] = {
        {"side by side",
         {QSize(500, 400), QSize(600, 400), QSize(400, 300)},
         screen,
         screen,
         {{0, 0}, {500, 0}, {1100, 0}}},
        {"in two rows",
         {QSize(700, 500), QSize(700, 600), QSize(700, 500)},
         screen,
         screen,
         {{0, 0}, {700, 0}, {0, 600}}},
        // The picture view of a maximized window: stepped by a title bar, as far right as the room allows.
        {"stepped over the picture",
         {QSize(880, 500), QSize(880, 600), QSize(880, 500), QSize(880, 600)},
         QRect(10, 90, 1200, 1100),
         screen,
         {{10, 90}, {116, 118}, {222, 146}, {328, 174}}},
        // Wider or taller than the room: pulled back onto the screen, title bar first.
        {"kept on the screen",
         {QSize(960, 794), QSize(880, 600)},
         QRect(1000, 500, 300, 300),
         QRect(0, 0, 1366, 728),
         {{406, 0}, {486, 128}}},
        {"none", {}, screen, screen, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QPoint> corners = tileSlots(c.sizes, c.area, c.screen);
        EXPECT_EQ(corners, c.corners);
        for (int i = 0; i < corners.size(); ++i)
            if (c.sizes[i].height() <= c.screen.height()) {
                EXPECT_TRUE(c.screen.contains(QRect(corners[i], c.sizes[i])));
            }
    }
}

TEST(TileSlots, BesideTheMainWindowWhereThereIsRoomElseOverItsPicture) {
    const QList<QSize> charts{QSize(880, 500), QSize(880, 600)};
    const QRect screen(0, 0, 2560, 1440);
    const QRect view(10, 90, 1000, 800);
    // Right of a window on the left half; below a window along the top; else over its picture.
    EXPECT_EQ(libraryWindowArea(charts, screen, QRect(0, 0, 1280, 1440), view), QRect(1280, 0, 1280, 1440));
    EXPECT_EQ(libraryWindowArea(charts, screen, QRect(0, 0, 2560, 300), view), QRect(0, 300, 2560, 1140));
    EXPECT_EQ(libraryWindowArea(charts, screen, QRect(0, 0, 2560, 1440), view), view);
    // No picture shown (another page): the largest strip, or the whole screen.
    EXPECT_EQ(libraryWindowArea(charts, screen, QRect(0, 0, 2200, 1440), QRect()), QRect(2200, 0, 360, 1440));
    EXPECT_EQ(libraryWindowArea(charts, screen, screen, QRect()), screen);
}

TEST_F(WindowTilingTest, ChartsAnd3DWindowOpenBesideEachOtherWhereTheUserLastPutThem) {
    TFormMain w(app);
    // As a window manager maximizes it (the test's X server may have none).
    w.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    w.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    controlsOf(w)->PageControl->setCurrentWidget(controlsOf(w)->TabSheet_Work);
    w.setOpenPictureFileName(path("a.tif"));
    w.BtnEnh1_LoadClick();
    singleRun(w);

    const QRect area = w.screen()->availableGeometry();
    // The whole screen, for a person to look at.
    w.screen()->grabWindow(0).save(QStringLiteral(KELVO_SCREENSHOT_DIR "/tiled_windows.png"));
    // In the order they were tiled: each later one a step lower (or beside when they fit).
    QList<QWidget*> opened = libraryWindows();
    std::sort(opened.begin(), opened.end(), [](const QWidget* a, const QWidget* b) {
        return std::make_pair(a->pos().y(), a->pos().x()) < std::make_pair(b->pos().y(), b->pos().x());
    });
    ASSERT_NE(window("3D"), nullptr);
    for (const char* chart :
         {"Frequency of pore areas", "Total area of pores", "Frequency of pore volumes", "Total volume of pores"})
        ASSERT_NE(window(chart), nullptr) << chart;
    // Each on the screen, above the main window, and the title strip of each clear of every
    // window that opened after it (those stand above it).
    for (int i = 0; i < opened.size(); ++i) {
        const QRect frame = opened[i]->frameGeometry();
        SCOPED_TRACE(opened[i]->windowTitle().toStdString());
        EXPECT_TRUE(area.contains(frame.topLeft()));
        ASSERT_NE(opened[i]->windowHandle(), nullptr);
        EXPECT_EQ(opened[i]->windowHandle()->transientParent(), w.windowHandle());
        // Over the picture, not over the side panel and its buttons.
        const QRect panel(controlsOf(w)->Panel4Scroll->mapToGlobal(QPoint(0, 0)), controlsOf(w)->Panel4Scroll->size());
        EXPECT_FALSE(frame.intersects(panel));
        EXPECT_TRUE(area.contains(frame));
        const QRect titleStrip(frame.topLeft(), QSize(frame.width(), 20));
        for (int j = i + 1; j < opened.size(); ++j)
            EXPECT_FALSE(opened[j]->frameGeometry().intersects(titleStrip)) << opened[j]->windowTitle().toStdString();
    }

    // The user puts two of them elsewhere; the next run opens them there again.
    // (by their title bars: the pointer is on the frame while it moves).
    const auto drag = [](QWidget* lw, const QPoint& to) {
        QCursor::setPos(to + QPoint(lw->frameGeometry().width() / 2, 5));
        lw->move(to);
    };
    drag(window("Total area of pores"), area.topLeft() + QPoint(30, 300));
    drag(window("3D"), area.topLeft() + QPoint(200, 360));  // whole on the screen, as a manager keeps it
    // Once the moves have reached the windows (under a window manager, once it answered).
    const auto* tiling = w.findChild<LibraryWindowTiling*>();
    ASSERT_NE(tiling, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return tiling->rememberedPlace("Total area of pores") == window("Total area of pores")->pos() &&
                   tiling->rememberedPlace("3D") == window("3D")->pos();
        },
        5000));
    const QPoint chartPlace = window("Total area of pores")->pos();
    const QPoint reliefPlace = window("3D")->pos();
    const QPoint untouched = window("Frequency of pore areas")->pos();
    singleRun(w);
    EXPECT_EQ(window("Total area of pores")->pos(), chartPlace);
    EXPECT_EQ(window("3D")->pos(), reliefPlace);
    EXPECT_EQ(window("Frequency of pore areas")->pos(), untouched);
}

}  // namespace

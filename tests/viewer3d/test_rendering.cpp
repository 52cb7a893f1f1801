// Frames rendered by the real GL stack and read back from the view.
#include "ReferenceRelief.h"
#include "ViewerFixture.h"

#include "PlotimDialog.h"
#include "ReliefView.h"
#include "kelvo/Kelvo3dView.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <random>
#include <set>

namespace {

using Rendering = ViewerFixture;
using Cmd = CPlotimDialog::Command;

// The mask drops the alpha byte, so only the visible colour counts. QRect's bottom() and right()
// are the last row and column inside the area, hence the <= in both loops. The area must lie
// within the frame, because nothing clips it here.
int countPixels(const QImage& frame, QRgb colour, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += (frame.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}

// Given the background colour, this is the number of pixels that something was drawn on.
int countOther(const QImage& frame, QRgb colour) {
    return frame.width() * frame.height() - countPixels(frame, colour, frame.rect());
}

struct FlatCase {
    const char* name;
    bool trueColour;
    bool black;
    QRgb relief;  // a flat grey-128 picture's colour on screen
    QRgb background;
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.name; }

class FlatRelief : public Rendering, public ::testing::WithParamInterface<FlatCase> {};

TEST_P(FlatRelief, BackgroundAtTheCornersReliefAtTheCentre) {
    const FlatCase& c = GetParam();
    writePicture(uniformGrey(64, 64, 128));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog && dialog->view());
    grabFrame(dialog);  // the first frame, with the hint
    // The window opens in true colour, so the command is triggered only to switch it off;
    // triggering it for the other cases would turn them into five-colour ones.
    if (!c.trueColour) dialog->action(Cmd::CmdTrueColour)->trigger();
    dialog->action(c.black ? Cmd::CmdBackgroundBlack : Cmd::CmdBackgroundWhite)->trigger();
    const QImage frame = grabFrame(dialog);
    ASSERT_EQ(frame.size(), QSize(960, 772));
    for (const QPoint p : {QPoint(0, 0), QPoint(959, 0), QPoint(0, 771), QPoint(959, 771)})
        EXPECT_EQ(frame.pixel(p) & 0xffffff, c.background & 0xffffff) << p.x() << "," << p.y();
    // A square around (480, 386), the middle of the 960 x 772 view.
    const QRect centre(470, 376, 20, 20);
    // A flat picture has one height and one colour, so the square must be filled without a gap or
    // a shade. In five colours the grey 128 is just above the bound of 127.5 and therefore red.
    EXPECT_EQ(countPixels(frame, c.relief, centre), centre.width() * centre.height());
    // At the opening step of 2, 64 samples give 63 / 2 = 31 cells each way.
    EXPECT_EQ(dialog->view()->lastCellCount(), 31 * 31);
}

INSTANTIATE_TEST_SUITE_P(
    Colourings, FlatRelief,
    ::testing::Values(FlatCase{"TrueColourOnWhite", true, false, qRgb(128, 128, 128), qRgb(255, 255, 255)},
                      FlatCase{"TrueColourOnBlack", true, true, qRgb(128, 128, 128), qRgb(0, 0, 0)},
                      FlatCase{"FiveColoursOnWhite", false, false, qRgb(255, 0, 0), qRgb(255, 255, 255)},
                      FlatCase{"FiveColoursOnBlack", false, true, qRgb(255, 0, 0), qRgb(0, 0, 0)}),
    [](const ::testing::TestParamInfo<FlatCase>& info) { return std::string(info.param.name); });

TEST_F(Rendering, HintStaysUntilTheUserFirstChangesTheView) {
    writePicture(uniformGrey(64, 64, 128));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog && dialog->view());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    settle();  // the window system's own repaints keep it
    const QImage first = grabFrame(dialog);
    // The hint has to fit into rows 0 to 9. The second area starts at row 12, clear of the text.
    const QRect band(0, 0, 400, 10);
    const QRect below(0, 12, 400, 20);
    EXPECT_GT(countPixels(first, qRgb(200, 0, 0), band), 100) << "red 200 text at the top left";
    EXPECT_EQ(countPixels(first, qRgb(200, 0, 0), below), 0) << "10 pixels high";
    const QRect top(0, 0, 960, 12);
    // If the red pixels equal all the pixels that are not white, no blended edge pixels exist in
    // these rows.
    EXPECT_EQ(countPixels(first, qRgb(200, 0, 0), top), countOther(first.copy(top), qRgb(255, 255, 255)))
        << "crisp text: red 200 or background only";

    // White is already the background, so this command alters nothing except that the hint goes,
    // and the relief below can be compared pixel by pixel.
    dialog->action(Cmd::CmdBackgroundWhite)->trigger();
    const QImage next = grabFrame(dialog);
    EXPECT_EQ(countPixels(next, qRgb(200, 0, 0), next.rect()), 0);
    EXPECT_EQ(countPixels(next, qRgb(255, 255, 255), band), band.width() * band.height());
    EXPECT_EQ(next.copy(0, 12, 960, 760), first.copy(0, 12, 960, 760)) << "same relief";
}

TEST_F(Rendering, CellRuleOnATwoByTwoPicture) {
    writePicture(uniformGrey(2, 2, 60));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog && dialog->view());
    // Any command removes the hint, whose red pixels would otherwise be counted as relief below.
    dialog->action(Cmd::CmdBackgroundWhite)->trigger();
    const QImage atTwo = grabFrame(dialog);
    EXPECT_EQ(dialog->view()->lastCellCount(), 0);
    EXPECT_EQ(countOther(atTwo, qRgb(255, 255, 255)), 0);

    // Step 1 is the first at which a picture of two samples a side holds a cell.
    dialog->action(Cmd::CmdIncreaseResolution)->trigger();
    const QImage atOne = grabFrame(dialog);
    EXPECT_EQ(dialog->view()->lastCellCount(), 1);
    EXPECT_GT(countPixels(atOne, qRgb(60, 60, 60), atOne.rect()), 1000);
    // Everything drawn has exactly the picture's grey, so the edges are not blended with the
    // background.
    EXPECT_EQ(countPixels(atOne, qRgb(60, 60, 60), atOne.rect()), countOther(atOne, qRgb(255, 255, 255)));
}

TEST_F(Rendering, CoarsestResolutionStillShowsTheRelief) {
    // Wider than high, as every micrograph: the step stops below the picture's height.
    writePicture(uniformGrey(48, 20, 60));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog && dialog->view());
    QAction* decrease = dialog->action(Cmd::CmdDecreaseResolution);
    // The step doubles from 2 to 16 and stops there, because 32 would pass the 19 that a height of
    // 20 allows. The limit of ten rounds ends the loop even if the command never greys.
    for (int i = 0; i < 10 && decrease->isEnabled(); ++i) decrease->trigger();
    EXPECT_FALSE(decrease->isEnabled());
    const QImage frame = grabFrame(dialog);
    // At step 16 there are 47 / 16 = 2 cells across and 19 / 16 = 1 down.
    EXPECT_GT(dialog->view()->lastCellCount(), 0) << "step " << dialog->state().step;
    EXPECT_GT(countPixels(frame, qRgb(60, 60, 60), frame.rect()), 100);
}

TEST_F(Rendering, MissingPictureDrawsTheBackgroundOnly) {
    // No picture is written before this, and the window must open all the same.
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog && dialog->view());
    const QImage first = grabFrame(dialog);
    EXPECT_GT(countPixels(first, qRgb(200, 0, 0), first.rect()), 100) << "the hint still shows";
    // The hint is the only thing drawn: every pixel that is not white has its red.
    EXPECT_EQ(countPixels(first, qRgb(200, 0, 0), first.rect()), countOther(first, qRgb(255, 255, 255)));
    // Black differs from the opening background, so a frame that was not redrawn would fail the
    // count below.
    dialog->action(Cmd::CmdBackgroundBlack)->trigger();
    const QImage frame = grabFrame(dialog);
    EXPECT_EQ(countOther(frame, qRgb(0, 0, 0)), 0);
    EXPECT_EQ(dialog->view()->lastCellCount(), 0);
}

TEST_F(Rendering, ZoomAndRotationChangeTheFrame) {
    writePicture(uniformGrey(64, 64, 128));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog && dialog->view());
    ReliefView* view = dialog->view();
    dialog->action(Cmd::CmdBackgroundWhite)->trigger();
    const QImage before = grabFrame(dialog);
    // Serves as the yardstick for both drags, so the test does not depend on an absolute pixel
    // count.
    const int covered = countOther(before, qRgb(255, 255, 255));

    QTest::mousePress(view, Qt::RightButton, {}, QPoint(400, 400));
    // Sixty pixels upward add 60 / 60 = 1 to the zoom.
    dragTo(view, QPoint(400, 340), Qt::RightButton);
    QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(400, 340));
    const QImage zoomed = grabFrame(dialog);
    // Zoom 1.3 -> 2.3 grows the area by about (2.3 / 1.3)^2 until the plane leaves the view.
    EXPECT_GT(countOther(zoomed, qRgb(255, 255, 255)), covered * 2);

    // Turning the horizontal angle from -44 to 0 shows the flat relief edge-on.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(400, 400));
    // The horizontal angle grows by the last y minus the new one: -44 + (400 - 356) = 0.
    dragTo(view, QPoint(400, 356), Qt::LeftButton);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(400, 356));
    EXPECT_FLOAT_EQ(dialog->state().rotHorizontal, 0.0f);
    const QImage edgeOn = grabFrame(dialog);
    EXPECT_LT(countOther(edgeOn, qRgb(255, 255, 255)), covered / 10);
}

// A picture with steps, slopes and noise, so that overlaps and depth order matter.
QImage variedPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(0, 60);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blocks of 9 x 7 pixels alternate between a low and a high red, which makes the
            // steps; green slopes along the columns and blue along the rows.
            const int base = ((x / 9 + y / 7) % 2) ? 180 : 40;
            // The clamp matters for blue: in the last of 61 rows the slope reaches 250 and the
            // noise adds up to 15, and qRgb() keeps only the low eight bits, so 265 would wrap to
            // 9.
            image.setPixel(
                x, y,
                qRgb(std::min(255, base + noise(rng)), (x * 255) / w, std::min(255, (y * 255) / h + noise(rng) / 4)));
        }
    return image;
}

TEST_F(Rendering, VertexArraysDrawTheSameImageAsImmediateMode) {
    writePicture(variedPicture(97, 61));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog && dialog->view());
    ReliefView* view = dialog->view();
    grabFrame(dialog);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(400, 400));
    // Thirty pixels left and twenty down turn the vertical angle from 10 to 40 and the horizontal
    // one from -44 to -64.
    dragTo(view, QPoint(370, 420), Qt::LeftButton);  // an angle where the relief hides parts of itself
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(370, 420));

    for (const bool trueColour : {true, false}) {
        if (dialog->state().trueColour != trueColour) dialog->action(Cmd::CmdTrueColour)->trigger();
        // The order counts: the increase command can only take the step from 2 to 1. The decrease
        // after this loop brings it back to 2 for the next colouring.
        for (const int step : {2, 1}) {
            if (dialog->state().step != step) dialog->action(Cmd::CmdIncreaseResolution)->trigger();
            view->setDrawPath(ReliefView::DrawPath::VertexArrays);
            const QImage arrays = grabFrame(dialog);
            view->setDrawPath(ReliefView::DrawPath::Immediate);
            const QImage immediate = grabFrame(dialog);
            // Two blank frames would also be equal, so the relief must cover a fair area before
            // the comparison means anything.
            EXPECT_GT(countOther(arrays, qRgb(255, 255, 255)), 10000);
            EXPECT_TRUE(arrays == immediate) << "step " << step << " true colour " << trueColour;
        }
        dialog->action(Cmd::CmdDecreaseResolution)->trigger();
    }
}

// A grey plate rising from left to right, with round pits and a bright ridge near the top
// row: seen from above, the ridge hides ground behind it and the pits show their far walls.
QImage pittedRamp() {
    QImage image(48, 36, QImage::Format_Grayscale8);
    for (int r = 0; r < image.height(); ++r)
        for (int c = 0; c < image.width(); ++c) {
            const int dc = c % 12 - 6, dr = r % 12 - 6;
            // The ramp runs from 60 in the first column to 60 + 146 = 206 in the last.
            int v = 60 + 150 * c / image.width();
            // Pits repeat every 12 samples, centred on columns 6, 18, 30, 42 and rows 6, 18, 30.
            // An offset of (3, 1) gives 10 and is inside, (3, 2) gives 13 and is outside.
            if (dc * dc + dr * dr < 12) v = 0;
            // Has to come after the pits, which reach up into rows 3 and 4 and would otherwise cut
            // gaps into the ridge.
            if (r == 3 || r == 4) v = 255;
            image.scanLine(r)[c] = static_cast<uchar>(v);
        }
    return image;
}

TEST_F(Rendering, FramesMatchAnIndependentRenderingOfTheRules) {
    const QImage picture = pittedRamp();
    writePicture(picture);
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog && dialog->view());
    ReliefView* view = dialog->view();
    const QSize size(960, 772);

    // The view as the window opens (the hint goes with the first command): the plate seen
    // from above, its first row at the back, its first column on the left.
    dialog->action(Cmd::CmdBackgroundWhite)->trigger();
    const QImage initial = grabFrame(dialog);
    // The reference gets the opening state written out: angles 10 and -44, zoom 1.3, step 2,
    // white. A changed default in the window therefore shows up here as a difference.
    EXPECT_LT(differingShare(initial, referenceRelief(picture, {10, -44, 1.3f, 2, 255}, size), 3), 0.002);

    // Turned (left drag 30 px left and 30 px down), zoomed out (right drag 12 px down), step 1
    // on black.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(400, 400));
    dragTo(view, QPoint(370, 430), Qt::LeftButton);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(370, 430));
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(400, 400));
    dragTo(view, QPoint(400, 412), Qt::RightButton);
    QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(400, 412));
    dialog->action(Cmd::CmdBackgroundBlack)->trigger();
    dialog->action(Cmd::CmdIncreaseResolution)->trigger();
    const QImage turned = grabFrame(dialog);
    // The drags lead to 10 + 30 = 40, -44 - 30 = -74 and 1.3 - 12 / 60 = 1.1, and these results
    // are given to the reference as numbers, not read from the window's state.
    EXPECT_LT(differingShare(turned, referenceRelief(picture, {40, -74, 1.1f, 1, 0}, size), 3), 0.002);
}

TEST_F(Rendering, ReliefOfARealMicrograph) {
    const QString source = QStringLiteral(KELVO_REAL_TESTDATA "/test_pore1.bmp");
    ASSERT_TRUE(QFileInfo::exists(source)) << source.toStdString();
    const QImage micrograph = QImage(source).copy(0, 0, 1280, 950);
    // Also catches a file that did not load, since a copy of a null image is null as well.
    ASSERT_EQ(micrograph.size(), QSize(1280, 950));
    writePicture(micrograph.convertToFormat(QImage::Format_Grayscale8));
    CPlotimDialog* dialog = openWindow();
    ASSERT_TRUE(dialog && dialog->view());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    settle();
    EXPECT_EQ(dialog->picture().width(), 1280u);
    EXPECT_EQ(dialog->picture().height(), 950u);
    // That is 1279 / 2 by 949 / 2. No frame was grabbed before this, so the count belongs to a
    // frame the window painted by itself.
    EXPECT_EQ(dialog->view()->lastCellCount(), 639LL * 474);

    // What the X server shows, not what the widget would paint.
    const QRect frameRect = dialog->frameGeometry();
    // Window 0 stands for the whole screen, so the rectangle is in screen coordinates and includes
    // whatever frame the window has.
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, frameRect.x(), frameRect.y(), frameRect.width(), frameRect.height())
                            .toImage();
    // When this variable is set, the screenshot is written to the path it names; otherwise it goes
    // into the fixture's folder.
    const QString keep = qEnvironmentVariable("KELVO_VIEWER_SHOT");
    ASSERT_TRUE(shot.save(keep.isEmpty() ? dir_.filePath("relief.png") : keep));

    const QImage frame = grabFrame(dialog);
    std::set<QRgb> greys;
    // Every third pixel is enough: 57 rows of 67 samples give 3819 chances to meet more than 50
    // levels.
    for (int y = 300; y < 470; y += 3)
        for (int x = 380; x < 580; x += 3) greys.insert(frame.pixel(x, y));
    EXPECT_GT(greys.size(), 50u) << "the micrograph's grey levels cover the middle";
    EXPECT_EQ(frame.pixel(0, 771) & 0xffffff, 0xffffffu);
}

}  // namespace

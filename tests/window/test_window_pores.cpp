// The per-pore results of a run from the Work page and the Pores window: the table follows
// the run, sorts by any column, a selected row is outlined on the picture and a click on a
// pore selects its row.

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

#include "QtPicture.h"
#include "AppTestSupport.h"
#include "MainForm.h"
#include "PoresView.h"
#include "ui_MainForm.h"

namespace {

// Dark discs of several sizes on a light membrane.
QImage membrane() {
    QImage img(1280, 950, QImage::Format_Grayscale8);
    img.fill(185);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(35, 35, 35));
    const int radii[] = {3, 5, 8, 12, 18};
    int i = 0;
    for (int y = 60; y < 900; y += 110)
        for (int x = 60; x < 1230; x += 110, ++i) p.drawEllipse(QPoint(x, y), radii[i % 5], radii[i % 5]);
    return img;
}

class WindowPores : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        for (const char* sub : {"OutFiles/_Raw", "OutFiles/LastRun", "RefPatterns"}) QDir(dir.path()).mkpath(sub);
        writeIni("[Basic]\nImageType=2\n[SizeCalib]\n100um=258\n");
        ASSERT_TRUE(membrane().save(path("membrane one.tif"), "tif"));
        w = std::make_unique<TFormMain>(app);
        sessionOf(*w).plotterProgram = KELVO_PLOT_EXE;
        w->setOpenPictureFileName(path("membrane one.tif"));
        w->BtnEnh1_LoadClick();
    }
    int csvRows(const QString& name) const { return readFile(name).count('\n') - 1; }  // without the header
    std::unique_ptr<TFormMain> w;
};

TEST_F(WindowPores, ARunWritesItsPoresAndTheWindowShowsThem) {
    w->BtnEnh1_ProcessClick();
    ASSERT_EQ(sessionOf(*w).lastOutcome()->status, RunStatus::Done);
    const int rows = csvRows("OutFiles/Pores/membrane one.csv");
    EXPECT_GT(rows, 40);
    EXPECT_EQ(csvRows("OutFiles/Summary.csv"), 1);
    EXPECT_TRUE(QFile::exists(path("OutFiles/Pores/membrane one-overlay.png")));
    // Drawn while the files were prepared, into the folder the run made: there when it ends.
    for (const char* plot :
         {"OutFiles/Pores/membrane one-distribution.png", "OutFiles/Pores/membrane one-distribution.svg"})
        EXPECT_GT(QFileInfo(path(plot)).size(), 1000) << plot;
    EXPECT_EQ(QDir(path("OutFiles/Runs")).entryList({"*.json"}).size(), 1);  // a run of its own
    EXPECT_FALSE(sessionOf(*w).lastRunId().isEmpty());

    w->PoresClick();
    ASSERT_NE(w->PoresView, nullptr);
    TPoresView& view = *w->PoresView;
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.poreCount(), rows);

    // Sorted by area, largest first: the first row holds one of the largest pores, which
    // stand at the end of the list (it is sorted by area).
    QTableView* table = view.table();
    table->sortByColumn(5, Qt::DescendingOrder);
    const double largest = table->model()->index(0, 5).data().toDouble();
    for (int r = 1; r < rows; ++r) ASSERT_GE(largest, table->model()->index(r, 5).data().toDouble());
    table->selectRow(0);
    const int selected = view.selectedPore();
    EXPECT_EQ(selected, table->model()->index(0, 0).data().toInt());
    EXPECT_EQ(table->model()->index(0, 5).data().toDouble(), largest);

    // The selected pore is outlined in red on the picture.
    const std::vector<cv::Point> outline = view.outline(selected);
    ASSERT_FALSE(outline.empty());
    const QImage shown = controlsOf(*w)->Image1->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(shown.pixelColor(outline.front().x, outline.front().y), QColor(255, 0, 0));

    // A click on another pore selects its row; a click beside every pore selects none.
    const cv::Point inside = view.outline(1).front();
    QTest::mouseClick(controlsOf(*w)->Image1, Qt::LeftButton, {}, QPoint(inside.x, inside.y));
    EXPECT_EQ(view.selectedPore(), 1);
    QTest::mouseClick(controlsOf(*w)->Image1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(view.selectedPore(), 0);
    const QImage plain = controlsOf(*w)->Image1->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(plain.convertToFormat(QImage::Format_RGB32), w->shownPicture());  // no pore marked
}

TEST_F(WindowPores, TheWindowFollowsTheNextRun) {
    w->PoresClick();
    EXPECT_EQ(w->PoresView->poreCount(), 0);  // nothing processed yet
    w->BtnEnh1_ProcessClick();
    EXPECT_EQ(w->PoresView->poreCount(), csvRows("OutFiles/Pores/membrane one.csv"));
    EXPECT_GT(w->PoresView->poreCount(), 0);
}

// The window follows the image: a load (another image, the same one read again, or the
// picture read again for the whole-picture choice) empties it, the next run fills it. The
// library still holds the last run's pores then, which must not be shown as the new image's.
TEST_F(WindowPores, ALoadEmptiesTheWindowAndTheNextRunFillsIt) {
    QImage other = membrane();
    QPainter(&other).fillRect(0, 0, 640, 950, QColor(185, 185, 185));  // half the pores
    ASSERT_TRUE(other.save(path("membrane two.tif"), "tif"));
    w->BtnEnh1_ProcessClick();
    const int first = csvRows("OutFiles/Pores/membrane one.csv");

    const std::pair<const char*, std::function<void()>> loads[] = {
        {"another image, window open",
         [&] {
             w->setOpenPictureFileName(path("membrane two.tif"));
             w->BtnEnh1_LoadClick();
         }},
        {"the same image again", [&] { w->BtnEnh1_ReloadClick(); }},
        {"the whole picture chosen",
         [&] { controlsOf(*w)->CheckBoxWholePicture->setChecked(!controlsOf(*w)->CheckBoxWholePicture->isChecked()); }},
    };
    w->PoresClick();
    ASSERT_EQ(w->PoresView->poreCount(), first);
    std::vector<int> counts;
    for (const auto& [name, load] : loads) {
        SCOPED_TRACE(name);
        load();
        const QString image = QFileInfo(sessionOf(*w).imagePath()).fileName();
        EXPECT_EQ(w->PoresView->poreCount(), 0);
        EXPECT_EQ(w->PoresView->caption(), image + ": no pores measured yet (Proc or Single Run measures them).");
        EXPECT_TRUE(w->PoresView->outline(1).empty());
        // Opened again before a run: still nothing of the last run.
        w->PoresView->close();
        w->PoresClick();
        EXPECT_EQ(w->PoresView->poreCount(), 0);
        w->BtnEnh1_ProcessClick();
        ASSERT_EQ(sessionOf(*w).lastOutcome()->status, RunStatus::Done);
        EXPECT_GT(w->PoresView->poreCount(), 0);
        EXPECT_TRUE(w->PoresView->caption().startsWith(image + ": ")) << w->PoresView->caption().toStdString();
        counts.push_back(w->PoresView->poreCount());
    }
    // The second image has about half the pores of the first: its own, not the first's,
    // whether it was read once, again, or whole (at 1280 x 950 the same analysis).
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_LT(counts[0], first);
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_EQ(counts[2], counts[0]);

    // Opened first after a load, the window shows nothing of the run before it.
    auto fresh = std::make_unique<TFormMain>(app);
    fresh->setOpenPictureFileName(path("membrane one.tif"));
    fresh->BtnEnh1_LoadClick();
    fresh->BtnEnh1_ProcessClick();
    fresh->setOpenPictureFileName(path("membrane two.tif"));
    fresh->BtnEnh1_LoadClick();
    fresh->PoresClick();
    EXPECT_EQ(fresh->PoresView->poreCount(), 0);
}

}  // namespace

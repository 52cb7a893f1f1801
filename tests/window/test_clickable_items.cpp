// The labels, pictures and bars of the window that take clicks: each answers the mouse and
// the keys it answers, and nothing else (a press released elsewhere, another button, a
// single click where a double click opens).
#include "AppTestSupport.h"
#include "MainForm.h"
#include "OpenedUrls.h"
#include "QtPicture.h"
#include "TImage.h"
#include "TLabel.h"
#include "TShape.h"
#include "ui_MainForm.h"

#include <QCheckBox>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Opens the window on a folder holding a settings file, a guide and one sample picture, all
// written before the window is built. ui() dereferences `w`, so the helpers work only between
// SetUp and TearDown.
class ClickableItems : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // Image type 1 is the starting point the test asserts before its first case.
        writeIni("[Basic]\nImageType=1\n");
        writeFile("KelvoExplorer.pdf", "%PDF-1.4\n");
        ASSERT_TRUE(QDir(dir.path()).mkpath("RefPatterns"));
        // Plain grey is enough: after loading, the test compares only the path and the 1280 by 950
        // size.
        QImage sample(1280, 950, QImage::Format_Grayscale8);
        sample.fill(150);
        ASSERT_TRUE(sample.save(path("RefPatterns/Pattern03.tif"), "TIFF"));
        w = std::make_unique<TFormMain>(app);
        w->resize(1280, 900);
        w->show();
    }
    void TearDown() override {
        // The window goes first, while its program folder still exists.
        w.reset();
        ProgramFolderTest::TearDown();
    }
    Ui::TFormMain& ui() const { return *controlsOf(*w); }
    // Finds the tab by its page rather than by a fixed index. The caption carries the chosen image
    // type, so type 2 reads "Settings (ImgType=2)".
    QString settingsCaption() const {
        return ui().PageControl->tabText(ui().PageControl->indexOf(ui().TabSheet_Settings));
    }
    bool bin3() const { return ui().CheckBox3->isChecked(); }
    QString loaded() const { return ui().Label1_LastLoad->text(); }

    std::unique_ptr<TFormMain> w;
};

void click(QWidget* target, Qt::MouseButton button = Qt::LeftButton) { QTest::mouseClick(target, button); }
// Pressed over `target`, released outside it: taken back, as on a button.
void pressAndSlideOff(QWidget* target) {
    QTest::mousePress(target, Qt::LeftButton);
    // The point is in the target's own coordinates: for one 100 by 40 it is (105, 45), past both
    // edges. The release still goes to the target, which has to notice that it lies outside.
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(target->width() + 5, target->height() + 5));
}

// The cases share one window and run in order, each starting from what the one before left. Class
// 3 goes on, off, on, off; the image type goes 1, 2, 3, 1; the opened URLs grow from none to two.
// Moving, adding or dropping a case can change what the later ones must expect.
TEST_F(ClickableItems, EachAnswersItsOwnClicksAndKeysOnly) {
    // Records a message box instead of letting it block the test; the final check expects none.
    DialogAnswers answers;
    // Both schemes are needed: the guide opens as a local file, the logo as a web page.
    OpenedUrls opened({"file", "https"});
    const QString guide = QDir(dir.path()).absoluteFilePath("KelvoExplorer.pdf");
    const QString pattern3 = app.programFolder + "/RefPatterns/Pattern03.tif";
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"a bar clicked turns its class off", [&] { click(ui().Shape3); }, [&] { EXPECT_FALSE(bin3()); }},
        {"a bar takes any button", [&] { click(ui().Shape3, Qt::RightButton); }, [&] { EXPECT_TRUE(bin3()); }},
        {"a bar's colour follows its class", [&] { click(ui().Shape3); },
         [&] { EXPECT_EQ(ui().Shape3->brushColor(), QColor(0, 0, 255)); }},
        {"an image type clicked is chosen", [&] { click(ui().ImageType2); },
         [&] {
             EXPECT_EQ(settingsCaption(), "Settings (ImgType=2)");
             EXPECT_FALSE(ui().BevelType2->isHidden());
             EXPECT_TRUE(ui().BevelType1->isHidden());
         }},
        {"an image type slid off is not chosen", [&] { pressAndSlideOff(ui().ImageType3); },
         [&] { EXPECT_EQ(settingsCaption(), "Settings (ImgType=2)"); }},
        {"an image type takes the left button only", [&] { click(ui().ImageType3, Qt::RightButton); },
         [&] { EXPECT_EQ(settingsCaption(), "Settings (ImgType=2)"); }},
        {"an image type takes Space", [&] { QTest::keyClick(ui().ImageType3, Qt::Key_Space); },
         [&] { EXPECT_EQ(settingsCaption(), "Settings (ImgType=3)"); }},
        {"an image type takes Enter", [&] { QTest::keyClick(ui().ImageType1, Qt::Key_Enter); },
         [&] { EXPECT_EQ(settingsCaption(), "Settings (ImgType=1)"); }},
        {"an image type takes no other key", [&] { QTest::keyClick(ui().ImageType2, Qt::Key_A); },
         [&] { EXPECT_EQ(settingsCaption(), "Settings (ImgType=1)"); }},
        {"the logo opens the home page", [&] { click(ui().Image0_Orlent); },
         [&] { EXPECT_EQ(opened.urls, QList<QUrl>({QUrl(app.homePageUrl)})); }},
        {"the logo slid off or right-clicked opens nothing",
         [&] {
             pressAndSlideOff(ui().Image0_Orlent);
             click(ui().Image0_Orlent, Qt::RightButton);
         },
         [&] { EXPECT_EQ(opened.urls.size(), 1); }},
        {"the guide's link opens the English guide", [&] { click(ui().LabelGoToUserGuide); },
         [&] {
             // Guards the index below. A failed ASSERT leaves only this lambda, so the remaining
             // cases still run.
             ASSERT_EQ(opened.urls.size(), 2);
             EXPECT_EQ(opened.urls[1], QUrl::fromLocalFile(guide));
         }},
        {"the guide's link slid off opens nothing", [&] { pressAndSlideOff(ui().LabelGoToUserGuide); },
         [&] { EXPECT_EQ(opened.urls.size(), 2); }},
        {"the title does nothing", [&] { click(ui().Label0_1); }, [&] { EXPECT_EQ(opened.urls.size(), 2); }},
        {"a thumbnail clicked once loads nothing",
         [&] {
             // No earlier case has loaded a picture, so a null one afterwards shows that a single
             // click loads nothing.
             ui().PageControl->setCurrentWidget(ui().TabSheet_Work);
             click(w->imagePattern(3));
         },
         [&] { EXPECT_TRUE(toQImage(w->picture()).isNull()); }},
        {"a thumbnail double-clicked loads its sample", [&] { QTest::mouseDClick(w->imagePattern(3), Qt::LeftButton); },
         [&] {
             EXPECT_EQ(loaded(), pattern3);
             EXPECT_EQ(toQImage(w->picture()).size(), QSize(1280, 950));
         }},
        {"a thumbnail takes Return, not Space",
         [&] {
             w->setOpenPictureFileName(pattern3);
             // The double click already left this path in the label; once emptied, it shows that
             // Space loads nothing and that Return loads again.
             ui().Label1_LastLoad->clear();
             QTest::keyClick(w->imagePattern(3), Qt::Key_Space);
             EXPECT_EQ(loaded(), "");
             QTest::keyClick(w->imagePattern(3), Qt::Key_Return);
         },
         [&] { EXPECT_EQ(loaded(), pattern3); }},
    };
    ASSERT_TRUE(bin3());
    ASSERT_EQ(settingsCaption(), "Settings (ImgType=1)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        c.check();
    }
    EXPECT_TRUE(answers.boxes.empty());
}

}  // namespace

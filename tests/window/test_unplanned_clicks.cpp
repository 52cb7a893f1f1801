// Orders of clicks nobody plans: every button before a picture is loaded, the wheel turned
// over the Settings pages on the way down. Each leaves the window saying what happened and
// no result, choice or file changed unseen.
#include "AppTestSupport.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

#include <map>
#include <memory>
#include <vector>

namespace {

class UnplannedClicks : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        writeIni(
            "[Display]\nTask1=1\nTask2=1\nTask3=1\nTask4=1\nTask5=1\nTask6=1\nTask7=1\n"
            "[Basic]\nImageType=2\nProfile=1\n[Work]\nReport=1\n");
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(QFile::encodeName(dir.path()).toStdString());
        w = std::make_unique<TFormMain>(app);
        w->show();
    }
    void TearDown() override {
        w.reset();
        ProgramFolderTest::TearDown();
    }
    template <class T>
    T* control(const char* name) const {
        T* found = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    /// The Settings page that holds `field`, on screen.
    void showPageOf(QWidget* field) {
        control<QTabWidget>("PageControl")->setCurrentWidget(control<QWidget>("TabSheet_Settings"));
        auto* pages = control<QTabWidget>("PageControlSettings");
        for (QWidget* p = field; p; p = p->parentWidget())
            if (pages->indexOf(p) >= 0) pages->setCurrentWidget(p);
        QApplication::processEvents();
    }
    QString note() const { return w->runNote()->property("kelvoNoteText").toString(); }
    std::unique_ptr<TFormMain> w;
};

// One notch of the wheel over `target`, delivered as the window system delivers it: to the
// widget under the pointer, passed on to its parents while none takes it.
void turnWheelOver(QWidget* target, int notches) {
    const QPoint at = target->rect().center();
    QWheelEvent e(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

// Before any picture: every step, run and Save As says that it did nothing and why, asks
// nothing and writes nothing.
TEST_F(UnplannedClicks, EveryButtonBeforeAPictureSaysItDidNothing) {
    const struct {
        const char* button;
        const char* says;
    } cases[] = {
        {"BtnEnh1_Correct", "Corr did nothing: no picture is loaded."},
        {"BtnEnh1_Enhance", "Enh did nothing: no picture is loaded."},
        {"BtnEnh1_Process", "Proc did nothing: no picture is loaded."},
        {"BtnEnh1_Measure", "Mea did nothing: no picture is loaded."},
        {"BtnEnh1_Statistics", "Stat did nothing: no picture is loaded."},
        {"BtnEnh1_Single", "Single Run did nothing: no picture is loaded."},
        {"BtnEnh1_Save", "Save As did nothing: no picture is loaded."},
    };
    control<QTabWidget>("PageControl")->setCurrentWidget(control<QWidget>("TabSheet_Work"));
    DialogAnswers answers;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        w->showNote(QStringLiteral("the note before"));
        QTest::mouseClick(control<TBtnEnh>(c.button), Qt::LeftButton);
        EXPECT_EQ(note(), c.says);
        EXPECT_TRUE(w->runNote()->isVisible());
    }
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_TRUE(answers.files.empty());
    EXPECT_FALSE(QFile::exists(path("OutFiles/_AreaFreq%.txt")));
    EXPECT_TRUE(QDir(path("OutFiles/Reports/SingleRun")).isEmpty());
}

// The wheel turned over the Settings pages scrolls them; a choice list or number box that
// passes under the pointer keeps its value (a magnification changed so would change the
// calibration of every later run), until the user has chosen it.
TEST_F(UnplannedClicks, TheWheelScrollsTheSettingsPagesWithoutChangingAChoice) {
    w->resize(1000, 600);
    control<QComboBox>("ComboBoxDataBar")->setCurrentIndex(2);  // rows: the rows box takes input
    const char* const fields[] = {"ComboBoxMagni", "SpinBoxDataBarRows", "ComboBoxDataBar", "ComboBoxSegmentation"};
    auto* scroll = control<QScrollArea>("TabSheet_SettingsScroll");
    const auto value = [this](const char* field) {
        QWidget* f = control<QWidget>(field);
        if (auto* box = qobject_cast<QComboBox*>(f)) return QString::number(box->currentIndex());
        return qobject_cast<QAbstractSpinBox*>(f)->text();
    };
    // The way the wheel would change the field (a list at its end goes back).
    const auto changingNotch = [](QWidget* f) {
        auto* box = qobject_cast<QComboBox*>(f);
        return box && box->currentIndex() == box->count() - 1 ? -1 : 1;
    };
    const QString calibration = control<QLineEdit>("EditSizeCalib")->text();
    for (const char* name : fields) {
        SCOPED_TRACE(name);
        QWidget* field = control<QWidget>(name);
        showPageOf(field);
        ASSERT_TRUE(field->isEnabled());
        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the page does not scroll at this size";
        bar->setValue(bar->maximum() / 2);
        const QString before = value(name);
        turnWheelOver(field, changingNotch(field));
        EXPECT_EQ(value(name), before);
        EXPECT_FALSE(field->hasFocus());
        EXPECT_NE(bar->value(), bar->maximum() / 2) << "the page did not scroll";
        // Chosen by the user first: the wheel changes it, as in any window.
        QApplication::setActiveWindow(w.get());
        field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(field->hasFocus());
        turnWheelOver(field, changingNotch(field));
        EXPECT_NE(value(name), before);
        field->clearFocus();
    }
    // The magnification was changed by the one turn made on purpose only.
    EXPECT_NE(control<QLineEdit>("EditSizeCalib")->text(), calibration);
}

}  // namespace

namespace {

// Every caption of the pages shows its whole text, at the smallest window.
TEST_F(UnplannedClicks, NoCaptionIsCut) {
    w->resize(1000, 600);
    auto* top = control<QTabWidget>("PageControl");
    auto* settings = control<QTabWidget>("PageControlSettings");
    std::vector<std::pair<int, int>> pages;  // page of the window, page of the Settings (-1: none)
    for (int i = 0; i < top->count(); ++i)
        if (top->widget(i) != control<QWidget>("TabSheet_Settings")) pages.emplace_back(i, -1);
    for (int i = 0; i < settings->count(); ++i)
        pages.emplace_back(top->indexOf(control<QWidget>("TabSheet_Settings")), i);
    for (const auto& [outer, inner] : pages) {
        top->setCurrentIndex(outer);
        if (inner >= 0) settings->setCurrentIndex(inner);
        QApplication::processEvents();
        QWidget* page = inner >= 0 ? settings->widget(inner) : top->widget(outer);
        SCOPED_TRACE((inner >= 0 ? settings->tabText(inner) : top->tabText(outer)).toStdString());
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(page) || label->wordWrap() || label->text().isEmpty() ||
                label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text()))
                continue;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            EXPECT_LE(needed, label->contentsRect().width() - 2 * label->margin())
                << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\"";
        }
        for (QAbstractButton* box : page->findChildren<QAbstractButton*>()) {
            if (!box->isVisibleTo(page) || box->text().isEmpty()) continue;
            EXPECT_LE(box->sizeHint().width(), box->width())
                << box->objectName().toStdString() << " \"" << box->text().toStdString() << "\"";
        }
    }
}

}  // namespace

namespace {

// The pointer rests on the picture while the picture changes under it (Reload by the
// keyboard, or a run): the grey-level readout shows the picture now there at once, not an
// empty box and not the value of the picture before.
TEST_F(UnplannedClicks, TheReadoutUnderAStillPointerFollowsThePicture) {
    for (const auto& [name, grey] : {std::make_pair("dark.tif", 90), std::make_pair("bright.tif", 200)}) {
        QImage pic(1280, 950, QImage::Format_Grayscale8);
        pic.fill(grey);
        ASSERT_TRUE(pic.save(path(name), "TIFF"));
    }
    control<QTabWidget>("PageControl")->setCurrentWidget(control<QWidget>("TabSheet_Work"));
    w->setOpenPictureFileName(path("dark.tif"));
    w->BtnEnh1_LoadClick();
    auto* readout = control<QLabel>("Label1_GrayLevel");
    QWidget* image = control<QWidget>("Image1");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The pointer enters: the value under it, before it moves on the picture.
    QCursor::setPos(image->mapToGlobal(QPoint(300, 200)));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(image, &enter);
    EXPECT_TRUE(readout->isVisible());
    EXPECT_EQ(readout->text(), "300,200 90");
    QTest::mouseMove(image, QPoint(300, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readout->isVisible(); }, 2000));
    EXPECT_EQ(readout->text(), "300,200 90");

    w->setOpenPictureFileName(path("bright.tif"));
    auto* reload = control<TBtnEnh>("BtnEnh1_Reload");
    reload->setFocus();
    QTest::keyClick(reload, Qt::Key_Return);
    ASSERT_EQ(control<QLabel>("Label1_LastLoad")->text(), path("bright.tif"));
    EXPECT_EQ(readout->text(), "300,200 200");
}

}  // namespace

namespace {

const char* const kTables[] = {"OutFiles/_Raw/_AreaFreq.txt",   "OutFiles/_AreaFreq%.txt",
                               "OutFiles/_Raw/_AreaCum.txt",    "OutFiles/_AreaCum%.txt",
                               "OutFiles/_Raw/_VolumeFreq.txt", "OutFiles/_VolumeFreq%.txt",
                               "OutFiles/_Raw/_VolumeCum.txt",  "OutFiles/_VolumeCum%.txt"};

// Proc draws the outlines of the pores into the picture it shows, and the library into its
// own copy of the picture. A step after Proc works on the picture Proc analysed, not on
// that drawing (Proc twice found 1077 small pores instead of 2280; Enh after Proc enhanced
// the outlines), and no Proc measures on a copy the Proc before drew into (the volumes of
// the next picture were another picture's). Every order gives the lines of the plain
// order, and a picture changed since a Proc shows no outlines of it.
TEST_F(UnplannedClicks, StepsAfterProcWorkOnWhatItAnalysedNotOnItsDrawing) {
    ASSERT_TRUE(writeSyntheticMicrograph(QFile::encodeName(path("a.tif")).toStdString(), 11));
    ASSERT_TRUE(writeSyntheticMicrograph(QFile::encodeName(path("b.tif")).toStdString(), 12));
    const std::map<std::string, const char*> buttons = {{"Enh", "BtnEnh1_Enhance"},
                                                        {"Proc", "BtnEnh1_Process"},
                                                        {"Corr", "BtnEnh1_Correct"},
                                                        {"Mea", "BtnEnh1_Measure"},
                                                        {"Stat", "BtnEnh1_Statistics"}};
    const auto press = [&](const std::vector<std::string>& clicks) {
        QDir(path("OutFiles")).removeRecursively();
        QDir(dir.path()).mkdir("OutFiles");
        CreateOutputFolders(QFile::encodeName(dir.path()).toStdString());
        w->setOpenPictureFileName(path("a.tif"));
        w->BtnEnh1_LoadClick();
        for (const std::string& click : clicks) {
            if (click == "a" || click == "b") {
                w->setOpenPictureFileName(path(QString::fromStdString(click) + ".tif"));
                w->BtnEnh1_LoadClick();
            } else {
                QTest::mouseClick(control<TBtnEnh>(buttons.at(click)), Qt::LeftButton);
            }
        }
        std::vector<QByteArray> lines;
        for (const char* table : kTables) {
            const QList<QByteArray> all = readFile(table).split('\n');
            lines.push_back(all.size() >= 2 ? all[all.size() - 2] : QByteArray());
        }
        return lines;
    };
    // A Proc without Enh is that of a fresh load, also after another picture's Proc.
    const std::vector<QByteArray> plain = press({"Proc"});
    for (const std::vector<std::string>& order :
         {std::vector<std::string>{"b", "Proc", "a", "Proc"}, {"Proc", "Proc"}}) {
        const std::vector<QByteArray> got = press(order);
        for (size_t t = 0; t < plain.size(); ++t) EXPECT_EQ(got[t].toStdString(), plain[t].toStdString()) << kTables[t];
    }

    const std::vector<QByteArray> reference = press({"Enh", "Proc"});
    ASSERT_FALSE(reference[0].isEmpty());
    const std::vector<std::vector<std::string>> orders = {
        {"Enh", "Proc", "Proc"},           {"Enh", "Proc", "Mea", "Stat", "Proc"},
        {"Enh", "Proc", "Corr", "Proc"},   {"Proc", "Enh", "Proc"},
        {"Proc", "Corr", "Enh", "Proc"},   {"Proc", "Mea", "Stat", "Enh", "Proc"},
        {"b", "Proc", "a", "Enh", "Proc"}, {"b", "Enh", "Proc", "a", "Enh", "Proc"},
    };
    for (const auto& order : orders) {
        std::string name;
        for (const std::string& click : order) name += click + " ";
        SCOPED_TRACE(name);
        const std::vector<QByteArray> got = press(order);
        for (size_t t = 0; t < got.size(); ++t)
            EXPECT_EQ(got[t].toStdString(), reference[t].toStdString()) << kTables[t];
    }

    press({"Enh"});
    const QImage enhanced = w->shownPicture();
    press({"Proc", "Enh"});
    EXPECT_TRUE(w->shownPicture() == enhanced) << "the outlines of the processing before are shown";
}

}  // namespace

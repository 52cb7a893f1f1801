// Orders of clicks nobody plans: every button before a picture is loaded, the wheel turned
// over the Settings pages on the way down. Each leaves the window saying what happened and
// no result, choice or file changed unseen.
#include "AppTestSupport.h"
#include "MainForm.h"
#include "OutputFolders.h"
#include "SyntheticImages.h"
#include "TBtnEnh.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <memory>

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

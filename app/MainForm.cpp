#include "MainForm.h"

#include "Artwork.h"
#include "BusyWindow.h"
#include "FileDialogs.h"
#include "FileListBox.h"
#include "ImageIO.h"
#include "QtPicture.h"
#include "OutputAccess.h"
#include "ProcessLimits.h"
#include "KelvoApplication.h"
#include "MessageBoxes.h"
#include "Settings.h"
#include "TBtnEnh.h"
#include "ScreenFit.h"
#include "TImage.h"
#include "TLabel.h"
#include "TScrollBox.h"
#include "TShape.h"
#include "TTabSheet.h"
#include "WindowTiling.h"
#include "kelvo/KelvoLibrary.h"
#include "kelvo/PoreData.h"
#include "Version.h"
#include "ui_MainForm.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QUrl>

#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

const QColor kTeal(0, 128, 128);
const QColor kBarOn(255, 0, 0);   // class used for classification
const QColor kBarOff(0, 0, 255);  // class left out

// Pulse of Label2D3D: one level and step for the whole process, kept while the page hides.
int gPulseLevel = 50;
// Signed step per timer tick; Timer1Timer turns its sign at both ends of the range, so the level
// runs 50, 49 ... 0, 1 ... 50.
int gPulseStep = -1;

// The pulse's level 0 … 50 as a light grey on the dark page: readable at every step.
QColor pulseColour(int level) {
    const int grey = 205 + level;
    return QColor(grey, grey, grey);
}

/// Number at the end of an object name ("Shape7" → 7), 0 when there is none.
int trailingNumber(const QObject* o) {
    const QString name = o ? o->objectName() : QString();
    int i = name.size();
    while (i > 0 && name[i - 1].isDigit()) --i;
    return name.mid(i).toInt();
}

QString styleFor(const QLabel* label) {
    QString s;
    const QVariant bg = label->property("kelvoBackground");
    const QVariant fg = label->property("kelvoTextColor");
    if (bg.isValid()) s += QStringLiteral("background-color: %1;").arg(bg.value<QColor>().name());
    if (fg.isValid()) s += QStringLiteral("color: %1;").arg(fg.value<QColor>().name());
    return s;
}

}  // namespace

// Resources of a static library are only registered when asked for by name.
static void initKelvoResources() { Q_INIT_RESOURCE(Resources); }

TFormMain::TFormMain(const AppContext& context, QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::TFormMain>()),
      session(Session::Folders{QFile::encodeName(context.programFolder).toStdString()}),
      app_(context) {
    initKelvoResources();
    installQtPictureReading();  // the pictures the workflow does not decode itself
    setObjectName(QStringLiteral("FormMain"));
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("KelvoExplorer %1").arg(QLatin1String(kKelvoVersion)));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);

    OpenPictureDialog1 = new QFileDialog(this, QStringLiteral("Open image"));
    OpenPictureDialog1->setObjectName(QStringLiteral("OpenPictureDialog1"));
    OpenPictureDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenPictureDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenPictureDialog1->setNameFilters(pictureOpenFilters());
    OpenPictureDialog1->resize(800, 500);
    SavePictureDialog1 = new QFileDialog(this, QStringLiteral("Save image as"));
    SavePictureDialog1->setObjectName(QStringLiteral("SavePictureDialog1"));
    SavePictureDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SavePictureDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SavePictureDialog1->setNameFilters({QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("TIFF Images (*.tif)")});
    SavePictureDialog1->resize(800, 500);
    closeCompletionListOnFinish(OpenPictureDialog1);
    closeCompletionListOnFinish(SavePictureDialog1);

    // The grey-level readout sits over the bottom left of the view, not in the scrolled picture.
    ui->Label1_GrayLevel->setParent(ui->ScrollBox1);
    // The pointer passes through the readout to the picture under it; otherwise reaching
    // the label would count as leaving the picture and hide it.
    ui->Label1_GrayLevel->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->Image1->setMouseTracking(true);
    // The Display page is set from the settings file only. A hidden tab would still be listed,
    // and opened, by assistive tools: the page leaves the page set and keeps its controls.
    ui->PageControlSettings->removeTab(ui->PageControlSettings->indexOf(ui->TabSheetDisplay));
    ui->TabSheetDisplay->setParent(ui->PageControlSettings);
    ui->TabSheetDisplay->hide();

    applyLook();
    connectHandlers();
    setUpPoresView();
    new LibraryWindowTiling(this);  // charts and the 3D window open beside each other

    fitSmallScreens(*this, *ui);

    // A line of its own above the two status lines: what the last action did. It wraps
    // rather than pushing the status lines over each other on a narrow window.
    RunNote = new QLabel(this);
    RunNote->setObjectName(QStringLiteral("LabelRunNote"));
    RunNote->setTextFormat(Qt::RichText);
    RunNote->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    RunNote->setAlignment(Qt::AlignCenter);
    RunNote->setWordWrap(true);
    RunNote->setContentsMargins(8, 0, 8, 0);
    RunNote->setMinimumHeight(RunNote->fontMetrics().height());
    RunNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->LayoutMain->insertWidget(ui->LayoutMain->indexOf(ui->LayoutStatus), RunNote);
    RunNote->hide();
    connect(RunNote, &QLabel::linkActivated, this, [this](const QString& link) {
        const QString file = QUrl(link).toLocalFile();
        openDocument(file, RunNote->property("kelvoNoteText").toString());
    });
    loadPatternThumbnails();

    setUpUpdate();

    ui->PageControl->setCurrentIndex(0);
    ui->PageControlSettings->setCurrentIndex(0);
    RunMode = 0;
    LoadSettings();

    update_->restoreFromMarker();

    if (!endRequested_) FormCreate();
}

TFormMain::~TFormMain() {
    // A window destroyed without being closed still releases the probe and the library,
    // but saves nothing: only the close sequence writes the settings.
    if (!closed_ && !endRequested_) {
        stopStatusProbe();
        kelvoShutdown();
    }
    // QWidget's destructor hides the controls of a window still shown, and their signals
    // (a page hidden, the pointer leaving) would reach a form that is no longer one.
    for (QObject* control : findChildren<QObject*>()) disconnect(control, nullptr, this, nullptr);
}

void TFormMain::FormCreate() {
    KelvoApplication::installErrorDisplay();
    kelvoStartup();
    // The library's threads on the CPUs this process may use (its affinity mask and control
    // group quota), not on every core of the machine.
    cv::setNumThreads(kelvo::usableCpuCount());
    startStatusProbe();
}

// ---------------------------------------------------------------------------------------
// Settings file

void TFormMain::LoadSettings() {
    const QFileInfo iniInfo(app_.iniPath());
    if (!iniInfo.exists()) {
        showMessage(this, QMessageBox::NoIcon, QApplication::applicationName(),
                    QStringLiteral("No initialization file. Could not continue."), QStringLiteral("NoSettingsFileBox"));
        endRequested_ = true;
    } else {
        try {
            iniFile = std::make_unique<IniFile>(iniInfo.absoluteFilePath());
        } catch (const std::exception&) {
            showMessage(this, QMessageBox::NoIcon, QApplication::applicationName(),
                        QStringLiteral("Problem opening initialization file. Could not continue."),
                        QStringLiteral("SettingsFileProblemBox"));
            endRequested_ = true;
        }
    }
    // Without a file every value takes its default; the program ends right after.
    const Settings stored = iniFile ? readSettings(*iniFile) : Settings{};
    openPictureFileName_ = stored.lastLoad;
    if (!ui->FileListBox->setDirectory(QFileInfo(stored.lastLoad).absolutePath()))
        ui->FileListBox->setDirectory(app_.programFolder);

    IniProfile = stored.profile;
    IniImageType = stored.imageType;
    shownSettings_ = stored;
    showSettings(stored);
    showLoadProblems(stored);
}

void TFormMain::showSettings(const Settings& s) {
    ui->Label1_LastLoad->setText(s.lastLoad);
    ui->Label1_LastLoad->setToolTip(s.lastLoad);
    ui->CheckBoxReport->setChecked(s.report);
    {
        const QSignalBlocker quiet(ui->ComboBoxMagni);  // the stored entry does not recompute the calibration
        ui->ComboBoxMagni->setCurrentIndex(s.magIndex);
    }
    ui->EditSizeCalib->setText(s.sizeCalib);
    ui->CheckBoxRemoveSmall->setChecked(s.removeSmall);
    ui->CheckBoxRemoveLarge->setChecked(s.removeLarge);
    showClassLimits(s.limits);  // with the captions of the border boxes and the bins

    ui->CheckBoxShowArea->setChecked(s.profile & 1);
    ui->CheckBoxShowVolume->setChecked(s.profile & 2);
    ui->CheckBoxShow3D->setChecked(s.profile & 4);

    QLabel* const typePictures[] = {ui->ImageType1, ui->ImageType2, ui->ImageType3};
    if (s.imageType >= 1 && s.imageType <= 3) ImageType1Click(typePictures[s.imageType - 1]);

    QRadioButton* const poreSizes[] = {ui->RadioButtonMethodsPoreSize1, ui->RadioButtonMethodsPoreSize2,
                                       ui->RadioButtonMethodsPoreSize3};
    if (s.poreSize >= 1 && s.poreSize <= 3) poreSizes[s.poreSize - 1]->setChecked(true);
    if (s.poreAppear == 1)
        ui->RadioButtonMethodsPoreAppear1->setChecked(true);
    else if (s.poreAppear == 2)
        ui->RadioButtonMethodsPoreAppear2->setChecked(true);
    if (s.model3d == 1)
        ui->RadioButtonMethodsVEllipsoid->setChecked(true);
    else if (s.model3d == 2)
        ui->RadioButtonMethodsVBrightness->setChecked(true);

    for (int k = 1; k <= 8; ++k) {
        findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(k))->setChecked(s.bins[k - 1]);
        recolourBar(k);
    }
    for (int k = 1; k <= 7; ++k)
        findChild<QCheckBox*>(QStringLiteral("CheckBoxDisplayTask%1").arg(k))->setChecked(s.displayTasks[k - 1]);
    ui->CheckBoxDisplayIntermediate->setChecked(s.displayIntermediate);

    {
        const QSignalBlocker quiet1(ui->CheckBoxWholePicture), quiet2(ui->ComboBoxDataBar),
            quiet3(ui->SpinBoxDataBarRows), quiet4(ui->CheckBoxScaleFromFile);
        ui->CheckBoxWholePicture->setChecked(s.input.wholePicture);
        ui->ComboBoxDataBar->setCurrentIndex(static_cast<int>(s.input.dataBar.mode));
        if (s.input.dataBar.mode == DataBarChoice::Mode::Rows) ui->SpinBoxDataBarRows->setValue(s.input.dataBar.rows);
        ui->SpinBoxDataBarRows->setEnabled(s.input.dataBar.mode == DataBarChoice::Mode::Rows);
        ui->CheckBoxScaleFromFile->setChecked(s.input.scaleFromFile);
    }
    ui->ComboBoxSegmentation->setCurrentIndex(static_cast<int>(s.segmentation.method));
    ui->CheckBoxSplitTouching->setChecked(s.segmentation.splitTouching);
    ui->CheckBoxSplitTouching->setEnabled(s.segmentation.method == SegmentationMethod::Contrast);
    session.setInputOptions(s.input);
    showScaleSource();
}

Settings TFormMain::currentSettings() const {
    Settings s;
    s.lastLoad = ui->Label1_LastLoad->text();
    s.report = ui->CheckBoxReport->isChecked();
    s.magIndex = ui->ComboBoxMagni->currentIndex();
    s.sizeCalib = ui->EditSizeCalib->text();
    s.removeSmall = ui->CheckBoxRemoveSmall->isChecked();
    s.removeLarge = ui->CheckBoxRemoveLarge->isChecked();
    s.profile = (ui->CheckBoxShowArea->isChecked() ? 1 : 0) + (ui->CheckBoxShowVolume->isChecked() ? 2 : 0) +
                (ui->CheckBoxShow3D->isChecked() ? 4 : 0);
    // The frame's own visibility, not whether the Settings page happens to be on screen.
    const QFrame* const bevels[] = {ui->BevelType1, ui->BevelType2, ui->BevelType3};
    s.imageType = 0;
    for (int i = 0; i < 3 && s.imageType == 0; ++i)
        if (!bevels[i]->isHidden()) s.imageType = i + 1;
    s.poreSize = checkedPoreSize();
    s.poreAppear = ui->RadioButtonMethodsPoreAppear1->isChecked() ? 1 : 2;
    s.model3d = ui->RadioButtonMethodsVEllipsoid->isChecked() ? 1 : 2;
    for (int k = 1; k <= 8; ++k)
        s.bins[k - 1] = findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(k))->isChecked();
    s.limits = typedLimits_;
    for (int k = 1; k <= 7; ++k)
        s.displayTasks[k - 1] = findChild<QCheckBox*>(QStringLiteral("CheckBoxDisplayTask%1").arg(k))->isChecked();
    s.displayIntermediate = ui->CheckBoxDisplayIntermediate->isChecked();
    s.input.wholePicture = ui->CheckBoxWholePicture->isChecked();
    switch (ui->ComboBoxDataBar->currentIndex()) {
        case 1:
            s.input.dataBar = {DataBarChoice::Mode::Auto, 0};
            break;
        case 2:
            s.input.dataBar = {DataBarChoice::Mode::Rows, ui->SpinBoxDataBarRows->value()};
            break;
        default:
            s.input.dataBar = {};
            break;
    }
    s.input.scaleFromFile = ui->CheckBoxScaleFromFile->isChecked();
    s.segmentation.method =
        ui->ComboBoxSegmentation->currentIndex() == 1 ? SegmentationMethod::Contrast : SegmentationMethod::Legacy;
    s.segmentation.splitTouching = ui->CheckBoxSplitTouching->isChecked();
    return s;
}

// Applies the four input choices to the session and to the picture already loaded. The old state
// is taken before setInputOptions, since that call may change what the session holds and the
// comparison below needs the earlier value.
void TFormMain::inputOptionsChanged() {
    ui->SpinBoxDataBarRows->setEnabled(ui->ComboBoxDataBar->currentIndex() == 2);
    const bool hadPicture = !picture().isNull();
    const bool wholeBefore = session.inputOptions().wholePicture;
    session.setInputOptions(currentSettings().input);
    if (hadPicture) {
        setPicture(session.picture());
        // The label and the scrolled area have fixed sizes that follow the picture, so both are
        // set again whenever its size may have changed, as loadCurrentName does.
        ui->Image1->resize(picture().width(), picture().height());
        ui->ScrollBox1Contents->resize(picture().width(), picture().height());
        // Choosing or leaving the whole picture reads it again, as a load does.
        if (session.inputOptions().wholePicture != wholeBefore) clearPoresView();
        showPictureNote();
    }
    showScaleSource();
}

void TFormMain::showScaleSource() {
    const RunInput& input = session.pictureInput();
    QString text;
    if (ui->CheckBoxScaleFromFile->isChecked() && !session.imagePath().isEmpty()) {
        text = input.fileScale ? QStringLiteral("From the file: %1 pixels (%2)")
                                     .arg(QLocale().toString(input.fileScale->pixelsPer100um, 'g', 6),
                                          QString::fromStdString(input.fileScale->source))
               : input.fileScaleUnused.empty() ? QStringLiteral("The file stores no scale: the typed value holds")
                                               : QStringLiteral(
                                                     "The file states only a screen or print resolution: the typed "
                                                     "value holds");
    }
    ui->LabelScaleSource->setText(text);
    ui->LabelScaleSource->setToolTip(text);
}

void TFormMain::SaveSettings() {
    if (iniFile) writeSettings(currentSettings(), *iniFile, &shownSettings_);
}

int TFormMain::checkedPoreSize() const {
    if (ui->RadioButtonMethodsPoreSize1->isChecked()) return 1;
    if (ui->RadioButtonMethodsPoreSize2->isChecked()) return 2;
    return 3;
}

// ---------------------------------------------------------------------------------------
// Close

void TFormMain::ExitClick() { close(); }

bool TFormMain::event(QEvent* e) {
    if (updateEvent(e)) return true;
    return QMainWindow::event(e);
}

void TFormMain::closeEvent(QCloseEvent* e) {
    if (commandRunning() && !closed_) {
        // Closing now would shut the library down under the command: the window closes
        // when it has ended (a batch ends at its next image).
        closeWanted_ = true;
        session.stopBatch();  // a batch under way starts no further image
        e->ignore();
        return;
    }
    if (!closed_) closeSequence();
    e->accept();
}

bool TFormMain::outputWritable(const QString& title) {
    const std::string problem = outputFolderProblem(session.programFolder());
    if (problem.empty()) return true;
    const QString where = QString::fromLocal8Bit(problem.c_str());
    showMessage(this, QMessageBox::Warning, title,
                QStringLiteral("The results cannot be written into the output folder:\n%1\n\nNothing was run. Make "
                               "the folder writable and start again.")
                    .arg(where),
                QStringLiteral("OutputNotWritableBox"));
    showNote(title + QStringLiteral(" not started: the output folder cannot be written (") + where +
             QStringLiteral(")."));
    return false;
}

void TFormMain::runCommand(const std::function<void()>& command) {
    if (commandRunning() || closed_) return;
    struct Under {
        TFormMain* form;
        BusyWindow hold;
        explicit Under(TFormMain* f) : form(f), hold(f) { ++form->commandDepth_; }
        ~Under() { --form->commandDepth_; }
    };
    const QString runBefore = session.lastRunId();
    {
        const Under under(this);
        try {
            command();
        } catch (const std::exception& e) {
            stoppedByError(QString::fromUtf8(e.what()));
            throw;
        } catch (...) {
            stoppedByError(QString());
            throw;
        }
    }
    if (session.lastRunId() != runBefore) showRunWriteProblems();
    if (closeWanted_) QTimer::singleShot(0, this, [this] { close(); });
}

void TFormMain::stoppedByError(const QString& what) {
    // A step that failed half-way may have changed the picture: show what the session
    // holds. The error goes on to the application's handler; the note no longer speaks of
    // the action before.
    if (!picture().isNull()) setPicture(session.picture());
    const QString first = what.section(QLatin1Char('\n'), 0, 0).trimmed();
    showNote(first.isEmpty() ? QStringLiteral("Stopped by an error.")
                             : QStringLiteral("Stopped by an error: ") + first);
}

void TFormMain::showRunWriteProblems() {
    // A plotter missing from the program folder is an installation matter (standard error
    // says so); results lost to a full or read-only disk are the user's to know.
    QStringList lost;
    for (const QString& line : session.lastRunProblems().split('\n', Qt::SkipEmptyParts))
        if (!line.contains(QLatin1String("cannot start"))) lost << line;
    if (lost.isEmpty()) return;
    showMessage(this, QMessageBox::Warning, QStringLiteral("Results not written"),
                QStringLiteral("Some results of the run could not be written:\n%1\n\nFree space on the disk of "
                               "OutFiles (or make it writable) and run again.")
                    .arg(lost.join('\n')),
                QStringLiteral("RunResultsNotWrittenBox"));
}

void TFormMain::closeSequence() {
    closed_ = true;
    if (endRequested_) return;  // start-up failed: nothing to save, no file to create
    stopStatusProbe();
    // Chart, histogram and 3D windows are top-level windows of their own: close them too,
    // or the program would go on running without its main window.
    kelvoCloseWindows();
    kelvoShutdown();
    try {
        SaveSettings();
    } catch (const std::exception& ex) {
        // The program ends all the same; the user learns that the settings were not kept.
        std::fprintf(stderr, "KelvoExplorer: %s\n", ex.what());
        showMessage(this, QMessageBox::Warning, QApplication::applicationName(),
                    QStringLiteral("The settings could not be saved.\n%1").arg(QString::fromUtf8(ex.what())),
                    QStringLiteral("SaveSettingsFailedBox"));
    }
    iniFile.reset();
}

// ---------------------------------------------------------------------------------------
// Image workspace

namespace {

// The grey-level readout for the pixel under the pointer as it is now: empty when the
// pointer is off the picture.
QString readoutUnderPointer(const QWidget* image, const GreyImage& shown) {
    const QPoint p = image->mapFromGlobal(QCursor::pos());
    if (shown.isNull() || p.x() < 0 || p.y() < 0 || p.x() >= shown.width() || p.y() >= shown.height()) return {};
    return QStringLiteral("%1,%2 %3").arg(p.x()).arg(p.y()).arg(shown.constScanLine(p.y())[p.x()]);
}

}  // namespace

void TFormMain::setPicture(const GreyImage& picture) {
    session.setPicture(picture);
    ui->Image1->setPixmap(QPixmap::fromImage(shownPicture()));
    // Under a pointer that stays still the readout speaks of the picture now shown (a load,
    // an enhancement or a run changes it), not of the one before.
    QLabel* readout = ui->Label1_GrayLevel;
    if (readout->isVisible()) {
        readout->setText(readoutUnderPointer(ui->Image1, session.picture()));
        if (readout->text().isEmpty()) readout->hide();
    }
}

namespace {

// The analysis draws its outlines white into the picture, where they vanish on a bright
// membrane. The window draws them again over what lies under each outline pixel: dark on
// bright ground, bright on dark ground.
void recolourOutlines(QImage& shown, const kelvo::PoreData& pores) {
    // Deep blue and yellow: the darkest and the brightest of the strong colours.
    const QRgb onBright = qRgb(40, 0, 230);
    const QRgb onDark = qRgb(255, 255, 0);
    const int middle = (qGray(onBright) + qGray(onDark)) / 2;
    const cv::Mat& under = pores.grey;
    if (under.type() != CV_8UC1 || under.cols > shown.width() || under.rows > shown.height()) return;
    const QRect inside(0, 0, under.cols, under.rows);
    // One colour a pore, for the ground along its whole outline: an unbroken line.
    for (const std::vector<cv::Point>& outline : pores.contours) {
        long long sum = 0, count = 0;
        for (const cv::Point& p : outline)
            if (inside.contains(p.x, p.y)) sum += under.at<uchar>(p), ++count;
        if (count == 0) continue;
        const QRgb colour = sum >= middle * count ? onBright : onDark;
        for (const cv::Point& p : outline)
            if (inside.contains(p.x, p.y)) shown.setPixel(p.x, p.y, colour);
    }
}

}  // namespace

QImage TFormMain::shownPicture() const {
    const GreyImage& picture = session.picture();
    QImage shown = toQImage(picture).convertToFormat(QImage::Format_RGB32);
    if (shown.isNull()) return shown;
    // The outlines of the processing that made this picture.
    if (session.showsProcessing() && session.poreData) {
        const kelvo::PoreData& pores = session.poreData();
        if (pores.valid) recolourOutlines(shown, pores);
    }
    // The data bar left out of the analysis is marked on the picture shown, not in it.
    const AnalysedArea& area = session.pictureInput().area;
    if (session.inputOptions().pictureAsGiven() && area.refusal.isEmpty() && area.dataBarRows > 0 &&
        picture.height() == area.rect.height() + area.dataBarRows) {
        QPainter painter(&shown);
        const QRect bar(0, area.rect.height(), picture.width(), area.dataBarRows);
        painter.fillRect(bar, QColor(255, 0, 0, 70));
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        painter.drawLine(bar.topLeft(), bar.topRight());
        // Above the bar at its left, on a ground of its own: clear of the bar's ruler and
        // text, and in view while the picture is scrolled to its start.
        const QString text = QStringLiteral("Data bar below, left out (%1 rows)").arg(area.dataBarRows);
        const QFontMetrics metrics(painter.font());
        const QRect box(8, bar.top() - metrics.height() - 6, metrics.horizontalAdvance(text) + 12,
                        metrics.height() + 4);
        painter.fillRect(box, QColor(0, 0, 0, 170));
        painter.setPen(QColor(255, 90, 90));
        painter.drawText(box, Qt::AlignCenter, text);
    }
    return shown;
}

void TFormMain::BtnEnh1_LoadClick(QObject* sender) {
    if (sender) {
        const QFileInfo current(openPictureFileName_);
        OpenPictureDialog1->setDirectory(current.absolutePath());
        OpenPictureDialog1->selectFile(current.fileName());
        const QString chosen = chooseFile(*OpenPictureDialog1);
        if (chosen.isEmpty()) return;
        openPictureFileName_ = chosen;
    }
    loadCurrentName();
}

bool TFormMain::loadCurrentName(QString* readError) {
    const QString name = openPictureFileName_;
    Session::checkImagePath(name);
    // The name of the picture shown, for the next Reload when this one cannot be loaded.
    const QString shown = session.imagePath().isEmpty() ? name : session.imagePath();

    const QString folder = QFileInfo(name).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        ui->FileListBox->setDirectory(app_.programFolder);
        openPictureFileName_ = shown;
        showMessage(this, QMessageBox::Warning, QStringLiteral("Problem reloading image file"),
                    QStringLiteral("Current reload folder or image doesn't exist.\n"
                                   "Use \"Load ...\" button to open the image you want."),
                    QStringLiteral("ReloadProblemBox"));
        return false;
    }

    // Read first: a picture that cannot be read must not rename the one shown.
    const QString previous = session.imagePath();
    QString error;
    if (!session.load(name, &error)) {
        openPictureFileName_ = shown;
        if (readError) {
            *readError = error;
            return false;
        }
        throw std::runtime_error(error.toStdString());
    }
    // The charts, histograms and 3D relief of the picture before would pass for this one's.
    if (!previous.isEmpty() && previous != name) kelvoCloseWindows();
    ui->Label1_LastLoad->setText(name);
    ui->Label1_LastLoad->setToolTip(name);
    if (iniFile) {
        try {
            settings::writeLastLoad(*iniFile, name);
        } catch (const std::exception& ex) {
            // A locked settings file must not stop the work; the entry just stays old.
            std::fprintf(stderr, "KelvoExplorer: %s\n", ex.what());
        }
    }
    ui->FileListBox->setDirectory(folder);
    setPicture(session.picture());
    ui->Image1->resize(picture().width(), picture().height());
    ui->ScrollBox1Contents->resize(picture().width(), picture().height());
    resetPatternArea();
    clearPoresView();
    showScaleSource();
    showPictureNote();
    return true;
}

void TFormMain::BtnEnh1_ReloadClick(QObject*) { BtnEnh1_LoadClick(nullptr); }

namespace {

// The formats Save As writes: the chosen name's own extension where it names one of them,
// else the format of the chosen filter, whose extension the name then gets.
struct SaveFormat {
    const char* suffix;
    const char* label;
};
const SaveFormat kSaveFormats[] = {{"bmp", "8-bit BMP"}, {"tif", "TIFF"}};

const SaveFormat& saveFormatOf(QString* target, const QString& filter) {
    const QString suffix = QFileInfo(*target).suffix().toLower();
    if (suffix == QLatin1String("tiff")) return kSaveFormats[1];
    for (const SaveFormat& f : kSaveFormats)
        if (suffix == QLatin1String(f.suffix)) return f;
    const SaveFormat& chosen = filter.contains(QLatin1String("*.tif")) ? kSaveFormats[1] : kSaveFormats[0];
    *target += QLatin1Char('.') + QLatin1String(chosen.suffix);
    return chosen;
}

}  // namespace

void TFormMain::BtnEnh1_SaveClick(QObject*) {
    if (picture().isNull()) {
        showNote(QStringLiteral("Save As did nothing: no picture is loaded."));
        return;
    }
    QString target = chooseFile(*SavePictureDialog1);
    if (target.isEmpty()) return;
    const SaveFormat& format = saveFormatOf(&target, SavePictureDialog1->selectedNameFilter());
    QString error;
    if (format.suffix == kSaveFormats[0].suffix) {
        if (!writeBmp8(picture(), target, &error)) throw std::runtime_error(error.toStdString());
    } else {
        QImageWriter writer(target, "tiff");
        if (!writer.write(toQImage(picture())))
            throw std::runtime_error(QStringLiteral("The picture could not be saved as %1: %2")
                                         .arg(QDir::toNativeSeparators(target), writer.errorString())
                                         .toStdString());
    }
    showNote(QStringLiteral("Picture saved as %1 (") + QLatin1String(format.label) + QStringLiteral(")."), target);
}

void TFormMain::BtnEnh1_CorrectClick(QObject*) {
    if (picture().isNull()) {
        showNote(QStringLiteral("Corr did nothing: no picture is loaded."));
        return;
    }
    const bool done = session.correct();
    setPicture(session.picture());
    if (done)
        showImageNote(QStringLiteral("Correction of %1 done.").arg(imageName()));
    else
        showStepRefused(QStringLiteral("Correction"));
    showLibraryNotices();
}

void TFormMain::BtnEnh1_EnhanceClick(QObject*) {
    if (picture().isNull()) {
        showNote(QStringLiteral("Enh did nothing: no picture is loaded."));
        return;
    }
    const int kernel = checkedPoreSize();
    const bool done = session.enhance(kernel);
    setPicture(session.picture());
    if (done)
        showImageNote(QStringLiteral("Enhancement of %1 done (pore size %2): Proc analyses the enhanced picture.")
                          .arg(imageName())
                          .arg(kernel));
    else
        showStepRefused(QStringLiteral("Enhancement"));
    showLibraryNotices();
}

QString TFormMain::imageName() const { return QFileInfo(session.imagePath()).fileName(); }

void TFormMain::showStepRefused(const QString& step) {
    // A picture the analysis cannot take says why; otherwise the library refused it.
    const QString why = session.analysisNote();
    showNote(why.isEmpty() ? step + QStringLiteral(" of ") + imageName() +
                                 QStringLiteral(" did not run: the analysis library could not take the picture; "
                                                "it is unchanged.")
                           : why);
    RunNote->setProperty("kelvoPictureNote", !why.isEmpty());
}

namespace {

// A path in the user's home as the desktop writes it, "~/KelvoExplorer/OutFiles": short
// enough for the status line, and it names no user.
QString homeShortened(const QString& file) {
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(file);
#else
    const QString home = QDir::cleanPath(QDir::homePath());
    // The slash after the home folder keeps a neighbour out: with "/home/user", the file
    // "/home/user/OutFiles" becomes "~/OutFiles", while "/home/user2/OutFiles" is returned as it
    // is. A home of "/" would match nearly any path, so it is not shortened.
    if (home.isEmpty() || home == QLatin1String("/") || !file.startsWith(home + QLatin1Char('/'))) return file;
    return QStringLiteral("~") + file.mid(home.size());
#endif
}

}  // namespace

void TFormMain::showPictureNote() {
    const QString note = session.analysisNote();
    const QString about = RunNote->property("kelvoNoteImage").toString();
    if (!note.isEmpty())
        showNote(note);
    else if (RunNote->property("kelvoPictureNote").toBool() || (!about.isEmpty() && about != session.imagePath()))
        showNote(QString());  // it spoke of a picture no longer shown, or of other choices
    RunNote->setProperty("kelvoPictureNote", !note.isEmpty());
}

void TFormMain::showImageNote(const QString& text, const QString& path) {
    showNote(text, path);
    RunNote->setProperty("kelvoNoteImage", session.imagePath());
}

void TFormMain::showNote(const QString& text, const QString& path) {
    RunNote->setProperty("kelvoPictureNote", false);
    RunNote->setProperty("kelvoNoteImage", QString());
    QString html = text.toHtmlEscaped();
    QString plain = text;
    if (!path.isEmpty()) {
        const QString file = QDir(app_.programFolder).absoluteFilePath(path);
        const QString shown = homeShortened(file);
        // Only the placeholder at the end: the texts before it may hold any path.
        const int at = html.lastIndexOf(QLatin1String("%1"));
        if (at >= 0)
            html.replace(at, 2,
                         QStringLiteral("<a href=\"%1\" style=\"color:#00d0d0;\">%2</a>")
                             .arg(QUrl::fromLocalFile(file).toString().toHtmlEscaped(), shown.toHtmlEscaped()));
        // The tooltip has the whole path.
        const int plainAt = plain.lastIndexOf(QLatin1String("%1"));
        if (plainAt >= 0) plain.replace(plainAt, 2, QDir::toNativeSeparators(file));
    }
    RunNote->setProperty("kelvoNoteText", text);
    RunNote->setText(html);
    RunNote->setToolTip(plain);
    // Without a note its line gives its room back to the pages.
    RunNote->setVisible(!text.isEmpty());
}

void TFormMain::showOutputBusy(const QString& title, const QString& consequence, const QString& objectName,
                               const QString& note) {
    showMessage(this, QMessageBox::Warning, title, outputBusyText() + QStringLiteral("\n\n") + consequence, objectName);
    if (!note.isEmpty()) showNote(note, QStringLiteral("OutFiles"));
}

// Opens a file with the program the desktop has for it and notes the outcome. `text` is a note
// with "%1" where the path belongs, and the result tells whether the desktop took the file.
bool TFormMain::openDocument(const QString& path, const QString& text) {
    const QString file = QDir(app_.programFolder).absoluteFilePath(path);
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(file))) {
        showNote(text, file);
        return true;
    }
    // Without a viewer the user still learns where the file is.
    showNote(text + QStringLiteral(" No viewer is installed to open it: find it at that place."), file);
    return false;
}

void TFormMain::Image1MouseEnter() {
    if (!picture().isNull()) {
        placeGrayLevelLabel();
        // The value under the pointer at once: not an empty box, nor the last value read
        // off another picture, until the pointer moves.
        ui->Label1_GrayLevel->setText(readoutUnderPointer(ui->Image1, picture()));
        ui->Label1_GrayLevel->show();
        ui->Label1_GrayLevel->raise();
    }
}

void TFormMain::Image1MouseLeave() { ui->Label1_GrayLevel->hide(); }

void TFormMain::Image1MouseMove(int x, int y) {
    const GreyImage& shown = picture();
    if (x < 0 || y < 0 || x >= shown.width() || y >= shown.height()) return;
    const int grey = shown.constScanLine(y)[x];
    ui->Label1_GrayLevel->setText(QStringLiteral("%1,%2 %3").arg(x).arg(y).arg(grey));
}

void TFormMain::showLibraryNotices() {
    for (const LibraryNotice& notice : session.takeNotices()) {
        // A plain box as the system's bare OK message box: no icon, no owner.
        showMessage(nullptr, QMessageBox::NoIcon, notice.caption, notice.text, QStringLiteral("LibraryNoticeBox"));
    }
}

void TFormMain::Image1DblClick() {
    // An empty workspace has nothing to show: writing an empty exchange file would only
    // raise an error box.
    session.showHistogram();
}

void TFormMain::placeGrayLevelLabel() {
    QLabel* l = ui->Label1_GrayLevel;
    const QRect view = ui->ScrollBox1->viewport()->geometry();
    // bottom() of a QRect is its last row, so starting 21 above it with a height of 22 makes the
    // label end exactly at the lower edge of the view.
    l->setGeometry(view.left(), view.bottom() - 21, 120, 22);
}

void TFormMain::TabSheet_WorkShow() {
    TBtnEnh* const buttons[] = {ui->BtnEnh1_Correct,    ui->BtnEnh1_Enhance, ui->BtnEnh1_Process, ui->BtnEnh1_Measure,
                                ui->BtnEnh1_Statistics, ui->BtnEnh1_Single,  ui->BtnEnh1_Batch};
    for (int k = 0; k < 7; ++k)
        buttons[k]->setVisible(findChild<QCheckBox*>(QStringLiteral("CheckBoxDisplayTask%1").arg(k + 1))->isChecked());
}

void TFormMain::TabSheet_WelcomeShow() { Timer1->start(); }

void TFormMain::TabSheet_WelcomeHide() { Timer1->stop(); }

void TFormMain::Timer1Timer() {
    gPulseLevel += gPulseStep;
    setLabelTextColor(ui->Label2D3D, pulseColour(gPulseLevel));
    if (gPulseLevel <= 0 || gPulseLevel >= 50) gPulseStep = -gPulseStep;
}

void TFormMain::EnglishClick() { openUserGuide(QStringLiteral("KelvoExplorer.pdf")); }

void TFormMain::PolishClick() { openUserGuide(QStringLiteral("KelvoExplorerPL.pdf")); }

void TFormMain::openUserGuide(const QString& fileName) {
    const QString path = QDir(app_.programFolder).absoluteFilePath(fileName);
    QString problem;
    if (!QFileInfo(path).isFile())
        problem = QStringLiteral("The user guide \"%1\" is missing from the program folder.").arg(fileName);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        problem = QStringLiteral(
                      "The user guide could not be opened: no program to show PDF files was found.\n"
                      "Open \"%1\" with a PDF reader.")
                      .arg(QDir::toNativeSeparators(path));
    if (problem.isEmpty()) return;
    // Otherwise the menu item or the link would seem to do nothing.
    showMessage(this, QMessageBox::Warning, QStringLiteral("User guide"), problem,
                QStringLiteral("UserGuideProblemBox"));
}

void TFormMain::LabelGoToUserGuideMouseEnter() { setLabelTextColor(ui->LabelGoToUserGuide, Qt::white); }

void TFormMain::LabelGoToUserGuideMouseLeave() { setLabelTextColor(ui->LabelGoToUserGuide, kTeal); }

void TFormMain::Image0_OrlentClick() { QDesktopServices::openUrl(QUrl(app_.homePageUrl)); }

void TFormMain::Label0_1Click() {}

void TFormMain::resetPatternArea() {
    for (int n = 1; n <= 15; ++n) {
        // Only the background is reset; the text colour is held in a property of its own and
        // survives. White and "?" stand for "not compared yet".
        setLabelBackground(labelPat(n), Qt::white);
        labelSim(n)->setText(QStringLiteral("Distance = ?"));
    }
}

// ---------------------------------------------------------------------------------------
// Settings pages

void TFormMain::ImageType1Click(QObject* sender) {
    ui->BevelType1->hide();
    ui->BevelType2->hide();
    ui->BevelType3->hide();
    const int settingsTab = ui->PageControl->indexOf(ui->TabSheet_Settings);
    int type = 3;
    if (sender == ui->ImageType1)
        type = 1;
    else if (sender == ui->ImageType2)
        type = 2;
    QFrame* const bevels[] = {ui->BevelType1, ui->BevelType2, ui->BevelType3};
    bevels[type - 1]->show();
    ui->PageControl->setTabText(settingsTab, QStringLiteral("Settings (ImgType=%1)").arg(type));
}

void TFormMain::ComboBoxMagniChange() {
    const int index = ui->ComboBoxMagni->currentIndex();
    if (index >= 0) ui->EditSizeCalib->setText(QString::number(settings::SizeCalibPerMagnificationStep * (index + 1)));
}

// The bar takes its colour from the check box, so the box is the one place where the choice of a
// class is kept. The number has to be 1 to 8, since the found controls are used without a null
// test.
void TFormMain::recolourBar(int number) {
    const auto* box = findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(number));
    findChild<TShape*>(QStringLiteral("Shape%1").arg(number))->setBrushColor(box->isChecked() ? kBarOn : kBarOff);
}

void TFormMain::CheckBox1Click(QObject* sender) {
    const int n = trailingNumber(sender);
    if (n >= 1 && n <= 8) recolourBar(n);
}

void TFormMain::Shape1MouseUp(QObject* sender) {
    const int n = trailingNumber(sender);
    if (n < 1 || n > 8) return;
    auto* shape = findChild<TShape*>(QStringLiteral("Shape%1").arg(n));
    findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n))->setChecked(shape->brushColor() != kBarOn);
    recolourBar(n);
}

// ---------------------------------------------------------------------------------------
// Wiring and look

TImage* TFormMain::imagePattern(int number) const {
    return findChild<TImage*>(QStringLiteral("ImagePattern%1").arg(number));
}

QLabel* TFormMain::labelPat(int number) const { return findChild<QLabel*>(QStringLiteral("LabelPat%1").arg(number)); }

QLabel* TFormMain::labelSim(int number) const { return findChild<QLabel*>(QStringLiteral("LabelSim%1").arg(number)); }

// The colour is stored as a property first, and styleFor then writes it together with the text
// colour. The property is also what labelBackground reads, so the colour need not be parsed out of
// the style sheet.
void TFormMain::setLabelBackground(QLabel* label, const QColor& color) {
    label->setProperty("kelvoBackground", color);
    label->setStyleSheet(styleFor(label));
}

QColor TFormMain::labelBackground(const QLabel* label) { return label->property("kelvoBackground").value<QColor>(); }

void TFormMain::setLabelTextColor(QLabel* label, const QColor& color) {
    label->setProperty("kelvoTextColor", color);
    label->setStyleSheet(styleFor(label));
}

void TFormMain::connectHandlers() {
    connect(ui->Exit, &QAction::triggered, this, [this] { ExitClick(); });
    connect(ui->English, &QAction::triggered, this, [this] { EnglishClick(); });
    connect(ui->Polish, &QAction::triggered, this, [this] { PolishClick(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    const std::pair<TBtnEnh*, void (TFormMain::*)(QObject*)> buttons[] = {
        {ui->BtnEnh1_Load, &TFormMain::BtnEnh1_LoadClick},
        {ui->BtnEnh1_Reload, &TFormMain::BtnEnh1_ReloadClick},
        {ui->BtnEnh1_Save, &TFormMain::BtnEnh1_SaveClick},
        {ui->BtnEnh1_Correct, &TFormMain::BtnEnh1_CorrectClick},
        {ui->BtnEnh1_Enhance, &TFormMain::BtnEnh1_EnhanceClick},
        {ui->BtnEnh1_Process, &TFormMain::BtnEnh1_ProcessClick},
        {ui->BtnEnh1_Measure, &TFormMain::BtnEnh1_MeasureClick},
        {ui->BtnEnh1_Statistics, &TFormMain::BtnEnh1_StatisticsClick},
        {ui->BtnEnh1_Single, &TFormMain::BtnEnh1_SingleClick},
        {ui->BtnEnh1_Batch, &TFormMain::BtnEnh1_BatchClick},
        {ui->BtnEnh1_Excel, &TFormMain::BtnEnh1_ExcelClick},
        {ui->BtnEnh1_Erase, &TFormMain::BtnEnh1_EraseClick},
        {ui->BtnEnh0_Update, &TFormMain::BtnEnh0_UpdateClick},
    };
    for (const auto& [button, handler] : buttons) {
        TBtnEnh* b = button;
        auto h = handler;
        // The update serves the event loop while it downloads and can be cancelled by a
        // close: it is not a command that holds the window.
        if (b == ui->BtnEnh0_Update)
            connect(b, &TBtnEnh::clicked, this, [this, b, h] {
                if (!commandRunning()) (this->*h)(b);
            });
        else
            connect(b, &TBtnEnh::clicked, this, [this, b, h] { runCommand([this, b, h] { (this->*h)(b); }); });
    }
    connect(ui->BtnEnh0_Update, &TBtnEnh::mouseIn, this, [this] { BtnEnh0_UpdateMouseEnter(); });
    connect(ui->BtnEnh0_Update, &TBtnEnh::mouseOut, this, [this] { BtnEnh0_UpdateMouseLeave(); });

    for (int k = 1; k <= 8; ++k) {
        auto* box = findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(k));
        connect(box, &QCheckBox::toggled, this, [this, box] { CheckBox1Click(box); });
        auto* shape = findChild<TShape*>(QStringLiteral("Shape%1").arg(k));
        connect(shape, &TShape::clicked, this, [this, shape] { Shape1MouseUp(shape); });
    }
    connect(ui->ComboBoxMagni, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { ComboBoxMagniChange(); });
    connect(ui->CheckBoxWholePicture, &QCheckBox::toggled, this, [this] { inputOptionsChanged(); });
    connect(ui->ComboBoxDataBar, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { inputOptionsChanged(); });
    connect(ui->SpinBoxDataBarRows, qOverload<int>(&QSpinBox::valueChanged), this, [this] { inputOptionsChanged(); });
    connect(ui->CheckBoxScaleFromFile, &QCheckBox::toggled, this, [this] { inputOptionsChanged(); });
    connectSettingsFields();
    connect(ui->ComboBoxSegmentation, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { ui->CheckBoxSplitTouching->setEnabled(index == 1); });

    connect(ui->Image1, &TImage::mouseEntered, this, [this] { Image1MouseEnter(); });
    connect(ui->Image1, &TImage::mouseLeft, this, [this] { Image1MouseLeave(); });
    connect(ui->Image1, &TImage::mouseMoved, this, [this](QPoint p) { Image1MouseMove(p.x(), p.y()); });
    connect(ui->Image1, &TImage::doubleClicked, this, [this] { runCommand([this] { Image1DblClick(); }); });
    connect(ui->Image1, &TImage::leftReleased, this, [this](QPoint p) { Image1Click(p.x(), p.y()); });
    connect(ui->ScrollBox1, &TScrollBox::viewportResized, this, [this] { placeGrayLevelLabel(); });
    connect(ui->TabSheet_Welcome, &TTabSheet::shown, this, [this] { TabSheet_WelcomeShow(); });
    connect(ui->TabSheet_Welcome, &TTabSheet::hidden, this, [this] { TabSheet_WelcomeHide(); });
    connect(ui->TabSheet_Work, &TTabSheet::shown, this, [this] { TabSheet_WorkShow(); });
    connect(ui->LabelGoToUserGuide, &TLabel::mouseEntered, this, [this] { LabelGoToUserGuideMouseEnter(); });
    connect(ui->LabelGoToUserGuide, &TLabel::mouseLeft, this, [this] { LabelGoToUserGuideMouseLeave(); });
    connect(ui->LabelGoToUserGuide, &TLabel::clicked, this, [this] { EnglishClick(); });
    connect(ui->Image0_Orlent, &TLabel::clicked, this, [this] { Image0_OrlentClick(); });
    connect(ui->Label0_1, &TLabel::clicked, this, [this] { Label0_1Click(); });
    for (TLabel* type : {ui->ImageType1, ui->ImageType2, ui->ImageType3})
        connect(type, &TLabel::clicked, this, [this, type] { ImageType1Click(type); });
    for (int n = 1; n <= kPatternCount; ++n)
        connect(imagePattern(n), &TImage::doubleClicked, this,
                [this, n] { runCommand([this, n] { ImagePatternDblClick(n); }); });
}

void TFormMain::loadPatternThumbnails() {
    const QDir patterns(app_.inProgramFolder(QStringLiteral("RefPatterns")));
    for (int n = 1; n <= 15; ++n) {
        const QString file = patterns.filePath(QStringLiteral("Pattern%1.tif").arg(n, 2, 10, QLatin1Char('0')));
        QImage thumb;
        if (QFile::exists(file)) thumb = QImage(file).scaled(105, 73, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (thumb.isNull()) thumb = artwork::missingPatternThumbnail(n, QSize(105, 73));
        imagePattern(n)->setPixmap(QPixmap::fromImage(thumb));
    }
}

void TFormMain::applyLook() {
    QFile qss(QStringLiteral(":/kelvo/KelvoExplorer.qss"));
    if (qss.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromUtf8(qss.readAll()));
    applyMessageBoxStyle();  // also the boxes that this window does not own

    ui->Image0_Orlent->setPixmap(artwork::logo(ui->Image0_Orlent->size()));
    ui->Image0_Orlent->setCursor(Qt::PointingHandCursor);
    ui->LabelGoToUserGuide->setCursor(Qt::PointingHandCursor);
    setLabelTextColor(ui->LabelGoToUserGuide, kTeal);
    setLabelTextColor(ui->Label2D3D, pulseColour(gPulseLevel));
    QLabel* const types[] = {ui->ImageType1, ui->ImageType2, ui->ImageType3};
    for (int i = 0; i < 3; ++i) {
        types[i]->setPixmap(QPixmap::fromImage(artwork::imageTypeExample(i + 1, types[i]->size())));
        types[i]->setCursor(Qt::PointingHandCursor);
        // Chosen by keyboard too (Tab to the picture, Space or Enter), and named for screen readers.
        types[i]->setFocusPolicy(Qt::StrongFocus);
        types[i]->setAccessibleName(QStringLiteral("Image type %1").arg(i + 1));
    }
    ui->EditSizeCalib->setAccessibleName(QStringLiteral("Pixels per 100 \u00b5m"));
    for (int n = 1; n <= 15; ++n) {
        setLabelBackground(labelPat(n), Qt::white);
        setLabelTextColor(labelPat(n), Qt::black);
        setLabelTextColor(labelSim(n), QColor(192, 192, 192));
        imagePattern(n)->setCursor(Qt::PointingHandCursor);
        imagePattern(n)->setFocusPolicy(Qt::StrongFocus);
        imagePattern(n)->setAccessibleName(QStringLiteral("Pattern #%1").arg(n, 2, 10, QLatin1Char('0')));
    }
    for (int k = 1; k <= 8; ++k) recolourBar(k);
}

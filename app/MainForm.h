#pragma once
// The main window: Welcome, Settings and Work pages and their handlers.
//
// The window is a view of a Session (workflow/Session.h): it shows a Settings, reads one
// back from its controls, and its handlers call the session and show the outcome. The
// handlers of the processing run, the runs, the pores view, the export and the update live
// in files of their own (the sections below name them).

#include "AppContext.h"
#include "IniFile.h"
#include "Session.h"
#include "Settings.h"
#include "UpdateController.h"

#include <QImage>
#include <QMainWindow>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class QFileDialog;
class QLabel;
class QLineEdit;
class TBtnEnh;
class TImage;
class TShape;

namespace Ui {
class TFormMain;
}

class TFormMain : public QMainWindow {
    Q_OBJECT

public:
    /// Builds the window and runs its part of the start-up sequence (main() runs
    /// finishUpdateAtStart before it): first pages, record cleared, RunMode 0, LoadSettings,
    /// update marker; then FormCreate (unless the settings file was missing or unreadable:
    /// see endRequested()). `context` names the program folder, the start folder and the
    /// settings file; the window works in those folders whatever the working folder is (only
    /// the analysis library's own relative paths need the program folder as the working
    /// folder, which main() sets).
    explicit TFormMain(const AppContext& context, QWidget* parent = nullptr);
    ~TFormMain() override;

    /// Program folder, start folder, settings file and home page of this window.
    const AppContext& app() const { return app_; }

    int IniProfile = 0;    ///< Basic/Profile as read at start-up
    int IniImageType = 0;  ///< Basic/ImageType as read at start-up
    int batchJobs = 0;     ///< workers of a Batch Run (0: the cores the program may use)

    QTimer* Timer1 = nullptr;  ///< pulses Label2D3D while the Welcome page shows

    /// True when start-up found no usable settings file: the message has been shown, the
    /// program is to end at once and the close sequence will not run (nothing is saved).
    bool endRequested() const { return endRequested_; }

    /// Name of the image that the next load without sender reads (the file name of the
    /// open-picture dialog); set it, then call BtnEnh1_LoadClick().
    QString openPictureFileName() const { return openPictureFileName_; }
    void setOpenPictureFileName(const QString& path) { openPictureFileName_ = path; }

    /// The current picture (8-bit grey; null until the first load).
    const GreyImage& picture() const { return session.picture(); }
    /// Replaces the picture shown by Image1 without resizing the control.
    void setPicture(const GreyImage& picture);
    /// The current picture as Image1 shows it: the outlines of the processing that made it
    /// in colours that stand out from what lies under them, the data bar left out marked.
    QImage shownPicture() const;

    /// The settings as the controls show them.
    Settings currentSettings() const;
    /// Sets the controls to `s`; a choice outside its range leaves the control as it is.
    void showSettings(const Settings& s);

    /// Background colour of a label (LabelPat…: white, lime for the closest pattern).
    static void setLabelBackground(QLabel* label, const QColor& color);
    static QColor labelBackground(const QLabel* label);
    /// Text colour of a label.
    static void setLabelTextColor(QLabel* label, const QColor& color);

    /// The note in the status line: what the last single run, batch, export or clean-up
    /// did, with its report or folder as a link that opens it.
    QLabel* runNote() const { return RunNote; }
    /// Shows `text` in the note; "%1" in it stands for `path` as a link (a path in the
    /// user's home written "~/…"; the tooltip has the whole path).
    void showNote(const QString& text, const QString& path = QString());
    /// showNote() for a note about the current image: a load of another image clears it.
    void showImageNote(const QString& text, const QString& path = QString());
    /// Says in a box `title` (named `objectName`) that another run holds the output folder,
    /// with `consequence` ("Nothing was deleted; …") after it, and in the note `note`
    /// ("%1" the folder OutFiles as a link).
    void showOutputBusy(const QString& title, const QString& consequence, const QString& objectName,
                        const QString& note);
    /// Shows why the current picture cannot be analysed under the choices, or clears the
    /// note when it said so of another picture or other choices.
    void showPictureNote();
    /// Opens `path` (relative to the program folder) with the desktop's viewer and says in
    /// the note `text` ("%1" the path as a link), or that no viewer could be started.
    bool openDocument(const QString& path, const QString& text);

    /// Thumbnail, name label and distance label of pattern 1 … 15.
    TImage* imagePattern(int number) const;
    QLabel* labelPat(int number) const;
    QLabel* labelSim(int number) const;

    // ---- start-up, settings, close ----
    void LoadSettings();
    void SaveSettings();
    void FormCreate();
    void ExitClick();

    // ---- image workspace ----
    void BtnEnh1_LoadClick(QObject* sender = nullptr);
    void BtnEnh1_ReloadClick(QObject* sender = nullptr);
    void BtnEnh1_SaveClick(QObject* sender = nullptr);
    void BtnEnh1_CorrectClick(QObject* sender = nullptr);
    void BtnEnh1_EnhanceClick(QObject* sender = nullptr);
    void Image1MouseEnter();
    void Image1MouseLeave();
    void Image1MouseMove(int x, int y);
    void Image1DblClick();
    void TabSheet_WorkShow();
    void TabSheet_WelcomeShow();
    void TabSheet_WelcomeHide();
    void Timer1Timer();
    void EnglishClick();
    void PolishClick();
    void LabelGoToUserGuideMouseEnter();
    void LabelGoToUserGuideMouseLeave();
    void Image0_OrlentClick();
    void Label0_1Click();

    // ---- settings pages ----
    void ImageType1Click(QObject* sender);
    void ComboBoxMagniChange();
    void CheckBox1Click(QObject* sender);
    void Shape1MouseUp(QObject* sender);

    // ---- processing run and its neighbouring steps (MainFormRun.cpp) ----
    void BtnEnh1_ProcessClick(QObject* sender = nullptr);
    void BtnEnh1_MeasureClick(QObject* sender = nullptr);
    void BtnEnh1_StatisticsClick(QObject* sender = nullptr);
    /// Double-click on a pattern thumbnail (`sender` is one of ImagePattern1 … 15): loads
    /// its sample image RefPatterns/PatternNN.tif of the program folder through the load
    /// operation. Any other sender does nothing.
    void ImagePattern1DblClick(QObject* sender);
    /// ImagePattern1DblClick for the thumbnail with number 1 … 15 (its double click, or
    /// Return on it).
    void ImagePatternDblClick(int patternNumber);
    /// When false (a batch), a refused processing run shows no message box; its outcome
    /// is only kept in the session for the caller to report.
    bool showProcessRefusals = true;

    // ---- single and batch runs (MainFormBatch.cpp) ----
    /// Runs every enabled step on the current picture; started by its button (RunMode 1
    /// while it runs) it writes and opens the single-run report when CheckBoxReport is on.
    void BtnEnh1_SingleClick(QObject* sender = nullptr);
    /// After confirmation, runs every image of FileListBox (RunMode 2 while it runs),
    /// leaving out the images the library refuses, then writes the batch report.
    void BtnEnh1_BatchClick(QObject* sender = nullptr);

    // ---- pores view (MainFormPores.cpp) ----
    /// Opens the "Pores" window (menu entry "Pores") with the current image's pores.
    void PoresClick();
    /// A click on the picture at (x, y): selects the pore there in the open Pores window.
    void Image1Click(int x, int y);
    /// The Pores window (null until first opened).
    class TPoresView* PoresView = nullptr;

    // ---- export and clean-up (MainFormExport.cpp) ----
    void BtnEnh1_EraseClick(QObject* sender = nullptr);
    void BtnEnh1_ExcelClick(QObject* sender = nullptr);

    // ---- update and status probe (MainFormUpdate.cpp) ----
    void BtnEnh0_UpdateClick(QObject* sender = nullptr);
    void BtnEnh0_UpdateMouseEnter();
    void BtnEnh0_UpdateMouseLeave();
    /// Shows in the update line what finishUpdateAtStart (StartUp.h) could not do, unless the
    /// update's marker or note already put a text there.
    void showUpdateProblem(const QString& problem);
    void startStatusProbe();      ///< called at the end of FormCreate
    void stopStatusProbe();       ///< called first in the close sequence; also stops a download
    bool updateEvent(QEvent* e);  ///< called first by event(); true when it handled e
    /// The status probe, from FormCreate to the close sequence (null otherwise).
    class TBackThread* ProbeThread = nullptr;
    /// Pause in ms between putting the restarter in place and starting it.
    int finalizeDelayMs = 1000;
    /// True while a command of the window (a step, a run, a load, an export, ...) is under way.
    bool commandRunning() const { return commandDepth_ > 0; }
    /// True while a download run is under way.
    bool updateRunning() const;
    /// The update's state and work; the window shows it and forwards the clicks.
    kelvo::UpdateController* updateController() const { return update_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // ---- update and status probe (MainFormUpdate.cpp) ----
    void setUpUpdate();
    void setUpdateStatus(const QString& text);
    void showUpdateState(kelvo::UpdateController::State state);
    void showInternetLine(const QString& text, const QColor& color);
    bool internetDown_ = false;  ///< the probe's last line was "NO INTERNET CONNECTION"
    kelvo::UpdateController* update_ = nullptr;
    class TBtnEnh* updateCancel_ = nullptr;  ///< "Cancel" beside the update button during a download
    bool updateClosing_ = false;             ///< the close sequence has begun

    // ---- pores view (MainFormPores.cpp) ----
    void setUpPoresView();
    /// A run has completed: its pores are the current image's, shown in the Pores window
    /// when it is open.
    void refreshPoresView();
    /// A picture was read (a load, or the whole picture read again): no run has measured
    /// it yet, so the Pores window shows none.
    void clearPoresView();
    /// Fills the Pores window, when it is open, with the current image's pores, if any.
    void showPores();
    /// Shows the picture with pore `number` of the Pores window outlined (0: none).
    void outlinePore(int number);
    QString poresImage_;  ///< the image whose pores the Pores window shows
    // ---- wiring, look, runs and notes ----
    void connectHandlers();
    void applyLook();
    // ---- the Settings pages' typed fields (MainFormSettings.cpp) ----
    std::array<QLineEdit*, 8> limitFields() const;  ///< bthr1 … bthr7, TooLargeThr
    void connectSettingsFields();
    /// Shows `limits` in the fields and the captions.
    void showClassLimits(const settings::ClassLimits& limits);
    /// Checks the typed limits, marks the wrong ones and lets the captions follow the others.
    void checkLimitFields();
    void checkCalibrationField();
    /// Checks the typed rows; `left`: the field was left (a wrong value was put back).
    void checkRowsField(bool left);
    /// Names the values of the settings file that cannot be right, in the note and on their fields.
    void showLoadProblems(const Settings& s);
    settings::ClassLimits typedLimits_;  ///< the limits of the fields: their usable values, their first problem
    QString rowsRefused_;                ///< the wrong rows last typed, until a right value is typed
    Settings shownSettings_;  ///< as the settings were shown at start: the close writes the limits changed since
    void loadPatternThumbnails();
    void resetPatternArea();
    /// The Advanced choices changed: the session takes them (reading the picture again for
    /// the whole picture) and the picture and the scale's source are shown afresh.
    void inputOptionsChanged();
    /// The calibration's source beside the calibration field.
    void showScaleSource();
    void recolourBar(int number);
    void placeGrayLevelLabel();
    /// Opens a guide of the program folder; says so when it is missing or nothing can show it.
    void openUserGuide(const QString& fileName);
    SingleRunSteps enabledSteps() const;
    /// Shows the picture and, when the session ran since `before`, the run's outcome:
    /// the closest pattern, or (when `tellRefusal`) why the run was refused.
    void showRunResult(const std::shared_ptr<const RunOutcome>& before, bool tellRefusal);
    /// Shows each notice the library left, in order, as a plain box (the library never
    /// shows one itself).
    void showLibraryNotices();
    /// Loads the image named by the open-picture dialog; false when its folder is gone (the
    /// user is told) or nothing was loaded. A picture that cannot be read changes nothing
    /// (name, label, settings and list stay): its reason goes to `readError` when given,
    /// else it is thrown.
    bool loadCurrentName(QString* readError = nullptr);
    int checkedPoreSize() const;
    /// The current image's file name ("a.tif"), as the notes name it.
    QString imageName() const;
    /// The note of Mea or Stat (`button`): `done` ("%1" the image, "%2" `folder` as a link)
    /// once Proc has run on the picture, else that it has not, and `notYet`.
    void showAnalysisStepNote(const QString& button, const QString& notYet, const QString& done, const QString& folder);
    /// Says in the note that `step` ("Enhancement") did not run on the current picture, and why.
    void showStepRefused(const QString& step);
    void closeSequence();
    /// Runs `command` with the user's input to the window held back (see BusyWindow), and
    /// closes the window afterwards when a close was asked for meanwhile. A command asked
    /// for while another is under way is not run.
    void runCommand(const std::function<void()>& command);
    /// False, after telling the user in a box titled `title`, when the results of a run
    /// cannot be written into the output folder (see outputFolderProblem).
    bool outputWritable(const QString& title);
    /// Tells the user what the run just ended could not write beside its tables.
    void showRunWriteProblems();
    /// A command ended with the error `what`: the picture and the note say so.
    void stoppedByError(const QString& what);
    int commandDepth_ = 0;      ///< commands under way (runCommand)
    bool closeWanted_ = false;  ///< a close came while a command was under way

    std::unique_ptr<Ui::TFormMain> ui;  ///< the controls of MainForm.ui
    /// The work behind the window: record, current image, picture, last run, library calls.
    Session session;
    std::unique_ptr<IniFile> iniFile;  ///< the settings file, from LoadSettings to close
    /// 0 step by hand, 1 single run, 2 batch run: 1 or 2 only while that run is under way,
    /// so that a step pressed by hand afterwards runs as a step (no batch lists, no charts).
    int RunMode = 0;
    friend class WindowProbe;  // the tests' access to the controls, the session and the run mode

    const AppContext app_;
    QFileDialog* OpenPictureDialog1 = nullptr;
    QFileDialog* SavePictureDialog1 = nullptr;
    QString openPictureFileName_;
    QLabel* RunNote = nullptr;
    bool endRequested_ = false;
    bool closed_ = false;
};

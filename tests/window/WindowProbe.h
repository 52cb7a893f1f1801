#pragma once
// The window tests' one way into what the main window keeps to itself: its controls, the
// session behind it, its settings file and its run mode. TFormMain names this class its
// friend; a test calls the functions below it (controlsOf(*w)->BtnEnh1_Load, ...).

#include "BackThread.h"
#include "MainForm.h"
#include "ui_MainForm.h"

class WindowProbe {
public:
    static Ui::TFormMain* controls(const TFormMain& w) { return w.ui.get(); }
    static Session& session(TFormMain& w) { return w.session; }
    static IniFile* settingsFile(const TFormMain& w) { return w.iniFile.get(); }
    static int runMode(const TFormMain& w) { return w.RunMode; }
    static void showProbeLines(TFormMain& w, const QString& ram, const QString& internet, bool internetOk) {
        w.ui->Label0_RAM->setText(ram);
        w.showInternetLine(internet, internetOk ? TBackThread::netOkColor() : TBackThread::netFailColor());
    }
};

/// The controls the .ui file made (ui_MainForm.h), by their names.
inline Ui::TFormMain* controlsOf(const TFormMain& w) { return WindowProbe::controls(w); }
/// The record, picture, last run and library calls behind the window.
inline Session& sessionOf(TFormMain& w) { return WindowProbe::session(w); }
/// The open settings file, from LoadSettings to the close (null otherwise).
inline IniFile* settingsFileOf(const TFormMain& w) { return WindowProbe::settingsFile(w); }
/// 0 step by hand, 1 while a single run is under way, 2 while a batch is.
inline int runModeOf(const TFormMain& w) { return WindowProbe::runMode(w); }
/// Shows the two status lines as the status probe does (stop the probe first, or its next
/// lines replace them).
inline void showProbeLines(TFormMain& w, const QString& ram, const QString& internet, bool internetOk) {
    WindowProbe::showProbeLines(w, ram, internet, internetOk);
}

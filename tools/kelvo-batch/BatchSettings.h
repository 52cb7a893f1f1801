#pragma once
// The window's controls as LoadSettings would set them from a settings file, for a batch
// run without the window.

#include "ProcessRun.h"

class IniFile;

struct BatchSettings {
    RunControls controls;  ///< as the Settings page shows them, run mode 2
    int poreSize = 1;      ///< the enhancement's kernel choice, 1 Small, 2 Medium, 3 Large
    BinThresholdsMicro limits;  ///< class limits of section BinThrMicro
};

/// Reads the settings the window loads at start-up (Basic, Border, Methods, HistoBins,
/// SizeCalib, BinThrMicro) with the window's defaults; a value outside its range leaves
/// the window's initial choice ("Medium", "Floating gray levels", image type 1).
/// Throws std::invalid_argument when the size calibration cannot be used.
BatchSettings readBatchSettings(const IniFile& ini);

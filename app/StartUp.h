#pragma once
// What the start of the main program does to its files before the window is built.

#include "AppContext.h"

#include <QString>

/// Finishes what an update left for the next start: an installation that a killed restarter
/// left half done is rolled back whole first (not for a program the package manager
/// installed), then a converter delivered by the online update ("csvcnv.ex" in the start
/// folder) replaces the old one and is made executable. In that order, so that the rename
/// never moves in the converter of a rolled-back installation.
/// @return why the roll-back did not succeed, for the window's update line ("" when it did
///         or there was nothing to roll back).
QString finishUpdateAtStart(const AppContext& context);

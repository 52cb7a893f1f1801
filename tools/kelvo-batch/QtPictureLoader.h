#pragma once
// kelvo-batch has no Qt Gui: a picture the workflow does not decode itself (PNG, JPEG, an
// unusual TIFF, a damaged file whose fault Qt names) is read by the module
// kelvo-picture-qt.so, loaded at the first such picture.

#include <QString>

/// Makes the module in `programFolder` the workflow's fallback picture reader. Loading it
/// happens once, at first use, from whichever thread reads; when it cannot be loaded, such
/// a picture is refused with a message that names the module and the reason.
void installQtPictureModule(const QString& programFolder);

#pragma once
// The entry of the module kelvo-picture-qt.so: Qt's image plugins as the workflow's
// fallback picture reader, for a program without Qt Gui of its own (kelvo-batch).

#include "ImageIO.h"

/// The name of the module's file, in the program folder.
inline constexpr const char* kQtPictureModuleFile = "kelvo-picture-qt.so";

/// The module's one exported function (looked up by this name): fills `fallback` with its
/// readers. They stay valid while the module stays loaded.
inline constexpr const char* kQtPictureModuleEntry = "kelvoQtPictureFallback";
using QtPictureModuleEntry = void (*)(PictureFallback* fallback);

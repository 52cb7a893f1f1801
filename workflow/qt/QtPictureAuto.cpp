// Linked into a program, installs Qt's image plugins as the workflow's fallback picture
// reader before main() runs.
#include "QtPicture.h"

namespace {

const bool installed = (installQtPictureReading(), true);

}  // namespace

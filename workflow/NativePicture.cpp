#include "NativePicture.h"

NativeRead readNativePicture(const QString&, int, GreyImage*, PictureNotes*, QString*) { return NativeRead::NotMine; }

std::optional<QSize> nativePictureSize(const QString&) { return std::nullopt; }

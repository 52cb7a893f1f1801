// The picture reader on any bytes, with the bitmap writer and reader behind it as a
// processing step uses them: no crash, no picture larger than the limit, and a picture
// that was read survives its round trip through the exchange bitmap unchanged.
#include "FuzzInput.h"
#include "ImageIO.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz::writeInput("picture", data, size);
    QString error;
    const GreyImage picture = readWorkspaceImage(path, &error);
    if (picture.isNull()) return 0;
    if (picture.height() > WorkspaceMaxRows || qint64(picture.width()) * picture.height() > MaxPicturePixels)
        std::abort();
    const QString bmp = fuzz::inputFile("exchange.bmp");
    if (!writeBmp8(picture, bmp, &error)) std::abort();
    const GreyImage back = readWorkspaceImage(bmp, &error);
    if (back != picture) std::abort();
    return 0;
}

// Pictures whose declared size would overflow the bitmap writer or take the machine's
// memory: refused with a reason, never decoded, never written past their buffer.
#include "QtPicture.h"
#include "HandTiff.h"
#include "ImageIO.h"

#include <QFile>
#include <QImage>
#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(BadPictures, BitmapSizeIsComputedWithoutOverflow) {
    EXPECT_EQ(bmp8FileBytes(1, 1), 1078 + 4);
    EXPECT_EQ(bmp8FileBytes(1280, 950), 1078 + 1280 * 950);
    // 2 300 000 × 950 overflows a 32-bit int: the size must still come out right.
    EXPECT_EQ(bmp8FileBytes(2'300'000, 950), 1078 + qint64(2'300'000) * 950);
    EXPECT_GT(bmp8FileBytes(2'300'000, 950), MaxBmp8FileBytes);
    EXPECT_EQ(bmp8FileBytes(-1, 5), -1);
}

TEST(BadPictures, WideBitmapIsRefusedNotWrittenPastItsBuffer) {
    QtTempDir dir;
    // The pages of this picture are never touched, so it costs no memory.
    const QImage wide(2'300'000, 950, QImage::Format_Grayscale8);
    ASSERT_FALSE(wide.isNull());
    QString error;
    const QString target = dir.filePath("tmp.bmp");
    EXPECT_FALSE(writeBmp8(wide, target, &error));
    EXPECT_TRUE(error.contains("2300000 × 950")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

TEST(BadPictures, PictureDeclaringTooManyPixelsIsRefusedUnread) {
    QtTempDir dir;
    struct Case {
        quint32 width, height;
        bool refused;
    };
    const Case cases[] = {
        {40'000, 40'000, true},                             // 1.6 GB of grey from a file of a few hundred bytes
        {100'000, 100'000, true}, {2'300'000, 950, true},   // wider than any bitmap the library can take
        {10'000, 10'001, true},   {10'000, 10'000, false},  // exactly the limit: read (what data there is)
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("bomb_%1x%2.tif").arg(c.width).arg(c.height));
        ASSERT_TRUE(writeHandTiff(path.toStdString(), c.width, c.height));
        QString error;
        const QImage picture = toQImage(readWorkspaceImage(path, &error));
        const QString declared = QStringLiteral("%1 × %2").arg(c.width).arg(c.height);
        if (c.refused) {
            EXPECT_TRUE(picture.isNull()) << declared.toStdString();
            EXPECT_TRUE(error.contains(path) && error.contains(declared) && error.contains("100 megapixels"))
                << error.toStdString();
        } else {
            EXPECT_FALSE(error.contains("megapixels")) << error.toStdString();
        }
    }
}

// A header may ask the decoder for far more memory than its pixels: thousands of samples a
// pixel (Qt's plugin reads such a page through libtiff's RGBA reader, which allocates a
// whole strip of them first) or tiles far larger than the page. Refused from the header;
// ordinary layouts of the same sizes are not.
TEST(BadPictures, TiffAskingForMoreThanItsPixelsCanNeedIsRefusedUnread) {
    QtTempDir dir;
    struct Case {
        const char* name;
        std::uint32_t width, height;
        HandTiffLayout layout;
        bool refused;
    };
    const Case cases[] = {
        {"samples", 20'489, 6, {12'033, 16, 0, 0}, true},       // a 2.9 GB strip for 123 000 pixels
        {"rgba64", 64, 64, {4, 16, 0, 0}, false},               // 8 bytes a pixel: a real layout
        {"wide_samples", 64, 64, {5, 32, 0, 0}, true},          // 20 bytes a pixel
        {"big_tiles", 32, 32, {1, 8, 65'520, 65'520}, true},    // a 4.3 GB tile for 1 024 pixels
        {"small_page_tiles", 32, 32, {1, 8, 256, 256}, false},  // one ordinary tile
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.tif").arg(c.name));
        ASSERT_TRUE(writeHandTiff(path.toStdString(), c.width, c.height, 64, c.layout));
        QString error;
        const GreyImage picture = readWorkspaceImage(path, &error);
        if (c.refused) {
            EXPECT_TRUE(picture.isNull()) << c.name;
            EXPECT_TRUE(error.contains(path) && error.contains("its header asks for") &&
                        error.contains(QStringLiteral("%1 × %2 pixels").arg(c.width).arg(c.height)))
                << c.name << ": " << error.toStdString();
        } else {
            EXPECT_FALSE(error.contains("its header asks for")) << c.name << ": " << error.toStdString();
        }
    }
}

}  // namespace

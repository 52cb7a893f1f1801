// Decoding and conversion of the picture holder.
#include "MyImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include "TempDir.h"

namespace {

// One picture element in the byte order it has in memory, widened to int so that a failed
// comparison prints plain numbers.
struct Pixel {
    int b, g, r, pad;
};

// Steps to the pixel by hand: row times pitch, plus four bytes per column. With a pitch of 12,
// column 2 of row 1 starts at byte 12 + 8 = 20. The picture must already be converted, because
// bits() can still be null before that.
Pixel pixelAt(const CMyImage& p, unsigned c, unsigned r) {
    const std::uint8_t* q = p.bits() + static_cast<std::size_t>(r) * p.pitch() + c * 4;
    return {q[0], q[1], q[2], q[3]};
}

// Takes the colour as red, green, blue, the reverse of the memory order. The checks are not fatal,
// so one wrong pixel reports every channel that is off.
void expectPixel(const CMyImage& p, unsigned c, unsigned r, int red, int green, int blue) {
    const Pixel px = pixelAt(p, c, r);
    EXPECT_EQ(px.r, red) << c << "," << r;
    EXPECT_EQ(px.g, green) << c << "," << r;
    EXPECT_EQ(px.b, blue) << c << "," << r;
    EXPECT_EQ(px.pad, 0);
}

// A 3 x 2 picture in @p format: top row (10,20,30) (40,50,60) (70,80,90), bottom row grey 200.
QImage sample(QImage::Format format) {
    QImage rgb(3, 2, QImage::Format_RGB32);
    rgb.setPixel(0, 0, qRgb(10, 20, 30));
    rgb.setPixel(1, 0, qRgb(40, 50, 60));
    rgb.setPixel(2, 0, qRgb(70, 80, 90));
    for (int x = 0; x < 3; ++x) rgb.setPixel(x, 1, qRgb(200, 200, 200));
    return rgb.convertToFormat(format);
}

TEST(MyImage, ColourDepthsConvertToTopDownBlueGreenRedZero) {
    struct Case {
        QImage::Format format;
        int depth;
    };
    for (const Case c :
         {Case{QImage::Format_RGB888, 24}, Case{QImage::Format_BGR888, 24}, Case{QImage::Format_RGB32, 32},
          Case{QImage::Format_ARGB32, 32}, Case{QImage::Format_RGBA8888, 32}, Case{QImage::Format_RGB16, 16},
          Case{QImage::Format_RGBA64, 64}}) {
        SCOPED_TRACE(c.format);
        CMyImage p;
        p.assign(sample(c.format));
        // After assign() the picture still has the depth of its source, and bits() stays null
        // until convertTo32Bit() runs.
        EXPECT_EQ(p.bitsPerPixel(), c.depth);
        EXPECT_FALSE(p.isConverted());
        EXPECT_EQ(p.bits(), nullptr);
        p.convertTo32Bit();
        ASSERT_TRUE(p.isConverted());
        EXPECT_EQ(p.bitsPerPixel(), 32);
        EXPECT_EQ(p.width(), 3u);
        EXPECT_EQ(p.height(), 2u);
        // Three pixels of four bytes, with no padding at the end of a row.
        EXPECT_EQ(p.pitch(), 12);
        if (c.format == QImage::Format_RGB16) {  // 5-6-5 keeps only approximate values
            // The grey 200 loses its low bits: five bits keep 25, which widens to 25 * 8 + 25 / 4
            // = 206, and six bits keep 50, which widens to 50 * 4 + 50 / 16 = 203.
            expectPixel(p, 0, 1, 206, 203, 206);
            continue;
        }
        expectPixel(p, 0, 0, 10, 20, 30);
        expectPixel(p, 2, 0, 70, 80, 90);
        // Only the bottom row is grey, so this fails if the rows come out upside down.
        expectPixel(p, 1, 1, 200, 200, 200);
    }
}

TEST(MyImage, EightBitPicturesGoThroughTheirColourTable) {
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.scanLine(0)[0] = 7;
    grey.scanLine(0)[1] = 250;
    CMyImage g;
    g.assign(grey);
    EXPECT_EQ(g.bitsPerPixel(), 8);
    g.convertTo32Bit();
    expectPixel(g, 0, 0, 7, 7, 7);
    expectPixel(g, 1, 0, 250, 250, 250);

    QImage indexed(3, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(200, 100, 50)});
    indexed.scanLine(0)[0] = 1;
    indexed.scanLine(0)[1] = 0;
    indexed.scanLine(0)[2] = 9;  // past the table
    CMyImage i;
    i.assign(indexed);
    EXPECT_EQ(i.bitsPerPixel(), 8);
    i.convertTo32Bit();
    // Index 1 selects the second table entry and index 0 the first, so the bytes are looked up and
    // not taken as grey levels.
    expectPixel(i, 0, 0, 200, 100, 50);
    expectPixel(i, 1, 0, 1, 2, 3);
    // An index without a table entry must come out black.
    expectPixel(i, 2, 0, 0, 0, 0);
}

TEST(MyImage, PngFilesOfSeveralKinds) {
    QtTempDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QImage::Format format;
    };
    for (const Case c : {Case{QImage::Format_Grayscale8}, Case{QImage::Format_Indexed8}, Case{QImage::Format_RGB32},
                         Case{QImage::Format_ARGB32}, Case{QImage::Format_Grayscale16}, Case{QImage::Format_Mono}}) {
        SCOPED_TRACE(c.format);
        QImage image = sample(QImage::Format_RGB32);
        // The grey and one-bit cases start from a grey picture. The indexed case keeps the
        // coloured one, so its file needs a real palette.
        if (c.format == QImage::Format_Grayscale8 || c.format == QImage::Format_Grayscale16 ||
            c.format == QImage::Format_Mono)
            image = sample(QImage::Format_Grayscale8);
        image = image.convertToFormat(c.format);
        const QString path = dir.filePath(QString("p%1.png").arg(int(c.format)));
        ASSERT_TRUE(image.save(path, "PNG"));
        CMyImage p;
        ASSERT_TRUE(p.load(path));
        p.convertTo32Bit();
        ASSERT_TRUE(p.isConverted());
        // PNG loses nothing, so the pixels from before saving are the reference, whatever depth
        // the loaded picture reports.
        const QImage expected = image.convertToFormat(QImage::Format_RGB32);
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < 3; ++x) {
                const QRgb e = expected.pixel(int(x), int(y));
                expectPixel(p, x, y, qRed(e), qGreen(e), qBlue(e));
            }
    }
}

TEST(MyImage, MissingOrBrokenFilesLeaveItEmpty) {
    QtTempDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString broken = dir.filePath("broken.png");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The signature is that of a real PNG but no valid chunk follows, so the data is recognised by
    // its first bytes and then fails to decode.
    f.write("\x89PNG\r\n\x1a\nnot really");
    f.close();
    for (const QString& path : {dir.filePath("missing.png"), broken}) {
        CMyImage p;
        // The holder starts with a good picture, which shows that a failed load drops the old
        // contents instead of keeping them.
        p.assign(sample(QImage::Format_RGB32));
        EXPECT_FALSE(p.load(path));
        EXPECT_TRUE(p.isNull());
        // Converting an empty holder has to be harmless: it stays unconverted, with both sides 0.
        p.convertTo32Bit();
        EXPECT_FALSE(p.isConverted());
        EXPECT_EQ(p.width(), 0u);
        EXPECT_EQ(p.height(), 0u);
    }
}

}  // namespace

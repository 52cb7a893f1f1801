// The time to read one picture into the workspace, decoded by the workflow itself (what
// kelvo-batch does for every microscope TIFF) next to Qt's image plugins (the fallback, and
// the reading before), on the same files in one run: a 1280 x 950 8-bit grey TIFF as
// libtiff writes it by default, one in strips of one row, one LZW-compressed, the exchange
// bitmap, and the real micrographs. Each figure is the median of many reads of a file the
// page cache holds.

#include "ImageIO.h"
#include "NativePicture.h"
#include "QtPicture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <tiffio.h>

namespace {

bool writeGreyTiff(const QString& path, int width, int height, int rowsPerStrip, int compression) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip > 0 ? rowsPerStrip : TIFFDefaultStripSize(tif, 0));
    std::vector<unsigned char> row(static_cast<std::size_t>(width));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<unsigned char>(160 + (x * 7 + y * 3) % 40 - ((x / 40 + y / 40) % 5 == 0) * 120);
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// Calls read the given number of times, which must be at least 1, and returns the median in
// milliseconds, so a few slow outliers do not shift the figure.
template <class Read>
double medianMs(Read read, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        read();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Only the middle element has to be in its sorted place: with 101 runs that is index 50, with
    // 50 times on either side.
    std::nth_element(ms.begin(), ms.begin() + runs / 2, ms.end());
    return ms[static_cast<std::size_t>(runs / 2)];
}

}  // namespace

int main() {
    TIFFSetWarningHandler(nullptr);
    QTemporaryDir dir;
    const QDir folder(dir.path());
    std::vector<std::pair<const char*, QString>> files;
    const QString plain = folder.filePath(QStringLiteral("grey8.tif"));
    const QString rows = folder.filePath(QStringLiteral("grey8_rowstrips.tif"));
    const QString lzw = folder.filePath(QStringLiteral("grey8_lzw.tif"));
    const QString exchange = folder.filePath(QStringLiteral("tmp.bmp"));
    if (!writeGreyTiff(plain, 1280, 950, 0, COMPRESSION_NONE) || !writeGreyTiff(rows, 1280, 950, 1, COMPRESSION_NONE) ||
        !writeGreyTiff(lzw, 1280, 950, 0, COMPRESSION_LZW)) {
        std::fprintf(stderr, "cannot write the test pictures in %s\n", qPrintable(dir.path()));
        return 1;
    }
    QString error;
    if (!writeBmp8(readWorkspaceImage(plain, &error), exchange, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    files = {{"1280 x 950 grey TIFF", plain},
             {"1280 x 950 grey TIFF, one-row strips", rows},
             {"1280 x 950 grey TIFF, LZW", lzw},
             {"1280 x 950 exchange bitmap", exchange}};
    for (const char* real : {"Sample.tif", "sample_1.tif", "test_pore1.bmp"}) {
        const QString path = QStringLiteral(KELVO_REAL_TESTDATA "/") + QLatin1String(real);
        if (QFile::exists(path)) files.emplace_back(real, path);
    }

    std::printf("%-40s %12s %12s %8s\n", "picture", "native ms", "Qt ms", "Qt/native");
    int status = 0;
    for (const auto& file : files) {
        const char* const name = file.first;
        const QString& path = file.second;  // a plain reference: lambdas below capture it
        GreyImage native;
        PictureNotes notes;
        if (readNativePicture(path, WorkspaceMaxRows, &native, &notes, &error) != NativeRead::Read ||
            readPictureWithQt(path, &error) != native) {
            std::printf("%-40s not decoded natively as Qt decodes it\n", name);
            status = 1;
            continue;
        }
        const int runs = 101;
        const double ownMs = medianMs(
            [&] {
                GreyImage picture;
                PictureNotes found;
                QString message;
                readNativePicture(path, WorkspaceMaxRows, &picture, &found, &message);
            },
            runs);
        const double qtMs = medianMs([&] { readPictureWithQt(path, &error); }, runs);
        std::printf("%-40s %12.3f %12.3f %8.1f\n", name, ownMs, qtMs, qtMs / ownMs);
    }
    return status;
}

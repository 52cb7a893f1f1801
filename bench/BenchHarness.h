#pragma once
// What several benchmarks set up alike: a folder of the tests' synthetic micrographs, a small
// text file such as a settings file, and the record the window fills for the shipped
// settings.

#include "SyntheticImages.h"
#include "kelvo/ProcessParams.h"

#include <QFile>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

/// `count` synthetic 1280 x 950 micrographs "img_<firstNumber + i>.tif" in `folder` (made
/// when missing), drawn from the seeds `firstSeed + i`; empty when one cannot be written.
inline std::vector<std::filesystem::path> writeSyntheticFolder(const std::filesystem::path& folder, int count,
                                                               int firstNumber, int firstSeed) {
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder / ("img_" + std::to_string(firstNumber + i) + ".tif"));
        if (!writeSyntheticMicrograph(files.back(), firstSeed + i)) return {};
    }
    return files;
}

/// Writes `text` as the whole of `path`; false when it cannot.
inline bool writeText(const std::filesystem::path& path, const std::string& text) {
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::WriteOnly) && f.write(text.c_str()) == static_cast<qint64>(text.size());
}

/// The record of a run with the shipped settings: 258 pixels per 100 µm, the class limits
/// 3 … 300 µm² and 29600 µm² for too large objects, both kinds of border objects removed,
/// every class used.
inline ProcessParams shippedRecord(int imageType, int runMode, int displayFlags = 0) {
    ProcessParams p{};
    p.imageType = imageType;
    p.runMode = runMode;
    p.displayFlags = displayFlags;
    p.removeFlags = 3;
    p.binMask = 0xFF;
    const double m = 258 * 258 * 0.0001;  // pixels per µm²
    p.areaPerPixel = 1.0 / m;
    const int limits[] = {3, 8, 20, 80, 100, 150, 300};
    for (int i = 0; i < 7; ++i) p.binThrPx[i] = static_cast<int>(limits[i] * m + 0.5);
    p.tooLargeThrPx = static_cast<int>(29600 * m + 0.5);
    return p;
}

}  // namespace bench

// pore_probe: one processing call on a picture, with the new result files written as the
// workflow writes them, for the tests that read them with pandas, scikit-image and ImageJ.
//   pore_probe IMAGE OUT_FOLDER PLOTTER [IMAGE_TYPE [APPEARANCE [PX_PER_100UM]]]
// or the per-pore table of each mask (white pores), as OUT_FOLDER/<mask name>.csv:
//   pore_probe --masks OUT_FOLDER PX_PER_100UM MASK...
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <QCoreApplication>
#include <QDateTime>

#include <opencv2/imgcodecs.hpp>

#include "AnalysisContext.h"
#include "PoreOutputs.h"
#include "PoreScene.h"
#include "PoreTable.h"

namespace {

int tablesOfMasks(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path out = fs::u8path(argv[2]);
    const double n = std::atof(argv[3]);
    const double areaPerPixel = 1.0 / (n * n * 0.0001);
    for (int i = 4; i < argc; ++i) {
        const cv::Mat mask = cv::imread(argv[i], cv::IMREAD_GRAYSCALE);
        if (mask.empty()) {
            std::fprintf(stderr, "pore_probe: cannot read %s\n", argv[i]);
            return 1;
        }
        kelvo::PoreData data = kelvo::test::poresOf(mask > 0, cv::Mat::zeros(mask.size(), CV_8UC1), areaPerPixel);
        data.edgeFrame = 0;  // a mask of its own, not a segmentation's
        const std::string table = kelvo::poreTableText(argv[i], kelvo::measurePoreShapes(data), areaPerPixel);
        if (!kelvo::writeFileWhole(out / (fs::u8path(argv[i]).stem().u8string() + ".csv"), table)) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--masks") == 0) return tablesOfMasks(argc, argv);
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: pore_probe IMAGE OUT_FOLDER PLOTTER [TYPE [APPEARANCE [CALIBRATION]]]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path outFiles = fs::u8path(argv[2]) / "OutFiles";
    fs::create_directories(outFiles / "LastRun");
    const int imageType = argc > 4 ? std::atoi(argv[4]) : 1;
    const int appearance = argc > 5 ? std::atoi(argv[5]) : 2;
    const int n = argc > 6 ? std::atoi(argv[6]) : 258;

    kelvo::AnalysisContext ctx;
    ctx.lastRunDir = (outFiles / "LastRun").string();
    if (ctx.load(argv[1]) != 0) {
        std::fprintf(stderr, "pore_probe: cannot load %s\n", argv[1]);
        return 1;
    }
    ctx.enhance(2);
    ProcessParams p;
    std::memset(&p, 0, sizeof p);
    p.imageType = imageType;
    const double m = n * n * 0.0001;  // pixels per square micrometre
    p.areaPerPixel = 1.0 / m;
    const int limits[7] = {3, 8, 20, 80, 100, 150, 300};
    for (int k = 0; k < 7; ++k) p.binThrPx[k] = static_cast<int>(std::trunc(limits[k] * m + 0.5));
    p.tooLargeThrPx = static_cast<int>(std::trunc(29600 * m + 0.5));
    if (ctx.process(appearance, p) != 0) return 1;

    kelvo::ImageFacts facts;
    facts.imagePath = argv[1];
    facts.runId = "probe";
    facts.time = QDateTime::currentDateTime();
    facts.patternClass = imageType;
    facts.closestPattern = 1;
    facts.calibration = n;
    kelvo::PoreOutputWriter writer(outFiles);
    const std::string name = writer.write(kelvo::preparePoreOutputs(ctx.lastPores, facts));
    const QString error = writer.drawPlots(QString::fromLocal8Bit(argv[3]), "probe");
    if (!error.isEmpty()) std::fprintf(stderr, "pore_probe: %s\n", error.toLocal8Bit().constData());
    std::printf("%s\n", name.c_str());
    return name.empty() || !error.isEmpty() ? 1 : 0;
}

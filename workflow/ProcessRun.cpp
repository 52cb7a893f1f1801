#include "ProcessRun.h"

#include "ImageNames.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "ImageIO.h"
#include "IniFile.h"
#include "kelvo/KelvoLibrary.h"

namespace {

constexpr int kMinWidth = 1280;
constexpr int kMinHeight = 950;

std::optional<int> toInteger(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (*begin == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return std::nullopt;
    return static_cast<int>(v);
}

QString quoted(const std::string& path) { return "\"" + QString::fromLocal8Bit(path.c_str()) + "\""; }

void writeExchange(const QImage& picture, const std::filesystem::path& file) {
    QString error;
    if (!writeBmp8(picture, QString::fromStdString(file.string()), &error))
        throw ExchangeFileError(error.toStdString());
}

QImage readExchange(const std::filesystem::path& file, QImage::Format format) {
    QString error;
    const QImage image = readWorkspaceImage(QString::fromStdString(file.string()), &error);
    if (image.isNull()) throw ExchangeFileError(error.toStdString());
    return image.convertToFormat(format);
}

std::string loadFailure(const QImage& picture, const std::string& imagePath) {
    QString text = "The image " + quoted(imagePath) + " could not be processed: ";
    if (picture.width() < kMinWidth || picture.height() < kMinHeight)
        text += QString("it is %1 × %2 pixels, and the analysis needs at least %3 × %4 pixels.")
                    .arg(picture.width())
                    .arg(picture.height())
                    .arg(kMinWidth)
                    .arg(kMinHeight);
    else
        text += "the analysis library could not read it.";
    return text.toStdString();
}

}  // namespace

ClassLimitsSource classLimitsSource(const IniFile& file) {
    return [&file] { return settings::readClassLimits(file); };
}

int parseSizeCalib(const std::string& text) {
    if (auto v = toInteger(text)) return *v;
    throw ConversionError("'" + text + "' is not a valid integer value");
}

double pixelsPerSquareMicron(int n) {
    const std::int32_t square = n * n;  // fits: n is at most 46340
    return square * 0.0001;
}

std::int32_t thresholdPixels(int micro, double m) {
    const double v = std::trunc(micro * m + 0.5);
    // Beyond the 32-bit range a limit exceeds every possible pore, so saturating keeps
    // its meaning instead of overflowing.
    if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

void fillControlFields(ProcessParams& p, const RunControls& c) {
    p.displayFlags = (c.showArea ? 1 : 0) | (c.showVolume ? 2 : 0) | (c.show3D ? 4 : 0);
    if (c.bevelType1Visible)
        p.imageType = 1;
    else if (c.bevelType2Visible)
        p.imageType = 2;
    else if (c.bevelType3Visible)
        p.imageType = 3;
    p.runMode = c.runMode;
    p.removeFlags = (c.removeSmall ? 1 : 0) | (c.removeLarge ? 2 : 0);
    std::uint8_t mask = 0;
    for (int i = 0; i < 8; ++i)
        if (c.bins[i]) mask |= static_cast<std::uint8_t>(1u << i);
    p.binMask = mask;
}

void fillCalibrationFields(ProcessParams& p, int n, const BinThresholdsMicro& limits) {
    const double m = pixelsPerSquareMicron(n);
    p.areaPerPixel = 1.0 / m;
    for (int i = 0; i < 7; ++i) p.binThrPx[i] = thresholdPixels(limits.binThr[i], m);
    p.tooLargeThrPx = thresholdPixels(limits.tooLargeThr, m);
}

QString distanceCaption(double distance, const QLocale& locale) {
    // Fixed-point with the locale's decimal separator only: no digit grouping.
    QLocale plain = locale;
    plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return "Distance = " + plain.toString(distance, 'f', 2);
}

KelvoCalls KelvoCalls::library() { return {kelvoLoadImage, kelvoProcessImage, kelvoSaveImage, {}}; }

ProcessRun::ProcessRun(ProcessParams& params, ClassLimitsSource limits, Paths paths, KelvoCalls calls)
    : params_(params), limits_(std::move(limits)), paths_(std::move(paths)), calls_(std::move(calls)) {}

RunOutcome ProcessRun::run(QImage& picture, const RunControls& controls, const std::string& imagePath) {
    RunOutcome outcome;
    if (picture.isNull()) return outcome;

    // A line break in the name would split the image's line in every table and list.
    if (const QString reason = unusableImageNameReason(QString::fromLocal8Bit(imagePath.c_str())); !reason.isEmpty()) {
        outcome.status = RunStatus::UnusableName;
        outcome.message = reason.toStdString();
        return outcome;
    }

    const int poreAppearance = controls.poreAppear1 ? 1 : 2;

    // A calibration that is an integer but unusable is refused before the library sees
    // anything; one that is no integer at all raises the conversion error further down.
    if (auto n = toInteger(controls.sizeCalib); n && (*n <= 0 || *n > kMaxSizeCalib)) {
        outcome.status = RunStatus::InvalidCalibration;
        outcome.message = "The size calibration " + std::to_string(*n) +
                          " cannot be used: enter the number of pixels that make 100 µm, "
                          "from 1 to " + std::to_string(kMaxSizeCalib) + ".";
        return outcome;
    }

    const std::string exchange = paths_.exchangeFile.string();
    const bool inMemory = calls_.handover.carries(picture);
    if (!inMemory) writeExchange(picture, paths_.exchangeFile);
    if ((inMemory ? calls_.handover.give(picture) : calls_.loadImage(exchange.c_str())) != 0) {
        outcome.status = RunStatus::LoadFailed;
        outcome.message = loadFailure(picture, imagePath);
        return outcome;
    }

    fillControlFields(params_, controls);
    const int n = parseSizeCalib(controls.sizeCalib);
    fillCalibrationFields(params_, n, limits_());

    if (calls_.processImage(poreAppearance, &params_) != 0) {
        outcome.status = RunStatus::ProcessFailed;
        outcome.message = "The image " + quoted(imagePath).toStdString() +
                          " could not be processed: the analysis library reported a failure.";
        return outcome;
    }

    if (inMemory) {
        picture = calls_.handover.takeOr(picture);
    } else {
        calls_.saveImage(exchange.c_str());
        picture = readExchange(paths_.exchangeFile, picture.format());
    }

    BinValues values;
    std::copy(std::begin(params_.areaCountPct), std::end(params_.areaCountPct), values.begin());
    outcome.closest = FindClosestPattern(params_.imageType, values, outcome.distances, 2, params_.binMask);
    if (paths_.appendTables)
        ResultTables(paths_.outRoot).append(params_, imagePath, outcome.closest + 1, controls.runMode);
    outcome.status = RunStatus::Done;
    return outcome;
}

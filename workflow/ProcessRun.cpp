/*
 * Carries one picture through the analysis library and turns the result into a classification and
 * table lines. Name, calibration, class limits and analysed area are checked first, so that a
 * refusal for these reasons comes before the library gets a picture. The picture then crosses
 * through the exchange file or in memory, the shared record is filled, the library processes it,
 * and the result comes back the same way. The record links the stages: the helpers fill its input
 * fields, and the percentages used for classification are read from it after processing.
 */
#include "ProcessRun.h"

#include "ImageNames.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "Calibration.h"
#include "ImageIO.h"
#include "IniFile.h"
#include "kelvo/KelvoLibrary.h"

namespace {

// Decodes the path from the local 8-bit encoding, as the name check in run() does; the messages
// built from it leave as UTF-8.
QString quoted(const std::string& path) { return "\"" + QString::fromLocal8Bit(path.c_str()) + "\""; }

void writeExchange(const GreyImage& picture, const std::filesystem::path& file) {
    QString error;
    if (!writeBmp8(picture, QString::fromStdString(file.string()), &error))
        throw ExchangeFileError(error.toStdString());
}

GreyImage readExchange(const std::filesystem::path& file) {
    QString error;
    // The processed picture comes back whole: at most the largest analysed side.
    GreyImage image = readWorkspaceImage(QString::fromStdString(file.string()), &error, nullptr, kMaxWholeSide + 1);
    if (image.isNull()) throw ExchangeFileError(error.toStdString());
    return image;
}

std::string refusedArea(const QString& why, const std::string& imagePath) {
    return ("The image " + quoted(imagePath) + " could not be processed: " + why + ".").toStdString();
}

// `input` gives the picture's size in its file where only its top rows were read.
std::string loadFailure(const GreyImage& picture, const RunInput* input, const std::string& imagePath) {
    QString text = "The image " + quoted(imagePath) + " could not be processed: ";
    if (picture.width() < kelvo::kCutWidth || picture.height() < kelvo::kCutHeight)
        text += QString("it is %1 × %2 pixels, and the analysis needs at least %3 × %4 pixels.")
                    .arg(input && input->fileWidth > 0 ? input->fileWidth : picture.width())
                    .arg(input ? std::max(input->notes.fileRows, picture.height()) : picture.height())
                    .arg(kelvo::kCutWidth)
                    .arg(kelvo::kCutHeight);
    else
        text += "the analysis library could not read it.";
    return text.toStdString();
}

}  // namespace

// The returned function holds a reference and no copy, so a limit changed in the open settings
// object counts from the next call on.
ClassLimitsSource classLimitsSource(const IniFile& file) {
    return [&file] { return settings::readClassLimits(file); };
}

void fillControlFields(ProcessParams& p, const RunControls& c) {
    // Each choice has its own bit: area and 3D without volume give 1 + 4 = 5.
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
    // Class i sits in bit i, so the first and third check boxes alone give 1 + 4 = 5. run() hands
    // the same mask to the classification.
    for (int i = 0; i < 8; ++i)
        if (c.bins[i]) mask |= static_cast<std::uint8_t>(1u << i);
    p.binMask = mask;
}

void fillCalibrationFields(ProcessParams& p, double n, const BinThresholdsMicro& limits) {
    // One factor serves the pixel area and all the limits, so areas and class borders stay on the
    // same scale. At m = 4 pixels per square micrometre a pixel covers 0.25.
    const double m = pixelsPerSquareMicron(n);
    p.areaPerPixel = 1.0 / m;
    for (int i = 0; i < 7; ++i) p.binThrPx[i] = thresholdPixels(limits.binThr[i], m);
    p.tooLargeThrPx = thresholdPixels(limits.tooLargeThr, m);
}

QString distanceCaption(double distance, const QLocale& locale) {
    // Fixed-point with the locale's decimal separator only: no digit grouping.
    QLocale plain = locale;
    // The option is added to those the locale already has. 1234.5 becomes "1234.50", or "1234,50"
    // where the comma is the decimal separator.
    plain.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return "Distance = " + plain.toString(distance, 'f', 2);
}

KelvoCalls KelvoCalls::library() {
    // The values are matched to the members of KelvoCalls by position. The empty braces are the
    // handover, so a run with these calls uses the exchange file.
    return {kelvoLoadImage,      kelvoProcessImage,   kelvoSaveImage, kelvoSetWholePicture, {},
            kelvoSetClassLimits, kelvoSetSegmentation};
}

// `params` is kept by reference and must outlive this object; the other arguments are moved in.
ProcessRun::ProcessRun(ProcessParams& params, ClassLimitsSource limits, Paths paths, KelvoCalls calls)
    : params_(params), limits_(std::move(limits)), paths_(std::move(paths)), calls_(std::move(calls)) {}

// Refusals come back as a status with a message, while a calibration text that is no number and a
// failed exchange file are thrown. The caller's picture is replaced only once the processed one is
// in hand, so a refusal or one of these exceptions leaves it as it was.
RunOutcome ProcessRun::run(GreyImage& picture, const RunControls& controls, const std::string& imagePath,
                           const RunInput* input) {
    RunOutcome outcome;
    if (picture.isNull()) return outcome;

    // A line break in the name would split the image's line in every table and list.
    if (const QString reason = unusableImageNameReason(QString::fromLocal8Bit(imagePath.c_str())); !reason.isEmpty()) {
        outcome.status = RunStatus::UnusableName;
        outcome.message = reason.toStdString();
        return outcome;
    }

    const int poreAppearance = controls.poreAppear1 ? 1 : 2;

    // The calibration: the file's where it has one and the choice says so, else the typed
    // one. A typed number out of range, or an unusable class limit, is refused before the
    // library sees anything; a text that is no number raises the conversion error further
    // down, after the load.
    double n = 0.0;
    // Holds the conversion message until the load has succeeded. Until it is thrown n stays 0, so
    // nothing may compute with n before that point.
    std::string notANumber;
    std::string scaleSource;
    // When the file's scale is used the typed text is not parsed at all, so an unusable entry
    // there does not stop the run.
    if (controls.input.scaleFromFile && input && input->fileScale) {
        n = input->fileScale->pixelsPer100um;
        scaleSource = input->fileScale->source;
    } else {
        try {
            n = parseSizeCalibration(kSizeCalibrationField, controls.sizeCalib);
        } catch (const InputValueError& e) {
            if (!e.notANumber) {
                outcome.status = RunStatus::InvalidCalibration;
                outcome.message = e.what();
                return outcome;
            }
            notANumber = e.what();
        }
    }
    // Fetched once per run: the same values become the pixel thresholds and go to the library for
    // its charts, so the two cannot differ.
    const BinThresholdsMicro limits = limits_();
    if (!limits.problem.empty()) {
        outcome.status = RunStatus::InvalidCalibration;
        outcome.message = limits.problem;
        return outcome;
    }

    // The part of the picture the library gets: today's cut, made by the library itself,
    // or the analysed area of the session.
    const bool asGiven = controls.input.pictureAsGiven();
    AnalysedArea area;
    if (asGiven) {
        area = input ? input->area : analysedArea(picture, controls.input);
        if (!area.refusal.isEmpty()) {
            outcome.status = RunStatus::LoadFailed;
            outcome.message = refusedArea(area.refusal, imagePath);
            return outcome;
        }
    }
    // Set in both directions, so that a run for the plain cut does not depend on the mode an
    // earlier run left in the library.
    if (calls_.setWholePicture) calls_.setWholePicture(asGiven ? 1 : 0);

    const std::string exchange = paths_.exchangeFile.string();
    // Declared out here because `handed` may refer to it and is still needed after processing.
    GreyImage cut;
    const GreyImage& handed = asGiven ? analysedPart(picture, area, cut) : picture;
    const bool inMemory = calls_.handover.carries(handed);
    if (!inMemory) writeExchange(handed, paths_.exchangeFile);
    // Just one of the two ways is taken, and 0 means success for both. For the file way the
    // picture must already be written, which the line above has done.
    if ((inMemory ? calls_.handover.give(handed) : calls_.loadImage(exchange.c_str())) != 0) {
        outcome.status = RunStatus::LoadFailed;
        outcome.message = loadFailure(handed, input, imagePath);
        return outcome;
    }

    fillControlFields(params_, controls);
    // Thrown after the control fields are filled and before the calibration fields, which
    // therefore keep their earlier values.
    if (!notANumber.empty()) throw ConversionError(notANumber);
    fillCalibrationFields(params_, n, limits);
    // The library gets the limits in square micrometres; the record carries the same limits in
    // pixels.
    if (calls_.setClassLimits) calls_.setClassLimits(limits.binThr.data());

    if (calls_.setSegmentation)
        calls_.setSegmentation(static_cast<int>(controls.segmentation.method),
                               controls.segmentation.splitTouching ? 1 : 0);
    if (calls_.processImage(poreAppearance, &params_) != 0) {
        outcome.status = RunStatus::ProcessFailed;
        outcome.message = "The image " + quoted(imagePath).toStdString() +
                          " could not be processed: the analysis library reported a failure.";
        return outcome;
    }

    GreyImage processed;
    // The result has to be fetched before `picture` is moved from, since takeOr() may return a
    // copy of `handed`.
    if (inMemory) {
        processed = calls_.handover.takeOr(handed);
    } else {
        calls_.saveImage(exchange.c_str());
        processed = readExchange(paths_.exchangeFile);
    }
    // The old pixels are kept because the data bar is put back from them and the notes below need
    // their size.
    const GreyImage original = std::move(picture);  // `handed` may be it: not used from here
    picture = asGiven ? withDataBar(std::move(processed), original, area) : std::move(processed);

    InputNotes& notes = outcome.input;
    notes.fileWidth = input && input->fileWidth > 0 ? input->fileWidth : original.width();
    notes.fileHeight = input && input->notes.fileRows > 0 ? input->notes.fileRows : original.height();
    if (input) notes.pages = input->notes.pages;
    if (input) notes.greyRange = input->notes.greyRange;
    notes.analysedWidth = asGiven ? area.rect.width() : std::min(original.width(), kelvo::kCutWidth);
    notes.analysedHeight = asGiven ? area.rect.height() : std::min(original.height(), kelvo::kCutHeight);
    notes.dataBarRows = asGiven ? area.dataBarRows : 0;
    notes.dataBarFound = asGiven && area.dataBarFound;
    notes.pixelsPer100um = n;
    notes.scaleSource = scaleSource;
    // The reason is noted only when the file's scale was asked for and there was none to use;
    // otherwise the typed calibration was simply the choice.
    if (controls.input.scaleFromFile && input && !input->fileScale) notes.scaleUnused = input->fileScaleUnused;

    BinValues values;
    std::copy(std::begin(params_.areaCountPct), std::end(params_.areaCountPct), values.begin());
    // Fills the distances and returns the index of the closest pattern, counted from 0. The tables
    // count from 1, so index 0 is written as pattern 1.
    outcome.closest = FindClosestPattern(params_.imageType, values, outcome.distances, 2, params_.binMask);
    if (paths_.appendTables) {
        // The callback may read the classification and the input notes, which are complete by now,
        // but not the status, which becomes Done only at the end.
        const std::vector<HeadedLine> with = withTables_ ? withTables_(outcome) : std::vector<HeadedLine>{};
        std::vector<std::filesystem::path> unwritten;
        const int tables = ResultTables(paths_.outRoot)
                               .append(params_, imagePath, outcome.closest + 1, controls.runMode, with, &unwritten);
        // Nothing is appended for a path that would split the lines; a file that failed is left
        // to its writer.
        appendedWithTables_ = !with.empty() && (tables > 0 || !unwritten.empty());
        // A single file among the unwritten ones makes the answer false: with two extra lines and
        // one failed file the caller is told that its lines were not written.
        for (const HeadedLine& l : with)
            appendedWithTables_ =
                appendedWithTables_ && std::find(unwritten.begin(), unwritten.end(), l.file) == unwritten.end();
        writeInputNotes(paths_.outRoot, notes, imagePath);
    }
    outcome.status = RunStatus::Done;
    return outcome;
}

// The settings file as kelvo-batch takes it, on any bytes: every key read and checked as the
// batch checks it before its first image; settings it accepts give the run's numbers (the
// calibration, the class limits in pixels) and records without a crash or an overflow, and
// name no problem the batch would have refused.
#include "Calibration.h"
#include "FuzzInput.h"
#include "IniFile.h"
#include "ProcessRun.h"
#include "Settings.h"
#include "ShardOptions.h"
#include "ShardRecord.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzz::writeInput("batch.ini", data, size);
    const IniFile ini(path);
    const Settings stored = readSettings(ini);
    (void)settings::recordValues(stored);
    if (!batchProblems(stored).empty()) return 0;
    const Settings s = stored.asShown();
    (void)settingsRecord(s);
    (void)shardOptionsRecord(s);
    // The class limits the run reads from the same file, as the batch's workers do.
    const BinThresholdsMicro limits = classLimitsSource(ini)();
    if (!limits.problem.empty() || !s.limits.problem.empty()) std::abort();  // the batch accepted them
    double n = 0.0;
    try {
        n = parseSizeCalibration(kSizeCalibrationField, s.sizeCalib.toStdString());
    } catch (const InputValueError&) {
        return 0;  // refused for each image with its message, as the window does
    }
    if (!(n >= kMinSizeCalibration && n <= kMaxSizeCalibration)) std::abort();
    ProcessParams params{};
    fillCalibrationFields(params, n, limits);
    if (!std::isfinite(params.areaPerPixel) || params.areaPerPixel <= 0) std::abort();
    return 0;
}

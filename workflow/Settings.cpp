#include "Settings.h"

#include "Calibration.h"
#include "IniFile.h"
#include "ProcessRun.h"

namespace settings {

ClassLimits readClassLimits(const IniFile& ini) {
    ClassLimits limits;
    const auto read = [&](const QString& key, double& value) {
        const QString text = ini.readString("BinThrMicro", key, "");
        if (text.trimmed().isEmpty()) return;
        try {
            value = parseClassLimit("BinThrMicro/" + key.toStdString(), text.toStdString());
        } catch (const InputValueError& e) {
            if (limits.problem.empty()) limits.problem = e.what();
        }
    };
    for (int i = 0; i < 7; ++i) read(QStringLiteral("bthr%1").arg(i + 1), limits.binThr[i]);
    read(QStringLiteral("TooLargeThr"), limits.tooLargeThr);
    return limits;
}

void writeLastLoad(IniFile& ini, const QString& path) {
    ini.writeString("Files", "LastLoad", path);
}

}  // namespace settings

Settings Settings::asShown() const {
    Settings s = *this;
    s.imageType = imageTypeChoice();
    s.poreSize = poreSizeChoice();
    s.poreAppear = poreAppearChoice();
    s.model3d = model3dChoice();
    return s;
}

Settings readSettings(const IniFile& ini) {
    Settings s;
    s.lastLoad = ini.readString("Files", "LastLoad", s.lastLoad);
    s.report = ini.readBool("Work", "Report", s.report);
    s.magIndex = ini.readInteger("SizeCalib", "MagIndex", s.magIndex);
    s.sizeCalib = QString::number(ini.readInteger("SizeCalib", "100um", settings::DefaultSizeCalib));
    // A decimal calibration is shown as stored; whole numbers read as they always did.
    const QString stored = ini.readString("SizeCalib", "100um", "").trimmed();
    if (stored.contains('.') || stored.contains(',') || stored.contains('e') || stored.contains('E')) {
        try {
            parseSizeCalibration("SizeCalib/100um", stored.toStdString());
            s.sizeCalib = stored;
        } catch (const InputValueError&) {
            // not usable: the default stands, and the close writes it back
        }
    }
    s.removeSmall = ini.readInteger("Border", "RemoveSmall", 1) != 0;
    s.removeLarge = ini.readInteger("Border", "RemoveLarge", 1) != 0;
    s.profile = ini.readInteger("Basic", "Profile", s.profile);
    s.imageType = ini.readInteger("Basic", "ImageType", s.imageType);
    s.poreSize = ini.readInteger("Methods", "PoreSize", s.poreSize);
    s.poreAppear = ini.readInteger("Methods", "PoreAppear", s.poreAppear);
    s.model3d = ini.readInteger("Methods", "3DModel", s.model3d);
    for (int k = 0; k < 8; ++k)
        s.bins[k] = ini.readBool("HistoBins", QStringLiteral("bin%1").arg(k + 1), true);
    s.limits = settings::readClassLimits(ini);
    for (int k = 0; k < 7; ++k)
        s.displayTasks[k] = ini.readBool("Display", QStringLiteral("Task%1").arg(k + 1), false);
    s.displayIntermediate = ini.readBool("Display", "Intermediate", false);
    s.input.wholePicture = ini.readBool("Advanced", "WholePicture", false);
    // An unreadable choice leaves the data bar in the picture, as it always was.
    s.input.dataBar = parseDataBarChoice(ini.readString("Advanced", "DataBar", "off").toStdString())
                          .value_or(DataBarChoice{});
    s.input.scaleFromFile = ini.readBool("Advanced", "ScaleFromFile", false);
    const QString method = ini.readString("Advanced", "Segmentation", "");
    if (!method.trimmed().isEmpty()) {
        if (const auto m = parseSegmentationMethod(method.toStdString()))
            s.segmentation.method = *m;
        else
            s.segmentationProblem =
                "Advanced/Segmentation must be legacy or contrast, not \"" + method.toStdString() + "\"";
    }
    s.segmentation.splitTouching = ini.readBool("Advanced", "SplitTouching", true);
    return s;
}

void writeSettings(const Settings& s, IniFile& ini) {
    ini.writeInteger("Basic", "Profile", s.profile);
    if (s.imageType >= 1 && s.imageType <= 3)
        ini.writeInteger("Basic", "ImageType", s.imageType);
    ini.writeBool("Work", "Report", s.report);
    ini.writeInteger("SizeCalib", "MagIndex", s.magIndex);
    ini.writeString("SizeCalib", "100um", s.sizeCalib);
    ini.writeBool("Border", "RemoveSmall", s.removeSmall);
    ini.writeBool("Border", "RemoveLarge", s.removeLarge);
    ini.writeInteger("Methods", "PoreSize", s.poreSizeChoice());
    ini.writeInteger("Methods", "PoreAppear", s.poreAppearChoice());
    ini.writeInteger("Methods", "3DModel", s.model3dChoice());
    for (int k = 0; k < 8; ++k)
        ini.writeBool("HistoBins", QStringLiteral("bin%1").arg(k + 1), s.bins[k]);
    for (int k = 0; k < 7; ++k)
        ini.writeBool("Display", QStringLiteral("Task%1").arg(k + 1), s.displayTasks[k]);
    ini.writeBool("Display", "Intermediate", s.displayIntermediate);
    // A file that never had the advanced choices gets none while they are off.
    const InputOptions off;
    const bool stored = !ini.readString("Advanced", "WholePicture", "").isEmpty() ||
                        !ini.readString("Advanced", "DataBar", "").isEmpty() ||
                        !ini.readString("Advanced", "ScaleFromFile", "").isEmpty();
    if (stored || s.input.wholePicture != off.wholePicture || !(s.input.dataBar == off.dataBar) ||
        s.input.scaleFromFile != off.scaleFromFile) {
        ini.writeBool("Advanced", "WholePicture", s.input.wholePicture);
        ini.writeString("Advanced", "DataBar", QString::fromStdString(s.input.dataBar.text()));
        ini.writeBool("Advanced", "ScaleFromFile", s.input.scaleFromFile);
    }
    const SegmentationChoice legacy;
    if (!ini.readString("Advanced", "Segmentation", "").isEmpty() ||
        !ini.readString("Advanced", "SplitTouching", "").isEmpty() || !(s.segmentation == legacy)) {
        ini.writeString("Advanced", "Segmentation", segmentationName(s.segmentation.method));
        ini.writeBool("Advanced", "SplitTouching", s.segmentation.splitTouching);
    }
}

RunControls runControls(const Settings& s, int runMode) {
    RunControls c;
    c.poreAppear1 = s.poreAppearChoice() == 1;
    c.showArea = (s.profile & 1) != 0;
    c.showVolume = (s.profile & 2) != 0;
    c.show3D = (s.profile & 4) != 0;
    c.bevelType1Visible = s.imageType == 1;
    c.bevelType2Visible = s.imageType == 2;
    c.bevelType3Visible = s.imageType == 3;
    c.runMode = runMode;
    c.removeSmall = s.removeSmall;
    c.removeLarge = s.removeLarge;
    c.bins = s.bins;
    c.sizeCalib = s.sizeCalib.toStdString();
    c.input = s.input;
    c.segmentation = s.segmentation;
    return c;
}

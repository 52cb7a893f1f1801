/*
 * A single table describes each stored setting once: its place in the settings file, kind,
 * default, range, when it is written, and a function that returns a pointer to its field in a
 * Settings. Reading, checking, writing and the run record all walk that table, so a new setting is
 * mostly a new row. Values enter through readValue, which returns an empty text on success or a
 * sentence for the user. Problems are collected rather than thrown, and the class limits carry
 * their own first problem along. runControls then turns the settings into the controls of a run.
 */
#include "Settings.h"

#include <QJsonArray>

#include "Calibration.h"
#include "DataBar.h"
#include "IniFile.h"
#include "ProcessRun.h"

namespace settings {

namespace {

constexpr double kMaxRows = 100000;  // as parseDataBarChoice takes them

QString number(double v) { return QString::fromStdString(decimalText(v, 15)); }

// Row order matters beyond the file: typedClassLimits matches its eight texts to the Limit rows by
// position, so bthr1 to bthr7 must come first and TooLargeThr last. Lists in the run record also
// fill in row order. The pointer type a row's function returns must fit its kind, or std::get
// throws when the row is used.
std::vector<Key> makeKeys() {
    using K = Kind;
    using W = Written;
    std::vector<Key> t;
    const auto add = [&t](Key k) { t.push_back(std::move(k)); };
    // In the order the close writes them; a section the file lacks is added in this order.
    add({"Basic", "Profile", K::Whole, "5", 0, 7, W::Always, true, "", "display_profile",
         [](Settings& s) -> Member { return &s.profile; }});
    // Written only while it lies in 1 to 3; any other value leaves the file's entry alone.
    add({"Basic", "ImageType", K::Whole, "2", 1, 3, W::WhenChosen, true, "", "image_type",
         [](Settings& s) -> Member { return &s.imageType; }});
    add({"Work", "Report", K::Flag, "0", 0, 1, W::Always, false, "CheckBoxReport", "report",
         [](Settings& s) -> Member { return &s.report; }});
    add({"SizeCalib", "MagIndex", K::Whole, "2", 0, 9, W::Always, false, "ComboBoxMagni", "magnification_index",
         [](Settings& s) -> Member { return &s.magIndex; }});
    // Kept as text, so a decimal calibration is written back as it was typed.
    add({"SizeCalib", "100um", K::Calibration, QString::number(DefaultSizeCalib), kMinSizeCalibration,
         kMaxSizeCalibration, W::Always, true, "EditSizeCalib", "calibration_px_per_100um",
         [](Settings& s) -> Member { return &s.sizeCalib; }});
    add({"Border", "RemoveSmall", K::Flag, "1", 0, 1, W::Always, true, "CheckBoxRemoveSmall",
         "border_removal.remove_small", [](Settings& s) -> Member { return &s.removeSmall; }});
    add({"Border", "RemoveLarge", K::Flag, "1", 0, 1, W::Always, true, "CheckBoxRemoveLarge",
         "border_removal.remove_large", [](Settings& s) -> Member { return &s.removeLarge; }});
    add({"Methods", "PoreSize", K::Whole, "1", 1, 3, W::Choice, true, "", "pore_size",
         [](Settings& s) -> Member { return &s.poreSize; }});
    add({"Methods", "PoreAppear", K::Whole, "1", 1, 2, W::Choice, true, "", "pore_appearance",
         [](Settings& s) -> Member { return &s.poreAppear; }});
    add({"Methods", "3DModel", K::Whole, "2", 1, 2, W::Choice, false, "", "model_3d",
         [](Settings& s) -> Member { return &s.model3d; }});
    // The index is captured by value because the function outlives the loop. With k = 0 the row is
    // bin1, CheckBox1 and bins[0].
    for (int k = 0; k < 8; ++k)
        add({"HistoBins", QStringLiteral("bin%1").arg(k + 1), K::Flag, "1", 0, 1, W::Always, true,
             QStringLiteral("CheckBox%1").arg(k + 1), "bins[]", [k](Settings& s) -> Member { return &s.bins[k]; }});
    for (int k = 0; k < 7; ++k)
        add({"Display", QStringLiteral("Task%1").arg(k + 1), K::Flag, "0", 0, 1, W::Always, false,
             QStringLiteral("CheckBoxDisplayTask%1").arg(k + 1), "display_tasks[]",
             [k](Settings& s) -> Member { return &s.displayTasks[k]; }});
    add({"Display", "Intermediate", K::Flag, "0", 0, 1, W::Always, false, "CheckBoxDisplayIntermediate",
         "display_intermediate", [](Settings& s) -> Member { return &s.displayIntermediate; }});
    add({"Advanced", "WholePicture", K::Flag, "0", 0, 1, W::Advanced, true, "CheckBoxWholePicture", "whole_picture",
         [](Settings& s) -> Member { return &s.input.wholePicture; }});
    add({"Advanced", "DataBar", K::DataBar, "off", 1, kMaxRows, W::Advanced, true, "SpinBoxDataBarRows", "data_bar",
         [](Settings& s) -> Member { return &s.input.dataBar; }});
    // The empty record name keeps this choice out of recordValues.
    add({"Advanced", "ScaleFromFile", K::Flag, "0", 0, 1, W::Advanced, true, "CheckBoxScaleFromFile", "",
         [](Settings& s) -> Member { return &s.input.scaleFromFile; }});
    // The two zeros are placeholders: readValue checks a segmentation by its name and never looks
    // at the range.
    add({"Advanced", "Segmentation", K::Segmentation, "legacy", 0, 0, W::Advanced, true, "ComboBoxSegmentation",
         "segmentation", [](Settings& s) -> Member { return &s.segmentation.method; }});
    add({"Advanced", "SplitTouching", K::Flag, "1", 0, 1, W::Advanced, true, "CheckBoxSplitTouching", "split_touching",
         [](Settings& s) -> Member { return &s.segmentation.splitTouching; }});
    // The default passes through text here and is parsed back by the Settings constructor, so it
    // must satisfy parseClassLimit like a value from the file.
    for (int k = 0; k < 7; ++k)
        add({"BinThrMicro", QStringLiteral("bthr%1").arg(k + 1), K::Limit, number(DefaultBinThr[k]), kMinClassLimit,
             kMaxClassLimit, W::WhenChanged, true, QStringLiteral("EditThr%1").arg(k + 1), "class_limits_um2[]",
             [k](Settings& s) -> Member { return &s.limits.binThr[k]; }});
    add({"BinThrMicro", "TooLargeThr", K::Limit, number(DefaultTooLargeThr), kMinClassLimit, kMaxClassLimit,
         W::WhenChanged, true, "EditTooLargeThr", "too_large_um2",
         [](Settings& s) -> Member { return &s.limits.tooLargeThr; }});
    // writeSettings skips this row; the path reaches the file through writeLastLoad alone.
    add({"Files", "LastLoad", K::Text, "Sample.tif", 0, 0, W::Never, false, "", "last_load",
         [](Settings& s) -> Member { return &s.lastLoad; }});
    return t;
}

QString rangeText(const Key& k) {
    if (k.kind == Kind::Flag) return QStringLiteral("0 (off) or 1 (on)");
    return QStringLiteral("from %1 to %2").arg(number(k.min), number(k.max));
}

QString quotedValue(const QString& text) {
    return QLatin1Char('"') + QString::fromStdString(shownValue(text.toStdString())) + QLatin1Char('"');
}

// The text as a 32-bit decimal integer, as IniFile::readInteger reads it.
std::optional<int> wholeNumber(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    // Text such as "2.5" or 3000000000, which exceeds 32 bits, clears ok and gives no value, so it
    // cannot be mistaken for a stored 0.
    return ok ? std::optional<int>(v) : std::nullopt;
}

// The field of `s` that row `k` stands for, as a reference into `s`. T must be the type that
// belongs to the row's kind; another type makes std::get throw.
template <typename T>
T& at(const Key& k, Settings& s) {
    return *std::get<T*>(k.member(s));
}

}  // namespace

const std::vector<Key>& keys() {
    // Built on the first call and never changed afterwards, so pointers to its rows, as findKey
    // returns and Problem keeps, stay valid until the program ends.
    static const std::vector<Key> table = makeKeys();
    return table;
}

// Ignores case in both names; null when no row matches.
const Key* findKey(const QString& section, const QString& key) {
    for (const Key& k : keys())
        if (k.section.compare(section, Qt::CaseInsensitive) == 0 && k.key.compare(key, Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

// Puts `text` into the field of row `k` and returns an empty text, or the sentence saying what is
// wrong. Empty text counts as not given and leaves the field alone, which is how defaults survive
// a missing entry. A refused value leaves the field as it was too, except for whole numbers out of
// range and refused whole-number calibrations, which are stored as well as reported.
QString readValue(const Key& k, const QString& text, Settings& s) {
    if (text.isEmpty()) return {};
    const QString name = k.name();
    switch (k.kind) {
        case Kind::Text:
            at<QString>(k, s) = text;
            return {};
        case Kind::Flag:
        case Kind::Whole: {
            const std::optional<int> v = wholeNumber(text);
            if (!v)
                return name + QStringLiteral(": ") + quotedValue(text) +
                       QStringLiteral(" is not a whole number; it must be ") + rangeText(k) + QLatin1Char('.');
            // Flags are settled before the range check: each non-zero whole number means on, so 2
            // reads as on without a message.
            if (k.kind == Kind::Flag) {
                at<bool>(k, s) = *v != 0;
                return {};
            }
            // An ImageType of 5, for example, is stored as 5 and also reported as outside 1 to 3.
            at<int>(k, s) = *v;  // kept as stored: the window shows its design choice
            if (*v < k.min || *v > k.max)
                return name + QStringLiteral(": ") + QString::number(*v) +
                       QStringLiteral(" is out of range; it must be ") + rangeText(k) + QLatin1Char('.');
            return {};
        }
        case Kind::Calibration: {
            // Whole numbers read as they always did (as an integer); decimals as written.
            const std::optional<int> whole = wholeNumber(text);
            // The whole number is taken beforehand so that both outcomes can use it: 0150 is
            // stored as 150 whether accepted or refused, while a refused decimal leaves the field
            // unchanged.
            try {
                parseSizeCalibration(name.toStdString(), text.toStdString());
            } catch (const InputValueError& e) {
                if (whole) at<QString>(k, s) = QString::number(*whole);  // shown, and refused by the run
                return QString::fromStdString(e.what());
            }
            at<QString>(k, s) = whole ? QString::number(*whole) : text;
            return {};
        }
        case Kind::Limit:
            try {
                // The parser throws before the assignment happens, so a refused limit keeps the
                // earlier number.
                at<double>(k, s) = parseClassLimit(name.toStdString(), text.toStdString());
            } catch (const InputValueError& e) {
                return QString::fromStdString(e.what());
            }
            return {};
        case Kind::DataBar: {
            const std::optional<DataBarChoice> choice = parseDataBarChoice(text.toStdString());
            if (!choice)
                return name + QStringLiteral(": ") + quotedValue(text) +
                       QStringLiteral(" is no data bar choice; it must be off, auto or a number of rows ") +
                       rangeText(k) + QLatin1Char('.');
            at<DataBarChoice>(k, s) = *choice;
            return {};
        }
        case Kind::Segmentation: {
            const std::optional<SegmentationMethod> method = parseSegmentationMethod(text.toStdString());
            if (!method)
                return name + QStringLiteral(": ") + quotedValue(text) +
                       QStringLiteral(" is no segmentation; it must be legacy or contrast.");
            at<SegmentationMethod>(k, s) = *method;
            return {};
        }
    }
    return {};
}

namespace {

// Limit i - 1 (from 0) is not below limit i.
std::string orderProblem(size_t i, double below, double above) {
    // `i` is the index of the upper limit counted from 0, which equals the lower one's number
    // counted from 1: i = 1 compares t[0] with t[1] and names bthr1 and bthr2.
    const std::string a = "BinThrMicro/bthr" + std::to_string(i), b = "BinThrMicro/bthr" + std::to_string(i + 1);
    return a + " = " + decimalText(below, 15) + " is not below " + b + " = " + decimalText(above, 15) +
           ": the class limits must rise from bthr1 to bthr7, or classes stay empty.";
}

}  // namespace

// Reports the first pair that does not rise, or nothing. Equal neighbours count as a problem, and
// so does a NaN, because the test is a negated "greater than".
std::string classOrderProblem(const std::array<double, 7>& t) {
    for (size_t i = 1; i < t.size(); ++i)
        if (!(t[i] > t[i - 1])) return orderProblem(i, t[i - 1], t[i]);
    return {};
}

// Reads the class limits alone, without the other settings. A limit that is missing or refused
// keeps its default, and the first problem found is kept in the result.
ClassLimits readClassLimits(const IniFile& ini) {
    Settings s;
    for (const Key& k : keys()) {
        if (k.kind != Kind::Limit) continue;
        const QString problem = readValue(k, ini.readString(k.section, k.key, QString()), s);
        if (!problem.isEmpty() && s.limits.problem.empty()) s.limits.problem = problem.toStdString();
    }
    // Order is checked only when every limit was readable; otherwise a default standing in for a
    // refused limit could be blamed for the order.
    if (s.limits.problem.empty()) s.limits.problem = classOrderProblem(s.limits.binThr);
    return s.limits;
}

// Checks the limits as typed: texts 0 to 6 are bthr1 to bthr7 and text 7 is TooLargeThr. A field
// that does not parse keeps its number from `kept`, and each field gets its own problem so that it
// can be marked.
TypedLimits typedClassLimits(const std::array<QString, 8>& texts, const ClassLimits& kept) {
    TypedLimits typed;
    typed.limits = kept;
    // The problem of `kept` belongs to its old values; it is worked out again below.
    typed.limits.problem.clear();
    std::array<double*, 8> values;
    for (size_t i = 0; i < 7; ++i) values[i] = &typed.limits.binThr[i];
    values[7] = &typed.limits.tooLargeThr;
    size_t i = 0;
    for (const Key& k : keys()) {
        if (k.kind != Kind::Limit) continue;
        try {  // an emptied field is no number, not the default
            *values[i] = parseClassLimit(k.name().toStdString(), texts[i].toStdString());
        } catch (const InputValueError& e) {
            typed.problems[i] = QString::fromStdString(e.what());
        }
        ++i;
    }
    const auto& t = typed.limits.binThr;
    // A pair is compared only while neither field has a problem yet, and the upper field gets the
    // message. For 5, 4, 3 the second field is marked, and the third is then skipped because its
    // neighbour already has a problem. TooLargeThr takes no part in the order.
    for (size_t k = 1; k < 7; ++k)
        if (typed.problems[k].isEmpty() && typed.problems[k - 1].isEmpty() && !(t[k] > t[k - 1]))
            typed.problems[k] = QString::fromStdString(orderProblem(k, t[k - 1], t[k]));
    for (const QString& p : typed.problems)
        if (!p.isEmpty() && typed.limits.problem.empty()) typed.limits.problem = p.toStdString();
    return typed;
}

void writeLastLoad(IniFile& ini, const QString& path) {
    // Used without a null check, so the table must keep its Files/LastLoad row.
    const Key* k = findKey("Files", "LastLoad");
    ini.writeString(k->section, k->key, path);
}

}  // namespace settings

using settings::Key;
using settings::Kind;
using settings::Written;

// Defaults take the same path as values from the file. The returned messages are dropped, so each
// default text has to be valid for its own row.
Settings::Settings() {
    for (const Key& k : settings::keys()) settings::readValue(k, k.defaultText, *this);
}

// A copy in which the four choices hold what their choice functions return; the raw numbers stay
// in the original.
Settings Settings::asShown() const {
    Settings s = *this;
    s.imageType = imageTypeChoice();
    s.poreSize = poreSizeChoice();
    s.poreAppear = poreAppearChoice();
    s.model3d = model3dChoice();
    return s;
}

// Fills a Settings from the file, collecting the problems in table order instead of stopping at
// the first.
Settings readSettings(const IniFile& ini) {
    Settings s;
    for (const Key& k : settings::keys()) {
        // Text takes its default from the file reader. The other kinds ask with an empty default,
        // so a missing entry leaves what the constructor set.
        if (k.kind == Kind::Text) {
            *std::get<QString*>(k.member(s)) = ini.readString(k.section, k.key, k.defaultText);
            continue;
        }
        const QString problem = settings::readValue(k, ini.readString(k.section, k.key, QString()), s);
        if (problem.isEmpty()) continue;
        s.problems.push_back({&k, problem});
        if (k.kind == Kind::Limit && s.limits.problem.empty()) s.limits.problem = problem.toStdString();
    }
    if (s.limits.problem.empty()) {
        s.limits.problem = settings::classOrderProblem(s.limits.binThr);
        // An order problem concerns two limits but is filed under bthr1, whichever pair it is, so
        // it has a row and batchProblems includes it.
        if (!s.limits.problem.empty())
            s.problems.push_back({settings::findKey("BinThrMicro", "bthr1"), QString::fromStdString(s.limits.problem)});
    }
    return s;
}

std::vector<settings::Problem> batchProblems(const Settings& s) {
    std::vector<settings::Problem> found;
    for (const settings::Problem& p : s.problems)
        if (p.key && p.key->usedByBatch) found.push_back(p);
    return found;
}

namespace {

// The counterpart of readValue: the field as it goes into the file. Settings is not const because
// the rows return plain pointers; nothing is changed here. writeSettings also uses these texts to
// decide whether two values differ.
QString storedText(const Key& k, Settings& s) {
    switch (k.kind) {
        case Kind::Text:
        case Kind::Calibration:
            return *std::get<QString*>(k.member(s));
        case Kind::Flag:
            return *std::get<bool*>(k.member(s)) ? QStringLiteral("1") : QStringLiteral("0");
        case Kind::Whole:
            return QString::number(*std::get<int*>(k.member(s)));
        case Kind::Limit:
            return QString::fromStdString(decimalText(*std::get<double*>(k.member(s)), 15));
        case Kind::DataBar:
            return QString::fromStdString(std::get<DataBarChoice*>(k.member(s))->text());
        case Kind::Segmentation:
            return segmentationName(*std::get<SegmentationMethod*>(k.member(s)));
    }
    return {};
}

}  // namespace

// `shown` holds the settings as they were before the user's changes; without it no class limit is
// written.
void writeSettings(const Settings& given, IniFile& ini, const Settings* shown) {
    Settings s = given;
    Settings resolved = given.asShown();  // choices are written as the window uses them
    Settings off;
    Settings before = shown ? *shown : Settings{};
    // A file that never had the picture choices gets none while they are off.
    bool advanced = false;
    // One entry in the file or one value off its default is enough to write the whole Advanced
    // group: turning on WholePicture alone also writes SplitTouching, even at its default.
    for (const Key& k : settings::keys())
        if (k.written == Written::Advanced &&
            (!ini.readString(k.section, k.key, QString()).isEmpty() || storedText(k, s) != storedText(k, off)))
            advanced = true;
    for (const Key& k : settings::keys()) {
        switch (k.written) {
            case Written::Never:
                continue;
            case Written::Always:
                break;
            case Written::Choice:
                // Written here and not below, because the common write at the end of the loop uses
                // the raw values instead of the resolved ones.
                ini.writeString(k.section, k.key, storedText(k, resolved));
                continue;
            case Written::WhenChosen: {
                const int v = *std::get<int*>(k.member(s));
                if (v < k.min || v > k.max) continue;
                break;
            }
            case Written::Advanced:
                if (!advanced) continue;
                break;
            case Written::WhenChanged:
                // Compared as text, so an unchanged limit leaves the file's entry, or its absence,
                // as it is.
                if (!shown || storedText(k, s) == storedText(k, before)) continue;
                break;
        }
        ini.writeString(k.section, k.key, storedText(k, s));
    }
}

// The settings as JSON, with the choices resolved by asShown. The record name decides the place: a
// plain name is a member, a trailing "[]" a list, and a dot an inner object.
QJsonObject settings::recordValues(const Settings& given) {
    Settings s = given.asShown();
    QJsonObject o;
    for (const Key& k : settings::keys()) {
        if (k.record.isEmpty()) continue;
        QJsonValue v;
        switch (k.kind) {
            case Kind::Text:
            case Kind::Calibration:
                // The calibration goes in as a string, as typed, while limits and whole numbers
                // become JSON numbers.
                v = *std::get<QString*>(k.member(s));
                break;
            case Kind::Flag:
                v = *std::get<bool*>(k.member(s));
                break;
            case Kind::Whole:
                v = *std::get<int*>(k.member(s));
                break;
            case Kind::Limit:
                v = *std::get<double*>(k.member(s));
                break;
            case Kind::DataBar:
                v = QString::fromStdString(std::get<DataBarChoice*>(k.member(s))->text());
                break;
            case Kind::Segmentation:
                v = segmentationName(*std::get<SegmentationMethod*>(k.member(s)));
                break;
        }
        QString name = k.record;
        if (name.endsWith(QLatin1String("[]"))) {
            name.chop(2);
            // toArray gives a copy, empty for the first entry, so the grown list must be inserted
            // again. Appending in table order puts bin1 at position 0.
            QJsonArray list = o.value(name).toArray();
            list.append(v);
            o.insert(name, list);
        } else if (const int dot = name.indexOf(QLatin1Char('.')); dot > 0) {
            // "border_removal.remove_small" makes the object border_removal with remove_small in
            // it; the remove_large row then finds that object, adds to its copy and puts it back.
            QJsonObject inner = o.value(name.left(dot)).toObject();
            inner.insert(name.mid(dot + 1), v);
            o.insert(name.left(dot), inner);
        } else {
            o.insert(name, v);
        }
    }
    return o;
}

// Translates the settings into the controls of one run. The calibration is passed on as text, even
// when reading it reported a problem.
RunControls runControls(const Settings& s, int runMode) {
    RunControls c;
    c.poreAppear1 = s.poreAppearChoice() == 1;
    // The profile is a sum of bits: 5 = 1 + 4 shows area and 3D but not volume, and 0 shows none
    // of them.
    c.showArea = (s.profile & 1) != 0;
    c.showVolume = (s.profile & 2) != 0;
    c.show3D = (s.profile & 4) != 0;
    // Uses the raw image type, not imageTypeChoice, so a value outside 1 to 3 leaves all three
    // flags false.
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

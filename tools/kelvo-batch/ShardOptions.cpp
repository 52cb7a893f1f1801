#include "ShardOptions.h"

#include "BatchOptions.h"
#include "Segmentation.h"

#include <QStringList>

#include <type_traits>

namespace {

std::string shown(const QJsonValue& value) {
    if (value.isBool()) return value.toBool() ? "on" : "off";
    if (value.isString()) return value.toString().toStdString();
    if (value.isDouble()) return QString::number(value.toDouble()).toStdString();
    return "not recorded";
}

// The option that sets the key on kelvo-batch's command line ("--whole-picture" for
// WholePicture); the key's own name ("Advanced/SplitTouching") where there is none.
QString recordName(const settings::Key& key) {
    QString option = QStringLiteral("--");
    for (int i = 0; i < key.key.size(); ++i) {
        if (key.key[i].isUpper() && i > 0) option += QLatin1Char('-');
        option += key.key[i].toLower();
    }
    static const std::string usage = batchUsage();
    return usage.find("[" + option.toStdString()) != std::string::npos ? option : key.name();
}

QJsonValue valueOf(const settings::Member& member) {
    return std::visit(
        [](auto* p) -> QJsonValue {
            using T = std::decay_t<decltype(*p)>;
            if constexpr (std::is_same_v<T, DataBarChoice>)
                return QString::fromStdString(p->text());
            else if constexpr (std::is_same_v<T, SegmentationMethod>)
                return QString::fromLatin1(segmentationName(*p));
            else
                return QJsonValue(*p);
        },
        member);
}

}  // namespace

QJsonObject shardOptionsRecord(const Settings& s) {
    // Every choice of the Advanced section that changes what a batch computes, so that one
    // added there is recorded and compared without more ado.
    Settings values = s;
    QJsonObject record;
    for (const settings::Key& key : settings::keys()) {
        if (key.section == QLatin1String("Advanced") && key.usedByBatch)
            record.insert(recordName(key), valueOf(key.member(values)));
    }
    return record;
}

std::vector<std::string> shardOptionDifferences(const QJsonObject& a, const QJsonObject& b) {
    QStringList names = a.keys();
    for (const QString& name : b.keys()) {
        if (!names.contains(name)) names.push_back(name);
    }
    names.sort();
    std::vector<std::string> differences;
    for (const QString& name : names) {
        if (a.value(name) != b.value(name))
            differences.push_back((name.startsWith(QLatin1String("--")) ? "option " : "setting ") + name.toStdString() +
                                  " " + shown(a.value(name)) + " / " + shown(b.value(name)));
    }
    return differences;
}

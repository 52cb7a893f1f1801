#include "ShardOptions.h"

#include <QStringList>

#include <type_traits>

namespace {

std::string shown(const QJsonValue& value) {
    if (value.isBool()) return value.toBool() ? "on" : "off";
    if (value.isString()) return value.toString().toStdString();
    if (value.isDouble()) return QString::number(value.toDouble()).toStdString();
    return "not recorded";
}

// "--whole-picture" for the key WholePicture: the option that sets it on the command line.
QString optionName(const QString& key) {
    QString name = QStringLiteral("--");
    for (int i = 0; i < key.size(); ++i) {
        if (key[i].isUpper() && i > 0) name += QLatin1Char('-');
        name += key[i].toLower();
    }
    return name;
}

QJsonValue valueOf(const settings::Member& member) {
    return std::visit(
        [](auto* p) -> QJsonValue {
            using T = std::decay_t<decltype(*p)>;
            if constexpr (std::is_same_v<T, DataBarChoice>)
                return QString::fromStdString(p->text());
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
            record.insert(optionName(key.key), valueOf(key.member(values)));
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
            differences.push_back("option " + name.toStdString() + " " + shown(a.value(name)) + " / " + shown(b.value(name)));
    }
    return differences;
}

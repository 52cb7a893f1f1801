#include "ShardOptions.h"

#include <QStringList>

namespace {

std::string shown(const QJsonValue& value) {
    if (value.isBool()) return value.toBool() ? "on" : "off";
    if (value.isString()) return value.toString().toStdString();
    return "not recorded";
}

}  // namespace

QJsonObject shardOptionsRecord(const Settings& s) {
    return QJsonObject{
        {"--whole-picture", s.input.wholePicture},
        {"--data-bar", QString::fromStdString(s.input.dataBar.text())},
        {"--scale-from-file", s.input.scaleFromFile},
        {"--segmentation", segmentationName(s.segmentation.method)},
    };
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

#pragma once
// The choices beside the settings file's values that change a batch's results: whether the
// picture is analysed whole, its data bar and where its scale comes from. Each comes from a
// command-line option or, without it, from the settings file's Advanced section; a shard's
// record keeps the value in force under the option's name, so that a restarted shard and the
// merge refuse shards that were analysed another way.

#include "Settings.h"

#include <QJsonObject>

#include <string>
#include <vector>

/// @brief The values in force of the Advanced choices that change a batch's results, keyed
/// by the option that sets each ("--whole-picture": bool, "--data-bar": "off", "auto" or the
/// rows as text, "--scale-from-file": bool, "--segmentation": its name), or by the key where
/// no option sets it ("Advanced/SplitTouching"); a choice added there joins by itself.
QJsonObject shardOptionsRecord(const Settings& settings);

/// @brief One text per option whose value differs between two records, naming the option
/// and both values as `a`'s / `b`'s ("option --data-bar off / 200"); an option missing from
/// a record (one of an older kelvo-batch) counts as "not recorded".
std::vector<std::string> shardOptionDifferences(const QJsonObject& a, const QJsonObject& b);

// A shard's folder that is damaged or made by hand: what the merge reads of it is refused
// with a message where it would make the merge walk slices that cannot be, read a run record
// from elsewhere, or write a line of no pattern into the tables.
#include "ShardImages.h"
#include "ShardRecord.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

void writeJson(const fs::path& file, const QJsonObject& o) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << QJsonDocument(o).toJson().toStdString();
}

TEST(DamagedShards, RecordNamingNoUsableSliceOrRunIdIsRefused) {
    TempDir dir;
    ShardRecord good;
    good.version = "1";
    good.imageCount = 12;
    good.slice = {1, 3};
    good.runId = "20270104-073000-abcd";
    writeShardRecord(dir.path(), good);
    EXPECT_EQ(readShardRecord(dir.path()).slice, (ShardSlice{1, 3}));
    std::ifstream in(shardFolder(dir.path()) / "shard.json");
    const QJsonObject written =
        QJsonDocument::fromJson(QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {})))
            .object();

    struct Case {
        const char* key;
        QJsonValue value;
        const char* named;
    };
    const Case cases[] = {
        {"shards", 0, "names no valid shard"},
        {"shards", 2'000'000'000, "names no valid shard"},  // the merge would look for two thousand million
        {"shard", 3, "names no valid shard"},
        {"images", -5, "names no valid number of images"},
        {"runId", "../../elsewhere/record", "names no valid run id"},
        {"runId", "..", "names no valid run id"},
    };
    for (const Case& c : cases) {
        QJsonObject o = written;
        o[c.key] = c.value;
        writeJson(shardFolder(dir.path()) / "shard.json", o);
        try {
            readShardRecord(dir.path());
            ADD_FAILURE() << "not refused: " << c.key;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

TEST(DamagedShards, ImageLinesOfNoPatternAreNotTaken) {
    TempDir dir;
    const fs::path folder = shardImageFolder(dir.path(), 0);
    fs::create_directories(folder);
    ShardImage image;
    image.path = "/images/a.tif";
    image.done = true;
    for (const int pattern : {1, 15, 0, 16, -3}) {
        ShardLines lines;
        lines.patternNumber = pattern;
        writeShardImage(folder, image, &lines);
        std::optional<ShardLines> read;
        ASSERT_TRUE(readShardImage(folder, &read).has_value());
        EXPECT_EQ(read.has_value(), pattern >= 1 && pattern <= 15) << pattern;
        if (read) {
            EXPECT_EQ(read->patternNumber, pattern);
        }
    }
}

}  // namespace

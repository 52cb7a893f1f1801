#include "ShardRun.h"

#include "OutFilesJoin.h"
#include "ResultTables.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace {

// What a shard keeps of one image: the record of its outcome beside its table lines.
struct KeptImage {
    bool done = false;
    QString path;
    QString reason;
};

fs::path imagesFolder(const fs::path& outDir) { return shardFolder(outDir) / "Images"; }
fs::path lastRunHold(const fs::path& outDir) { return shardFolder(outDir) / "LastRun"; }

std::string numberName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%08d", number);
    return name;
}

fs::path imageFolder(const fs::path& outDir, int number) { return imagesFolder(outDir) / numberName(number); }

ShardRecord expectedRecord(const ShardJob& job) {
    ShardRecord r;
    r.version = job.version;
    r.settings = settingsRecord(job.batch.settings);
    r.folder = job.batch.folder;
    r.imageCount = job.batch.names.size();
    r.listSha256 = listFingerprint(job.batch.names);
    r.slice = job.slice;
    return r;
}

// The folder is renamed into place once whole, so the record needs no rename of its own;
// its name, a dot first, keeps it apart from the tables beside it.
void writeImageRecord(const fs::path& folder, const QJsonObject& record) {
    QFile file(QString::fromStdString((folder / ".image.json").string()));
    const QByteArray bytes = QJsonDocument(record).toJson();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        throw std::runtime_error("cannot write " + (folder / ".image.json").string());
    }
}

// The kept result of image `number`, when it is whole and its file has not changed since.
std::optional<KeptImage> keptImage(const ShardJob& job, int number) {
    const fs::path folder = imageFolder(job.batch.outDir, number);
    QFile file(QString::fromStdString((folder / ".image.json").string()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    const QString path = BatchImagePath(job.batch.folder, job.batch.names[number]);
    if (o["path"].toString() != path || o["sha256"].toString() != fileSha256(path)) return std::nullopt;
    return KeptImage{o["outcome"].toString() == "done", path, o["reason"].toString()};
}

// Anything a run writes, apart from the empty folders of a fresh tree.
bool holdsResults(const fs::path& outDir) {
    const fs::path outFiles = outDir / "OutFiles";
    if (!fs::exists(outFiles)) return false;
    for (auto it = fs::recursive_directory_iterator(outFiles); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_directory()) return true;
    }
    return false;
}

}  // namespace

int prepareShard(const ShardJob& job, int* resumed) {
    const fs::path& outDir = job.batch.outDir;
    const ShardRecord expected = expectedRecord(job);
    const SliceRange range = sliceRange(job.slice, expected.imageCount);
    *resumed = 0;
    if (hasShardRecord(outDir)) {
        const ShardRecord found = readShardRecord(outDir);
        const std::vector<std::string> differences = runDifferences(found, expected);
        if (differences.empty() && !(found.slice == expected.slice)) {
            throw ShardFolderRefused(outDir.string() + " holds shard " + found.slice.text() + " of this batch, not " +
                                     expected.slice.text() + "; give each shard a folder of its own");
        }
        if (!differences.empty()) {
            std::string list;
            for (const std::string& d : differences) list += (list.empty() ? "" : ", ") + d;
            throw ShardFolderRefused(outDir.string() + " holds shard " + found.slice.text() +
                                     " of another run (" + list + "); give each shard a folder of its own");
        }
        if (found.finished) {
            *resumed = range.end - range.begin;
            return 0;
        }
    } else if (holdsResults(outDir)) {
        throw ShardFolderRefused(outDir.string() +
                                 "/OutFiles holds results already; a shard needs an output folder of its own");
    }
    writeShardRecord(outDir, expected);
    fs::create_directories(imagesFolder(outDir));
    // A folder not renamed into place belongs to an image a killed run was writing.
    for (const auto& entry : fs::directory_iterator(imagesFolder(outDir))) {
        if (entry.path().extension() == ".part") fs::remove_all(entry.path());
    }
    for (int n = range.begin; n < range.end; ++n) {
        if (keptImage(job, n)) {
            ++*resumed;
        } else {
            fs::remove_all(imageFolder(outDir, n));
        }
    }
    return range.end - range.begin - *resumed;
}

ShardResult runShard(const ShardJob& job, const std::function<void(const ImageOutcome&)>& onImage) {
    const fs::path& outDir = job.batch.outDir;
    ShardRecord record = readShardRecord(outDir);
    const SliceRange range = sliceRange(job.slice, job.batch.names.size());
    ShardResult result;
    result.images = range.end - range.begin;
    if (record.finished) {
        result.alreadyFinished = true;
        result.resumed = result.images;
        result.done = record.done;
        return result;
    }

    ParallelBatchJob part = job.batch;
    part.names.clear();
    std::map<int, KeptImage> kept;
    std::mutex keptMutex;
    for (int n = range.begin; n < range.end; ++n) {
        if (auto image = keptImage(job, n)) {
            kept[n] = *image;
        } else {
            part.names.push_back(job.batch.names[n]);
            part.numbers.push_back(n);
        }
    }
    result.resumed = static_cast<int>(kept.size());
    part.lastRunHold = lastRunHold(outDir);
    part.sink = [&](const ImageOutcome& image, const ProcessParams* params, int pattern, const InputNotes& input) {
        const fs::path folder = imageFolder(outDir, image.index);
        fs::path writing = folder;
        writing += ".part";
        fs::remove_all(writing);
        fs::create_directories(writing / "_Raw");
        fs::create_directories(writing / "LastRun");
        if (params) {
            const int written = ResultTables(writing).append(*params, image.path.toLocal8Bit().toStdString(), pattern, 2);
            if (written != kResultTableCount) throw std::runtime_error("cannot write the tables in " + writing.string());
            if (input.worthRecording()) writeInputNotes(writing, input, image.path.toLocal8Bit().toStdString());
        }
        writeImageRecord(writing, QJsonObject{{"path", image.path},
                                              {"sha256", fileSha256(image.path)},
                                              {"outcome", params ? "done" : "refused"},
                                              {"reason", image.reason}});
        fs::remove_all(folder);
        fs::rename(writing, folder);
        const std::lock_guard<std::mutex> lock(keptMutex);
        kept[image.index] = KeptImage{params != nullptr, image.path, image.reason};
    };
    // Also with nothing left: the last-run files of a run killed after its last image wait
    // in the hold, and the run delivers them.
    runParallelBatch(part, onImage);

    // Every image of the slice has its result: the tables of the slice, in list order.
    std::vector<fs::path> parts;
    for (const auto& [n, image] : kept) {
        if (image.done) {
            parts.push_back(imageFolder(outDir, n));
            ++result.done;
        } else {
            result.refused.push_back({image.path, image.reason});
        }
    }
    if (static_cast<int>(kept.size()) != result.images) {
        throw std::runtime_error("shard " + job.slice.text() + " ended with " + std::to_string(kept.size()) + " of " +
                                 std::to_string(result.images) + " images");
    }
    joinResultTables(parts, outDir / "OutFiles", JoinMode::Replace);
    joinLastRunFiles(parts, outDir / "OutFiles");  // the per-image notes; the pictures came from the hold
    record.finished = true;
    record.done = result.done;
    record.refused = static_cast<int>(result.refused.size());
    writeShardRecord(outDir, record);
    fs::remove_all(imagesFolder(outDir));
    fs::remove_all(lastRunHold(outDir));
    return result;
}

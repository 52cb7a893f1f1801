// kelvo-batch in shards, as on a cluster with one node per shard: 200 synthetic micrographs
// in N = 1, 2 and 4 shards of --jobs 3, all shards at once, then the merge. Reports the wall
// time to the merged result, the merge's own share (target: under 5 %) and, from the
// measured cost per image, what 100 nodes would take for a million images.
#include "../BenchHarness.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kImages = 200;
constexpr int kJobs = 3;
constexpr int kRepeat = 10;  // the large merge: each shard's images repeated, 2 000 images

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::unique_ptr<QProcess> start(const QStringList& args, const QString& program = KELVO_BATCH_EXE) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, args);
    return process;
}

bool finished(QProcess& process) {
    if (process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        return true;
    }
    std::fprintf(stderr, "kelvo-batch %s failed (exit %d)\n", process.arguments().join(' ').toLocal8Bit().constData(),
                 process.exitCode());
    return false;
}

struct Timing {
    double shards = 0;  ///< all shards, started together, until the last one ends
    double merge = 0;
};

bool runSharded(const QTemporaryDir& dir, const QString& ini, int count, Timing* timing) {
    const QString base = dir.filePath(QString("n%1").arg(count));
    QStringList outs;
    std::vector<std::unique_ptr<QProcess>> running;
    const auto begin = Clock::now();
    for (int k = 0; k < count; ++k) {
        outs << base + QString("/shard-%1").arg(k);
        running.push_back(start({"--ini", ini, "--jobs", QString::number(kJobs), "--quiet", "--shard",
                                 QString("%1/%2").arg(k).arg(count), "--out", outs.back(), dir.filePath("images")}));
    }
    for (auto& p : running) {
        if (!finished(*p)) return false;
    }
    timing->shards = seconds(begin);
    const auto mergeBegin = Clock::now();
    auto merge = start(QStringList{"merge", "--quiet", "--out", base + "/merged"} + outs);
    if (!finished(*merge)) return false;
    timing->merge = seconds(mergeBegin);
    return true;
}

// Repeats every line of a table after its header (lists: every line) `times` times.
void inflate(const fs::path& table, bool header, int times) {
    std::ifstream in(table, std::ios::binary);
    std::string first;
    if (header) std::getline(in, first);
    std::stringstream rest;
    rest << in.rdbuf();
    in.close();
    std::ofstream out(table, std::ios::binary | std::ios::trunc);
    if (header) out << first << '\n';
    for (int i = 0; i < times; ++i) out << rest.str();
}

QJsonObject readJson(const fs::path& file) {
    QFile f(QString::fromStdString(file.string()));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

void writeJson(const fs::path& file, const QJsonObject& o) {
    QFile f(QString::fromStdString(file.string()));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QJsonDocument(o).toJson());
}

// The shards of `base` (a split of the images in `count`) copied as if the folder had held
// `times` as many images: every table's lines repeated, and every image's folder of
// per-pore results repeated (hard links) under the numbers of the larger list, with the
// shard and run records to match. What the merge of a very large batch reads and writes.
QStringList inflatedShards(const QString& base, int count, int times) {
    QStringList outs;
    for (int k = 0; k < count; ++k) {
        const fs::path from = (base + QString("/shard-%1").arg(k)).toStdString();
        const fs::path to = (base + QString("/large-%1").arg(k)).toStdString();
        fs::copy(from, to, fs::copy_options::recursive);
        for (const auto& e : fs::recursive_directory_iterator(to / "OutFiles")) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file() || e.path().extension() != ".txt" || name == "LastAllSorted.txt") continue;
            if (e.path().string().find("/Shard/") != std::string::npos) continue;
            inflate(e.path(), name.rfind("LastBatch", 0) != 0, times);
        }
        const fs::path images = to / "OutFiles" / "Shard" / "Images";
        fs::remove_all(images);
        std::vector<fs::path> sources;
        for (const auto& e : fs::directory_iterator(from / "OutFiles" / "Shard" / "Images"))
            sources.push_back(e.path());
        std::sort(sources.begin(), sources.end());
        const int per = static_cast<int>(sources.size());  // the images of a shard (kImages divides evenly)
        for (int j = 0; j < per * times; ++j) {
            char number[32];
            std::snprintf(number, sizeof number, "%08d", k * per * times + j);
            const fs::path source = sources[static_cast<std::size_t>(j % per)];
            for (const auto& e : fs::recursive_directory_iterator(source)) {
                const fs::path target = images / number / fs::relative(e.path(), source);
                if (e.is_directory()) {
                    fs::create_directories(target);
                } else {
                    fs::create_directories(target.parent_path());
                    fs::create_hard_link(e.path(), target);
                }
            }
        }
        const fs::path shardJson = to / "OutFiles" / "Shard" / "shard.json";
        QJsonObject shard = readJson(shardJson);
        shard["images"] = shard["images"].toInt() * times;
        shard["done"] = shard["done"].toInt() * times;
        writeJson(shardJson, shard);
        const fs::path runJson = to / "OutFiles" / "Runs" / (shard["runId"].toString().toStdString() + ".json");
        QJsonObject run = readJson(runJson);
        QJsonArray all;
        for (int r = 0; r < times; ++r) {
            for (const QJsonValue& v : run["images"].toArray()) all.append(v);
        }
        run["images"] = all;
        writeJson(runJson, run);
        outs << QString::fromStdString(to.string());
    }
    return outs;
}

// The seconds `program` takes to merge `shards` into a new folder `out`, removed after
// (its copied plots take some 200 KB an image); negative when it failed.
double timedMerge(const QString& program, const QStringList& shards, const QString& out) {
    const auto begin = Clock::now();
    auto merge = start(QStringList{"merge", "--quiet", "--out", out} + shards, program);
    const bool ok = finished(*merge);
    const double time = seconds(begin);
    std::error_code ec;
    fs::remove_all(out.toStdString(), ec);
    return ok ? time : -1;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", one);
    return text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// With --baseline KELVO_BATCH (another build, an earlier version), the merge's cost per
// image is also measured side by side with that program's, alternating, three times each.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    if (bench::writeSyntheticFolder(root / "images", kImages, 0, 1000).empty()) return 1;
    const QString ini = dir.filePath("Kelvo.ini");
    if (!bench::writeText(root / "Kelvo.ini", "[SizeCalib]\n100um=258\n[Basic]\nImageType=1\nProfile=5\n")) return 1;

    std::printf("kelvo-batch in shards: %d images of 1280 x 950, --jobs %d per shard, shards side by side\n", kImages,
                kJobs);
    const auto plainBegin = Clock::now();
    auto plain = start({"--ini", ini, "--jobs", QString::number(kJobs), "--quiet", "--out", dir.filePath("plain"),
                        dir.filePath("images")});
    if (!finished(*plain)) return 1;
    const double plainTime = seconds(plainBegin);
    std::printf("  one run, no shards   %6.2f s\n", plainTime);

    double perImageCore = 0;
    double mergeOfFour = 0;  // the merge of the 4 shards of kImages
    for (int count : {1, 2, 4}) {
        Timing t;
        if (!runSharded(dir, ini, count, &t)) return 1;
        const double total = t.shards + t.merge;
        std::printf(
            "  N = %d  shards %6.2f s  merge %5.2f s  merged result %6.2f s  speed-up %.2f  "
            "merge %.1f %% of the batch (target under 5 %%)\n",
            count, t.shards, t.merge, total, plainTime / total, 100.0 * t.merge / t.shards);
        if (count == 4) mergeOfFour = t.merge;
        if (count == 1) {
            perImageCore = t.shards * kJobs / kImages;
        }
    }
    const QStringList large = inflatedShards(dir.filePath("n4"), 4, kRepeat);
    const auto largeBegin = Clock::now();
    auto largeMerge = start(QStringList{"merge", "--quiet", "--out", dir.filePath("n4/large-merged")} + large);
    if (!finished(*largeMerge)) return 1;
    const double largeTime = seconds(largeBegin);
    const double largeImages = static_cast<double>(kImages) * kRepeat;
    // What one more image adds, without the merge's fixed cost (start, batch plot, report).
    const double mergePerImage = (largeTime - mergeOfFour) / (largeImages - kImages);
    std::printf("  merge of 4 shards with the results of %.0f images: %.2f s (%.0f us an image more), load %s\n",
                largeImages, largeTime, 1e6 * mergePerImage, loadAverage().c_str());
    QString baseline;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QString(argv[i]) == "--baseline") baseline = argv[i + 1];
    }
    if (!baseline.isEmpty()) {
        QStringList four;
        for (int k = 0; k < 4; ++k) four << dir.filePath(QString("n4/shard-%1").arg(k));
        const QString programs[] = {KELVO_BATCH_EXE, baseline};
        std::vector<double> cost[2];
        for (int round = 0; round < 3; ++round) {
            for (int p = 0; p < 2; ++p) {
                const double small = timedMerge(programs[p], four, dir.filePath("n4/side-small"));
                const double larger = timedMerge(programs[p], large, dir.filePath("n4/side-large"));
                if (small < 0 || larger < 0) return 1;
                cost[p].push_back((larger - small) / (largeImages - kImages));
            }
        }
        std::printf("  side by side (medians of 3, load %s): this merge %.0f us an image, %s %.0f us an image (%.2f)\n",
                    loadAverage().c_str(), 1e6 * median(cost[0]), baseline.toLocal8Bit().constData(),
                    1e6 * median(cost[1]), median(cost[0]) / median(cost[1]));
    }

    // Cores per node and images as in the README's example.
    constexpr double kNodes = 100, kCoresPerNode = 16, kMillion = 1e6;
    const double batch = kMillion * perImageCore / (kNodes * kCoresPerNode);
    const double merge = kMillion * mergePerImage;
    std::printf(
        "  cost per image %.3f core-s; 1e6 images on %g nodes of %g cores: about %.1f min of shards, "
        "%.0f s of merge (%.1f %%)\n",
        perImageCore, kNodes, kCoresPerNode, batch / 60, merge, 100.0 * merge / batch);
    return 0;
}

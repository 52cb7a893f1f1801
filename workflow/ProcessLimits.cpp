/*
 * Works out how many CPUs and how much memory the process may use, as the tightest of what the
 * machine, the affinity mask and the control groups allow. A cgroup query finds the process's own
 * group, maps it onto the mounts of its hierarchy and climbs from that folder to the mount point,
 * reading limit files on the way. Both v2 and v1 are consulted, since one machine can run both,
 * and the smallest usable value wins. Files that are absent or do not parse are passed over, so a
 * query that finds nothing leaves the machine's own figures standing.
 */
#include "ProcessLimits.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace kelvo {

namespace {

// Values from 2^62 on are v1's way of saying "unlimited" (LONG_MAX rounded to a page).
constexpr double kUnlimited = 4.6e18;

// An empty file gives nothing, as an unreadable one does, because getline fails on it. A blank
// first line gives an empty string, which number() then refuses.
std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// Reads the leading number and ignores what follows it. A negative value gives nothing, which is
// how v1's quota of -1 drops out, and so does a word such as "max".
std::optional<double> number(const std::string& text) {
    std::istringstream in(text);
    long double value = 0;
    if (!(in >> value) || value < 0) return std::nullopt;
    return static_cast<double>(value);
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// An empty text gives an empty list, not a list of one empty part; groupOf() relies on this to
// recognise the v2 line.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) out.push_back(part);
    return out;
}

// mountinfo writes blanks and backslashes in paths as octal escapes ("\040").
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string digits = text.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                // Together with the loop's own step this passes the four characters of the escape:
                // "\040" adds one blank (octal 40 is 32). A backslash without three octal digits
                // after it is copied as it stands.
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

/// A mounted hierarchy: its mount point and the group its top is.
struct Mount {
    fs::path point;
    std::string root;
};

// The mounts of cgroup v2 (`controller` empty) or of the v1 hierarchy holding `controller`.
std::vector<Mount> mountsOf(const CgroupFiles& files, const std::string& controller) {
    std::vector<Mount> found;
    std::ifstream in(files.procSelf / "mountinfo");
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> w = words(line);
        // The number of optional fields before the lone "-" varies from line to line, so the file
        // system type is found from the dash and not by a fixed index. The group root and the
        // mount point stand before those fields, at 3 and 4.
        const auto dash = std::find(w.begin(), w.end(), "-");
        if (w.size() < 5 || dash == w.end() || w.end() - dash < 3) continue;
        const std::string& type = *(dash + 1);
        const std::vector<std::string> options = split(*(dash + 3), ',');
        const bool wanted = controller.empty()
                                ? type == "cgroup2"
                                : type == "cgroup" && std::count(options.begin(), options.end(), controller);
        // The mount point is absolute, and appending an absolute path would replace files.root;
        // relative_path() keeps the result below a fake tree's root.
        if (wanted) found.push_back({files.root / fs::path(unescaped(w[4])).relative_path(), unescaped(w[3])});
    }
    // The usual places are only candidates: groupFolders() drops those that are not folders, so
    // naming several does no harm.
    if (!in.is_open() || found.empty()) {
        const fs::path base = files.root / "sys/fs/cgroup";
        if (controller.empty()) {
            found.push_back({base, "/"});
            found.push_back({base / "unified", "/"});
        } else {
            found.push_back({base / controller, "/"});
            if (controller == "cpu") found.push_back({base / "cpu,cpuacct", "/"});
        }
    }
    return found;
}

// The process's group in the v2 hierarchy (`controller` empty) or in the v1 hierarchy of
// `controller`, as /proc/self/cgroup names it.
std::optional<std::string> groupOf(const CgroupFiles& files, const std::string& controller) {
    std::ifstream in(files.procSelf / "cgroup");
    for (std::string line; std::getline(in, line);) {
        // A line reads "4:memory:/slurm/job_1". Only the first two colons separate fields, so a
        // colon inside the group's path survives.
        const std::size_t a = line.find(':');
        const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::vector<std::string> controllers = split(line.substr(a + 1, b - a - 1), ',');
        // The v2 line is "0::/path": hierarchy 0 with no controllers. Checking both keeps named v1
        // hierarchies, which also lack a plain controller name, from matching.
        const bool v2 = line.substr(0, a) == "0" && controllers.empty();
        if (controller.empty() ? v2 : std::count(controllers.begin(), controllers.end(), controller) > 0)
            return line.substr(b + 1);
    }
    return std::nullopt;
}

// The folders of the process's group and of every group above it up to the mount point,
// the own group first, for each mount of the hierarchy where the group lies.
std::vector<fs::path> groupFolders(const CgroupFiles& files, const std::string& controller) {
    std::vector<fs::path> folders;
    const std::optional<std::string> group = groupOf(files, controller);
    if (!group) return folders;
    for (const Mount& mount : mountsOf(files, controller)) {
        if (!fs::is_directory(mount.point)) continue;
        // In a container the mount's top is the container's group: the rest of the path
        // lies below it. A group outside the mount (another namespace) has only the top.
        std::string below;
        const std::string& root = mount.root;
        if (root == "/" || *group == root) {
            below = root == "/" ? *group : "";
        } else if (group->rfind(root + "/", 0) == 0) {
            // With root "/job_1" the group "/job_1/step_0" leaves "/step_0". The slash added to
            // the root in the test keeps "/job_10" from passing as a group below "/job_1".
            below = group->substr(root.size());
        }
        fs::path folder = mount.point / fs::path(below).relative_path();
        while (true) {
            folders.push_back(folder);
            // The climb normally ends at the mount point. The other two tests stop it at the top
            // of a path, where parent_path() returns the path itself and the loop would never end.
            if (folder == mount.point || !folder.has_relative_path() || folder.parent_path() == folder) break;
            folder = folder.parent_path();
        }
    }
    return folders;
}

// Keeps the smaller of `best` and `value`, with the file it came from; on a tie the file found
// first stays. Zero, negative and "unlimited" values never become a limit.
void lower(std::optional<CgroupLimit>& best, double value, const fs::path& file) {
    if (value <= 0 || value >= kUnlimited) return;
    if (!best || value < best->value) best = CgroupLimit{value, file};
}

}  // namespace

std::optional<CgroupLimit> cgroupMemoryLimit(const CgroupFiles& files) {
    std::optional<CgroupLimit> best;
    for (const fs::path& folder : groupFolders(files, "")) {
        // memory.high competes on equal terms with memory.max: with a max of 8 GiB and a high of 6
        // GiB the result is 6 GiB.
        for (const char* name : {"memory.max", "memory.high"}) {
            const auto text = firstLine(folder / name);
            if (text && *text != "max")
                if (const auto v = number(*text)) lower(best, *v, folder / name);
        }
    }
    const std::vector<fs::path> v1 = groupFolders(files, "memory");
    for (const fs::path& folder : v1) {
        if (const auto text = firstLine(folder / "memory.limit_in_bytes"))
            if (const auto v = number(*text)) lower(best, *v, folder / "memory.limit_in_bytes");
    }
    // The kernel's own view of the limits above the group, also those outside the mount.
    if (!v1.empty()) {
        // The own group's folder comes first in the list, so front() is the deepest group, whose
        // hierarchical figure already takes in its ancestors.
        std::ifstream in(v1.front() / "memory.stat");
        for (std::string line; std::getline(in, line);) {
            const std::vector<std::string> w = words(line);
            if (w.size() == 2 && w[0] == "hierarchical_memory_limit")
                if (const auto v = number(w[1])) lower(best, *v, v1.front() / "memory.stat");
        }
    }
    return best;
}

std::optional<CgroupLimit> cgroupCpuQuota(const CgroupFiles& files) {
    std::optional<CgroupLimit> best;
    for (const fs::path& folder : groupFolders(files, "")) {
        const auto text = firstLine(folder / "cpu.max");
        if (!text) continue;
        const std::vector<std::string> w = words(*text);
        if (w.size() != 2 || w[0] == "max") continue;
        const auto quota = number(w[0]), period = number(w[1]);
        // "150000 100000" gives 1.5 CPUs. The ratio is compared and not the quota, because each
        // group may have its own period; a zero period is skipped before the division.
        if (quota && period && *period > 0) lower(best, *quota / *period, folder / "cpu.max");
    }
    for (const fs::path& folder : groupFolders(files, "cpu")) {
        const auto quotaText = firstLine(folder / "cpu.cfs_quota_us");
        const auto periodText = firstLine(folder / "cpu.cfs_period_us");
        if (!quotaText || !periodText) continue;
        const auto quota = number(*quotaText), period = number(*periodText);  // -1: none
        if (quota && period && *period > 0) lower(best, *quota / *period, folder / "cpu.cfs_quota_us");
    }
    return best;
}

int affinityCpuCount() {
    // The mask grows with the machine: try larger sets until the kernel's fits.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        // The kernel answers EINVAL when the set is smaller than its own mask, and only then is a
        // set of twice the size worth trying. Any other error ends the search.
        const int r = sched_getaffinity(0, size, set);
        const int count = r == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (r == 0) return std::max(1, count);
        if (errno != EINVAL) break;
    }
    // Reached when no mask could be read: the count of online CPUs stands in, and 1 if even that
    // is unknown.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int usableCpuCount(const CgroupFiles& files) {
    int cpus = affinityCpuCount();
    // A quota of 1.5 gives 2 threads, so that the half CPU is not left idle. The small subtraction
    // keeps a quotient a hair above a whole number, such as 2.0000000001, from being rounded up to
    // 3.
    if (const auto quota = cgroupCpuQuota(files))
        cpus = std::min(cpus, static_cast<int>(std::ceil(quota->value - 1e-9)));
    return std::max(1, cpus);
}

std::int64_t usableMemoryBytes(const CgroupFiles& files) {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // If the system does not tell its memory, 4 GiB is assumed. The product is formed in 64 bits
    // so that it does not overflow where long is narrower.
    std::int64_t total = pages > 0 && pageSize > 0 ? std::int64_t(pages) * pageSize : std::int64_t(4) << 30;
    if (const auto limit = cgroupMemoryLimit(files))
        total = std::min<std::int64_t>(total, static_cast<std::int64_t>(limit->value));
    return total;
}

}  // namespace kelvo

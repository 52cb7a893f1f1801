// The CPUs and memory of the process's own control groups, read from fake cgroup trees laid
// out as a Slurm job's step sees them (v1 and v2, on the host and in a container).
#include "ProcessLimits.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;
using kelvo::CgroupFiles;

namespace {

// Each test lays a fake proc and cgroup tree below a temporary root, hands it over through
// files(), and compares the limit found, and often the file it came from, with what the tree
// holds. SetUp creates an empty proc/self, so a test that lays nothing stands for a process with
// no group information. Calls to lay add up: files from an earlier call stay unless the same path
// is written again or removed. The last test leaves the fake trees and narrows the affinity mask
// of its own thread instead.
class FakeCgroups : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(root_ / "proc/self"); }

    /// Writes the files, by path below the fake root.
    void lay(const std::map<std::string, std::string>& files) {
        // Paths must be relative, because joining an absolute path to root_ would discard the root
        // and write to the real system. The stream is a temporary that closes at the end of its
        // statement, so the text is on disk before a test reads it.
        for (const auto& [path, text] : files) {
            fs::create_directories((root_ / path).parent_path());
            std::ofstream(root_ / path) << text;
        }
    }
    // The first member stands in for /proc/self. The second is put in front of the mount points
    // named in mountinfo, so /sys/fs/cgroup there becomes a folder below the temporary root.
    CgroupFiles files() const { return {root_ / "proc/self", root_}; }
    fs::path at(const std::string& path) const { return root_ / path; }

    // Must stay declared before root_, which is a reference into it: members are initialised in
    // order of declaration.
    TempDir tmp_;
    const fs::path& root_ = tmp_.path();
};

// A Slurm step on a host with the unified hierarchy: the job's memory.max above the step's.
const std::map<std::string, std::string> kV2Step = {
    {"proc/self/cgroup", "0::/system.slice/slurmstepd.scope/job_7/step_0/user/task_0\n"},
    {"proc/self/mountinfo", "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n"},
    {"sys/fs/cgroup/memory.max", "max\n"},  // never in a real root, harmless in a fake one
    {"sys/fs/cgroup/system.slice/slurmstepd.scope/job_7/memory.max", "2684354560\n"},
    {"sys/fs/cgroup/system.slice/slurmstepd.scope/job_7/cpu.max", "200000 100000\n"},
    {"sys/fs/cgroup/system.slice/slurmstepd.scope/job_7/step_0/memory.max", "max\n"},
    {"sys/fs/cgroup/system.slice/slurmstepd.scope/job_7/step_0/cpu.max", "max 100000\n"},
    {"sys/fs/cgroup/system.slice/slurmstepd.scope/job_7/step_0/user/task_0/memory.max", "max\n"},
};

// The same on cgroup v1: memory, and cpu mounted together with cpuacct.
const std::map<std::string, std::string> kV1Step = {
    {"proc/self/cgroup",
     "12:memory:/slurm/uid_1000/job_7/step_0/task_0\n4:cpu,cpuacct:/slurm/uid_1000/job_7/step_0\n"
     "2:cpuset:/slurm/uid_1000/job_7/step_0\n0::/\n"},
    {"proc/self/mountinfo",
     "36 27 0:32 / /sys/fs/cgroup ro - tmpfs tmpfs ro,mode=755\n"
     "40 36 0:36 / /sys/fs/cgroup/memory rw,nosuid shared:19 - cgroup cgroup rw,memory\n"
     "41 36 0:37 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:20 - cgroup cgroup rw,cpu,cpuacct\n"
     "42 36 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
    {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
    {"sys/fs/cgroup/memory/slurm/uid_1000/job_7/memory.limit_in_bytes", "3221225472\n"},
    {"sys/fs/cgroup/memory/slurm/uid_1000/job_7/step_0/memory.limit_in_bytes", "2684354560\n"},
    {"sys/fs/cgroup/memory/slurm/uid_1000/job_7/step_0/task_0/memory.limit_in_bytes", "9223372036854771712\n"},
    {"sys/fs/cgroup/memory/slurm/uid_1000/job_7/step_0/task_0/memory.stat",
     "cache 0\nhierarchical_memory_limit 2684354560\nhierarchical_memsw_limit 9223372036854771712\n"},
    {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
    {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
    {"sys/fs/cgroup/cpu,cpuacct/slurm/uid_1000/job_7/step_0/cpu.cfs_quota_us", "150000\n"},
    {"sys/fs/cgroup/cpu,cpuacct/slurm/uid_1000/job_7/step_0/cpu.cfs_period_us", "100000\n"},
};

// The process sits in task_0, but its limits are set two levels up or more, at job_7. The "max"
// entries in the groups below must be passed over, not taken as the nearest answer.
TEST_F(FakeCgroups, SlurmStepOnTheUnifiedHierarchyHasItsJobsLimits) {
    lay(kV2Step);
    const auto memory = kelvo::cgroupMemoryLimit(files());
    ASSERT_TRUE(memory.has_value());
    // 2684354560 bytes are 2.5 GiB. Whole numbers of this size are exact in a double, so plain
    // equality is enough.
    EXPECT_EQ(memory->value, 2684354560.0);
    EXPECT_EQ(memory->file, at("sys/fs/cgroup/system.slice/slurmstepd.scope/job_7/memory.max"));
    const auto cpus = kelvo::cgroupCpuQuota(files());
    ASSERT_TRUE(cpus.has_value());
    // cpu.max holds quota and period: 200000 / 100000 gives 2 CPUs. The step's own "max 100000"
    // sets no quota.
    EXPECT_DOUBLE_EQ(cpus->value, 2.0);
    // The quota is capped by the affinity mask, so on a machine or runner that allows one CPU the
    // right answer is 1, not 2.
    EXPECT_EQ(kelvo::usableCpuCount(files()), std::min(2, kelvo::affinityCpuCount()));
    // Just an upper bound is checked, since the machine running the test may offer less memory
    // than the group allows.
    EXPECT_LE(kelvo::usableMemoryBytes(files()), 2684354560);
}

TEST_F(FakeCgroups, MemoryHighBelowMaxIsTheLimit) {
    auto tree = kV2Step;
    // 1 GiB on step_0, below the 2.5 GiB memory.max of job_7. The lower of the two must win
    // although they come from different files in different groups.
    tree["sys/fs/cgroup/system.slice/slurmstepd.scope/job_7/step_0/memory.high"] = "1073741824\n";
    lay(tree);
    const auto memory = kelvo::cgroupMemoryLimit(files());
    ASSERT_TRUE(memory.has_value());
    EXPECT_EQ(memory->value, 1073741824.0);
}

// Going up from task_0 the limits are unlimited, 2.5 GiB at step_0 and 3 GiB at job_7. Taking the
// first group or the topmost one would give the wrong figure; the lowest is right.
TEST_F(FakeCgroups, SlurmStepOnV1HasTheLowestLimitOnTheWayUp) {
    lay(kV1Step);
    const auto memory = kelvo::cgroupMemoryLimit(files());
    ASSERT_TRUE(memory.has_value());
    EXPECT_EQ(memory->value, 2684354560.0);
    // memory.stat of task_0 reports the same 2684354560. On such a tie the group's own limit file
    // is named, which points the reader to where the limit is set.
    EXPECT_EQ(memory->file, at("sys/fs/cgroup/memory/slurm/uid_1000/job_7/step_0/memory.limit_in_bytes"));
    const auto cpus = kelvo::cgroupCpuQuota(files());
    ASSERT_TRUE(cpus.has_value());
    // 150000 / 100000 at step_0. The quota of -1 at the top of the hierarchy means no limit and
    // must not enter the comparison as a small number.
    EXPECT_DOUBLE_EQ(cpus->value, 1.5);
    EXPECT_EQ(kelvo::usableCpuCount(files()), std::min(2, kelvo::affinityCpuCount()));  // 1.5 rounded up
}

// The mount's root field is /docker/abc, so that prefix is taken off the process's path
// /docker/abc/job and the rest, /job, is looked up below the mount point. Both visible limit files
// are unlimited, which leaves the 512 MiB from memory.stat as the answer.
TEST_F(FakeCgroups, LimitAboveTheVisibleGroupsComesFromMemoryStat) {
    // In a container the hierarchy's top is the container's own group; a limit set further
    // up is seen only in hierarchical_memory_limit.
    lay({{"proc/self/cgroup", "9:memory:/docker/abc/job\n"},
         {"proc/self/mountinfo", "50 40 0:40 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
         {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
         {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "9223372036854771712\n"},
         {"sys/fs/cgroup/memory/job/memory.stat", "hierarchical_memory_limit 536870912\n"}});
    const auto memory = kelvo::cgroupMemoryLimit(files());
    ASSERT_TRUE(memory.has_value());
    EXPECT_EQ(memory->value, 536870912.0);
    // The limit's source is the stat file here, as no visible limit file carries the value.
    EXPECT_EQ(memory->file, at("sys/fs/cgroup/memory/job/memory.stat"));
}

TEST_F(FakeCgroups, MountPointWithABlankAndNoMountinfo) {
    // mountinfo escapes the blank; without a mountinfo the usual mount points are taken.
    lay({{"proc/self/cgroup", "0::/a b/c\n"},
         {"proc/self/mountinfo", "30 23 0:26 / /mnt/cg\\040two rw - cgroup2 cgroup2 rw\n"},
         {"mnt/cg two/a b/memory.max", "1000000\n"},
         {"mnt/cg two/a b/c/cpu.max", "50000 100000\n"}});
    // The doubled backslash puts the four characters \040 into the file, the octal code of a
    // blank. The limit is on the parent group "a b", so the blank must survive in both the mount
    // point and the group path.
    EXPECT_EQ(kelvo::cgroupMemoryLimit(files())->value, 1000000.0);
    // 50000 / 100000 is half a CPU, rounded up to 1. No comparison with the affinity count is
    // needed, because that is at least 1.
    EXPECT_EQ(kelvo::usableCpuCount(files()), 1);
    // The tree below mnt stays in place. The new limit is 2000000 instead of 1000000, so the value
    // alone shows which mount point was used.
    fs::remove(root_ / "proc/self/mountinfo");
    lay({{"sys/fs/cgroup/a b/memory.max", "2000000\n"}});
    EXPECT_EQ(kelvo::cgroupMemoryLimit(files())->value, 2000000.0);
}

TEST_F(FakeCgroups, NoLimitsOrNothingReadable) {
    // No group files at all, "max" everywhere, v1's unlimited and rubbish: no limit.
    EXPECT_FALSE(kelvo::cgroupMemoryLimit(files()).has_value());
    EXPECT_FALSE(kelvo::cgroupCpuQuota(files()).has_value());
    // Without a quota the affinity count stands unchanged.
    EXPECT_EQ(kelvo::usableCpuCount(files()), kelvo::affinityCpuCount());
    // One process listed in both v2 and v1 hierarchies. There is no mountinfo, so the files lie at
    // the usual mount points, with memory and cpu each in a folder of their own for v1.
    lay({{"proc/self/cgroup", "0::/u\n5:memory:/u\n3:cpu:/u\n"},
         {"sys/fs/cgroup/u/memory.max", "max\n"},
         {"sys/fs/cgroup/u/memory.high", "max\n"},
         {"sys/fs/cgroup/u/cpu.max", "max 100000\n"},
         {"sys/fs/cgroup/memory/u/memory.limit_in_bytes", "9223372036854771712\n"},
         {"sys/fs/cgroup/memory/u/memory.stat", "hierarchical_memory_limit nonsense\n"},
         {"sys/fs/cgroup/cpu/u/cpu.cfs_quota_us", "-1\n"},
         {"sys/fs/cgroup/cpu/u/cpu.cfs_period_us", "100000\n"}});
    EXPECT_FALSE(kelvo::cgroupMemoryLimit(files()).has_value());
    EXPECT_FALSE(kelvo::cgroupCpuQuota(files()).has_value());
}

TEST(ProcessCpus, AffinityMaskIsCounted) {
    // As `taskset -c 0` does to a program, on this thread only.
    cpu_set_t before;
    // Process id 0 means the calling thread, both here and when the mask is set.
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    const int all = CPU_COUNT(&before);
    EXPECT_EQ(kelvo::affinityCpuCount(), all);
    // CPU 0 may be outside the allowed set, for example under a cpuset, and setting a mask without
    // an allowed CPU fails. The search ends because a running thread has at least one CPU in its
    // mask.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int counted = kelvo::affinityCpuCount();
    // Called without files, so the machine's real groups are read. Whatever quota they hold, a
    // mask of one CPU brings the result down to 1.
    const int usable = kelvo::usableCpuCount();
    // The mask is put back before the checks, so that later tests in this process do not run on
    // one CPU.
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(usable, 1);
}

}  // namespace

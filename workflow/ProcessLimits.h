#pragma once
// The share of the machine that this process may use: the CPUs of its affinity mask and the
// CPU quota and memory limit of its control groups (cgroup v1 and v2), as a cluster's job
// gets them from its scheduler (Slurm's task/cgroup: a cpuset, memory.max or
// memory.limit_in_bytes on the job's or step's own group, deep below the mount point).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kelvo {

/// Where the control groups are read: `procSelf`/cgroup names the process's groups,
/// `procSelf`/mountinfo the mount points of the hierarchies, which lie below `root`. Tests
/// give a fake tree; without a mountinfo the usual mount points below `root`/sys/fs/cgroup
/// are taken.
struct CgroupFiles {
    std::filesystem::path procSelf = "/proc/self";
    std::filesystem::path root = "/";
};

/// A limit and the file that sets it.
struct CgroupLimit {
    double value = 0;  ///< bytes, or CPUs for a quota (1.5: one and a half CPUs' time)
    std::filesystem::path file;
};

/// @brief The lowest memory limit of the process's groups and of every group above them up
/// to the hierarchy's mount point: memory.max and memory.high (v2); memory.limit_in_bytes
/// and the hierarchical_memory_limit of memory.stat (v1). "max" and v1's "unlimited"
/// (2^63 less a page) are no limit.
/// @return nothing when no group sets one or none can be read.
std::optional<CgroupLimit> cgroupMemoryLimit(const CgroupFiles& files = {});

/// @brief The lowest CPU quota of the process's groups and those above them, in CPUs:
/// cpu.max "QUOTA PERIOD" (v2), cpu.cfs_quota_us / cpu.cfs_period_us (v1).
/// @return nothing when no group sets one.
std::optional<CgroupLimit> cgroupCpuQuota(const CgroupFiles& files = {});

/// The CPUs of the calling thread's affinity mask (as `nproc` counts them), at least 1.
int affinityCpuCount();

/// @brief How many threads keep the CPUs this process may use busy: the affinity mask's
/// count, lowered to the cgroup quota rounded up; at least 1.
int usableCpuCount(const CgroupFiles& files = {});

/// The machine's memory, lowered to the memory limit of the process's groups, in bytes.
std::int64_t usableMemoryBytes(const CgroupFiles& files = {});

}  // namespace kelvo

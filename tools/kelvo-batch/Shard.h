#pragma once
// Shards of a batch: the K-th of N disjoint slices of a folder's sorted image list, so that
// N jobs of a cluster share one folder without talking to each other.

#include <functional>
#include <optional>
#include <string>

/// The largest number of shards of a split.
inline constexpr int kMaxShards = 1000000;

/// One slice of the image list. `index` counts from 0, as Slurm's array tasks of
/// `--array=0-(N-1)` do: the shards of a four-way split are 0/4, 1/4, 2/4 and 3/4.
struct ShardSlice {
    int index = 0;  ///< K, 0 ... count-1
    int count = 1;  ///< N, at least 1

    /// "K/N", as the user writes it.
    std::string text() const;
    bool operator==(const ShardSlice& o) const { return index == o.index && count == o.count; }
};

/// The half-open range [begin, end) of the whole list that a slice takes: consecutive
/// images, the sizes of two slices differing by one at most, every image in exactly one.
struct SliceRange {
    int begin = 0;
    int end = 0;
};
SliceRange sliceRange(const ShardSlice& slice, int imageCount);

/// @brief Reads --shard's value: "K/N" (0 <= K < N), or "auto" for the Slurm array task
/// the program runs in (SLURM_ARRAY_TASK_ID less SLURM_ARRAY_TASK_MIN of
/// SLURM_ARRAY_TASK_COUNT tasks, so "--array=1-8" works as well as "--array=0-7"; a lone
/// task numbered other than 0, a task of a larger split submitted again, is refused).
/// @param env looks up an environment variable (empty: not set).
/// @throws std::invalid_argument naming what is wrong.
ShardSlice parseShard(const std::string& text, const std::function<std::string(const char*)>& env);

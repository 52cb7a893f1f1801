/*
 * Turns a shard request into a slice and a slice into a range of image indices. The request is
 * either written out or taken from Slurm's variables through the lookup passed in. Both ways end
 * in the same range check, so a slice that is returned has a count of at least 1 and an index
 * below it, which the range arithmetic relies on.
 */
#include "Shard.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace {

// The whole text must be the number: "12x", " 12", "+12", an empty text and a value too large for
// long all give nothing. "-1" is read, and left to the range check to refuse.
std::optional<long> wholeNumber(const std::string& text) {
    long value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

ShardSlice checked(long index, long count, const std::string& what) {
    if (count < 1 || count > kMaxShards) {
        throw std::invalid_argument(what + ": the number of shards must be from 1 to " + std::to_string(kMaxShards));
    }
    if (index < 0 || index >= count) {
        throw std::invalid_argument(what + ": the shard number must be from 0 to " + std::to_string(count - 1) +
                                    " (shards count from 0)");
    }
    // Both values fit an int now, as the count is at most kMaxShards and the index is below it.
    return {static_cast<int>(index), static_cast<int>(count)};
}

std::string slurmValue(const std::function<std::string(const char*)>& env, const char* name) {
    const std::string value = env(name);
    if (value.empty()) {
        throw std::invalid_argument(std::string("--shard auto needs a Slurm array task, but ") + name +
                                    " is not set (submit with sbatch --array=0-N)");
    }
    return value;
}

}  // namespace

std::string ShardSlice::text() const { return std::to_string(index) + "/" + std::to_string(count); }

SliceRange sliceRange(const ShardSlice& slice, int imageCount) {
    // The product is taken in 64 bits because the shard number times the image count can exceed an
    // int. 10 images in 4 shards are cut at 0, 2, 5, 7 and 10. A slice ends where the next begins,
    // so no image is lost or taken twice; with fewer images than shards some slices are empty.
    const auto at = [&](std::int64_t k) { return static_cast<int>(k * imageCount / slice.count); };
    return {at(slice.index), at(slice.index + 1)};
}

ShardSlice parseShard(const std::string& text, const std::function<std::string(const char*)>& env) {
    if (text == "auto") {
        const auto id = wholeNumber(slurmValue(env, "SLURM_ARRAY_TASK_ID"));
        const auto count = wholeNumber(slurmValue(env, "SLURM_ARRAY_TASK_COUNT"));
        const std::string minText = env("SLURM_ARRAY_TASK_MIN");
        const std::string maxText = env("SLURM_ARRAY_TASK_MAX");
        // An unset minimum counts as 0, while one that is set but unreadable is refused below. An
        // unset maximum only skips the check for gaps.
        const auto min = minText.empty() ? std::optional<long>(0) : wholeNumber(minText);
        if (!id || !count || !min)
            throw std::invalid_argument("--shard auto: Slurm's array task numbers are unreadable");
        if (!maxText.empty()) {
            // "--array=0,3,7" or "--array=0-9:2" would leave slices without a task.
            const auto max = wholeNumber(maxText);
            if (!max || *max - *min + 1 != *count) {
                throw std::invalid_argument("--shard auto needs consecutive array tasks (sbatch --array=0-" +
                                            std::to_string(*count - 1) + "), not " + minText + "-" + maxText +
                                            " with " + std::to_string(*count) + " tasks");
            }
        }
        // "sbatch --array=3" alone is how a task of a larger array is submitted again: an
        // array of one task, which knows nothing of the split it belongs to.
        if (*count == 1 && *id != 0) {
            // Without this, task 3 of "--array=3" would have minimum 3 and count 1, become shard
            // 0/1 and take the whole list.
            throw std::invalid_argument("--shard auto: array task " + std::to_string(*id) +
                                        " is the only task of its array, so the number of shards is unknown; give "
                                        "--shard K/N (kelvo-array.sbatch does)");
        }
        // Task 3 of "--array=1-8" becomes shard 2/8.
        return checked(*id - *min, *count, "--shard auto");
    }
    // The split is at the first slash, so "1/2/3" leaves "2/3" as the count, which is no whole
    // number and is refused.
    const std::size_t slash = text.find('/');
    const auto index = slash == std::string::npos ? std::nullopt : wholeNumber(text.substr(0, slash));
    const auto count = slash == std::string::npos ? std::nullopt : wholeNumber(text.substr(slash + 1));
    if (!index || !count) {
        throw std::invalid_argument("--shard needs K/N (shard K of N, K from 0) or auto, not \"" + text + "\"");
    }
    return checked(*index, *count, "--shard " + text);
}

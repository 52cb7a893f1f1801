// The slices of a sharded batch and the --shard values that name them.
#include "Shard.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

// Walks the slices in order and asks each to begin where the one before ended; with the last end
// equal to the number of images, that leaves no gap and no overlap. The sizes may differ by one at
// most: 7 images in 3 shards give slices of 2 or 3 images, and 7 images in 40 shards leave 33
// slices empty, which begin <= end allows.
TEST(ShardSlices, EveryImageInExactlyOneSliceInListOrder) {
    for (int images : {0, 1, 7, 40, 41, 1000003}) {
        for (int shards : {1, 2, 3, 4, 7, 40, 100}) {
            int next = 0;
            // Both start at the far end of their range, so the first slice replaces them. With 0
            // images both stay 0.
            int smallest = images;
            int largest = 0;
            for (int k = 0; k < shards; ++k) {
                const SliceRange r = sliceRange({k, shards}, images);
                // An assertion, not an expectation: after one wrong begin, the later slices would
                // be compared with a position that means nothing.
                ASSERT_EQ(r.begin, next) << k << "/" << shards << " of " << images;
                ASSERT_LE(r.begin, r.end);
                next = r.end;
                smallest = std::min(smallest, r.end - r.begin);
                largest = std::max(largest, r.end - r.begin);
            }
            EXPECT_EQ(next, images) << shards << " shards of " << images;
            EXPECT_LE(largest - smallest, 1) << shards << " shards of " << images;
        }
    }
    // A million images in a million shards: no overflow on the way.
    EXPECT_EQ(sliceRange({999999, 1000000}, 2000000000).end, 2000000000);
}

TEST(ShardSlices, ShardValues) {
    const std::map<std::string, std::string> none;
    // Stands in for the process environment, so the test depends on no real variable. The inner
    // lambda holds its own copy of the map, because the maps passed below are temporaries. A name
    // that is not in the map reads as empty text.
    const auto env = [](const std::map<std::string, std::string>& vars) {
        return [vars](const char* name) {
            auto it = vars.find(name);
            return it == vars.end() ? std::string() : it->second;
        };
    };
    EXPECT_EQ(parseShard("0/4", env(none)), (ShardSlice{0, 4}));
    EXPECT_EQ(parseShard("3/4", env(none)), (ShardSlice{3, 4}));
    // Tasks 0 to 3 are four consecutive numbers, as many as the count says, so task 2 is slice 2 -
    // 0 = 2 of 4.
    EXPECT_EQ(parseShard("auto", env({{"SLURM_ARRAY_TASK_ID", "2"},
                                      {"SLURM_ARRAY_TASK_COUNT", "4"},
                                      {"SLURM_ARRAY_TASK_MIN", "0"},
                                      {"SLURM_ARRAY_TASK_MAX", "3"}})),
              (ShardSlice{2, 4}));
    // --array=1-8 numbers its tasks from 1.
    EXPECT_EQ(parseShard("auto", env({{"SLURM_ARRAY_TASK_ID", "1"},
                                      {"SLURM_ARRAY_TASK_COUNT", "8"},
                                      {"SLURM_ARRAY_TASK_MIN", "1"},
                                      {"SLURM_ARRAY_TASK_MAX", "8"}})),
              (ShardSlice{0, 8}));

    // `message` is a part of the exception's text, not the whole, so the wording around it may
    // change. The case with tasks 0 to 6 and a count of 3 is an array with a step: the range spans
    // 7 numbers for 3 tasks, so the id minus the minimum is no slice number.
    const struct {
        std::string text;
        std::map<std::string, std::string> vars;
        std::string message;
    } bad[] = {
        {"4/4", {}, "from 0 to 3"},
        {"-1/4", {}, "from 0 to 3"},
        {"0/0", {}, "from 1 to"},
        {"1", {}, "K/N"},
        {"a/4", {}, "K/N"},
        {"1/4x", {}, "K/N"},
        {"auto", {}, "SLURM_ARRAY_TASK_ID is not set"},
        {"auto",
         {{"SLURM_ARRAY_TASK_ID", "3"},
          {"SLURM_ARRAY_TASK_COUNT", "3"},
          {"SLURM_ARRAY_TASK_MIN", "0"},
          {"SLURM_ARRAY_TASK_MAX", "6"}},
         "consecutive array tasks"},
        {"auto", {{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, "unreadable"},
        // sbatch --array=3, a task of a larger split submitted again on its own.
        {"auto",
         {{"SLURM_ARRAY_TASK_ID", "3"},
          {"SLURM_ARRAY_TASK_COUNT", "1"},
          {"SLURM_ARRAY_TASK_MIN", "3"},
          {"SLURM_ARRAY_TASK_MAX", "3"}},
         "number of shards is unknown"},
    };
    for (const auto& c : bad) {
        try {
            // Reaching the next line means that the value was accepted. Only std::invalid_argument
            // is caught here; an exception of another type leaves the loop and fails the test.
            parseShard(c.text, env(c.vars));
            ADD_FAILURE() << c.text << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

}  // namespace

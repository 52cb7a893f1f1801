#pragma once
// The classes of a batch's pores, added on a thread of their own in the order the images
// come: the same counts and sums as DiameterBinner pore by pore, while the writer goes on
// with the next image's files (for a batch of many pores a picture, the classes took as
// long as writing an image's files).

#include "DiameterBins.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kelvo {

class BatchClasses {
public:
    BatchClasses() = default;
    BatchClasses(const BatchClasses&) = delete;
    BatchClasses& operator=(const BatchClasses&) = delete;
    ~BatchClasses();

    /// Adds one image's pores (`ecdUm` weighted by `areaUm2`, same length) after those of
    /// the images before; waits while a few images wait already, so nothing grows.
    void add(std::vector<double> ecdUm, std::vector<double> areaUm2);

    /// The classes of every image added so far, once they are all in.
    const DiameterBinner& all();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::vector<double>, std::vector<double>>> waiting_;
    bool adding_ = false;  ///< the thread holds an image taken from `waiting_`
    bool ending_ = false;
    bool wanted_ = false;    ///< all() was asked: each image is added at once from then on
    DiameterBinner binner_;  ///< the thread's alone while it runs, then under `mutex_`
    std::thread thread_;
};

}  // namespace kelvo

#pragma once
// A random source that gives the same numbers on every platform and standard library:
// std::mt19937's output is fixed by the standard, the distributions of <random> are not.

#include <cstdint>
#include <random>

namespace patterns {

class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    /// Uniform in [0, 1).
    double uniform();
    /// Uniform in [lo, hi).
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    /// Whole number in [0, n).
    int below(int n);
    /// Standard normal (Box-Muller).
    double normal();

private:
    std::mt19937 engine_;
};

}  // namespace patterns

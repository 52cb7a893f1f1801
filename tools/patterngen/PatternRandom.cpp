#include "PatternRandom.h"

#include <cmath>

namespace patterns {

double Random::uniform() {
    // 53 random bits from two 32-bit draws.
    const std::uint64_t hi = engine_() >> 5;
    const std::uint64_t lo = engine_() >> 6;
    return static_cast<double>((hi << 26) | lo) * (1.0 / 9007199254740992.0);
}

int Random::below(int n) { return static_cast<int>(uniform() * n); }

double Random::normal() {
    const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

}  // namespace patterns

#pragma once
// Classification of a membrane by its pore-size distribution: the fifteen reference
// patterns and the distances between cumulated class distributions. No state.

#include <array>
#include <cstdint>

/// Eight size-class values, bin 1 (smallest pores) first.
using BinValues = std::array<double, 8>;
/// One distance per reference pattern; entry i belongs to pattern i+1.
using PatternDistances = std::array<double, 15>;

/// Number of reference patterns.
constexpr int kPatternCount = 15;

/// @brief The reference distributions: per pattern the percentage of pores (by count)
/// in each of the eight size classes. Patterns 1-10 are of class 1, 11-12 of class 2,
/// 13-15 of class 3.
extern const double ReferenceHistograms[kPatternCount][8];

/// @brief The class (1, 2 or 3) of the pattern with index 0 ... 14; the image type it serves.
int PatternClass(int patternIndex);

/// @brief Copies eight values into `target` and turns the copy into running sums:
/// target[0] = values[0], target[i] = target[i-1] + values[i] (double arithmetic).
void CumulateBins(const double* values, double* target);

/// @brief Method 1: sum over the bins selected in `mask` (bit i = bin i+1) of
/// |c[i] - r[i]|, in index order from 0. Both arrays hold eight cumulated values.
double AbsoluteBinDistance(const double* c, const double* r, std::uint8_t mask);

/// @brief Method 2: sum over the selected bins of |c[i] - r[i]| / ((c[i] + r[i]) * 0.5),
/// in index order from 0. One bin adds between 0 and 2 for non-negative values.
double RelativeBinDistance(const double* c, const double* r, std::uint8_t mask);

/// @brief Finds the reference pattern closest to an image's class distribution.
/// @param imageType 2 searches patterns 11-12, 3 searches 13-15, any other value 1-10.
/// @param values the image's eight class values (percentages of pores by count).
/// @param distances receives the distance to every one of the fifteen patterns,
///        also those outside the image type's range.
/// @param method 1 absolute, 2 relative distance of the cumulated distributions.
/// @param mask bit i selects bin i+1; no bit set gives distance 0 everywhere.
/// @return index 0 ... 14 of the closest pattern within the range; ties keep the lowest
///         index and a NaN distance never wins.
/// @throws std::invalid_argument for a method other than 1 or 2.
int FindClosestPattern(int imageType, const BinValues& values, PatternDistances& distances, int method,
                       std::uint8_t mask);

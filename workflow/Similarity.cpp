/*
 * Ranks fifteen reference distributions by their distance to an image's eight class percentages
 * and returns the index of the nearest. FindClosestPattern turns both sides into running sums,
 * measures every pattern by the chosen method, then searches only the index range of the image
 * type. The row order of the table, the limits in PatternClass and the ranges in that search state
 * one grouping, so they must change together.
 */
#include "Similarity.h"

#include <cmath>
#include <stdexcept>
#include <string>

const double ReferenceHistograms[kPatternCount][8] = {
    {24.85, 21.21, 13.94, 15.76, 1.82, 3.64, 3.03, 15.75}, {21.67, 15.83, 21.67, 22.50, 2.08, 3.33, 5.42, 7.50},
    {24.44, 26.69, 19.61, 16.40, 0.96, 0.96, 0.64, 10.30}, {15.65, 15.65, 20.00, 25.65, 1.30, 4.78, 4.35, 12.62},
    {20.80, 24.80, 16.00, 23.20, 2.40, 5.07, 2.13, 5.60},  {11.54, 14.90, 20.67, 26.44, 0.48, 5.29, 5.29, 15.39},
    {11.98, 16.67, 21.88, 25.00, 3.13, 3.13, 5.21, 13.00}, {16.53, 19.07, 15.68, 21.61, 5.51, 3.81, 5.93, 11.86},
    {11.11, 18.33, 19.44, 22.78, 1.11, 6.67, 6.11, 14.45}, {15.85, 21.95, 21.34, 21.34, 1.22, 3.66, 0.61, 14.03},
    {3.14, 4.54, 8.90, 24.26, 6.28, 12.22, 24.08, 16.58},  {5.52, 6.62, 11.03, 29.79, 7.86, 13.52, 17.52, 8.14},
    {24.75, 17.82, 14.36, 15.35, 2.48, 7.43, 6.44, 11.37}, {28.19, 14.46, 18.55, 18.80, 0.96, 3.37, 4.58, 11.09},
    {19.66, 19.23, 14.53, 19.23, 0.85, 5.98, 9.40, 11.12},
};

// The index counts from 0: 9 gives class 1, 10 and 11 give 2, 12 gives 3. The range is not
// checked.
int PatternClass(int patternIndex) {
    if (patternIndex < 10) return 1;
    return patternIndex < 12 ? 2 : 3;
}

void CumulateBins(const double* values, double* target) {
    target[0] = values[0];
    // The first reference row starts 24.85, 46.06, 60.00. Each value is read before its slot is
    // written, so both pointers may name the same array.
    for (int i = 1; i < 8; ++i) target[i] = target[i - 1] + values[i];
}

double AbsoluteBinDistance(const double* c, const double* r, std::uint8_t mask) {
    double sum = 0.0;
    for (int i = 0; i < 8; ++i)
        if (mask & (1u << i)) sum += std::fabs(c[i] - r[i]);
    return sum;
}

double RelativeBinDistance(const double* c, const double* r, std::uint8_t mask) {
    double sum = 0.0;
    // Dividing by the mean weighs a gap by its size: sums 30 and 20 add 10 / 25 = 0.4. Two zero
    // sums give 0 / 0, a NaN that carries into the total.
    for (int i = 0; i < 8; ++i)
        if (mask & (1u << i)) sum += std::fabs(c[i] - r[i]) / ((c[i] + r[i]) * 0.5);
    return sum;
}

int FindClosestPattern(int imageType, const BinValues& values, PatternDistances& distances, int method,
                       std::uint8_t mask) {
    // Checked before the loop, so a refused method leaves `distances` untouched.
    if (method != 1 && method != 2)
        throw std::invalid_argument("Unknown distance method " + std::to_string(method) + " (1 absolute, 2 relative)");
    BinValues image;
    CumulateBins(values.data(), image.data());
    for (int p = 0; p < kPatternCount; ++p) {
        BinValues reference;
        CumulateBins(ReferenceHistograms[p], reference.data());
        distances[p] = method == 1 ? AbsoluteBinDistance(image.data(), reference.data(), mask)
                                   : RelativeBinDistance(image.data(), reference.data(), mask);
    }

    int first = 0, last = 9;
    if (imageType == 2) {
        first = 10;
        last = 11;
    } else if (imageType == 3) {
        first = 12;
        last = 14;
    }
    // Starting inside the range keeps the result valid even when every distance there is NaN:
    // `first` is returned.
    int k = first;
    double best = distances[k];
    for (int i = first; i <= last; ++i) {
        // Strictly smaller only, so ties keep the lowest index; a NaN distance compares
        // false and never wins, and a NaN at the start of the range gives way to a number.
        if (distances[i] < best || (std::isnan(best) && !std::isnan(distances[i]))) {
            best = distances[i];
            k = i;
        }
    }
    return k;
}

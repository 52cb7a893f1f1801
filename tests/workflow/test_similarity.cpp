// Classification against the reference patterns. Expected distances were computed by
// hand-written Python from the reference table (cumulate, then sum per selected bin).

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Similarity.h"

namespace {

BinValues row(int pattern) {
    BinValues v;
    for (int i = 0; i < 8; ++i) v[i] = ReferenceHistograms[pattern - 1][i];
    return v;
}

BinValues uniform(double x) {
    BinValues v;
    v.fill(x);
    return v;
}

}  // namespace

TEST(Similarity, ReferenceRowsSumToOneHundred) {
    for (int p = 0; p < kPatternCount; ++p) {
        double sum = 0;
        for (double x : ReferenceHistograms[p]) sum += x;
        EXPECT_NEAR(sum, 100.0, 1e-9) << "pattern " << p + 1;
    }
    EXPECT_DOUBLE_EQ(ReferenceHistograms[0][7], 15.75);
    EXPECT_DOUBLE_EQ(ReferenceHistograms[11][3], 29.79);
    EXPECT_DOUBLE_EQ(ReferenceHistograms[14][6], 9.40);
}

TEST(Similarity, CumulateBinsLeavesInputAlone) {
    const BinValues in{1, 2, 3, 4, 5, 6, 7, 8};
    BinValues out;
    CumulateBins(in.data(), out.data());
    EXPECT_EQ(out, (BinValues{1, 3, 6, 10, 15, 21, 28, 36}));
    EXPECT_EQ(in, (BinValues{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Similarity, ImageEqualToPatternTwo) {
    PatternDistances d;
    EXPECT_EQ(FindClosestPattern(1, row(2), d, 2, 0xFF), 1);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_NEAR(d[0], 0.6701, 5e-5);

    EXPECT_EQ(FindClosestPattern(1, row(2), d, 1, 0xFF), 1);
    EXPECT_NEAR(d[0], 38.76, 1e-9);
}

TEST(Similarity, UniformImageByImageType) {
    struct Case {
        int imageType;
        int closest;
        double distance;
    };
    for (const Case& c :
         {Case{1, 5, 1.0027}, Case{2, 11, 2.0818}, Case{3, 14, 1.8350}, Case{0, 5, 1.0027}, Case{7, 5, 1.0027}}) {
        PatternDistances d;
        d.fill(-1);
        EXPECT_EQ(FindClosestPattern(c.imageType, uniform(12.5), d, 2, 0xFF), c.closest)
            << "image type " << c.imageType;
        EXPECT_NEAR(d[c.closest], c.distance, 5e-5);
        for (double x : d) EXPECT_GT(x, 0.0);  // all fifteen filled, whatever the range
    }
}

TEST(Similarity, NoBinSelectedGivesFirstOfRange) {
    for (auto [type, first] : {std::pair{1, 0}, {2, 10}, {3, 12}, {0, 0}}) {
        PatternDistances d;
        d.fill(-1);
        EXPECT_EQ(FindClosestPattern(type, uniform(12.5), d, 2, 0), first);
        for (double x : d) EXPECT_EQ(x, 0.0);
    }
}

TEST(Similarity, TieKeepsLowerPattern) {
    // Patterns 4 and 7 cumulate to the same double in bin 8 (99.99999999999999) and
    // pattern 1 to 100.0: with only bin 8 selected, 4 and 7 are both at exactly 0.
    PatternDistances d;
    EXPECT_EQ(FindClosestPattern(1, row(4), d, 2, 0x80), 3);
    EXPECT_EQ(d[3], d[6]);
    EXPECT_GT(d[0], 0.0);
}

TEST(Similarity, MaskSelectsSingleBins) {
    // Only bin 1: |12.5 - 24.85| / ((12.5 + 24.85) / 2) for pattern 1.
    PatternDistances d;
    FindClosestPattern(1, uniform(12.5), d, 2, 0x01);
    EXPECT_NEAR(d[0], 12.35 / 18.675, 1e-12);
    FindClosestPattern(1, uniform(12.5), d, 1, 0x02);  // bin 2 cumulated: 25 vs 46.06
    EXPECT_NEAR(d[0], 21.06, 1e-12);
}

TEST(Similarity, NotANumberNeverWins) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    BinValues v = uniform(12.5);
    v[7] = nan;
    PatternDistances d;
    // Bin 8 poisons every distance: the first of the range stands.
    EXPECT_EQ(FindClosestPattern(3, v, d, 2, 0xFF), 12);
    EXPECT_TRUE(std::isnan(d[12]));
    // Without bin 8 the NaN is not looked at.
    EXPECT_EQ(FindClosestPattern(1, v, d, 2, 0x7F), FindClosestPattern(1, uniform(12.5), d, 2, 0x7F));
}

TEST(Similarity, UnknownMethodIsRefused) {
    PatternDistances d;
    EXPECT_THROW(FindClosestPattern(1, uniform(12.5), d, 3, 0xFF), std::invalid_argument);
}

// A picture large enough that the per-pore steps split their work over OpenCV's threads
// (labels in bands of rows, pores in ranges, the table in pieces) against the same steps
// on one thread: the same labels, numbers and bytes.

#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "Measure.h"
#include "PoreMeasures.h"
#include "PoreOverlay.h"
#include "PoreScene.h"
#include "PoreTable.h"

namespace kelvo::test {
namespace {

struct Threads {
    explicit Threads(int n) : before(cv::getNumThreads()) { cv::setNumThreads(n); }
    ~Threads() { cv::setNumThreads(before); }
    int before;
};

struct Made {
    PoreTable table;
    cv::Mat labels;
    std::string text;
    cv::Mat overlay;
};

Made measured(const cv::Mat& mask, const cv::Mat& grey, const cv::Mat& analysed, int threads) {
    const Threads using_(threads);
    Made made;
    made.table = measurePores(mask, grey, "", nullptr, nullptr, &made.labels);
    PoreData data = poresOf(mask, grey);
    data.analysedMask = analysed;
    made.text = poreTableText("big.tif", measurePoreShapes(data), data.areaPerPixel);
    made.overlay = drawPoreOverlay(data);
    return made;
}

TEST(LargePicture, PerPoreStepsOnManyThreadsEqualOneThread) {
    // 4.4 megapixels of blobs, lines and dots: some 20 000 pores of every shape, many across
    // the bands' edges; the analysed area a disc, so that pores meet its border.
    cv::RNG rng(31);
    cv::Mat mask(1700, 2600, CV_8UC1, cv::Scalar(0)), grey(mask.size(), CV_8UC1);
    rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
    for (int i = 0; i < 30000; ++i) {
        const cv::Point c(rng.uniform(0, mask.cols), rng.uniform(0, mask.rows));
        if (i % 3 == 0)
            cv::line(mask, c, c + cv::Point(rng.uniform(-9, 10), rng.uniform(-9, 10)), cv::Scalar(255));
        else
            cv::circle(mask, c, rng.uniform(0, 7), cv::Scalar(255), cv::FILLED);
    }
    cv::Mat analysed(mask.size(), CV_8UC1, cv::Scalar(0));
    cv::circle(analysed, {1300, 850}, 900, cv::Scalar(255), cv::FILLED);

    const Made one = measured(mask, grey, analysed, 1);
    const Made many = measured(mask, grey, analysed, 6);
    ASSERT_GT(one.table.areas.size(), 16384u);  // the table comes in more than one piece
    EXPECT_EQ(cv::norm(one.labels, many.labels, cv::NORM_INF), 0);
    EXPECT_EQ(one.table.areas, many.table.areas);
    EXPECT_EQ(one.table.volumes, many.table.volumes);
    EXPECT_EQ(one.text, many.text);
    EXPECT_EQ(cv::norm(one.overlay, many.overlay, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace kelvo::test

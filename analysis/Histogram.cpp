#include "Histogram.h"

#include <algorithm>
#include <string>

#include <opencv2/imgproc.hpp>

#include "Windows.h"

namespace kelvo {

cv::Mat greyHistogramImage(const cv::Mat& grey) {
    cv::Mat hist;
    const int channels[] = {0};
    const int histSize[] = {256};
    const float range[] = {0.f, 256.f};
    const float* ranges[] = {range};
    cv::calcHist(&grey, 1, channels, cv::Mat(), hist, 1, histSize, ranges, true, false);

    const int width = 512, height = 400, binWidth = 2;
    cv::Mat canvas(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::normalize(hist, hist, 0, height, cv::NORM_MINMAX);
    for (int i = 1; i < 256; ++i) {
        cv::line(canvas, cv::Point(binWidth * (i - 1), height - cvRound(hist.at<float>(i - 1))),
                 cv::Point(binWidth * i, height - cvRound(hist.at<float>(i))), cv::Scalar(255, 0, 0), 2, cv::LINE_8);
    }
    return canvas;
}

int showGreyHistogram(AnalysisContext& ctx) {
    if (ctx.workImage.empty()) return -1;
    if (!guiAvailable()) return 0;
    const cv::Mat canvas = greyHistogramImage(ctx.workImage);
    ++ctx.histogramWindowCount;
    showWindow("Histogram" + std::to_string(ctx.histogramWindowCount), canvas);
    return 0;
}

void countRowRuns(const cv::Mat& binary, RunTable& runs, int used) {
    CV_Assert(binary.type() == CV_8UC1);
    used = std::clamp(used, 0, static_cast<int>(runs.size()));
    std::fill(runs.begin(), runs.begin() + used, 0);
    // A run needs a zero on either side inside the row: starts from column 1, ends by
    // the last column but one.
    const int last = binary.cols - 2;
    for (int y = 0; y < binary.rows; ++y) {
        const uchar* p = binary.ptr<uchar>(y);
        // In the row 0 255 255 0 the run starts at column 1 and ends at column 2, where the next
        // pixel is 0, so runs[2] goes up by one.
        for (int x = 1; x <= last; ++x) {
            if (p[x - 1] != 0 || p[x] == 0) continue;
            const int s = x;
            int e = s;
            while (e <= last && !(p[e] != 0 && p[e + 1] == 0)) ++e;
            if (e > last) break;  // reaches the last column: the rest of the row is skipped
            const int length = e - s + 1;
            // A run is at most cols - 2 long, so runs are left out here only when the table is
            // shorter than the row.
            if (length < used) ++runs[length];
            x = e;
        }
    }
}

cv::Mat runLengthChart(const RunTable& runs, int used) {
    used = std::clamp(used, 1, static_cast<int>(runs.size()));
    const int height = 500;
    int maxEntry = *std::max_element(runs.begin(), runs.begin() + used);
    // Avoids dividing by zero when no run was found; every column then stays at the bottom edge.
    if (maxEntry == 0) maxEntry = 1;
    cv::Mat canvas(height, used, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int i = 0; i < used; ++i) {
        const int top = static_cast<int>((1.0 - static_cast<double>(runs[i]) / maxEntry) * 450 + 50);
        cv::line(canvas, cv::Point(i, top), cv::Point(i, height), cv::Scalar(255, 0, 0), 1, cv::LINE_4);
    }
    return canvas;
}

void runLengthAnalysis(AnalysisContext& ctx) {
    cv::Mat scratch;
    const double otsu = cv::threshold(ctx.workImage, scratch, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    // The cut lies at 45 % of the Otsu level, rounded down: 101 gives 45. Pixels at or below it
    // become 255, so the runs counted are dark ones.
    const int level = static_cast<int>(static_cast<int>(otsu) * 0.45);
    cv::Mat binary;
    cv::threshold(ctx.workImage, binary, level, 255, cv::THRESH_BINARY_INV);
    ctx.workImage = binary;

    // The tables have room for runs up to the width of today's cut: 1280 for rows, 950 for
    // columns at that size, the picture's own sides when smaller.
    const int table = static_cast<int>(ctx.horizontalRuns.size());
    const int horizontalUsed = std::min(binary.cols, table), verticalUsed = std::min(binary.rows, table);
    countRowRuns(binary, ctx.horizontalRuns, horizontalUsed);
    showWindow("Horizontal runs histogram", runLengthChart(ctx.horizontalRuns, horizontalUsed));

    // Columns are the rows of the transposed picture.
    cv::Mat columns;
    cv::transpose(binary, columns);
    countRowRuns(columns, ctx.verticalRuns, verticalUsed);
    showWindow("Vertical runs histogram", runLengthChart(ctx.verticalRuns, verticalUsed));
}

}  // namespace kelvo

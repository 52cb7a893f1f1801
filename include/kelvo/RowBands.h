#pragma once
// Work on a whole picture in bands of rows over OpenCV's threads, for large pictures only.
//
// Drawing many contours in one colour on the idle cores: where every contour is drawn in the
// same colour the order does not matter, and a drawing call sets pixels inside its
// contour's bounding box only. So the contours that lie within one band of rows are drawn
// by that band's thread, side by side with the other bands, and those that cross a band's
// edge are drawn afterwards on the calling thread: the same pixels as drawing them all in
// turn.

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace kelvo {

/// How many bands of rows a step on a picture of `size` is split into over OpenCV's
/// threads, at most `most`: 1 (the calling thread alone) below 4 megapixels, where a step
/// takes a few milliseconds and, on a busy machine, waiting for the last band to be
/// scheduled costs more than the bands save; never bands of fewer than 64 rows.
inline int rowBands(cv::Size size, int most = 64) {
    constexpr double kFromPixels = 4.0 * (1 << 20);
    constexpr int kMinBandRows = 64;
    if (static_cast<double>(size.width) * size.height < kFromPixels) return 1;
    return std::max(1, std::min({cv::getNumThreads(), most, size.height / kMinBandRows}));
}

/// Calls work(k) for every k of 0 ... pieces - 1, on as many threads as OpenCV may use (the
/// calling thread one of them), each taking the next piece not yet taken; returns when all
/// are done, rethrowing the first exception one threw. Threads of its own rather than
/// cv::parallel_for_: OpenCV runs every parallel_for_ of the process alone while one is
/// under way, so a batch's writing thread in one would hold its worker's filters to one
/// thread.
template <class Work>
void inPieces(int pieces, const Work& work) {
    const int threads = std::min(pieces, cv::getNumThreads());
    if (threads <= 1) {
        for (int k = 0; k < pieces; ++k) work(k);
        return;
    }
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failed;
    const auto run = [&] {
        for (int k = next++; k < pieces; k = next++) {
            try {
                work(k);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failed);
                if (!failure) failure = std::current_exception();
                next = pieces;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
    for (std::thread& t : helpers) t.join();
    if (failure) std::rethrow_exception(failure);
}

/// Calls draw(contour) for every contour of `contours`, on a picture of `size`, in bands of
/// rows over OpenCV's threads (see rowBands; one band: in list order). `draw` must draw in one colour,
/// only inside the contour's bounding box, and be safe to call from several threads at once.
template <class Draw>
void drawEachInBands(cv::Size size, const std::vector<std::vector<cv::Point>>& contours, const Draw& draw) {
    const int bands = rowBands(size);
    if (bands <= 1 || contours.size() < 2) {
        for (const std::vector<cv::Point>& contour : contours) draw(contour);
        return;
    }
    const auto bandOf = [&](int y) { return static_cast<int>(static_cast<long long>(y) * bands / size.height); };
    std::vector<std::vector<const std::vector<cv::Point>*>> inBand(static_cast<size_t>(bands));
    std::vector<const std::vector<cv::Point>*> across;
    for (const std::vector<cv::Point>& contour : contours) {
        if (contour.empty()) {
            across.push_back(&contour);
            continue;
        }
        const cv::Rect box = cv::boundingRect(contour);
        const int first = box.y, last = box.y + box.height - 1;
        if (first < 0 || last >= size.height || bandOf(first) != bandOf(last))
            across.push_back(&contour);
        else
            inBand[static_cast<size_t>(bandOf(first))].push_back(&contour);
    }
    inPieces(bands, [&](int b) {
        for (const std::vector<cv::Point>* contour : inBand[static_cast<size_t>(b)]) draw(*contour);
    });
    for (const std::vector<cv::Point>* contour : across) draw(*contour);
}

}  // namespace kelvo

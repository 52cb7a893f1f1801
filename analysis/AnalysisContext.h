#pragma once
// The analysis core: one context holds the images and tables of the current analysis.
// The C exports keep one global instance; tests, benchmarks and tools make their own.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "kelvo/CutSize.h"
#include "PrimitiveClock.h"
#include "kelvo/PoreData.h"
#include "kelvo/ProcessParams.h"

namespace kelvo {

/// How processing finds the pores: the three methods of the image types as they always
/// were, or the contrast segmentation (ContrastSegment.h) in their place.
enum class Segmentation { Legacy = 0, Contrast = 1 };

class AnalysisContext {
public:
    cv::Mat segmentedImage;                        ///< last segmentation: work image with accepted pores filled 255
    cv::Mat enhancedImage;                         ///< deep copy taken by the last enhancement; outlines drawn on it
    cv::Mat workImage;                             ///< the current picture, CV_8UC1, 1280 x 950 after a load
    std::vector<std::vector<cv::Point>> contours;  ///< last contour search
    std::vector<cv::Vec4i> hierarchy;              ///< hierarchy of `contours`
    std::array<std::int32_t, kCutWidth> horizontalRuns{};  ///< run-length counts by length
    std::array<std::int32_t, kCutWidth> verticalRuns{};    ///< entries 0 .. kCutHeight-1 used

    /// Folder of the last-run files (intermediate images, lists, charts).
    std::string lastRunDir = "OutFiles/LastRun";
    /// Reference area of image type 3 in pixels; the export layer carries it across startups.
    double objectArea = 0.0;
    /// The object region of the last processing call of image type 3 (CV_8UC1, 255 inside,
    /// the pores cut at its outline); empty after a call of another type.
    cv::Mat objectMask;
    /// Numbers the histogram windows; the export layer carries it across startups.
    int histogramWindowCount = 0;
    /// The pores of the last processing call that measured pores; invalid after any other
    /// processing call.
    PoreData lastPores;
    /// When set, processing adds the time spent in OpenCV calls and file writes (benchmarks).
    PrimitiveClock* clock = nullptr;
    /// Whether processing writes the last-run files (intermediate images, label image, pore
    /// list, charts). A batch that overwrites them with every image turns this off for all
    /// but its last image. Off, nothing is written except "LastEnhance.png" when the 3D
    /// view is to open; charts are still drawn when they are to be shown. The out fields of
    /// the record and the work image are the same either way.
    bool writeLastRunFiles = true;
    /// Off (as always): a load keeps the top-left 1280 x 950 region and only that size is
    /// processed. On: the picture is loaded and analysed at its own size, kMinSide to
    /// kMaxSide pixels on each side; every size-bound quantity (reference area, frames,
    /// seeds, run tables, chart texts) follows it, and at 1280 x 950 the results are the same.
    bool wholePicture = false;
    /// The class limits in square micrometres as set (kelvoSetClassLimits), which the charts
    /// and the overlay legend show with their decimals; negative where none is set.
    std::array<double, 7> classLimitsUm2{-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    /// Sets classLimitsUm2 from 7 values, or forgets them (null).
    void setClassLimits(const double* limitsUm2);
    /// Legacy (as always): the image type's method. Contrast: the contrast segmentation for
    /// every image type (type 3 still keeps only the pores on the membrane object), with
    /// the border rule in shares of the analysed area (see extractPores).
    Segmentation segmentation = Segmentation::Legacy;
    /// With the contrast segmentation: cut touching pores apart at their necks.
    bool splitTouching = true;
    static constexpr int kMinSide = 256;
    static constexpr int kMaxSide = 8192;

    /// Whether `picture` has a size that load() and process() accept under wholePicture.
    bool acceptsSize(const cv::Mat& picture) const;

    /// Reads `path` as 8-bit grey and keeps its top-left 1280 x 950 region as an image of
    /// its own (the whole picture with wholePicture). Unless the loaded pixels are exactly
    /// those the last enhancement left in the work image (the enhanced picture handed back
    /// through the exchange file), that enhancement belongs to another picture and is
    /// dropped, so that processing never takes it for this one. @return 0; -1 for a
    /// missing, unreadable or smaller picture (one outside the sides with wholePicture),
    /// which leaves the work image empty (and the enhancement dropped).
    int load(const std::string& path);
    /// load() without a file: takes the grey `picture` (CV_8UC1) as load() takes a lossless
    /// file holding it, keeping its top-left 1280 x 950 region (or, with wholePicture, all of
    /// it) as an image of its own; the picture itself is not changed. @return 0; -1 for an empty, smaller or non-grey
    /// picture, which leaves the work image empty. What save() would write is `workImage`.
    int loadPicture(const cv::Mat& picture);
    /// Writes the work image to `path`, format by extension. @return 0; -1 when the work
    /// image is empty or the write fails.
    int save(const std::string& path) const;
    /// Smooths and stretches the work image and keeps a copy in enhancedImage; remembers
    /// the picture it leaves in the work image, which a later load must match for the
    /// enhancement to stay in force. @return 0; -1 when the work image is empty.
    int enhance(int poreSize);
    /// Forgets the enhancement in force, for a caller whose next picture is a new one (a
    /// batch worker): the next load then has no earlier picture to compare with.
    void forgetEnhancement();
    /// Off for a caller that forgets the enhancement before every new picture (a batch
    /// worker): then no enhancement can be stale, and none is copied to compare loads with.
    bool checkStaleEnhancement = true;
    /// Closes the library's windows and the 3D view, then segments (imageType of `params`),
    /// measures and charts the work image for `poreAppearance` 1 or 2, writing every out
    /// field of `params` and the last-run files, or runs the run-length analysis for any
    /// other appearance. Without an enhancement of this picture an unfiltered copy of the
    /// work image stands in for enhancedImage.
    /// @return 0; -1 when the work image is empty, not grey or not of an accepted size
    /// (1280 x 950 unless wholePicture), when imageType is
    /// not 1..3 and nothing was segmented before (nothing written), or on an OpenCV error.
    int process(int poreAppearance, ProcessParams& params);
    /// Opens a new grey-level histogram window of the work image.
    int showHistogram();

    /// True when a processing call with `params` opens the 3D view (bit 2 of displayFlags,
    /// single run).
    static bool showsRelief(const ProcessParams& params);

private:
    int processPores(int poreAppearance, ProcessParams& params);
    /// After a load with result `loadResult`: forgets the enhancement unless the work
    /// image now holds exactly the picture it produced.
    void dropStaleEnhancement(int loadResult);

    /// The work image as the last enhancement left it (empty when none is in force).
    cv::Mat enhancementResult_;
};

}  // namespace kelvo

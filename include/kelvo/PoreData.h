#pragma once
// The pores of the last processing call, as the analysis measured them: what the per-pore
// tables, the outline overlay and the Pores view are made from. C++ only; it does not
// cross the C interface.

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "kelvo/KelvoLibrary.h"

namespace kelvo {

/// One measured pore.
struct Pore {
    int label = 0;        ///< its value in PoreData::labels (1 ... n)
    int contour = -1;     ///< index of its outer contour in PoreData::contours
    double area = 0.0;    ///< pixels, as in "LastAllSorted.txt"
    double volume = 0.0;  ///< brightness-based volume in voxels, as in "LastAllSorted.txt"
    int sizeClass = 1;    ///< area class 1 ... 8 (the limits of classLimitsPx)
};

/// The pores of one processing call with poreAppearance 1 or 2.
struct PoreData {
    bool valid = false;  ///< false until a processing call has measured pores
    /// Labels of the measured mask (CV_32S, 8-connectivity, background 0), of the analysed picture's size.
    cv::Mat labels;
    /// The enhanced picture the pores were measured on, without outlines (CV_8UC1).
    cv::Mat grey;
    /// The outer contours of the mask (RETR_EXTERNAL, CHAIN_APPROX_NONE), as the analysis
    /// found and drew them.
    std::vector<std::vector<cv::Point>> contours;
    /// Every pore in the order of the per-pore list "LastAllSorted.txt": ascending area,
    /// then volume; pores equal in both keep their label order.
    std::vector<Pore> pores;
    double areaPerPixel = 0.0;           ///< square micrometres per pixel
    double referenceArea = 0.0;          ///< analysed area in pixels (the whole picture, or the object)
    int imageType = 0;                   ///< segmentation method of the call
    std::array<int, 7> classLimitsPx{};  ///< binThrPx of the call
    /// The limits in square micrometres as set for the call, negative where none was set:
    /// the legend shows them where they agree with classLimitsPx.
    std::array<double, 7> classLimitsUm2{-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};
    /// Width of the outer frame of the analysed picture that the segmentation leaves out of
    /// the mask (the legacy methods clear its outermost rows and columns): a pore within one
    /// pixel of it reaches the border of the analysed area. 0 for a mask that covers it all.
    int edgeFrame = 1;
    /// Where the picture is analysed (CV_8UC1 of the labels' size, 255 inside), when that is
    /// less than the picture: the object of image type 3. A pore with a pixel next to one
    /// outside it reaches the analysed area's border. Empty: the whole picture.
    cv::Mat analysedMask;
};

/// The pores of the last processing call of the library's own context (the one the C
/// exports drive); an invalid PoreData when there is no context or no call measured pores.
/// Valid until the next processing call or kelvoShutdown.
KELVO_API const PoreData& lastPoreData();

}  // namespace kelvo

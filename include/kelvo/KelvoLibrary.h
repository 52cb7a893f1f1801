#pragma once
// The twelve exports of KelvoLibrary. Every call returns 0 on success and -1 on failure;
// nothing thrown leaves an export, and every export except kelvoStartup,
// kelvoCloseWindows and kelvoTakeNotice returns -1
// without touching anything when no context has been started.

#include "kelvo/ProcessParams.h"

#if defined(_WIN32)
#if defined(KELVO_LIBRARY_BUILD)
#define KELVO_API __declspec(dllexport)
#else
#define KELVO_API __declspec(dllimport)
#endif
#else
#define KELVO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/// Creates the analysis context (all images empty). 0, or -1 when it cannot be created.
KELVO_API int kelvoStartup(void);
/// Destroys the context if there is one. Always 0.
KELVO_API int kelvoShutdown(void);
/// Reads `path` as 8-bit grey and keeps its top-left 1280 x 950 region as the work image.
/// -1 for a missing, unreadable or smaller picture.
KELVO_API int kelvoLoadImage(const char* path);
/// Writes the work image to `path` (format by extension). -1 when empty or the write fails.
KELVO_API int kelvoSaveImage(const char* path);
/// Does nothing; returns 0.
KELVO_API int kelvoCorrectImage(int unused);
/// Box filter, stretch and median with the kernel of `poreSize` (1, 2, 3). -1 when empty.
KELVO_API int kelvoEnhanceImage(int poreSize);
/// Segments, measures and charts the work image (poreAppearance 1 or 2), or runs the
/// run-length analysis (any other value). -1 when the work image is empty.
KELVO_API int kelvoProcessImage(int poreAppearance, ProcessParams* params);
/// 0 (the default of every new context): loads keep the top-left 1280 x 950 region and
/// only that size is processed. 1: pictures are loaded and analysed at their own size,
/// 256 to 8192 pixels on each side. Takes effect at the next load. -1 without a context.
KELVO_API int kelvoSetWholePicture(int on);
/// The seven class limits in square micrometres as set (bthr1 ... bthr7), for the charts and
/// the overlay legend to show them with their decimals; each is used where it converts to the
/// record's binThrPx at its areaPerPixel, else the limit is shown as found from its pixels.
/// Null forgets them. Holds for the following processing calls. -1 without a context.
KELVO_API int kelvoSetClassLimits(const double* limitsUm2);
/// How processing finds the pores. `method` 0 (the default of every new context): the
/// method of the record's image type, as always. 1: the contrast segmentation (pores
/// clearly darker than their surroundings against the picture's own noise, edges at half
/// the contrast) for every image type, with the border rule in shares of the analysed
/// area. `options` bit 0: cut touching pores apart at their necks (contrast only).
/// Takes effect at the next processing call. -1 without a context or for another method.
KELVO_API int kelvoSetSegmentation(int method, int options);
/// Opens a new grey-level histogram window of the work image.
KELVO_API int kelvoShowHistogram(void);
/// Does nothing; returns 0.
KELVO_API int kelvoMeasureContours(int unused);
/// Does nothing; returns 0.
KELVO_API int kelvoStatData(int unused);
/// Closes every window the library opened, the 3D relief window included. Meant for the
/// main program when its main window closes: open library windows are top-level windows
/// and would keep the application running. Always 0; callable with or without a context.
KELVO_API int kelvoCloseWindows(void);
/// Takes the oldest notice the analysis left for the caller to show (a step that met an
/// error and went on), copying its caption and text (cut to fit, zero-terminated).
/// Notices wait only on the thread of a QApplication; elsewhere they go to standard error.
/// @return 1 when a notice was taken, 0 when none waits, -1 for a null or empty buffer.
/// Callable with or without a context.
KELVO_API int kelvoTakeNotice(char* caption, int captionSize, char* text, int textSize);

#ifdef __cplusplus
}
#endif

#pragma once
// The two exports of Kelvo3dView: the relief window of "OutFiles/LastRun/LastEnhance.png".

#if defined(_WIN32)
#  if defined(KELVO_3DVIEW_BUILD)
#    define KELVO3D_API __declspec(dllexport)
#  else
#    define KELVO3D_API __declspec(dllimport)
#  endif
#else
#  define KELVO3D_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/// Opens the 3D relief window. 0 when opened; -1 when a window object exists already
/// or no GUI application runs in the process.
KELVO3D_API int Show3DPlot(void);
/// Closes and destroys the window object. 0 when there was one, -1 otherwise.
KELVO3D_API int Close3DPlot(void);

#ifdef __cplusplus
}
#endif

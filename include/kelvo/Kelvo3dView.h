#pragma once
// The two exports of Kelvo3dView: the relief window of "OutFiles/LastRun/LastEnhance.png".

#if defined(_WIN32)
#if defined(KELVO_3DVIEW_BUILD)
#define KELVO3D_API __declspec(dllexport)
#else
#define KELVO3D_API __declspec(dllimport)
#endif
#else
#define KELVO3D_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/// Opens the 3D relief window of "OutFiles/LastRun/LastEnhance.png" (relative to the current
/// folder), modeless, at the place the last window was closed (centred the first time).
/// @return 0 when a window was created and shown, also when the picture cannot be read (the
///         window then shows the background only); -1 when a window object exists already
///         (also after the user closed it, until Close3DPlot runs), or when the process runs
///         no QApplication or the caller is not on its thread: then nothing is shown.
/// @note Never throws and never aborts the process; call it on the GUI thread.
KELVO3D_API int Show3DPlot(void);
/// Destroys the window object, saving its place while it is still shown.
/// @return 0 when there was one; -1 when there was none or the caller is not on the GUI thread.
KELVO3D_API int Close3DPlot(void);

#ifdef __cplusplus
}
#endif

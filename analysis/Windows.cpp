#include "Windows.h"

#include <cstdio>
#include <string>

#include <dlfcn.h>

#include "LibraryWindows.h"
#include "kelvo/GuiThread.h"

namespace kelvo {

namespace {

// The folder of this library, where its window half lies.
std::string ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname) return {};
    const std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// Loaded once, on the first window; kept for the life of the process (its windows and
// Qt's widgets live in it).
const KelvoLibraryWindows* windowHalf() {
    static const KelvoLibraryWindows* entries = []() -> const KelvoLibraryWindows* {
        void* handle = dlopen((ownFolder() + KELVO_LIBRARY_WINDOWS_FILE).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "KelvoLibrary: no windows: %s\n", dlerror());
            return nullptr;
        }
        auto* table = reinterpret_cast<const KelvoLibraryWindows* (*)()>(dlsym(handle, "kelvoLibraryWindows"));
        return table ? table() : nullptr;
    }();
    return entries;
}

// The window half, only where windows may be touched.
const KelvoLibraryWindows* windows() { return guiAvailable() ? windowHalf() : nullptr; }

}  // namespace

bool guiAvailable() { return guiThreadAvailable(); }

void closeAllWindows() {
    if (const auto* w = windows()) w->closeAllWindows();
}

bool showWindow(const std::string& name, const cv::Mat& image) {
    const auto* w = windows();
    return w && w->showWindow(name.c_str(), &image);
}

int show3DRelief() {
    const auto* w = windows();
    return w ? w->show3DPlot() : -1;
}

int close3DRelief() {
    const auto* w = windows();
    return w ? w->close3DPlot() : -1;
}

}  // namespace kelvo

extern "C" int kelvoCloseWindows(void) {
    kelvo::closeAllWindows();
    kelvo::close3DRelief();
    return 0;
}

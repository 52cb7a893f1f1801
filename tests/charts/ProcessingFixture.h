#pragma once
// What the tests that drive whole processing calls through the exports share.

#include <cstring>
#include <set>
#include <string>

#include <QApplication>
#include <QWidget>

#include "kelvo/ProcessParams.h"

/// Names of the visible top-level windows of the given class ("CvWindow", "CPlotimDialog").
inline std::set<std::string> visibleWindows(const char* className) {
    std::set<std::string> names;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && std::string(w->metaObject()->className()) == className)
            names.insert(w->objectName().toStdString());
    return names;
}

/// A record for a type-2 run with round class limits in pixels.
inline ProcessParams processingParams(int runMode, int displayFlags, unsigned char binMask) {
    ProcessParams p;
    std::memset(&p, 0, sizeof p);
    p.displayFlags = displayFlags;
    p.imageType = 2;
    p.runMode = runMode;
    p.binMask = binMask;
    const int limits[7] = {50, 100, 200, 400, 800, 1600, 3200};
    for (int k = 0; k < 7; ++k) p.binThrPx[k] = limits[k];
    p.tooLargeThrPx = 100000;
    p.areaPerPixel = 0.01;
    return p;
}

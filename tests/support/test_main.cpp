// Runs the widget tests inside the program's own application object.
#include "KelvoApplication.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    // Listing the tests (at build time) needs no display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0 && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    KelvoApplication app(argc, argv);
    KelvoApplication::setApplicationName("KelvoExplorer");
    return RUN_ALL_TESTS();
}

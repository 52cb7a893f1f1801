// The exports in a process that runs no widget application: nothing opens, nothing aborts.
#include "kelvo/Kelvo3dView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

TEST(NoGuiApplication, WithoutAnyApplicationObject) {
    EXPECT_EQ(Show3DPlot(), -1);
    EXPECT_EQ(Close3DPlot(), -1);
}

TEST(NoGuiApplication, WithACoreApplicationOnly) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EXPECT_EQ(Show3DPlot(), -1);
    EXPECT_EQ(Show3DPlot(), -1);
    EXPECT_EQ(Close3DPlot(), -1);
}

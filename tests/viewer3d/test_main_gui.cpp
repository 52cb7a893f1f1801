// One QApplication on the real X display for every window test.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();  // test discovery at build time needs no display
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "These tests need an X display (run them through ./do test).\n");
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

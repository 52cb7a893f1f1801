// With a QApplication running, the segmentation notices wait for the caller to show them:
// the library itself opens no message box.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <thread>

#include <gtest/gtest.h>

#include "Alerts.h"
#include "kelvo/KelvoLibrary.h"

namespace {

TEST(AlertsGui, NoticesWaitForTheCallerInsteadOfABox) {
    int argc = 1;
    char name[] = "test_alerts_gui";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // Any box that came up would be counted and closed, so the test never waits for a click.
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            box->accept();
        }
    });
    closer.start(10);
    testing::internal::CaptureStderr();
    kelvo::showAlert("-7", "upDiff");
    kelvo::showAlert("a long text", "floodFill exception");
    QTimer::singleShot(50, &app, &QApplication::quit);
    app.exec();
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    char caption[64];
    char text[7];
    ASSERT_EQ(kelvoTakeNotice(caption, sizeof caption, text, sizeof text), 1);
    EXPECT_STREQ(caption, "upDiff");
    EXPECT_STREQ(text, "-7");
    ASSERT_EQ(kelvoTakeNotice(caption, sizeof caption, text, sizeof text), 1);
    EXPECT_STREQ(caption, "floodFill exception");
    EXPECT_STREQ(text, "a long");  // cut to the buffer
    EXPECT_EQ(kelvoTakeNotice(caption, sizeof caption, text, sizeof text), 0);
    EXPECT_EQ(kelvoTakeNotice(nullptr, 0, text, sizeof text), -1);

    // Only the newest notices wait when nobody takes them.
    for (int i = 0; i < kelvo::kMaxNotices + 5; ++i) kelvo::showAlert(std::to_string(i), "loDiff");
    int taken = 0;
    char first[8] = {};
    while (kelvoTakeNotice(caption, sizeof caption, text, sizeof text) == 1)
        if (taken++ == 0) std::snprintf(first, sizeof first, "%s", text);
    EXPECT_EQ(taken, kelvo::kMaxNotices);
    EXPECT_STREQ(first, "5");

    // Off the GUI thread no notice waits: it goes to standard error.
    testing::internal::CaptureStderr();
    std::thread([] { kelvo::showAlert("x", "floodFill exception"); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "floodFill exception: x\n");
    EXPECT_EQ(kelvoTakeNotice(caption, sizeof caption, text, sizeof text), 0);
}

}  // namespace

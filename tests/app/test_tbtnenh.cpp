// The command button: progress range, pointer signals, clicks only when enabled.
#include "TBtnEnh.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives a standalone button with set values and sent events: progress outside the range is pulled
// to the nearer end, so 150 reads back as 100 and -5 as 0, while signal spies count the pointer's
// coming and going and the clicks.
TEST(TBtnEnhTest, ProgressStaysWithinZeroToHundred) {
    TBtnEnh b;
    const std::pair<int, int> cases[] = {{40, 40}, {-5, 0}, {100, 100}, {150, 100}, {0, 0}};
    for (const auto& [given, kept] : cases) {
        b.setProgress(given);
        EXPECT_EQ(b.progress(), kept) << given;
    }
}

TEST(TBtnEnhTest, SignalsPointerAndClicks) {
    TBtnEnh b;
    b.setCaption("Load ...");
    b.setHint("Open image from disk file");
    EXPECT_EQ(b.text(), "Load ...");
    EXPECT_EQ(b.toolTip(), "Open image from disk file");
    b.resize(120, 32);
    b.show();
    QSignalSpy in(&b, &TBtnEnh::mouseIn), out(&b, &TBtnEnh::mouseOut), clicked(&b, &TBtnEnh::clicked);
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(&b, &enter);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(in.count(), 1);
    EXPECT_EQ(out.count(), 1);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    // The spy goes on counting, so a total still at 1 after the second click means the disabled
    // button emitted nothing.
    b.setEnabled(false);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

}  // namespace

// With a QApplication running, the segmentation notices are message boxes.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <thread>

#include <gtest/gtest.h>

#include "Alerts.h"

namespace {

TEST(AlertsGui, ShowsAMessageBoxWithCaptionAndText) {
    int argc = 1;
    char name[] = "test_alerts_gui";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons;
    bool owned = true;
    // Closes the box as soon as it is up, so the test never waits for a click.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            owned = box->parentWidget() != nullptr;
            box->accept();
        }
    });
    closer.start(10);
    kelvo::showAlert("-7", "upDiff");
    EXPECT_EQ(title, "upDiff");
    EXPECT_EQ(text, "-7");
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(owned);

    // Off the GUI thread no box may be made: the notice goes to standard error.
    testing::internal::CaptureStderr();
    std::thread([] { kelvo::showAlert("x", "floodFill exception"); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "floodFill exception: x\n");
}

}  // namespace

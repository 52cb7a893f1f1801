// The update button, its hover texts and progress messages, the probe thread's hand-over,
// and one update end to end: published with kelvo-sign, downloaded and finalised from the
// main window, installed by the real KelvoRestart.
#include "BackThread.h"
#include "Installer.h"
#include "Manifest.h"
#include "MainForm.h"
#include "StartUp.h"
#include "Msgloop.h"
#include "TBtnEnh.h"
#include "UpdateNames.h"
#include "UpdateTestSupport.h"
#include "PackageVersion.h"

#include "AppContext.h"
#include "AppTestSupport.h"
#include "KelvoApplication.h"
#include "ui_MainForm.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Tests the predicate before it looks at the clock, so a condition that already holds returns true
// without a single event being handled. The deadline is checked only between passes: a handler
// that blocks inside processEvents, such as one that runs a modal dialog, can carry the wait past
// ms.
template <class Pred>
bool serveUntil(Pred done, int ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Writes each value as it stands, so a line break inside a field would end its line early.
// Security has two spellings here: "plain" for Plain and "tls" for whatever else the config holds.
std::string iniFor(const kelvo::UpdateConfig& c) {
    return "[Server]\nHost=" + c.host + "\nPort=" + std::to_string(c.port) + "\nUser=" + c.user +
           "\nPassword=" + c.password + "\nSecurity=" + (c.security == kelvo::FtpSecurity::Plain ? "plain" : "tls") +
           "\nCaFile=" + c.caFile + "\nLowSpeedLimit=" + std::to_string(c.lowSpeedLimit) +
           "\nLowSpeedTime=" + std::to_string(c.lowSpeedTime) + "\nFileTimeout=" + std::to_string(c.fileTimeout) +
           "\nUpdateTimeout=" + std::to_string(c.updateTimeout) + "\n[Package]\nPublicKey=" + c.publicKey + "\n";
}

// Clicks the update button and serves the window until the download run it started ends.
void clickAndWait(TFormMain& w, int ms = 60000) {
    // The click must have set updateRunning() by the time it returns, because the wait below would
    // otherwise end on its first check and the caller would look at a window whose run had not
    // begun.
    w.BtnEnh0_UpdateClick();
    // A failed ASSERT leaves this helper only. The calling test carries on with its next line, so
    // its own expectations may fail as well after a timeout.
    ASSERT_TRUE(serveUntil([&] { return !w.updateRunning(); }, ms)) << "the download run ends";
}

// Records the progress messages that reach the window.
struct ProgressRecorder : QObject {
    std::vector<int> wParams;
    std::vector<QString> paths;
    std::function<void()> onFirst;
    // Returns false for every event, so the window still receives what is recorded here and
    // updates its label and button as it would without the filter.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == UpdateProgressEvent::eventType()) {
            const auto* m = static_cast<UpdateProgressEvent*>(e);
            wParams.push_back(m->wParam);
            // Only file-starting messages carry a path worth keeping, so the length of paths is
            // the number of files begun, while wParams holds every kind of message in order of
            // arrival.
            if (m->wParam == UpdateProgressEvent::kFileStarting) paths.push_back(m->text);
            // The hook is emptied before it is called. It therefore runs once, even if what it
            // does brings another progress event through this filter.
            if (onFirst) std::exchange(onFirst, nullptr)();
        }
        return false;
    }
};

// A TCP port that accepts connections but never says a word (an FTP server that hangs).
struct SilentServer {
    // There is no accept() anywhere in this struct: the kernel completes connections from the
    // listen backlog by itself, so a client gets its connection and then waits for a greeting.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentServer() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 8);
        // The address was bound with port 0, which lets the kernel pick a free port. getsockname
        // then reads back which one it was, and the client's configuration needs that number.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

}  // namespace

TEST(ProgressMessage, SetsLabelOrProgressAndIgnoresOtherEvents) {
    QString label;
    int progress = -1;
    auto setLabel = [&](const QString& t) { label = t; };
    auto setProgress = [&](int p) { progress = p; };
    // Three messages for three paths through the handler: 8 carries a file name, 9 a percentage,
    // and 7 is neither. The third must still count as handled, since the result depends on the
    // event's type, yet change neither label nor progress.
    UpdateProgressEvent start(8, 0, "/sub/data.txt"), pct(9, 42), other(7, 5);
    EXPECT_EQ(static_cast<int>(UpdateProgressEvent::eventType()), WM_UPDATE_PROGRESS);
    EXPECT_TRUE(ApplicationEventsMessage(&start, setLabel, setProgress));
    EXPECT_EQ(label, "Downloading /sub/data.txt");
    EXPECT_TRUE(ApplicationEventsMessage(&pct, setLabel, setProgress));
    EXPECT_EQ(progress, 42);
    EXPECT_TRUE(ApplicationEventsMessage(&other, setLabel, setProgress));
    QEvent paint(QEvent::Paint);
    EXPECT_FALSE(ApplicationEventsMessage(&paint, setLabel, setProgress));
    EXPECT_EQ(label, "Downloading /sub/data.txt");
    EXPECT_EQ(progress, 42);
}

TEST(ProbeThread, HandsBothLinesOverAndStopsAtOnce) {
    TempDir tmp;
    FtpServer server(tmp.path(), tmp.path());
    QObject receiver;
    QString ram, net;
    QColor color;
    auto* t = new TBackThread(
        false, server.config(), &receiver, [&](const QString& s) { ram = s; },
        [&](const QString& s, const QColor& c) { net = s, color = c; }, 60000);
    // Waiting for the connection line is enough for both, as the RAM line is expected to have been
    // handed over before it. Both callbacks run while serveUntil handles events.
    ASSERT_TRUE(serveUntil([&] { return !net.isEmpty(); }));
    EXPECT_TRUE(ram.startsWith("RAM available ")) << ram.toStdString();
    EXPECT_EQ(net, "Internet connection OK");
    EXPECT_EQ(color, QColor(0, 128, 128));
    t->Terminate();  // asleep for a minute: woken at once
    // The pause passed to the constructor is 60000 ms and this wait allows 2000 ms, so the thread
    // can only pass by being woken from its sleep.
    EXPECT_TRUE(t->wait(2000));
    delete t;

    auto cfg = server.config();
    // A refused log-in has to give the same red line as a missing network: the probe reports
    // whether the update server can be used, not merely reached.
    cfg.password = "wrong";
    // Without this the next wait would see the text of the first probe and return at once.
    net.clear();
    // No RAM callback this time: the thread has to get past its first line without one and still
    // deliver the connection result.
    t = new TBackThread(false, cfg, &receiver, nullptr, [&](const QString& s, const QColor& c) { net = s, color = c; });
    ASSERT_TRUE(serveUntil([&] { return !net.isEmpty(); }));
    EXPECT_EQ(net, "NO INTERNET CONNECTION");
    EXPECT_EQ(color, QColor(255, 0, 0));
    delete t;  // the destructor stops it too
}

TEST(ProbeThread, StopsWhileTheServerHangsAndDropsALateHandOver) {
    SilentServer silent;
    kelvo::UpdateConfig cfg;
    cfg.host = "127.0.0.1";
    cfg.port = silent.port;
    // Declared before the threads, as are the counters they write to, so all of them are destroyed
    // only after the threads that refer to them.
    QObject receiver;
    int ramShown = 0, netShown = 0;
    TBackThread t(
        false, cfg, &receiver, [&](const QString&) { ++ramShown; }, [&](const QString&, const QColor&) { ++netShown; });
    // Once the RAM line has been shown the thread is free to go on to the connection test, which
    // is the place where the stop should find it.
    ASSERT_TRUE(serveUntil([&] { return ramShown == 1; }));
    // Now the log-in waits for a greeting that never comes (connect limit 3 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    t.Terminate();
    // The limit is chosen against the connect limit: of its 3 s about 0.3 s have passed, so a
    // thread that sat it out would need some 2.7 s more and miss the 2.5 s allowed here.
    EXPECT_TRUE(t.wait(2500)) << "aborted through the progress callback";
    // Gives anything still queued its chance to run, so that the zero below means the line was
    // dropped and not merely that nobody had handled events yet.
    QApplication::processEvents();
    EXPECT_EQ(netShown, 0);

    // A hand-over waiting in the queue when the stop comes is never applied.
    int shown = 0;
    TBackThread blocked(
        false, kelvo::UpdateConfig{}, &receiver, [&](const QString&) { ++shown; }, nullptr);
    // A plain sleep and not serveUntil: no events are handled here, so the hand-over stays in the
    // queue until the stop arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the thread now waits on its hand-over
    blocked.Terminate();
    EXPECT_TRUE(blocked.wait(2000)) << "a blocked hand-over does not hold the thread";
    QApplication::processEvents();
    EXPECT_EQ(shown, 0);
}

// The main window in its own program folder (the window tests' fixture: it is the working
// folder the servers inherit too) with a settings file and update.ini; the server's files
// and the keys lie in another folder.
class UpdateWindow : public ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        ::writeFile(dir() / "KelvoExplorer.ini", "[Files]\nLastLoad=Sample.tif\n");
        ::writeFile(pkg() / "KelvoExplorer.ex", std::string(200000, 'k'));
        ::writeFile(pkg() / "sub/data.txt", "data");
    }

    // The method hides the base fixture's member of the same name, hence the qualified access.
    fs::path dir() const { return fs::path(ProgramFolderTest::dir.path().toStdString()); }
    // The package lies in a folder of the same name on the server and, once downloaded, under
    // dir(). Tests that need no download can therefore copy or write the mirror directly.
    fs::path pkg() const { return tmp.path() / "server" / kelvo::kMirrorFolderName; }
    fs::path marker() const { return dir() / kelvo::kUpdateMarkerName; }
    // Overwrites the whole file, so a test can call it again to change the limits between two runs
    // of the same window.
    void useServer(const kelvo::UpdateConfig& cfg) { ::writeFile(dir() / "update.ini", iniFor(cfg)); }

    TempDir tmp;
};

TEST_F(UpdateWindow, HoverWarnsOnlyWithoutConnectionAndAnEmptyLabel) {
    TFormMain w(app);
    w.stopStatusProbe();  // the lines are set by hand here
    showProbeLines(w, QString(), "NO INTERNET CONNECTION", false);
    w.BtnEnh0_UpdateMouseEnter();
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "Requires Internet connection");
    EXPECT_EQ(controlsOf(w)->Label0_Update->palette().color(QPalette::WindowText), QColor(Qt::red));
    w.BtnEnh0_UpdateMouseLeave();
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "");
    EXPECT_EQ(controlsOf(w)->Label0_Update->palette().color(QPalette::WindowText), QColor(Qt::red)) << "red stays";

    // With any text already in the label, neither entering nor leaving may touch it, although the
    // connection line still reports a failure. Clearing it later leaves the good connection as the
    // only reason for showing no warning.
    controlsOf(w)->Label0_Update->setText("Connected");
    w.BtnEnh0_UpdateMouseEnter();
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "Connected");
    w.BtnEnh0_UpdateMouseLeave();
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "Connected");
    controlsOf(w)->Label0_Update->clear();
    showProbeLines(w, QString(), "Internet connection OK", true);
    w.BtnEnh0_UpdateMouseEnter();
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "");
}

TEST_F(UpdateWindow, DownloadArmsTheFinalisationAndIgnoresASecondClick) {
    signPackage(pkg());
    FtpServer server(tmp.path() / "server", tmp.path());
    useServer(server.config());
    TFormMain w(app);
    ProgressRecorder rec;
    w.installEventFilter(&rec);
    // Clicks from inside the delivery of the first progress message, when the run is certain to be
    // under way. A second run started by that click would show up as extra entries in rec.paths.
    rec.onFirst = [&] {
        EXPECT_TRUE(w.updateRunning());
        w.BtnEnh0_UpdateClick();  // during the run: does nothing
    };
    w.BtnEnh0_UpdateClick();
    EXPECT_TRUE(w.updateRunning()) << "the download runs beside the window's event loop";
    ASSERT_TRUE(serveUntil([&] { return !w.updateRunning(); }, 60000));
    EXPECT_EQ(controlsOf(w)->BtnEnh0_Update->caption(), "Finalize update");
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "Click Finalize ... to complete update");
    EXPECT_TRUE(fs::exists(marker()));
    // The two files written by SetUp plus the manifest and its signature make four.
    EXPECT_EQ(rec.paths.size(), 4u) << "one run only";
    EXPECT_NE(std::find(rec.wParams.begin(), rec.wParams.end(), 9), rec.wParams.end());
    EXPECT_EQ(controlsOf(w)->BtnEnh0_Update->progress(), 100);

    // Opened while the first window still exists: the caption can only come from the marker in the
    // folder, as nothing was clicked in this one.
    TFormMain again(app);  // a new start with the marker
    EXPECT_EQ(controlsOf(again)->BtnEnh0_Update->caption(), "Finalize update");
}

TEST_F(UpdateWindow, RunWithoutNewFilesLeavesTheButtonAlone) {
    FtpServer server(tmp.path() / "server", tmp.path());
    signPackage(pkg());
    useServer(server.config());
    {
        // The first run fills the mirror and leaves the marker. The inner scope ends that window,
        // so the second one below starts from the folder's contents alone.
        TFormMain first(app);
        clickAndWait(first);
    }
    // With the marker in place the new window would offer "Finalize update", and the click would
    // finalise instead of asking the server for files.
    fs::remove(marker());  // a start without the marker, everything already in the mirror
    TFormMain w(app);
    clickAndWait(w);
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "No update available at this moment");
    EXPECT_EQ(controlsOf(w)->BtnEnh0_Update->caption(), "Try update");
    EXPECT_FALSE(fs::exists(marker()));
}

// A server that sends a few bytes a second: the window is served all the while (timers run,
// progress arrives), and the low-speed limit of update.ini ends the run.
TEST_F(UpdateWindow, SlowTransferKeepsTheWindowServedUntilItsLimit) {
    signPackage(pkg());
    FtpServer server(tmp.path() / "server", tmp.path(), {false, false, {}, false, 40});
    auto cfg = server.config();
    // The run must end after two seconds below 1000 bytes a second. The server's few bytes a
    // second stay far under that, and the 200000-byte main file cannot finish first.
    cfg.lowSpeedLimit = 1000;
    cfg.lowSpeedTime = 2;
    useServer(cfg);
    TFormMain w(app);
    w.show();
    ProgressRecorder rec;
    w.installEventFilter(&rec);
    int ticks = 0;
    QTimer timer;
    // Adds a bool, so only ticks that fall within the run are counted. Two seconds at 100 ms would
    // allow about 20; asking for 5 leaves room for a slow machine but not for a window that was
    // blocked.
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks += w.updateRunning(); });
    timer.start(100);
    clickAndWait(w);
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "Problem downloading files");
    EXPECT_EQ(controlsOf(w)->BtnEnh0_Update->caption(), "Try update");
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_GE(ticks, 5) << "a 100 ms timer during two seconds of stalled transfer";
    EXPECT_GE(std::count(rec.wParams.begin(), rec.wParams.end(), 9), 5);
}

// The download runs beside the window: a modal dialog opened during it does not pause it,
// and the whole run ends by its own limit although the server keeps sending. Cancel, shown
// only while a run is under way, stops one at once.
TEST_F(UpdateWindow, ADialogDoesNotPauseTheRunWhichEndsByItsLimitOrByCancel) {
    signPackage(pkg());
    // The same option as in the slow-transfer test, set 500 times higher: data keeps flowing, so
    // the run has to be ended by its overall limit, updateTimeout, and not by a low speed.
    FtpServer server(tmp.path() / "server", tmp.path(), {false, false, {}, false, 20000});
    auto cfg = server.config();
    cfg.updateTimeout = 2;
    useServer(cfg);
    TFormMain w(app);
    w.show();
    auto* cancel = w.findChild<TBtnEnh*>("BtnEnh0_UpdateCancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isVisible());
    bool endedInDialog = false;
    // The zero timer fires only once events are handled, which is after the click below. The
    // dialog then opens inside serveUntil and runs its own nested event loop while the download
    // goes on.
    QTimer::singleShot(0, &w, [&] {
        QDialog dialog(&w);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Polls from within the dialog's loop and closes it when the run is over. This proves
            // that the run's end was reached without the dialog having to close first.
            if (w.updateRunning()) return;
            endedInDialog = true;
            dialog.accept();
        });
        poll.start(50);
        // A way out if the run never ends: after 30 s the dialog is rejected, endedInDialog stays
        // false and the test fails instead of hanging.
        QTimer::singleShot(30000, &dialog, &QDialog::reject);
        dialog.exec();
    });
    w.BtnEnh0_UpdateClick();
    EXPECT_TRUE(cancel->isVisible());
    ASSERT_TRUE(serveUntil([&] { return !w.updateRunning(); }, 40000));
    EXPECT_TRUE(endedInDialog) << "the run ended while the modal dialog was open";
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "Update stopped: it took longer than its limit of 2 s");
    EXPECT_EQ(controlsOf(w)->BtnEnh0_Update->caption(), "Try update");
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(fs::exists(marker()));

    // The window is kept and only update.ini changes, so the new limit counts only if the click
    // reads the file again. With 1800 s the limit cannot be what ends the second run.
    cfg.updateTimeout = 1800;
    useServer(cfg);
    w.BtnEnh0_UpdateClick();
    ASSERT_TRUE(w.updateRunning());
    // Cancel is pressed only after a file has been announced, so it has to interrupt a transfer
    // and not just a run that is still connecting.
    ASSERT_TRUE(serveUntil([&] { return controlsOf(w)->Label0_Update->text().startsWith("Downloading "); }));
    cancel->click();
    ASSERT_TRUE(serveUntil([&] { return !w.updateRunning(); }, 5000)) << "cancelled within moments";
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "Update cancelled");
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(fs::exists(marker()));
}

// Closing the window in the middle of a transfer that the server holds open: the window
// closes within moments, long before the transfer's own limits, and keeps nothing half.
TEST_F(UpdateWindow, ClosingDuringAStalledTransferEndsTheRunAtOnce) {
    signPackage(pkg());
    FtpServer::Options options;
    options.hostile = "stall-data";
    FtpServer server(tmp.path() / "server", tmp.path(), options);
    useServer(server.config());  // low-speed window 30 s, file limit 900 s
    TFormMain w(app);
    w.show();
    w.BtnEnh0_UpdateClick();
    ASSERT_TRUE(serveUntil([&] { return controlsOf(w)->Label0_Update->text().startsWith("Downloading "); }));
    // Timed around close() alone, which returns only after the window has dealt with the run. Ten
    // seconds is well under the 30 s low-speed window, so a close that waited for the transfer to
    // time out would fail.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(w.close());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(dir() / kelvo::kMirrorFolderName / "KelvoExplorer.ex"));
    // The iterator throws if the mirror folder is missing, so the test also relies on the
    // interrupted run having created it. Partial downloads would be recognised by ".part" in their
    // names.
    for (const auto& e : fs::recursive_directory_iterator(dir() / kelvo::kMirrorFolderName))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(UpdateWindow, FinalisingRefusesATamperedOrOlderMirrorAndStaysOpen) {
    kelvo::UpdateConfig none;
    none.host = "127.0.0.1";
    // Nothing listens on this port, so a finalisation that tried to connect would fail with
    // another text than the ones expected below.
    none.port = unusedPort();  // the finalisation must not need the server
    none.publicKey = publisher().publicHex;
    useServer(none);
    const struct {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::string text;
    } cases[] = {
        {"tampered",
         [](const fs::path& m) {
             // Signing comes first, so the manifest describes the original file. "data" has 4
             // bytes and "tampered" 8, which is why the size check reports it before any
             // comparison of contents is needed.
             signPackage(m);
             ::writeFile(m / "sub/data.txt", "tampered");
         },
         "Update refused: the package failed its size check (sub/data.txt)"},
        {"unsigned",
         [](const fs::path& m) {
             // Only the signature is replaced after signing. The files still agree with the
             // manifest, so the refusal has to come from the signature itself.
             signPackage(m);
             ::writeFile(m / kelvo::kSignatureName, std::string(128, '0') + "\n");
         },
         "Update refused: the package failed its signature check"},
        {"older", [](const fs::path& m) { signPackage(m, "1.0"); },
         std::string("Update refused: version 1.0 is not newer than the installed ") + kelvo::programVersion()},
        {"no main program",
         [](const fs::path& m) {
             // Removed before signing, unlike the changes above: the signature and the file list
             // are in order, and only the rule that a package needs a main program can refuse it.
             fs::remove(m / "KelvoExplorer.ex");
             signPackage(m);
         },
         "Update refused: the package carries no main program"},
    };
    for (const auto& c : cases) {
        const fs::path mirror = dir() / kelvo::kMirrorFolderName;
        // Each case starts from a fresh copy of the server's package, so damage done by one case
        // cannot cause the refusal expected in the next.
        fs::remove_all(mirror);
        fs::copy(pkg(), mirror, fs::copy_options::recursive);
        ::writeFile(mirror / "KelvoRestart.ex", "#!/bin/sh\n");
        // Runs after the restarter has been added, so it is part of what gets signed and is not
        // itself a reason for refusal. The marker follows before the window is built, because the
        // window picks its caption from it at the start.
        c.prepare(mirror);
        ::writeFile(marker(), "");
        TFormMain w(app);
        w.show();
        w.finalizeDelayMs = 0;
        ASSERT_EQ(controlsOf(w)->BtnEnh0_Update->caption(), "Finalize update") << c.what;
        w.BtnEnh0_UpdateClick();
        EXPECT_TRUE(w.isVisible()) << c.what;
        // Read straight after the click with no events served in between: the check and its
        // refusal happen within the click.
        EXPECT_EQ(controlsOf(w)->Label0_Update->text().toStdString(), c.text) << c.what;
        EXPECT_EQ(controlsOf(w)->BtnEnh0_Update->caption(), "Try update") << c.what;
        // A refusal also removes the marker. The button returns to "Try update", and a later start
        // will not offer the same package again.
        EXPECT_FALSE(fs::exists(marker())) << c.what;
        EXPECT_FALSE(fs::exists(dir() / kelvo::kRestarterName))
            << c.what << ": the delivered restarter is not put in place";
    }
}

// A restarter killed in the middle of its renames: the next start of the main program puts
// the old version back whole and still offers the finalisation.
TEST_F(UpdateWindow, StartAfterAKilledInstallationRollsItBack) {
    ::writeFile(dir() / kelvo::kMainProgramName, "old main");
    ::writeFile(dir() / "RefPatterns/Pattern01.tif", "old pattern");
    const fs::path mirror = dir() / kelvo::kMirrorFolderName;
    ::writeFile(mirror / "KelvoExplorer.ex", "new main");
    ::writeFile(mirror / "RefPatterns/Pattern01.tif", "new pattern");
    ::writeFile(mirror / "csvcnv.ex", "new converter");
    signPackage(mirror);
    ::writeFile(marker(), "");
    // The first step that leaves a mix of old and new files.
    bool mixed = false;
    const TempDir copies;
    // Tries the kill at step 1, 2, 3 and so on, each time on a new copy of the untouched folder,
    // until one leaves old and new files side by side. No step number is fixed, so the test
    // survives a change in the order of the renames.
    for (int k = 1; k < 50 && !mixed; ++k) {
        const fs::path d = copies.path() / std::to_string(k);
        fs::copy(dir(), d, fs::copy_options::recursive);
        ASSERT_TRUE(installKilledAt(d, publisher().publicHex, k)) << "no mixed state before the end";
        // True when exactly one of the two files is new. Pattern new and main program old gives
        // true != false, so mixed; both old or both new gives equal sides, and the search goes on.
        mixed = (::readFile(d / "RefPatterns/Pattern01.tif") == "new pattern") !=
                (::readFile(d / kelvo::kMainProgramName) == "new main");
        if (mixed) {
            // The killed copy takes the place of the program folder, marker and mirror included,
            // because the start that follows works on dir().
            fs::remove_all(dir());
            fs::copy(d, dir(), fs::copy_options::recursive);
        }
    }
    ASSERT_TRUE(mixed);
    // Called before the window is built, as the roll-back must be complete before the window reads
    // the folder. An empty string means there is nothing to report.
    EXPECT_EQ(finishUpdateAtStart(app), "") << "rolled back without a problem";
    TFormMain w(app);
    EXPECT_EQ(::readFile(dir() / kelvo::kMainProgramName), "old main");
    EXPECT_EQ(::readFile(dir() / "RefPatterns/Pattern01.tif"), "old pattern");
    // The old version had no converter, so undoing the installation means removing this file, not
    // restoring an earlier one.
    EXPECT_FALSE(fs::exists(dir() / "csvcnv.ex"));
    EXPECT_FALSE(fs::exists(dir() / "csvcnv")) << "the start does not move a half-installed converter in";
    EXPECT_EQ(controlsOf(w)->BtnEnh0_Update->caption(), "Finalize update");
}

// A package without a main program would be refused at every step: kelvo-sign does not
// sign it, and does not pass one signed otherwise.
TEST(SignTool, RefusesAPackageWithoutMainProgram) {
    TempDir t;
    const fs::path key = t.path() / "publisher.key", pkg = t.path() / "pkg";
    ::writeFile(pkg / "RefPatterns/Pattern01.tif", "pattern");
    ::writeFile(key, publisher().privatePem);
    QProcess p;
    p.start(KELVO_SIGN_TOOL, {"sign", QString::fromStdString(pkg.string()), QString::fromStdString(key.string()),
                              QString::fromStdString(newerVersion())});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(p.readAllStandardError().indexOf("no main program"), -1);
    EXPECT_FALSE(fs::exists(pkg / kelvo::kManifestName));
    // The test helper signs without asking for a main program, which gives verify a properly
    // signed package that it must still turn down.
    signPackage(pkg);
    p.start(KELVO_SIGN_TOOL,
            {"verify", QString::fromStdString(pkg.string()), QString::fromStdString(publisher().publicHex)});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_NE(p.readAllStandardError().indexOf("no main program"), -1);
}

// What the start could not roll back goes to the update line, unless the update's marker
// has put its own text there (which is newer).
TEST_F(UpdateWindow, AFailedRollBackIsShownUnlessTheMarkerSpeaks) {
    {
        // No marker yet, so the label is free and the problem is shown as given.
        TFormMain w(app);
        w.showUpdateProblem("Update problem: a file stayed half installed");
        EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "Update problem: a file stayed half installed");
    }
    ::writeFile(marker(), "");
    TFormMain w(app);
    w.showUpdateProblem("Update problem: a file stayed half installed");
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "Click Finalize ... to complete update");
    // An empty text is what a clean start passes on. It must leave the label alone and not blank
    // it.
    w.showUpdateProblem("");
    EXPECT_EQ(controlsOf(w)->Label0_Update->text(), "Click Finalize ... to complete update");
}

TEST_F(UpdateWindow, StartShowsWhyTheRestarterRefusedThePackageOnce) {
    ::writeFile(dir() / kelvo::kUpdateFailedNoteName, std::string(kelvo::kNoMainProgramText) + "\n");
    {
        TFormMain w(app);
        // The note was written with a line break at its end and the label is expected without one,
        // so the text is trimmed when read.
        EXPECT_EQ(controlsOf(w)->Label0_Update->text().toStdString(),
                  std::string("Update not installed: ") + kelvo::kNoMainProgramText);
        EXPECT_EQ(controlsOf(w)->BtnEnh0_Update->caption(), "Try update");
    }
    // The first start used the note up; this one finds none and shows an empty line.
    TFormMain again(app);
    EXPECT_EQ(controlsOf(again)->Label0_Update->text(), "");
}

// Published with kelvo-sign, downloaded and finalised by the window, installed by the real
// restarter, which ends the old main program of the folder and starts the new one.
TEST_F(UpdateWindow, EndToEndUpdate) {
    const fs::path keyFile = tmp.path() / "publisher.key";
    QProcess keygen;
    keygen.start(KELVO_SIGN_TOOL, {"keygen", QString::fromStdString(keyFile.string())});
    ASSERT_TRUE(keygen.waitForFinished(10000));
    ASSERT_EQ(keygen.exitCode(), 0);
    // The tool prints the key as a name, an equals sign and the value. section('=', 1) keeps what
    // follows the first sign, after trimmed() has taken off the line break.
    const QString publicKey = QString::fromUtf8(keygen.readAllStandardOutput()).trimmed().section('=', 1);
    // The private key must be readable and writable by its owner alone.
    EXPECT_EQ(fs::status(keyFile).permissions(), fs::perms(0600));

    ::writeFile(pkg() / "KelvoExplorer.ex", "#!/bin/sh\necho v2 > \"$(dirname \"$0\")/v2-running\"\n");
    fs::copy_file(KELVO_RESTART_PROGRAM, pkg() / "KelvoRestart.ex");
    ::writeFile(pkg() / "RefPatterns/Pattern16.tif", "pattern");
    // Joins standard output and error, so the searches below find a message on either. The exit
    // codes tell two kinds of failure apart: 2 for a call with missing arguments, 1 for a refused
    // package or version.
    const auto tool = [&](const QStringList& args, std::string* out = nullptr) {
        QProcess p;
        p.start(KELVO_SIGN_TOOL, args);
        p.waitForFinished(10000);
        if (out) *out = (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
        return p.exitCode();
    };
    const QString pkgArg = QString::fromStdString(pkg().string()), keyArg = QString::fromStdString(keyFile.string());
    const QString version = QString::fromStdString(newerVersion());
    std::string out;
    EXPECT_EQ(tool({"sign", pkgArg, keyArg}, &out), 2) << "a package needs its version";
    EXPECT_NE(out.find("sign FOLDER KEYFILE VERSION"), std::string::npos) << out;
    EXPECT_EQ(tool({"sign", pkgArg, keyArg, "2.0-beta"}, &out), 1);
    EXPECT_NE(out.find("is no version"), std::string::npos) << out;
    // Neither failed call may leave a manifest behind, since the folder would then look signed.
    EXPECT_FALSE(fs::exists(pkg() / kelvo::kManifestName));
    ASSERT_EQ(tool({"sign", pkgArg, keyArg, version}, &out), 0) << out;
    // Four files: the main program, the restarter, the pattern and sub/data.txt from SetUp. The
    // manifest and signature are not counted.
    EXPECT_NE(out.find("signed 4 files of version " + version.toStdString()), std::string::npos) << out;
    EXPECT_EQ(tool({"verify", pkgArg, publicKey, kelvo::programVersion()}, &out), 0) << out;
    EXPECT_EQ(tool({"verify", pkgArg, publicKey, version}, &out), 1) << "not newer than itself";
    EXPECT_NE(out.find("not newer"), std::string::npos) << out;

    FtpServer server(tmp.path() / "server", tmp.path(), {true, false, {}});
    // Uses the key that keygen has just printed instead of the test publisher's, so the window
    // accepts only what this run of the tool signed.
    useServer(server.config(publicKey.toStdString()));
    // The old main program of this folder, running.
    fs::copy_file("/bin/sleep", dir() / kelvo::kMainProgramName);
    QProcess old;
    old.start(QString::fromStdString((dir() / kelvo::kMainProgramName).string()), {"60"});
    ASSERT_TRUE(old.waitForStarted());

    {
        TFormMain w(app);
        w.show();
        w.finalizeDelayMs = 0;
        clickAndWait(w);
        ASSERT_EQ(controlsOf(w)->BtnEnh0_Update->caption(), "Finalize update")
            << controlsOf(w)->Label0_Update->text().toStdString();
        w.BtnEnh0_UpdateClick();
        EXPECT_FALSE(w.isVisible()) << "the main window closes for the restarter";
    }
    EXPECT_TRUE(fs::exists(dir() / kelvo::kRestarterName));
    EXPECT_TRUE(old.waitForFinished(20000)) << "the restarter ended the old main program";
    // The new main program is a script that writes this file next to itself. The file therefore
    // shows that it was started from the program folder, not just copied there.
    ASSERT_TRUE(serveUntil([&] { return fs::exists(dir() / "v2-running"); }, 30000)) << "the new main program runs";
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_EQ(::readFile(dir() / "RefPatterns/Pattern16.tif"), "pattern");
    EXPECT_EQ(::readFile(dir() / kelvo::kMainProgramName).substr(0, 9), "#!/bin/sh");
}

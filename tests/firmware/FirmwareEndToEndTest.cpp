// A firmware update as a user has it: the program connects to a meter by its number, its home page
// opens the firmware page, the check goes to the firmware server (the HTTPS test server), the update
// goes through the meter's bootloader with its progress shown, and the server hears of it. Then the
// same with bursts that fail now and then, with bursts that always fail, with the page closed while a
// check is still running, with the window closed during the upload, and with a new connection made
// while the report of an upload is still under way.
#include "FirmwareSession.h"

#include "firmware/FirmwareUpload.h"

#include <QUuid>

using apptest::WindowRig;
using firmwaretest::Session;
using support::HttpsTestServer;

namespace {

TEST(FirmwareEndToEndTest, CheckUpdateWatchTheProgressAndTheServerHearsOfIt)
{
    struct Case
    {
        const char* name;
        int burstFailures; // injected once the upload runs
        bool succeeds;
    };
    const Case cases[] = {
        {"every burst goes through", 0, true},
        {"a few bursts fail and are sent again", 4, true},
        {"a burst fails every retry", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        ASSERT_TRUE(session.openFirmwarePage());
        QPointer<QWidget> page = session.rig.currentPage();
        ASSERT_TRUE(session.checkAndUpdate());

        // Into the bootloader, then the upload with its box.
        ASSERT_TRUE(session.rig.runUntil(
            [&] {
                return session.progressBox() != nullptr &&
                       session.progressBox()->labelText() == "Uploading Firmware";
            },
            3000));
        session.rig.bench.stick()->chip().failBursts(c.burstFailures);
        QPointer<QProgressDialog> box = session.progressBox();
        // What the box shows while the user sees it: once closed it reads -1 until it is deleted.
        std::vector<int> shown;
        ASSERT_TRUE(session.rig.runUntil(
            [&] {
                if (!box.isNull() && box->isVisible() && (shown.empty() || shown.back() != box->value())) {
                    shown.push_back(box->value());
                    if (box->value() >= 40) {
                        session.shot("firmware-5-uploading");
                    }
                }
                return box.isNull();
            },
            30000));
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));

        if (c.succeeds) {
            EXPECT_GT(shown.size(), 5u) << "the progress moves as the upload goes";
            ASSERT_TRUE(session.live([&] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    auto* reporting = qobject_cast<QProgressDialog*>(widget);
                    if (reporting != nullptr && reporting->isVisible() &&
                        reporting->labelText() == "Reporting successful upload") {
                        session.shot("firmware-6-reporting");
                    }
                }
                return session.rig.stack()->count() == 2;
            })) << "the report, then back";
            // The message stays on the window after the page has gone, seen once the report's box
            // has gone from above it.
            ASSERT_TRUE(session.live([&] { return session.seen("Success!") > 0; }, 10000));
            EXPECT_EQ(session.seen("Success!"), 1);
            EXPECT_EQ(session.seen("Failed"), 0);
            EXPECT_EQ(session.applicationArea(), session.expectedArea());
            const HttpsTestServer::Request& report = session.server.requests().last();
            EXPECT_EQ(report.path, "/rss");
            // The installation, the meter by its serial number, the image.
            const QList<QByteArray> fields = report.body.split(',');
            ASSERT_EQ(fields.size(), 4);
            const QUuid installation =
                QUuid::fromString(QString::fromStdString(support::readFile(session.rig.folder.file("uuid"))));
            EXPECT_EQ(fields[0], installation.toString(QUuid::WithoutBraces).toUpper().toLatin1());
            EXPECT_EQ(fields[1], QByteArray::number(session.meter->product.serialNumber));
            EXPECT_EQ(fields[2], "release31.pmimg");
            // The page leaves the stack at once; its deletion is deferred to a later turn of the loop.
            EXPECT_TRUE(session.live([&] { return page.isNull(); }, 10000));
        } else {
            session.rig.tick(5);
            EXPECT_EQ(session.seen("Failed"), 1);
            EXPECT_EQ(session.seen("Success!"), 0);
            EXPECT_EQ(session.server.requests().size(), 2) << "the catalogue and the image, no report";
            EXPECT_FALSE(page.isNull());
            EXPECT_NE(session.applicationArea(), session.expectedArea());
        }
    }
}

// The user cancels the upload's box and goes back while the upload runs: the upload is the window's,
// so the result is still shown and a successful upload is reported, once, also to a server that
// closes the connection without an answer; then the window goes back to its first pages.
TEST(FirmwareEndToEndTest, CancelThenBackDuringTheUploadStillShowsTheResultAndReportsIt)
{
    for (const bool serverCloses : {false, true}) {
        SCOPED_TRACE(serverCloses ? "the server closes the connection" : "the server answers");
        Session session;
        session.rig.boxes.press("Disconnected", "OK");
        ASSERT_TRUE(session.openFirmwarePage());
        QPointer<QWidget> page = session.rig.currentPage();
        ASSERT_TRUE(session.checkAndUpdate());
        const qsizetype requestsBefore = session.server.requests().size();
        if (serverCloses) {
            HttpsTestServer::Response closed;
            closed.fault = HttpsTestServer::Response::Fault::CloseConnection;
            session.server.setResponse("/rss", closed);
        }
        ASSERT_TRUE(session.rig.runUntil(
            [&] {
                return session.progressBox() != nullptr &&
                       session.progressBox()->labelText() == "Uploading Firmware";
            },
            3000));

        ASSERT_TRUE(support::clickButton(session.progressBox(), "Cancel"));
        session.rig.button("backButton")->click();
        WindowRig::flush();
        EXPECT_TRUE(page.isNull());
        EXPECT_EQ(session.rig.currentPageClass(), "Sensor");

        ASSERT_TRUE(session.live([&] { return session.seen("Success!") > 0; }));
        ASSERT_TRUE(session.live([&] { return session.rig.stack()->count() == 2; }))
            << "the report, then back";
        EXPECT_EQ(session.applicationArea(), session.expectedArea());
        EXPECT_EQ(session.seen("Failed"), 0);
        ASSERT_EQ(session.server.requests().size(), requestsBefore + 1) << "one report, posted once";
        EXPECT_EQ(session.server.requests().last().body.split(',').value(2), "release31.pmimg");
        if (serverCloses) {
            // Once the success box is closed.
            EXPECT_TRUE(session.live([&] { return session.seen("Network Error") > 0; }, 10000));
        }
        EXPECT_EQ(session.seen("Network Error"), serverCloses ? 1 : 0);
        EXPECT_EQ(session.seen("Disconnected"), 0);
    }
}

// The same with the home page's time at a real stick's pace. The simulated stick takes a burst at
// once, so its whole upload lasts some 6 s of its time, where a real one takes some 27 s: longer than
// the home page waits for the meter's cadence mode (5 s, then 5 s more), which a meter in its
// bootloader never sends. So the home page's timers are moved 12 s on while the upload has only
// begun. The upload holds the connection: the home page judges nothing meanwhile and asks again once
// the upload is over. After a success the window goes back; after a failure the meter, still in its
// bootloader, is found lost.
TEST(FirmwareEndToEndTest, CancelThenBackLetsAnUploadOutlastTheHomePagesWaitAndEnd)
{
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "the upload succeeds" : "every burst fails");
        Session session;
        session.rig.boxes.press("Disconnected", "OK");
        ASSERT_TRUE(session.openFirmwarePage());
        ASSERT_TRUE(session.checkAndUpdate());
        ASSERT_TRUE(session.rig.runUntil(
            [&] {
                return session.progressBox() != nullptr &&
                       session.progressBox()->labelText() == "Uploading Firmware";
            },
            3000));
        ASSERT_TRUE(support::clickButton(session.progressBox(), "Cancel"));
        session.rig.button("backButton")->click();
        WindowRig::flush();
        ASSERT_EQ(session.rig.currentPageClass(), "Sensor");

        apptest::PageTimers timers(session.rig.stack());
        const auto ended = [&] { return session.seen("Success!") + session.seen("Failed") > 0; };
        for (int second = 0; second < 12; ++second) {
            timers.advance(1000);
            session.rig.tick();
        }
        ASSERT_FALSE(ended()) << "the upload is still under way";
        EXPECT_EQ(session.seen("Disconnected"), 0) << "judged lost while the upload ran";
        if (!succeeds) {
            session.rig.bench.stick()->chip().failBursts(1000);
        }
        // From here at the pump's pace: 33 ms a tick.
        const auto pumpUntil = [&](const std::function<bool()>& done, int ticks) {
            return session.rig.runUntil(
                [&] {
                    timers.advance(33);
                    return done();
                },
                ticks);
        };
        ASSERT_TRUE(pumpUntil([&] { return ended() || session.seen("Disconnected") > 0; }, 3000));
        EXPECT_EQ(session.seen("Disconnected"), 0) << "judged lost while the upload ran";
        if (succeeds) {
            EXPECT_EQ(session.seen("Success!"), 1);
            EXPECT_EQ(session.seen("Failed"), 0);
            EXPECT_EQ(session.applicationArea(), session.expectedArea());
            ASSERT_TRUE(session.live([&] { return session.rig.stack()->count() == 2; }))
                << "the report, then back";
            EXPECT_EQ(session.server.requests().last().body.split(',').value(2), "release31.pmimg");
        } else {
            EXPECT_EQ(session.seen("Failed"), 1);
            // Asked again once the upload is over; the bootloader answers nothing.
            ASSERT_TRUE(pumpUntil([&] { return session.seen("Disconnected") > 0; }, 600));
            EXPECT_TRUE(session.rig.logged("Sensor::holdReleased verifying the power meter again"));
        }
    }
}

// The user closes the window while the upload writes the meter, its box cancelled: the window asks
// first, in the firmware page's words. Kept, the upload ends as ever; closed anyway, the log says the
// meter was left in its bootloader.
TEST(FirmwareEndToEndTest, ClosingTheWindowDuringTheUploadAsksFirst)
{
    struct Case
    {
        const char* name;
        const char* answer;
        bool closes;
    };
    const Case cases[] = {
        {"the user keeps the update", "Cancel", false},
        {"the user closes anyway", "Close", true},
    };
    const std::string leftInBootloader = "Pelotune::closeEvent closed during a firmware upload: the power meter "
                                         "was left in its bootloader, the next connection to it updates it again";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        session.rig.boxes.press("Uploading Firmware", c.answer);
        ASSERT_TRUE(session.openFirmwarePage());
        ASSERT_TRUE(session.checkAndUpdate());
        ASSERT_TRUE(session.rig.runUntil(
            [&] {
                return session.progressBox() != nullptr &&
                       session.progressBox()->labelText() == "Uploading Firmware" &&
                       session.progressBox()->value() >= 20;
            },
            3000));
        ASSERT_TRUE(support::clickButton(session.progressBox(), "Cancel"));

        EXPECT_FALSE(session.rig.window->close()) << "closed without a word";
        // A second close while the question is up asks nothing more.
        EXPECT_FALSE(session.rig.window->close());
        if (c.closes) {
            // The question as the user reads it, before it is answered.
            session.rig.boxes.beforeAnswer = [&](QWidget* box) {
                if (box->windowTitle() == "Uploading Firmware") {
                    session.shot("firmware-9-close-during-upload");
                }
            };
        }
        ASSERT_TRUE(session.rig.runUntil([&] { return session.seen("Uploading Firmware") > 0; }, 10));
        EXPECT_EQ(session.rig.boxes.boxes("Uploading Firmware")[0].text,
                  "Firmware is being uploaded to the power meter. If Pelotune is closed now, the firmware "
                  "will not be uploaded and the power meter will stay in its bootloader until it is updated "
                  "again.\n\nClose Pelotune anyway?");
        session.rig.tick(3);
        EXPECT_EQ(session.seen("Uploading Firmware"), 1);

        if (c.closes) {
            EXPECT_TRUE(session.rig.runUntil([&] { return !session.rig.window->isVisible(); }, 5));
            EXPECT_TRUE(session.rig.logged(leftInBootloader));
            EXPECT_EQ(session.seen("Success!"), 0);
            EXPECT_NE(session.applicationArea(), session.expectedArea()) << "the upload had not ended";
        } else {
            EXPECT_TRUE(session.rig.window->isVisible());
            ASSERT_TRUE(session.live([&] { return session.seen("Success!") > 0; }));
            EXPECT_EQ(session.applicationArea(), session.expectedArea());
            EXPECT_FALSE(session.rig.logged(leftInBootloader));
            // Once the upload is over, the window closes without a question.
            ASSERT_TRUE(session.live([&] { return session.rig.stack()->count() == 2; }));
            EXPECT_TRUE(session.rig.window->close());
            EXPECT_EQ(session.seen("Uploading Firmware"), 1);
        }
    }
}

// A successful upload still reports to a slow server while the user connects to the meter again:
// that report holds nothing of the new connection. Its Firmware page left, the home page judges its
// meter again at once, and the report's end leaves the new connection standing.
TEST(FirmwareEndToEndTest, AReportStillUnderWayHoldsNothingOfTheNextConnection)
{
    Session session;
    session.rig.boxes.press("Disconnected", "OK");
    ASSERT_TRUE(session.openFirmwarePage());
    ASSERT_TRUE(session.checkAndUpdate());
    HttpsTestServer::Response slow;
    slow.body = "<rss/>";
    slow.delayMs = 8000;
    session.server.setResponse("/rss", slow);
    ASSERT_TRUE(session.live([&] { return session.seen("Success!") > 0; }));
    // The meter runs its new firmware.
    ASSERT_TRUE(session.live([&] { return !session.firmware->inBootloader() && !session.meter->silent(); }));
    const auto reporting = [&] {
        return !session.rig.window->findChildren<FirmwareUpload*>(QString(), Qt::FindDirectChildrenOnly)
                    .isEmpty();
    };
    ASSERT_TRUE(reporting());

    // The report's box cancelled, back to the menu, and the meter, which runs its new firmware, opened
    // again.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QProgressDialog*>(widget);
        if (box != nullptr && box->isVisible() && box->labelText() == "Reporting successful upload") {
            ASSERT_TRUE(support::clickButton(box, "Cancel"));
        }
    }
    session.rig.window->allBack();
    WindowRig::flush();
    // The old channel is let go over the next turns of the pump.
    session.rig.tick(10);
    ASSERT_EQ(session.rig.stack()->count(), 2);
    ASSERT_TRUE(session.openFirmwarePage());
    ASSERT_TRUE(reporting()) << "the server is still slow";
    QPointer<ConnectionWatchdog> watch = session.rig.window->meterWatch();
    ASSERT_FALSE(watch.isNull());
    EXPECT_TRUE(watch->held()) << "the Firmware page holds its own connection";

    session.rig.button("backButton")->click();
    WindowRig::flush();
    ASSERT_EQ(session.rig.currentPageClass(), "Sensor");
    EXPECT_FALSE(watch->held()) << "the home page judges its meter at once";

    ASSERT_TRUE(session.live([&] { return !reporting(); }, 60000));
    session.rig.tick(5);
    EXPECT_EQ(session.rig.stack()->count(), 3) << "the old report's end took the new connection down";
    EXPECT_EQ(session.rig.currentPageClass(), "Sensor");
    EXPECT_TRUE(session.rig.logged("Firmware::reportComplete the upload's connection has ended, the new one stays"));
}

// The user leaves the page while the server is still slow to answer: the job is ended with the page,
// nothing comes back to it, and the program goes on.
TEST(FirmwareEndToEndTest, ThePageClosedWhileACheckRunsTakesItsJobWithIt)
{
    Session session;
    HttpsTestServer::Response slow;
    slow.body = "<rss/>";
    slow.delayMs = 3000;
    session.server.setResponse("/rss", slow);
    ASSERT_TRUE(session.openFirmwarePage());
    QPointer<QWidget> page = session.rig.currentPage();
    QPushButton* check = session.pageButton("checkButton");
    ASSERT_TRUE(session.rig.runUntil([&] { return check->isEnabled(); }, 600));
    check->click();
    ASSERT_TRUE(session.live([&] { return !session.server.requests().isEmpty(); }));

    session.rig.window->backClicked();
    session.rig.tick();
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(session.rig.currentPageClass(), "Sensor");

    // Past the server's late answer: nothing arrives, nothing is shown.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(session.live([&] { return clock.elapsed() > 3500; }));
    EXPECT_EQ(session.seen("Network Error"), 0);
    EXPECT_FALSE(session.rig.logged("FirmwareChecker::rssFinished"));
}

} // namespace

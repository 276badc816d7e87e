#include "app/Diagnostics.h"

#include "MeterBench.h"
#include "PageWalk.h"
#include "Screenshot.h"

#include <QDesktopServices>
#include <QPointer>
#include <QMessageBox>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using apptest::FixedFields;
using apptest::MeterBench;
using apptest::slopeBytes;
using support::Bytes;

// A device whose decoder the test fills, with the page made for it but not shown; or, `checking`,
// a meter opened with the page shown until the meter runs in the check's setting, its decoder then
// filled by the test.
struct FieldsBench : MeterBench
{
    explicit FieldsBench(int hardware = 44, int software = 30, int model = 2, bool checking = false)
    {
        if (checking) {
            meter.product.hardwareRevision = hardware;
            meter.product.softwareRevision = software;
            meter.product.model = model;
            openMeter();
            push(new QWidget);
            page = push(new Diagnostics(device.get(), window.get()));
            EXPECT_TRUE(runUntil([&] { return logged("Diagnostics::cadenceModeChanged") == 1 && !busy(); }));
        } else {
            device = new vant::device::VelonixPowerMeterDevice(kMeterNumber, manager.get(), 0, false);
            owned = std::make_unique<Diagnostics>(device.get(), window.get());
            page = owned.get();
        }
        fields = new FixedFields;
        fields->ints = {{2, hardware}, {4, model}, {5, software}};
        device->sportData.reset(fields);
    }

    ~FieldsBench() override { owned.reset(); }

    // One strain page: the reed bits and the strain reading, as the decoder reports them.
    void sample(int reeds, int strain = 0)
    {
        fields->ints[24] = reeds;
        fields->ints[25] = strain;
        page->dataReceived(device.get(), 1 << 24 | 1 << 25);
    }

    FixedFields* fields;
    Diagnostics* page = nullptr;
    std::unique_ptr<Diagnostics> owned;
};

// The lines of a mail link's body, decoded.
QStringList bodyLines(const QUrl& url, QString* subject = nullptr)
{
    const QByteArray encoded = url.toEncoded();
    const QByteArray query = encoded.mid(encoded.indexOf('?') + 1);
    QString body;
    for (const QByteArray& part : query.split('&')) {
        const QByteArray name = part.left(part.indexOf('='));
        const QString value =
            QString::fromUtf8(QByteArray::fromPercentEncoding(part.mid(part.indexOf('=') + 1)));
        if (name == "body") {
            body = value;
        } else if (name == "subject" && subject != nullptr) {
            *subject = value;
        }
    }
    return body.split("\r\n");
}

TEST(DiagnosticsTest, BrokenGaugeIsAReadingBeyondFifteenThousandUnitsRoundedDown)
{
    struct Case
    {
        int strain;
        const char* broken;
    };
    const Case cases[] = {
        {15000 * 256, "Yes"},
        {15000 * 256 - 1, "No"},
        {-14999 * 256, "No"},
        {-14999 * 256 - 1, "Yes"},
        {0, "No"},
        {-8388608, "Yes"},
    };
    FieldsBench b(44, 30, 2, true);
    // Unknown until the first strain reading: no gauge is called sound before it is measured.
    EXPECT_EQ(MeterBench::text(b.page, "brokenValue"), "--");
    for (const Case& c : cases) {
        b.sample(0, c.strain);
        EXPECT_EQ(MeterBench::text(b.page, "brokenValue"), c.broken) << c.strain;
    }
}

TEST(DiagnosticsTest, StuckSwitchesShowAfterElevenSamples)
{
    struct Case
    {
        const char* what;
        int model;
        std::vector<int> samples;
        const char* reeds;    // after the last sample
        const char* switches; // after the last sample
    };
    const std::vector<int> allToggle = {0x1F, 0x00, 0x1F, 0x00, 0x1F, 0x00,
                                        0x1F, 0x00, 0x1F, 0x00, 0x1F, 0x00};
    const Case cases[] = {
        {"eleven samples only gather", 2, std::vector<int>(allToggle.begin(), allToggle.begin() + 11),
         "1,1,1,1,1", "--"},
        {"every switch toggled", 2, allToggle, "0,0,0,0,0", "No"},
        {"gauge 2 never closed",
         2,
         {0x1B, 0, 0x1B, 0, 0x1B, 0, 0x1B, 0, 0x1B, 0, 0x1B, 0},
         "0,0,0,0,0",
         "0,0,1,0,0"},
        {"gauges 1 to 4 always closed",
         2,
         {0x1F, 0x1E, 0x1F, 0x1E, 0x1F, 0x1E, 0x1F, 0x1E, 0x1F, 0x1E, 0x1F, 0x1E},
         "0,1,1,1,1",
         "0,1,1,1,1"},
        {"closed in the first sample, open later",
         2,
         {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "0,0,0,0,0",
         "0,1,1,1,1"},
        {"four gauges", 5, {0x09, 0, 0x09, 0, 0x09, 0, 0x09, 0, 0x09, 0, 0x09, 0x09}, "1,0,0,1", "0,1,1,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldsBench b(44, 30, c.model, true);
        for (int reeds : c.samples) {
            b.sample(reeds);
        }
        EXPECT_EQ(MeterBench::text(b.page, "reedsValue"), c.reeds);
        EXPECT_EQ(MeterBench::text(b.page, "switchesValue"), c.switches);
    }
}

TEST(DiagnosticsTest, PagesWithoutStrainDataChangeNothing)
{
    FieldsBench b;
    b.fields->ints[24] = 0x1F;
    b.fields->ints[25] = 20000 * 256;
    b.page->dataReceived(b.device.get(), 0x3C);
    EXPECT_EQ(MeterBench::text(b.page, "reedsValue"), "--");
    EXPECT_EQ(MeterBench::text(b.page, "switchesValue"), "--");
    EXPECT_EQ(MeterBench::text(b.page, "brokenValue"), "--");
}

TEST(DiagnosticsTest, ReportCarriesTheMetersIdentitySettingsAndResults)
{
    struct Case
    {
        const char* what;
        int hardware, software;
        int mode;
        std::vector<QString> directionLines;
        const char* powerControl;
    };
    const Case cases[] = {
        {"separate directions",
         44,
         30,
         48,
         {"Torque Direction:forward", "Cadence Direction:reverse"},
         "disabled"},
        {"one direction", 8, 25, 1, {"Direction:forward"}, "enabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldsBench b(c.hardware, c.software);
        b.fields->ints[6] = 0x1234 << 16 | 0x5678;
        b.fields->floats[1] = 3.14159f;
        b.fields->ints[3] = 255;
        b.fields->ints[21] = 1;
        b.fields->ints[23] = -12;
        b.page->directionReceived(b.device.get(), true);
        b.page->cadenceDirectionReceived(b.device.get(), false);
        b.page->slopeReceived(b.device.get(), 12.0f, true);
        b.page->slopeReceived(b.device.get(), 12.5f, false);
        b.page->modeReceived(b.device.get(), c.mode);
        QStringList expected = {"Power Meter ID:22136",
                                "Spider Serial Number:4660",
                                "Voltage:3.1",
                                "Hardware Version:" + QString::number(c.hardware),
                                "Manufacturer ID:255",
                                "Model Number:2",
                                "Software Version:" + QString::number(c.software),
                                "Autozero:1",
                                "Zero Offset:-12",
                                "Reed States:unknown"};
        for (const QString& line : c.directionLines) {
            expected << line;
        }
        expected << QString("G.A.M:") + c.powerControl << "Current Slope:12.5"
                 << "Factory Slope:12"
                 << "Pelotune Version:1.9"
                 << "Dongle Version:0x0000"
                 << "";
        EXPECT_EQ(b.page->report().split("\n"), expected);
    }
}

TEST(DiagnosticsTest, ReadsDirectionsSlopesAndModeInTurnThenSetsTheChecksCadenceMode)
{
    struct Case
    {
        const char* what;
        int hardware, software;
        Bytes direction, settings;
        std::vector<QString> boxes;
        QStringList directionLines;
    };
    const Case cases[] = {
        {"separate directions",
         44,
         30,
         {0x40},
         {0x01},
         {"Reading Torque Direction...", "Reading Cadence Direction...", "Reading Slope...",
          "Reading Mode..."},
         {"Torque Direction:reverse", "Cadence Direction:reverse"}},
        // The early hardware reads its direction bit the other way round.
        {"one combined direction",
         8,
         25,
         {0x40},
         {0x81},
         {"Reading Direction...", "Reading Slope...", "Reading Mode..."},
         {"Direction:forward"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterBench b;
        b.meter.product.hardwareRevision = c.hardware;
        b.meter.product.softwareRevision = c.software;
        b.meter.product.model = 2;
        b.firmware.setRegisters(0x1E, c.direction);
        b.firmware.setRegisters(0x39, c.settings);
        b.firmware.setRegisters(0x3D, {7, 1});
        b.firmware.setRegisters(0x09, slopeBytes(12.25f));
        b.firmware.setRegisters(0x21, slopeBytes(11.5f));
        b.openMeter();
        auto* page = b.push(new Diagnostics(b.device.get(), b.window.get()));
        const std::vector<QString> boxes = b.busyTextsUntil(
            [&] { return b.logged("Diagnostics::cadenceModeChanged") == 1 && !MeterBench::busy(); });
        EXPECT_EQ(boxes, c.boxes);
        // The meter runs in the check's cadence mode from the mode's read on.
        EXPECT_EQ(b.firmware.registers(0x3D, 2), (Bytes{60, 16}));

        const QStringList report = page->report().split("\n");
        for (const QString& line : c.directionLines) {
            EXPECT_TRUE(report.contains(line)) << line.toStdString();
        }
        EXPECT_EQ(report.filter("Direction:").size(), c.directionLines.size());
        EXPECT_TRUE(report.contains("G.A.M:enabled"));
        EXPECT_TRUE(report.contains("Current Slope:12.25"));
        EXPECT_TRUE(report.contains("Factory Slope:11.5"));
    }
}

TEST(DiagnosticsTest, ChecksTheMeterInItsCadenceModeAndMailsTheReport)
{
    MeterBench b;
    b.meter.product.model = 2;
    b.meter.product.serialNumber = 0x12345678;
    b.firmware.setRegisters(0x1E, {0x00});
    b.firmware.setRegisters(0x39, {0x81});
    b.firmware.setRegisters(0x3D, {0, 1}); // cadence 0x3D, mode 0x3E
    b.firmware.setRegisters(0x09, slopeBytes(12.25f));
    b.openMeter();
    b.push(new QWidget);
    auto* page = b.push(new Diagnostics(b.device.get(), b.window.get()));
    EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Reading Torque Direction..."});
    ASSERT_TRUE(b.runUntil([&] { return b.logged("Diagnostics::cadenceModeChanged") == 1; }));
    EXPECT_FALSE(MeterBench::busy());
    EXPECT_EQ(b.firmware.registers(0x3D, 2), (Bytes{60, 16}));

    // The crank turns: every reed switch opens and closes.
    for (int turn = 0; turn < 8; ++turn) {
        b.meter.readings.reedBits = turn % 2 == 0 ? 0x1F : 0x00;
        b.run(2500);
    }
    ASSERT_TRUE(b.runUntil([&] { return MeterBench::text(page, "switchesValue") == "No"; }, 60000));
    EXPECT_EQ(MeterBench::text(page, "brokenValue"), "No");
    apptest::Screenshot::screen(b.window.get(), "diagnostics-check");

    b.answerer.press("Send Diagnostics", "OK");
    MeterBench::button(page, "sendButton")->click();
    ASSERT_EQ(b.urls.urls().size(), 1u);
    const QUrl mail = b.urls.urls()[0];
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.path(), "support@example.com");
    EXPECT_FALSE(mail.toEncoded().contains(' '));
    EXPECT_FALSE(mail.toEncoded().contains('\n'));
    QString subject;
    const QStringList lines = bodyLines(mail, &subject);
    EXPECT_EQ(subject, "Pelotune:diagnostics");
    // Autozero 1: the meter's auto-zero status page says auto zero is supported.
    const QStringList expected = {"Power Meter ID:22136",
                                  "Spider Serial Number:4660",
                                  "Voltage:3.5",
                                  "Hardware Version:44",
                                  "Manufacturer ID:255",
                                  "Model Number:2",
                                  "Software Version:30",
                                  "Autozero:1",
                                  "Zero Offset:" + QString::number(b.firmware.calibration.value),
                                  "Reed States:No",
                                  "Torque Direction:forward",
                                  "Cadence Direction:forward",
                                  "G.A.M:enabled",
                                  "Current Slope:12.25",
                                  "Factory Slope:12",
                                  "Pelotune Version:1.9",
                                  "Dongle Version:0x0000",
                                  ""};
    EXPECT_EQ(lines, expected);

    // Cancelled: nothing is drafted.
    b.answerer.press("Send Diagnostics", "Cancel");
    MeterBench::button(page, "sendButton")->click();
    EXPECT_EQ(b.urls.urls().size(), 1u);

    // Leaving puts the cadence mode back.
    b.window->backClicked();
    MeterBench::flush();
    ASSERT_TRUE(b.runUntil([&] { return b.firmware.registers(0x3D, 2) == Bytes{0, 0}; }));
}

// Leaving puts back the mode the page read: SRM PowerControl stays on. A mode the program does not
// run the meter in goes back to 0, as the home page would set it anyway.
TEST(DiagnosticsTest, LeavingPutsBackTheModeItRead)
{
    struct Case
    {
        const char* what;
        int mode;
        Bytes after;
    };
    const Case cases[] = {
        {"PowerControl on", 48, {0, 48}},
        {"mode 0", 0, {0, 0}},
        {"a mode the program does not keep", 1, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterBench b;
        b.meter.product.model = 2;
        b.firmware.setRegisters(0x3D, {0, static_cast<unsigned char>(c.mode)});
        b.openMeter();
        b.push(new QWidget);
        b.push(new Diagnostics(b.device.get(), b.window.get()));
        ASSERT_TRUE(b.runUntil([&] { return b.logged("Diagnostics::cadenceModeChanged") == 1; }));
        EXPECT_EQ(b.firmware.registers(0x3D, 2), (Bytes{60, 16}));
        b.window->backClicked();
        MeterBench::flush();
        ASSERT_TRUE(b.runUntil([&] { return b.firmware.registers(0x3D, 2) == c.after; }, 5000));
        b.run(1000);
        EXPECT_EQ(b.firmware.registers(0x3D, 2), c.after);
    }
}

TEST(DiagnosticsTest, WithoutAMailClientTheReportIsShownToCopy)
{
    FieldsBench b;
    b.answerer.press("Send Diagnostics", "OK");
    // A handler that can't be called: the desktop can't open the link.
    QObject refuser;
    QDesktopServices::setUrlHandler("mailto", &refuser, "noSuchSlot");
    b.page->sendDiagnostics();
    QDesktopServices::setUrlHandler("mailto", &b.urls, "openUrl");

    QMessageBox* shown = nullptr;
    for (QMessageBox* box : b.page->findChildren<QMessageBox*>()) {
        if (box->windowTitle() == "No email client found") {
            shown = box;
        }
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isModal());
    const QString text = shown->text();
    EXPECT_TRUE(
        text.startsWith("Please copy the following message into an email to: support@example.com\nWith the "
                        "subject: Pelotune:diagnostics\nThank you!\n\nPower Meter ID:unknown\n"));
    EXPECT_TRUE(text.endsWith("Dongle Version:0x0000\n"));
}

const QString kNotStartedNote = "The check did not start: the power meter has not confirmed the check's setting, "
                                "so no result is shown. Go back and open Diagnostics again.";

// A meter in SRM PowerControl (cadence 0, mode 48) with both directions, its Diagnostics page shown
// over the page it came from.
struct CheckBench : MeterBench
{
    explicit CheckBench(bool open = true, bool fickle = false) : MeterBench(fickle)
    {
        meter.product.hardwareRevision = 44;
        meter.product.softwareRevision = 30;
        meter.product.model = 2;
        firmware.setRegisters(0x3D, {0, 48});
        answerer.press("No Answer", "OK");
        answerer.press("Not Confirmed", "OK");
        answerer.press("Changed", "OK");
        if (open) {
            show();
        }
    }

    void show()
    {
        openMeter();
        push(new QWidget);
        page = push(new Diagnostics(device.get(), window.get()));
    }

    bool pageGone() const { return page.isNull() || currentPage() != page.data(); }

    QPointer<Diagnostics> page;
};

// Leaving before the mode was read writes nothing: the page has nothing of its own to put back,
// whichever read the user cancels.
TEST(DiagnosticsTest, LeavingBeforeTheModeWasReadWritesNothing)
{
    const char* const boxes[] = {"Reading Torque Direction...", "Reading Cadence Direction...", "Reading Slope...",
                                 "Reading Mode..."};
    for (const char* cancelled : boxes) {
        SCOPED_TRACE(cancelled);
        CheckBench b;
        ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{cancelled}; }));
        apptest::cancelBusyBoxes();
        MeterBench::flush();
        apptest::Screenshot::screen(b.window.get(), "diagnostics-cancelled-before-the-check");
        EXPECT_EQ(MeterBench::text(b.page, "instructions"), kNotStartedNote);
        EXPECT_FALSE(MeterBench::button(b.page, "sendButton")->isEnabled());
        b.window->backClicked();
        MeterBench::flush();
        EXPECT_TRUE(b.pageGone());
        b.run(8000);
        EXPECT_EQ(b.firmware.registers(0x3D, 2), (Bytes{0, 48}));
        EXPECT_EQ(b.logged("Diagnostics::cadenceModeChanged"), 0);
    }
}

// Back while the meter is in the check's setting waits for the mode read to be back. A put-back the
// meter does not confirm, or one the user cancels, leaves the page up and says so, and its Try Again
// finishes it.
TEST(DiagnosticsTest, APutBackNotConfirmedIsSaidAndFinishedByTryAgain)
{
    struct Case
    {
        const char* what;
        bool cancel; // the user cancels the put-back; else the air fails under it
    };
    const Case cases[] = {{"the air fails under the put-back", false}, {"Cancel on the put-back", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CheckBench b;
        ASSERT_TRUE(b.runUntil([&] { return b.logged("Diagnostics::cadenceModeChanged") == 1 && !MeterBench::busy(); }));
        ASSERT_EQ(b.firmware.registers(0x3D, 2), (Bytes{60, 16}));
        if (!c.cancel) {
            b.startOutage();
        }
        b.window->backClicked();
        MeterBench::flush();
        EXPECT_FALSE(b.pageGone());
        EXPECT_EQ(MeterBench::busyTexts(), QStringList{"Restoring Mode..."});
        apptest::Screenshot::screen(b.window.get(), "diagnostics-restoring-mode");
        if (c.cancel) {
            apptest::cancelBusyBoxes();
            MeterBench::flush();
        }
        ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Mode Not Restored").empty(); }, 15000));
        apptest::Screenshot::screen(b.window.get(), QString("diagnostics-mode-not-restored-") +
                                                        (c.cancel ? "cancelled" : "not-confirmed"));
        EXPECT_FALSE(b.pageGone());
        EXPECT_TRUE(b.answerer.boxes("Not Confirmed").empty());
        if (!c.cancel) {
            EXPECT_EQ(b.firmware.registers(0x3D, 2), (Bytes{60, 16}));
        }
        b.endOutage();
        b.answerer.press("Mode Not Restored", "Try Again");
        ASSERT_TRUE(b.runUntil([&] { return b.pageGone(); }, 15000));
        EXPECT_EQ(b.firmware.registers(0x3D, 2), (Bytes{0, 48}));
        EXPECT_FALSE(MeterBench::busy());
    }
}

// The window is closed while the meter runs in the check's setting: the page puts back the mode it read
// behind its box, and the window closes once the meter confirmed. Where the meter does not confirm, the
// window says so and asks: "Try Again", "Close" (the meter as it stands) or "Keep Window Open" (the window and the
// page stay); Cancel on the put-back's box keeps the window open too. On both meters.
TEST(DiagnosticsTest, ClosingTheWindowPutsTheModeBackFirstOrSaysItCouldNot)
{
    struct Case
    {
        const char* what;
        bool back;          // Back was pressed first: its put-back is on its way when the window closes
        bool outOfReach;    // every message to the meter fails from the close on
        const char* answer; // to the window's box; "Cancel put-back": Cancel on the page's busy box
        bool windowCloses;
        Bytes mode;
    };
    const Case cases[] = {
        {"the meter confirms", false, false, nullptr, true, {0, 48}},
        {"closed while Back puts the mode back", true, false, nullptr, true, {0, 48}},
        {"out of reach, Try Again once it is near", false, true, "Try Again", true, {0, 48}},
        {"out of reach, Close", false, true, "Close", true, {60, 16}},
        {"out of reach, Keep Window Open", false, true, "Keep Window Open", false, {60, 16}},
        {"Cancel on the put-back's box", false, false, "Cancel put-back", false, {0, 48}},
    };
    for (const bool fickle : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fickle ? ", fickle meter" : ""));
            CheckBench b(true, fickle);
            ASSERT_TRUE(b.runUntil(
                [&] { return b.logged("Diagnostics::cadenceModeChanged") == 1 && !MeterBench::busy(); }));
            ASSERT_EQ(b.firmware.registers(0x3D, 2), (Bytes{60, 16}));

            const bool cancelPutBack = c.answer != nullptr && std::string(c.answer) == "Cancel put-back";
            if (c.outOfReach) {
                b.startOutage();
            }
            if (cancelPutBack || c.back) {
                // The put-back goes out and its confirmation does not come back yet.
                b.meter.setSilent(true);
            }
            if (c.back) {
                b.window->backClicked();
                MeterBench::flush();
                ASSERT_EQ(MeterBench::busyTexts(), QStringList{"Restoring Mode..."});
                b.run(300);
            }
            EXPECT_FALSE(b.window->close()) << "closed with the meter in the check's setting";
            MeterBench::flush();
            EXPECT_TRUE(b.window->isVisible());
            EXPECT_EQ(
                MeterBench::busyTexts(),
                QStringList{"Restoring Mode...\n\nPelotune closes once the power meter has its mode back."});
            apptest::Screenshot::screen(b.window.get(), "close-during-diagnostics-restoring");
            // Closing again while the meter is asked changes nothing.
            EXPECT_FALSE(b.window->close());
            MeterBench::flush();
            EXPECT_EQ(
                MeterBench::busyTexts(),
                QStringList{"Restoring Mode...\n\nPelotune closes once the power meter has its mode back."});
            if (c.back) {
                b.meter.setSilent(false);
            }

            if (cancelPutBack) {
                b.run(500);
                apptest::cancelBusyBoxes();
                MeterBench::flush();
                // The page says what may be left on the meter, not the window.
                ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Mode Not Restored").empty(); }));
                EXPECT_EQ(b.closeNotPutBackBox(), nullptr);
                b.meter.setSilent(false);
                b.answerer.press("Mode Not Restored", "Cancel");
            } else if (c.outOfReach) {
                QMessageBox* said = nullptr;
                ASSERT_TRUE(b.runUntil([&] { return (said = b.closeNotPutBackBox()) != nullptr; }, 60000));
                EXPECT_EQ(said->windowTitle(), "Mode Not Restored");
                EXPECT_EQ(
                    said->text(),
                    "The power meter did not confirm that its mode is back, so it may still be in the "
                    "check's setting and not measure power as it should. If Pelotune is closed now, the "
                    "power meter may stay in it.\n\nBring the ANT stick closer to the power meter and "
                    "turn the crank to wake it, then press Try Again.");
                EXPECT_EQ(MeterBench::buttonTexts(said), (QStringList{"Close", "Keep Window Open", "Try Again"}));
                EXPECT_FALSE(MeterBench::busy());
                EXPECT_EQ(b.answerer.boxes("Mode Not Restored").size(), 1u) << "said twice";
                apptest::Screenshot::screen(b.window.get(), "close-during-diagnostics-not-restored");
                if (std::string(c.answer) == "Try Again") {
                    b.healAir();
                }
                ASSERT_TRUE(support::clickButton(said, c.answer));
                MeterBench::flush();
            }
            if (c.windowCloses) {
                ASSERT_TRUE(b.runUntil([&] { return !b.window->isVisible(); }));
            } else {
                b.run(3000);
                EXPECT_TRUE(b.window->isVisible());
                EXPECT_EQ(b.currentPage(), b.page.data());
                EXPECT_FALSE(MeterBench::busy());
            }
            b.run(1000);
            EXPECT_EQ(b.firmware.registers(0x3D, 2), c.mode);
            if (!c.windowCloses) {
                // The page stays as the user left it; Back puts the mode back and leaves.
                b.healAir();
                b.window->backClicked();
                ASSERT_TRUE(b.runUntil([&] { return b.pageGone(); }, 15000));
                EXPECT_EQ(b.firmware.registers(0x3D, 2), (Bytes{0, 48}));
                EXPECT_TRUE(b.window->isVisible());
            }
        }
    }
}

// What the page never read, the report does not make up; and a check whose setting never reached the
// meter gives no verdict and no Send, and says so.
TEST(DiagnosticsTest, ACheckThatDidNotStartSaysSoAndReportsNothingItDidNotRead)
{
    struct Case
    {
        const char* what;
        bool fromTheStart; // the air fails from the page's first read; else from the check's setting
        const char* box;
    };
    const Case cases[] = {{"the reads not answered", true, "No Answer"},
                          {"the check's setting not confirmed", false, "Check Not Started"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CheckBench b(false);
        b.openMeter();
        b.push(new QWidget);
        if (c.fromTheStart) {
            b.startOutage();
        }
        b.page = b.push(new Diagnostics(b.device.get(), b.window.get()));
        if (!c.fromTheStart) {
            // The mode is answered: the check's setting is the next message to the meter.
            ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{"Reading Mode..."}; }));
            ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
            b.startOutage();
        }
        ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes(c.box).empty(); }, 20000));
        apptest::Screenshot::screen(b.window.get(), QString("diagnostics-not-started-box-") +
                                                        (c.fromTheStart ? "reads" : "setting"));
        b.endOutage();
        // The crank turns: no verdict comes from a meter out of the check's setting.
        for (int turn = 0; turn < 8; ++turn) {
            b.meter.readings.reedBits = turn % 2 == 0 ? 0x1F : 0x00;
            b.run(2500);
        }
        apptest::Screenshot::screen(b.window.get(), QString("diagnostics-not-started-page-") +
                                                        (c.fromTheStart ? "reads" : "setting"));
        EXPECT_EQ(MeterBench::text(b.page, "switchesValue"), "--");
        EXPECT_EQ(MeterBench::text(b.page, "instructions"), kNotStartedNote);
        EXPECT_FALSE(MeterBench::button(b.page, "sendButton")->isEnabled());
        const QStringList report = b.page->report().split("\n");
        EXPECT_TRUE(report.contains("Reed States:unknown"));
        if (c.fromTheStart) {
            for (const char* line : {"Torque Direction:unknown", "Cadence Direction:unknown", "G.A.M:unknown",
                                     "Current Slope:unknown", "Factory Slope:unknown"}) {
                EXPECT_TRUE(report.contains(line)) << line;
            }
        } else {
            EXPECT_TRUE(report.contains("G.A.M:disabled"));
        }
    }
}

} // namespace

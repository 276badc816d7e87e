// The busy box of a page belongs to the request that opened it: only that request's end closes it, and
// a request the device gave up is said in words. Pages of every kind, at the edge of the stick's
// range (the meter's broadcasts heard, every message to it failing).
#include "app/Diagnostics.h"
#include "app/FactoryZero.h"
#include "app/MeterListener.h"
#include "app/RequestBox.h"
#include "app/Settings.h"
#include "app/Slope.h"
#include "app/Tables.h"
#include "app/UnfinishedRingChange.h"

#include "MeterBench.h"
#include "RingChoiceBench.h"
#include "Screenshot.h"

#include "support/TemporaryFolder.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using apptest::MeterBench;
using apptest::offsetBytes;
using apptest::RingChoiceBench;
using apptest::slopeBytes;
using apptest::slopeOf;
using support::Bytes;
using vant::device::PowerMeterRequest;

const QString kNoAnswer = "The power meter did not answer. Bring the ANT stick closer to the power meter and turn the "
                          "crank to wake it, then open this page again.";
const QString kNoSlopeAnswer = "The power meter did not answer when asked for the factory slope.\n\nBring the ANT "
                                "stick closer to the power meter and turn the crank to wake it: it is read again and "
                                "shown once the power meter answers.";
const QString kNoAutozeroAnswer = "The power meter did not answer when asked for its Autozero.\n\nBring the ANT "
                                  "stick closer to the power meter and turn the crank to wake it: it is read again "
                                  "and shown once the power meter answers.";
const QString kNoCalibrationAnswer = "The power meter did not answer the calibration request. Bring the ANT stick "
                                     "closer to the power meter, keep the crank still, and try again.";

// Hears the requests the device gives up, with the bench's time.
struct GiveUps final : MeterListener
{
    GiveUps(MeterBench& bench) : bench(bench), device(bench.device) { device->addPowerMeterDeviceListener(this); }
    ~GiveUps() { device->removePowerMeterDeviceListener(this); }

    void commandFailed(vant::device::VelonixPowerMeterDevice*, const PowerMeterRequest& request) override
    {
        failed.push_back(request);
        at.push_back(bench.meter.nowMs());
    }

    MeterBench& bench;
    rezezaz::core::IntrusivePointer<vant::device::VelonixPowerMeterDevice> device;
    std::vector<PowerMeterRequest> failed;
    std::vector<std::int64_t> at;
};

// Two pages' boxes wait for the same read of the meter, each with its own ask's ticket: the one given
// up leaves the other's to its answer, which only the box still waiting takes.
TEST(RequestBoxTest, ABoxGivesUpOnlyItsOwnShareOfARequestAnotherBoxWaitsFor)
{
    struct Heard final : MeterListener
    {
        void cadenceReceived(vant::device::VelonixPowerMeterDevice*, int) override
        {
            takenBy.push_back((first->waits(read) ? "first " : "") + std::string(second->waits(read) ? "second" : ""));
        }
        RequestBox* first = nullptr;
        RequestBox* second = nullptr;
        PowerMeterRequest read = RequestBox::read(RequestBox::Command::Cadence);
        std::vector<std::string> takenBy;
    };
    for (const bool askWentOut : {false, true}) {
        SCOPED_TRACE(askWentOut ? "given up after its ask went out" : "given up before its ask went out");
        MeterBench b;
        b.openMeter();
        QWidget firstPage;
        QWidget secondPage;
        RequestBox first(&firstPage, b.device.get());
        RequestBox second(&secondPage, b.device.get());
        Heard heard;
        heard.first = &first;
        heard.second = &second;
        b.device->addPowerMeterDeviceListener(&heard);
        const std::size_t taken = b.meter.acknowledgedReceived().size();
        if (!askWentOut) {
            // Something else goes first.
            b.device->doQueryMode();
        }
        first.open(1, "Reading Cadence...", heard.read);
        b.device->doQueryCadence();
        first.asked();
        if (askWentOut) {
            EXPECT_TRUE(b.runUntil([&] { return b.meter.acknowledgedReceived().size() > taken; }));
        }
        second.open(1, "Reading Cadence...", heard.read);
        b.device->doQueryCadence();
        second.asked();
        EXPECT_TRUE(first.giveUp());
        EXPECT_TRUE(b.runUntil([&] { return !heard.takenBy.empty(); }));
        EXPECT_EQ(heard.takenBy, std::vector<std::string>{"second"});
        b.device->removePowerMeterDeviceListener(&heard);
    }
}

// A read or calibration request the device gives up is said with "No Answer" within a second, its box
// gone; a value not read shows "--".
TEST(RequestBoxTest, AReadTheDeviceGaveUpIsSaidAndItsValueShowsNothing)
{
    struct Case
    {
        const char* what;
        std::function<QWidget*(MeterBench&)> show; // the page, shown: it reads
        const char* button;                        // pressed once the page is up, or null
        const char* box;
        const char* label; // its value, or null
        const QString& said;
    };
    const Case cases[] = {
        {"the factory slope", [](MeterBench& b) -> QWidget* { return b.push(new Slope(b.device.get(), b.window.get())); },
         nullptr, "Reading Factory Slope...", "factorySlopeValue", kNoSlopeAnswer},
        {"the user offset", [](MeterBench& b) -> QWidget* { return b.push(new FactoryZero(b.device.get(), b.window.get())); },
         nullptr, "Reading Offset", "userOffsetValue", kNoAnswer},
        {"autozero", [](MeterBench& b) -> QWidget* { return b.push(new Settings(b.device.get(), b.window.get())); },
         nullptr, "Reading Autozero...", "autozeroValue", kNoAutozeroAnswer},
        {"a zero calibration",
         [](MeterBench& b) -> QWidget* {
             auto* page = b.push(new FactoryZero(b.device.get(), b.window.get()));
             EXPECT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }));
             return page;
         },
         "setZeroButton", "Zeroing", nullptr, kNoCalibrationAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterBench b;
        b.meter.product.model = 2;
        b.answerer.press("No Answer", "OK");
        b.openMeter();
        b.push(new QWidget);
        GiveUps giveUps(b);
        b.answerer.beforeAnswer = [&](QWidget* box) {
            if (box->windowTitle() == "No Answer") {
                apptest::Screenshot::screen(b.window.get(), QString("no-answer-") + QString(c.what).replace(' ', '-'));
            }
        };
        if (c.button == nullptr) {
            b.startOutage();
        }
        QWidget* page = c.show(b);
        if (c.button != nullptr) {
            b.startOutage();
            MeterBench::button(page, c.button)->click();
        }
        ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{c.box}; }, 20000));
        ASSERT_TRUE(b.runUntil([&] { return !giveUps.failed.empty(); }, 120000));
        ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("No Answer").empty(); }, 1000));
        EXPECT_EQ(b.answerer.boxes("No Answer")[0].text, c.said);
        EXPECT_FALSE(MeterBench::busyTexts().contains(c.box));
        if (c.label != nullptr) {
            EXPECT_EQ(MeterBench::text(page, c.label), "--");
        }
        b.answerer.beforeAnswer = nullptr;
    }
}

// ---- One press at the edge of range, one box ----

// The message boxes the user has seen (busy boxes have no title).
std::vector<support::ModalBoxAnswerer::Box> messageBoxes(const MeterBench& b)
{
    std::vector<support::ModalBoxAnswerer::Box> said;
    for (const auto& box : b.answerer.boxes()) {
        if (!box.title.isEmpty()) {
            said.push_back(box);
        }
    }
    return said;
}

QString slopeHeld(MeterBench& b)
{
    return QString::asprintf("%.2f", static_cast<double>(slopeOf(b.firmware.registers(0x09, 3))));
}

QString bitHeld(MeterBench& b, int location, int bit, const char* on, const char* off)
{
    return (b.firmware.registers(location, 1)[0] & bit) != 0 ? on : off;
}

// What a label shows once the air has healed: the meter's value.
struct Shown
{
    const char* label;
    std::function<QString(MeterBench&)> holds;
};

const Shown kSlopes[] = {
    {"currentSlopeValue", slopeHeld},
    {"factorySlopeValue", [](MeterBench& b) {
         return QString::asprintf("%.2f", static_cast<double>(slopeOf(b.firmware.registers(0x21, 3))));
     }},
};
const Shown kSettings[] = {
    {"autozeroValue", [](MeterBench& b) { return bitHeld(b, 0x39, 0x01, "Enabled", "Disabled"); }},
    {"torqueDirValue", [](MeterBench& b) { return bitHeld(b, 0x1E, 0x40, "Reverse", "Forward"); }},
    {"cadenceDirValue", [](MeterBench& b) { return bitHeld(b, 0x39, 0x80, "Forward", "Reverse"); }},
    {"pedalBalValue", [](MeterBench& b) { return bitHeld(b, 0x39, 0x08, "Enabled", "Disabled"); }},
    {"gamValue", [](MeterBench& b) { return QString(b.firmware.registers(0x3E, 1)[0] == 48 ? "Enabled" : "Disabled"); }},
};

QWidget* showSlope(MeterBench& b)
{
    return b.push(new Slope(b.device.get(), b.window.get()));
}

QWidget* showSettings(MeterBench& b)
{
    return b.push(new Settings(b.device.get(), b.window.get()));
}

// Each press made at the edge of range (the meter's broadcasts heard, every message to it failing)
// ends in one message box, at its end, that names what was asked and what the meter holds; once the
// air heals, every value the page shows is read again without reopening it and is the meter's.
TEST(RequestBoxTest, APressAtTheEdgeOfRangeEndsInOneBoxAndItsValuesAreReadOnceTheAirHeals)
{
    struct Case
    {
        const char* what;
        std::function<QWidget*(MeterBench&)> show;
        bool edgeBeforeShow;                   // the page is opened at the edge: opening is the press
        std::function<void(QWidget*)> press;   // else pressed at the edge once the page has read
        // Else pressed on good air, and its box cancelled at the edge once the meter holds the write
        // (the device still confirming it).
        std::function<bool(MeterBench&)> landed;
        const char* title;
        const char* says;                      // a part of the box's text
        std::vector<Shown> shown;
    };
    const std::vector<Shown> slopes(std::begin(kSlopes), std::end(kSlopes));
    const std::vector<Shown> settings(std::begin(kSettings), std::end(kSettings));
    const Case cases[] = {
        {"a slope entered", showSlope, false, [](QWidget* page) { qobject_cast<Slope*>(page)->setSlope(13.0f, false); },
         nullptr, "Not Confirmed",
         "The power meter did not confirm the change of the slope to 13.00, and it did not answer when asked what "
         "it holds: it may hold 13.00 or still 12.50.",
         slopes},
        {"a slope entered and cancelled on the air", showSlope, false,
         [](QWidget* page) { qobject_cast<Slope*>(page)->setSlope(13.0f, false); },
         [](MeterBench& b) { return slopeHeld(b) == "13.00"; }, "Not Confirmed",
         "You cancelled the change of the slope to 13.00 after it had gone out to the power meter, and the power "
         "meter did not answer when asked what it holds: it may hold 13.00 or still 12.50.",
         slopes},
        {"the Slope page opened", showSlope, true, nullptr, nullptr, "No Answer",
         "The power meter did not answer when asked for the factory slope.", slopes},
        {"autozero toggled", showSettings, false,
         [](QWidget* page) { MeterBench::button(page, "autozeroButton")->click(); }, nullptr, "Not Confirmed",
         "The power meter did not confirm the change of Autozero to Disabled, and it did not answer when asked "
         "what it holds: it may hold Disabled or still Enabled.",
         settings},
        {"the torque direction toggled", showSettings, false,
         [](QWidget* page) { MeterBench::button(page, "torqueDirButton")->click(); }, nullptr, "Not Confirmed",
         "The power meter did not confirm the change of Torque Direction to Reverse", settings},
        {"autozero toggled and cancelled on the air", showSettings, false,
         [](QWidget* page) { MeterBench::button(page, "autozeroButton")->click(); },
         [](MeterBench& b) { return (b.firmware.registers(0x39, 1)[0] & 1) == 0; }, "Not Confirmed",
         "You cancelled the change of Autozero to Disabled after it had gone out to the power meter, and the power "
         "meter did not answer when asked what it holds: it may hold Disabled or still Enabled.",
         settings},
        {"Reset All", showSettings, false, [](QWidget* page) { MeterBench::button(page, "resetButton")->click(); },
         nullptr, "Reset All Stopped",
         "Reset All stopped: the power meter did not confirm the change of SRM PowerControl Mode to Disabled, and "
         "did not answer when asked what it holds.\n\nAt their defaults: Autozero, Torque Direction, Cadence "
         "Direction, Power Balance.\nNot reset: SRM PowerControl Mode.",
         settings},
        {"the Settings page opened", showSettings, true, nullptr, nullptr, "No Answer",
         "The power meter did not answer when asked for its Autozero.", settings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterBench b;
        b.meter.product.model = 2;
        b.meter.product.hardwareRevision = 44;
        b.meter.product.softwareRevision = 30;
        b.firmware.setRegisters(0x09, slopeBytes(12.5f));
        b.firmware.setRegisters(0x21, slopeBytes(20.0f));
        b.firmware.setRegisters(0x39, {0x89});
        b.firmware.setRegisters(0x1E, {0x00});
        b.firmware.setRegisters(0x3E, {48});
        for (const char* title : {"Not Confirmed", "Changed", "No Answer", "Reset All Stopped", "Not Changed", "Complete"}) {
            b.answerer.press(title, "OK");
        }
        b.openMeter();
        b.push(new QWidget);
        const QString picture = "press-at-the-edge-" + QString(c.what).replace(' ', '-');
        b.answerer.beforeAnswer = [&](QWidget* box) {
            apptest::Screenshot::screen(b.window.get(), picture + "-" + box->windowTitle().replace(' ', '-'));
        };
        QWidget* page = nullptr;
        if (c.edgeBeforeShow) {
            b.startOutage();
            page = c.show(b);
        } else {
            page = c.show(b);
            ASSERT_TRUE(b.settleQuietly(60000, 3000));
            for (const Shown& shown : c.shown) {
                ASSERT_EQ(MeterBench::text(page, shown.label), shown.holds(b)) << shown.label;
            }
            b.answerer.clear();
            if (c.landed) {
                c.press(page);
                ASSERT_TRUE(b.runUntil([&] { return c.landed(b); }));
                b.startOutage();
                apptest::Screenshot::screen(b.window.get(), picture + "-busy");
                ASSERT_TRUE(MeterBench::cancel(page->findChild<QProgressDialog*>()));
            } else {
                b.startOutage();
                c.press(page);
                b.run(1000);
                apptest::Screenshot::screen(b.window.get(), picture + "-busy");
            }
        }
        ASSERT_TRUE(b.runUntil([&] { return !messageBoxes(b).empty() && !MeterBench::busy(); }, 60000));
        // Nothing more comes of the same press while the meter stays out of reach.
        b.run(20000);
        const auto said = messageBoxes(b);
        EXPECT_EQ(said.size(), 1u) << said.back().title.toStdString() << ": " << said.back().text.toStdString();
        EXPECT_EQ(said[0].title, c.title);
        EXPECT_TRUE(said[0].text.contains(c.says)) << said[0].text.toStdString();
        EXPECT_TRUE(said[0].plain);

        // The air heals: without the page opened again, everything it shows is read.
        b.healAir();
        auto allShown = [&] {
            for (const Shown& shown : c.shown) {
                if (MeterBench::text(page, shown.label) != shown.holds(b)) {
                    return false;
                }
            }
            return true;
        };
        b.runUntil(allShown, 60000);
        EXPECT_TRUE(b.settleQuietly(60000, 6000));
        for (const Shown& shown : c.shown) {
            EXPECT_EQ(MeterBench::text(page, shown.label), shown.holds(b)) << shown.label;
        }
        apptest::Screenshot::screen(b.window.get(), picture + "-healed");
        EXPECT_EQ(messageBoxes(b).size(), 1u);
        b.answerer.beforeAnswer = nullptr;
    }
}

// A KV7's rings as the chainring data file lists them.
const char* const kKv7Rings = R"([
  {"data": "calibrations", "values": [
    {"marlet": "KV7", "calibrations": ["Z-Mesh 32T", "A3", "1.02", "Z-Mesh 34T", "A3", "1.0", "Z-Mesh 36T", "A3",
                                       "0.95", "Other", "00", "1.0"]}]},
  {"data": "chainrings", "values": {"A3": "VelonixZ-Mesh", "00": "Unknown"}},
  {"data": "bikes", "values": []}
])";

QString offsetHeld(MeterBench& b, int location)
{
    const Bytes offset = b.firmware.registers(location, 2);
    return QString::number(static_cast<std::int16_t>(offset[0] | offset[1] << 8));
}

const Shown kOffsets[] = {
    {"userOffsetValue", [](MeterBench& b) { return offsetHeld(b, 0x32); }},
    {"factoryOffsetValue", [](MeterBench& b) { return offsetHeld(b, 0x30); }},
};

QWidget* showFactoryZero(MeterBench& b)
{
    return b.push(new FactoryZero(b.device.get(), b.window.get()));
}

void performFactoryZero(MeterBench&, QWidget* page)
{
    MeterBench::button(page, "factoryZeroButton")->click();
}

// The Tables page of a KV7, opened from its Slope page.
QWidget* showTables(MeterBench& b)
{
    auto* slope = b.push(new Slope(b.device.get(), b.window.get()));
    EXPECT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }, 60000));
    MeterBench::button(slope, "calibrationTablesButton")->click();
    MeterBench::flush();
    return b.currentPage();
}

void acceptRing36(MeterBench&, QWidget* page)
{
    auto* next = page->findChild<QComboBox*>("newChainringsCombo");
    next->setCurrentIndex(next->findText("Z-Mesh 36T"));
    MeterBench::button(page, "acceptButton")->click();
}

bool ring36Held(MeterBench& b)
{
    return b.firmware.registers(0x60, 3) == Bytes{'A', 3, 36};
}

// A press whose write goes out at the edge of range, given up unconfirmed: the read of what the
// meter holds goes on behind the same busy box, and one message box at the end says what was done and
// what was not. The meter holds the write or not; the read after it is answered or not.
TEST(RequestBoxTest, AWriteNotConfirmedAtTheEdgeOfRangeEndsInOneBoxSayingWhatTheMeterHolds)
{
    struct Case
    {
        const char* what;
        std::function<QWidget*(MeterBench&)> show; // the page, shown and read on good air
        std::function<void(MeterBench&, QWidget*)> press;
        const char* box;                            // its write's busy box: the air fails once it is up
        std::function<bool(MeterBench&)> landed;    // and, where given, once the meter holds the write
        bool answered;                              // the air heals as soon as the write is given up
        const char* title;
        const char* says;
        std::vector<Shown> shown;
    };
    const std::vector<Shown> offsets(std::begin(kOffsets), std::end(kOffsets));
    const std::vector<Shown> ring = {
        {"currentChainringsCombo", [](MeterBench& b) {
             return QString::asprintf("Z-Mesh %dT", b.firmware.registers(0x60, 3)[2]);
         }}};
    const char* const step2 = "Performing factory zero\nStep 2: Updating Offset";
    const std::vector<Shown> slopes(std::begin(kSlopes), std::end(kSlopes));
    auto enterSlope = [](float slope) {
        return [slope](MeterBench&, QWidget* page) { qobject_cast<Slope*>(page)->setSlope(slope, false); };
    };
    auto setZero = [](MeterBench&, QWidget* page) { MeterBench::button(page, "setZeroButton")->click(); };
    auto toggleAutozero = [](MeterBench&, QWidget* page) { MeterBench::button(page, "autozeroButton")->click(); };
    const std::vector<Shown> settings = {kSettings[0], kSettings[1]};
    auto zeroAnswered = [](MeterBench& b) {
        const auto texts = b.log.listener.texts();
        return std::any_of(texts.begin(), texts.end(), [](const std::string& line) {
            return line.rfind("FactoryZero.calibrateReceived", 0) == 0;
        });
    };
    const Case cases[] = {
        {"a slope the meter already held, not confirmed", showSlope, enterSlope(20.4f), "Setting Slope...",
         [](MeterBench&) { return true; }, true, "Changed",
         "The power meter now holds 20.40 as the slope: the change was made, though the power meter did not "
         "confirm it when it was sent.",
         slopes},
        {"a slope confirmed, the meter silent before its read-back", showSlope, enterSlope(13.0f), "Reading Slope...",
         nullptr, false, "Changed",
         "The power meter confirmed the change of the slope to 13.00.\n\nIt did not answer when asked for the slope "
         "afterwards.",
         slopes},
        {"Autozero toggled and confirmed, the meter silent before its read-back", showSettings, toggleAutozero,
         "Reading Autozero...", nullptr, false, "Changed",
         "The power meter confirmed the change of Autozero to Disabled.\n\nIt did not answer when asked for Autozero "
         "afterwards.",
         settings},
        {"Set Zero answered, the meter silent before its read-back", showFactoryZero, setZero, "Zeroing", zeroAnswered,
         false, "Passed", "Returned Value: ", offsets},
        {"a factory zero, the meter silent after Step 2's write", showFactoryZero, performFactoryZero, step2, nullptr,
         false, "Not Confirmed",
         "The power meter did not confirm the change of the factory offset to 10, and it did not answer when "
         "asked what it holds: it may hold 10 or still -20.",
         offsets},
        {"a factory zero whose new offset never landed", showFactoryZero, performFactoryZero, step2, nullptr, true,
         "Not Confirmed",
         "The power meter did not confirm the change of the factory offset to 10. It still holds -20: nothing was "
         "changed.",
         offsets},
        {"a factory zero whose new offset landed unconfirmed", showFactoryZero, performFactoryZero, step2,
         [](MeterBench& b) { return offsetHeld(b, 0x30) == "10"; }, true, FactoryZero::kHalfDoneTitle,
         "The factory offset was changed from -20 to 10, but the calibration that follows it was not made", offsets},
        {"a chainring accepted, the meter silent after its write", showTables, acceptRing36,
         "Setting chainring:Z-Mesh 36T", nullptr, false, "Not Confirmed",
         "The power meter did not confirm the change of the chainring to Z-Mesh 36T, and it did not answer when "
         "asked what it holds: it may hold Z-Mesh 36T or still Z-Mesh 32T.",
         ring},
        {"a chainring accepted that never landed", showTables, acceptRing36, "Setting chainring:Z-Mesh 36T", nullptr,
         true, "Not Confirmed",
         "The power meter did not confirm the change of the chainring to Z-Mesh 36T. It still holds Z-Mesh 32T: "
         "nothing was changed.",
         ring},
        {"a chainring accepted that landed unconfirmed", showTables, acceptRing36, "Setting chainring:Z-Mesh 36T",
         ring36Held, true, UnfinishedRingChange::kOfferTitle,
         "The change to the chainring Z-Mesh 36T was cut short: the ring was saved in the power meter, but not its "
         "slope",
         ring},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterBench b;
        ASSERT_TRUE(support::writeFile(b.dataFolder.file("chainringData.json"), kKv7Rings));
        b.meter.product.model = 5;
        b.firmware.setRegisters(0x09, slopeBytes(20.4f));
        b.firmware.setRegisters(0x21, slopeBytes(20.0f));
        b.firmware.setRegisters(0x60, {'A', 3, 32, 'A', 3, 32});
        b.firmware.setRegisters(0x42, {'A', 3, 34, 'A', 3, 34});
        b.firmware.setRegisters(0x32, offsetBytes(30));
        b.firmware.setRegisters(0x30, offsetBytes(-20));
        b.firmware.setRegisters(0x39, {0x89});
        b.firmware.setRegisters(0x1E, {0x00});
        for (const char* title : {"Not Confirmed", "Changed", "No Answer", "Passed"}) {
            b.answerer.press(title, "OK");
        }
        // Kept as it is: the page stays to show what the meter holds.
        b.answerer.press(FactoryZero::kHalfDoneTitle, "Cancel");
        b.answerer.press(UnfinishedRingChange::kOfferTitle, "Cancel");
        b.openMeter();
        b.push(new QWidget);
        QWidget* page = c.show(b);
        ASSERT_TRUE(b.settleQuietly(60000, 3000));
        auto shows = [&](const Shown& shown) {
            auto* combo = page->findChild<QComboBox*>(shown.label);
            return combo != nullptr ? combo->currentText() : MeterBench::text(page, shown.label);
        };
        for (const Shown& shown : c.shown) {
            ASSERT_EQ(shows(shown), shown.holds(b)) << shown.label;
        }
        b.answerer.clear();
        const QString picture = "write-at-the-edge-" + QString(c.what).replace(' ', '-').remove(',').remove('\'');
        b.answerer.beforeAnswer = [&](QWidget* box) {
            apptest::Screenshot::screen(b.window.get(), picture + "-" + box->windowTitle().replace(' ', '-'));
        };
        GiveUps giveUps(b);
        c.press(b, page);
        ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{c.box}; }, 20000));
        if (c.landed) {
            ASSERT_TRUE(b.runUntil([&] { return c.landed(b); }));
        }
        b.startOutage();
        if (c.answered) {
            ASSERT_TRUE(b.runUntil([&] { return !giveUps.failed.empty(); }, 60000));
            EXPECT_FALSE(giveUps.failed.front().read);
            b.healAir();
        }
        ASSERT_TRUE(b.runUntil([&] { return !messageBoxes(b).empty() && !MeterBench::busy(); }, 60000));
        b.run(20000);
        const auto said = messageBoxes(b);
        EXPECT_EQ(said.size(), 1u) << said.back().title.toStdString() << ": " << said.back().text.toStdString();
        EXPECT_EQ(said[0].title, c.title);
        EXPECT_TRUE(said[0].text.contains(c.says)) << said[0].text.toStdString();
        // A change that was made is told as information, one that may not have been as a warning.
        if (said[0].title == "Changed") {
            EXPECT_EQ(said[0].icon, QMessageBox::Information);
        } else if (said[0].title == "Not Confirmed") {
            EXPECT_EQ(said[0].icon, QMessageBox::Warning);
        }

        // The air heals: without the page opened again, what it shows is the meter's.
        b.healAir();
        b.runUntil(
            [&] {
                return std::all_of(c.shown.begin(), c.shown.end(),
                                   [&](const Shown& shown) { return shows(shown) == shown.holds(b); });
            },
            60000);
        EXPECT_TRUE(b.settleQuietly(60000, 6000));
        for (const Shown& shown : c.shown) {
            EXPECT_EQ(shows(shown), shown.holds(b)) << shown.label;
        }
        apptest::Screenshot::screen(b.window.get(), picture + "-healed");
        EXPECT_EQ(messageBoxes(b).size(), 1u);
        b.answerer.beforeAnswer = nullptr;
    }
}

// ---- An answer of another request closes no box ----

// Roads on a KV7 meter whose Sensor page stands under the page the user goes to. At every step: a
// busy box that goes has had its own request's end, and the ring list shows the ring the meter holds
// whenever no box is up.
struct Road
{
    const char* what;
    std::function<void(RingChoiceBench&)> walk;
};

// While `open` holds, the busy box `text` stays up.
void keepsItsBox(RingChoiceBench& b, const QString& text, const std::function<bool()>& open, int limitMs)
{
    for (int elapsed = 0; open() && elapsed < limitMs; elapsed += MeterBench::kTick) {
        if (!MeterBench::busyTexts().contains(text)) {
            ADD_FAILURE() << "\"" << text.toStdString() << "\" went before its request ended" << b.trailText()
                          << "\nthe log's end:" << b.logTail(30);
            return;
        }
        b.tick();
    }
}

const Road kOtherAnswers[] = {
    {"the user offset read after Set Zero, with the factory zero's first calibration under way",
     [](RingChoiceBench& b) {
         auto* zero = b.push(new FactoryZero(b.device.get(), b.window.get()));
         ASSERT_TRUE(b.runUntil([&] { return MeterBench::text(zero, "factoryOffsetValue") != "--" && !MeterBench::busy(); }));
         MeterBench::button(zero, "setZeroButton")->click();
         ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Passed").empty(); }));
         // At once: the read of the user offset after Set Zero is answered while the calibration is.
         b.meter.delayNextReply(2000);
         MeterBench::button(zero, "factoryZeroButton")->click();
         const int before = b.logged("FactoryZero.factoryZeroStep=1");
         keepsItsBox(b, "Performing factory zero\nStep 1: Calibrating",
                     [&] { return b.logged("FactoryZero.factoryZeroStep=1") == before; }, 20000);
         ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }, 30000));
         EXPECT_EQ(b.logged("FactoryZero.settingFactoryOffset=10"), 1);
         EXPECT_EQ(b.firmware.registers(0x30, 2), offsetBytes(10));
     }},
    {"a factory zero's calibration answered after the user left for the Sensor page",
     [](RingChoiceBench& b) {
         auto* zero = b.push(new FactoryZero(b.device.get(), b.window.get()));
         ASSERT_TRUE(b.runUntil([&] { return MeterBench::text(zero, "factoryOffsetValue") != "--" && !MeterBench::busy(); }));
         b.meter.delayNextReply(3000);
         MeterBench::button(zero, "factoryZeroButton")->click();
         ASSERT_TRUE(b.cancelBusy());
         b.back();
         ASSERT_TRUE(b.onSensor());
         b.run(10000);
         EXPECT_TRUE(b.answerer.boxes("Passed").empty());
         EXPECT_TRUE(b.answerer.boxes("Failed").empty());
         EXPECT_EQ(b.firmware.registers(0x30, 2), offsetBytes(-20));
     }},
    {"Diagnostics' own cadence-mode write, confirmed while the Sensor page verifies",
     [](RingChoiceBench& b) {
         b.press("diagnosticsButton");
         ASSERT_TRUE(b.runUntil([&] { return b.logged("Diagnostics::cadenceModeChanged") == 1 && !MeterBench::busy(); }));
         const int verifications = b.logged("Sensor::cadenceModeChanged");
         // Back puts the mode read back first, then goes.
         b.back();
         ASSERT_TRUE(b.runUntil([&] { return b.onSensor(); }));
         keepsItsBox(b, "Verifying Power Meter", [&] { return b.logged("Sensor::cadenceModeChanged") == verifications; },
                     20000);
     }},
};

TEST(RequestBoxTest, AnAnswerOfAnotherRequestClosesNoBox)
{
    for (const Road& road : kOtherAnswers) {
        SCOPED_TRACE(road.what);
        RingChoiceBench b;
        b.firmware.setRegisters(0x32, offsetBytes(30));
        b.firmware.setRegisters(0x30, offsetBytes(-20));
        b.firmware.calibration.value = 0;
        b.answerer.press("Passed", "OK");
        b.connectKv7();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        b.listShowsTheMetersRing = true;
        road.walk(b);
        EXPECT_EQ(b.judge.fault, "");
    }
}

} // namespace

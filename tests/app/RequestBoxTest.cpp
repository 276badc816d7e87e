// The busy box of a page belongs to the request that opened it: only that request's end closes it, and
// a request the device gave up is said in words. Pages of every kind, at the edge of the stick's
// range (the meter's broadcasts heard, every message to it failing).
#include "app/Diagnostics.h"
#include "app/FactoryZero.h"
#include "app/MeterListener.h"
#include "app/RequestBox.h"
#include "app/Settings.h"
#include "app/Slope.h"

#include "MeterBench.h"
#include "RingChoiceBench.h"
#include "Screenshot.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>

#include <gtest/gtest.h>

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

const QString kNotConfirmed = "The power meter did not confirm the change, so it may not have been made. Bring the ANT "
                              "stick closer to the power meter and turn the crank to wake it, then try again.";
const QString kNoAnswer = "The power meter did not answer. Bring the ANT stick closer to the power meter and turn the "
                          "crank to wake it, then open this page again.";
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

// A write the device gives up at the edge of range is said with "Not Confirmed" within a second of its
// failure, its busy box gone; once the air heals the value is read back and shows what the meter
// holds.
TEST(RequestBoxTest, AWriteTheDeviceGaveUpIsSaidAndReadBack)
{
    struct Case
    {
        const char* what;
        const char* picture;
        std::function<QWidget*(MeterBench&)> show;  // the page, shown and read
        std::function<void(QWidget*)> write;         // what the user does
        const char* box;                             // the busy box of the write
        const char* label;                           // the value shown
        std::function<QString(MeterBench&)> holds;   // as the meter holds it
    };
    const Case cases[] = {
        {"a slope entered", "slope",
         [](MeterBench& b) -> QWidget* {
             auto* page = b.push(new Slope(b.device.get(), b.window.get()));
             EXPECT_TRUE(b.runUntil([&] { return MeterBench::text(page, "currentSlopeValue") != "--" && !MeterBench::busy(); }));
             return page;
         },
         [](QWidget* page) { qobject_cast<Slope*>(page)->setSlope(13.0f, false); }, "Setting Slope...",
         "currentSlopeValue",
         [](MeterBench& b) { return QString::asprintf("%.2f", static_cast<double>(slopeOf(b.firmware.registers(0x09, 3)))); }},
        {"autozero toggled", "autozero",
         [](MeterBench& b) -> QWidget* {
             auto* page = b.push(new Settings(b.device.get(), b.window.get()));
             EXPECT_TRUE(b.runUntil([&] { return b.logged("Settings::modeReceived mode:0") == 1 && !MeterBench::busy(); },
                                    60000));
             return page;
         },
         [](QWidget* page) { MeterBench::button(page, "autozeroButton")->click(); }, "Toggling Autozero...",
         "autozeroValue",
         [](MeterBench& b) { return QString((b.firmware.registers(0x39, 1)[0] & 1) != 0 ? "Enabled" : "Disabled"); }},
        {"the factory offset of a factory zero", "factory-offset",
         [](MeterBench& b) -> QWidget* {
             auto* page = b.push(new FactoryZero(b.device.get(), b.window.get()));
             EXPECT_TRUE(b.runUntil([&] { return MeterBench::text(page, "factoryOffsetValue") != "--" && !MeterBench::busy(); }));
             return page;
         },
         [](QWidget* page) { MeterBench::button(page, "factoryZeroButton")->click(); },
         "Performing factory zero\nStep 2: Updating Offset", "factoryOffsetValue",
         [](MeterBench& b) {
             const Bytes offset = b.firmware.registers(0x30, 2);
             return QString::number(static_cast<std::int16_t>(offset[0] | offset[1] << 8));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterBench b;
        b.meter.product.model = 2;
        b.firmware.setRegisters(0x09, slopeBytes(12.5f));
        b.meter.product.hardwareRevision = 44;
        b.firmware.setRegisters(0x39, {0x89});
        b.firmware.setRegisters(0x1E, {0x00});
        b.firmware.setRegisters(0x3E, {0});
        b.firmware.setRegisters(0x32, offsetBytes(30));
        b.firmware.setRegisters(0x30, offsetBytes(-20));
        b.answerer.press("Not Confirmed", "OK");
        b.answerer.press("No Answer", "OK");
        b.answerer.press("Passed", "OK");
        b.openMeter();
        b.push(new QWidget);
        QWidget* page = c.show(b);
        ASSERT_FALSE(::testing::Test::HasFailure());
        GiveUps giveUps(b);

        b.answerer.beforeAnswer = [&](QWidget* box) {
            if (box->windowTitle() == "Not Confirmed") {
                apptest::Screenshot::screen(b.window.get(), QString("not-confirmed-") + c.picture);
            }
        };
        c.write(page);
        // The box of the write is up; the meter goes out of reach while it is.
        ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{c.box}; }, 20000));
        b.startOutage();
        apptest::Screenshot::screen(b.window.get(), QString("edge-of-range-") + c.picture);
        ASSERT_TRUE(b.runUntil([&] { return !giveUps.failed.empty(); }, 30000));
        EXPECT_FALSE(giveUps.failed.front().read);
        const std::int64_t failedAt = giveUps.at.front();
        ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("Not Confirmed").empty(); }, 1000));
        EXPECT_LE(b.meter.nowMs() - failedAt, 1000);
        EXPECT_FALSE(MeterBench::busyTexts().contains(c.box));
        EXPECT_EQ(b.answerer.boxes("Not Confirmed")[0].text, kNotConfirmed);
        b.answerer.beforeAnswer = nullptr;

        // The air heals: the value is read back and shows what the meter holds.
        b.healAir();
        ASSERT_TRUE(b.settleQuietly(60000, 6000));
        EXPECT_EQ(MeterBench::text(page, c.label), c.holds(b));
        apptest::Screenshot::screen(b.window.get(), QString("not-confirmed-") + c.picture + "-read-back");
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
         nullptr, "Reading Factory Slope...", "factorySlopeValue", kNoAnswer},
        {"the user offset", [](MeterBench& b) -> QWidget* { return b.push(new FactoryZero(b.device.get(), b.window.get())); },
         nullptr, "Reading Offset", "userOffsetValue", kNoAnswer},
        {"autozero", [](MeterBench& b) -> QWidget* { return b.push(new Settings(b.device.get(), b.window.get())); },
         nullptr, "Reading Autozero...", "autozeroValue", kNoAnswer},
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
         b.back();
         ASSERT_TRUE(b.onSensor());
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

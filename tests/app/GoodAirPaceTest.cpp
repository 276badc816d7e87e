#include "app/Diagnostics.h"
#include "app/FactoryZero.h"
#include "app/Info.h"
#include "app/Settings.h"

#include "HomePageBench.h"
#include "PageWalk.h"
#include "RealPace.h"

#include "ant/device/PowerMeterModel.h"
#include "support/TemporaryFolder.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using apptest::HomePageBench;
using apptest::MeterBench;
using support::Bytes;

const char* const kKv7Rings = R"([
  {"data": "calibrations", "values": [
    {"marlet": "KV7", "calibrations": ["Z-Mesh 34T", "A3", "0.95", "Z-Mesh 38T", "A3", "1.0", "Other", "00", "1.0"]}]},
  {"data": "chainrings", "values": {"A3": "VelonixZ-Mesh", "00": "Unknown"}}
])";

// The ring a KV7 leaves the factory with, in its factory and its user ring register alike.
const Bytes kFactoryRing = {'A', 3, 38, 'A', 3, 38};
const char* const kRingName = "Z-Mesh 38T";

// The project's simulated meter as a new user finds it, on good air: its own product (a KV7,
// hardware 44, software 30) whose user ring is still its factory ring, every setting off (the
// production flags, the direction, the settings register, the cadence and its mode all hold 0), on
// a steady crank that gives the same zero at every calibration. Only the part of a road that is timed
// runs at the window's pace (from paceFromNow()); what leads to it runs as fast as the machine goes.
class GoodAirBench : public apptest::RealPace<HomePageBench>
{
public:
    static constexpr int kZero = 18;

    GoodAirBench()
    {
        unpaced();
        EXPECT_TRUE(support::writeFile(dataFolder.file("chainringData.json"), kKv7Rings));
        meter.product.model = static_cast<int>(vant::device::PowerMeterType::KV7);
        firmware.setRegisters(0x60, kFactoryRing);
        firmware.setRegisters(0x42, kFactoryRing);
        for (int location : {0x7F, 0x1E, 0x39}) {
            firmware.setRegisters(location, {0});
        }
        firmware.setRegisters(kCadence, {0, 0}); // and the mode beside it
        modeHeld = {0, 0};
        firmware.calibration.value = kZero;
        answerer.press("Warning", "I Understand");
    }

    // A moment on both clocks.
    struct Mark
    {
        std::int64_t stick;
        std::int64_t wall;
    };
    Mark mark() const { return {stickMs(), wallMs()}; }

    // A page of the meter shown over a page the user came from, as the home page would push it.
    template <class Page> Page* pushOverAPage(Page* page)
    {
        push(new QWidget);
        paceFromNow();
        return push(page);
    }
};

// What a road took, on the stick's clock (the sum of the window's updates, which the device and the
// pages' timers run on) and the wall clock; -1 while it has not ended. `detail` tells the road's
// steps.
struct Figure
{
    std::int64_t ms = -1;
    std::int64_t wallMs = -1;
    std::string detail;

    void end(const GoodAirBench& b, const GoodAirBench::Mark& from)
    {
        ms = b.stickMs() - from.stick;
        wallMs = b.wallMs() - from.wall;
    }
};

struct Road;
using Drive = void (*)(GoodAirBench&, const Road&, Figure&);

// A road a new user takes, and the time it may take.
struct Road
{
    const char* name;
    Drive drive;
    std::int64_t goalMs;
    int limitMs; // how long the road is waited for, generously: a slow road still gives its figure
    // Leaving a page early: the home page's button of the page, Back this long after opening it (after
    // the press of the button whose box is cancelled, on Factory Zero), and whether the page's first
    // busy box is cancelled as soon as it shows.
    const char* page = nullptr;
    int backAfterMs = 0;
    bool cancelFirst = false;
    // A first connection: the meter's power balance already on (else the home page turns it on).
    bool balanceOn = false;
    // A road not yet within its goal: held to this bound instead, so that it gets no slower.
    std::int64_t boundMs = 0;
    // How long the air is lost before the page is opened, and how long after it healed.
    int lossMs = 0;
    int openedAfterMs = 0;
};

// A road not yet within its goal, held to a bound so that it gets no slower. Registers holding the same
// bytes take three answers that agree for each other register replying like them in the 3 s before,
// as a meter may send a reply again twice; and in the first 27 s after the channel opened an answer
// like a reply heard in the 7 s before is not taken alone, as the air may have held a copy of it.
Road notYetWithin(Road road, std::int64_t boundMs)
{
    road.boundMs = boundMs;
    return road;
}

std::string msText(std::int64_t ms)
{
    return ms < 0 ? std::string("never") : std::to_string(ms) + " ms";
}

// A KV7 on its first connection: from the home page's first sight of the meter's product page (which
// tells its model) until the page lists the rings, showing the meter's, and says "KV7 Detected".
void kv7Detected(GoodAirBench& b, const Road& road, Figure& figure)
{
    if (road.balanceOn) {
        b.firmware.setRegisters(0x39, {0x08});
    }
    b.openChannel();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.paceFromNow();
    const GoodAirBench::Mark shown = b.mark();
    b.showHome();
    GoodAirBench::Mark productPage{-1, -1};
    auto* rings = b.sensor->findChild<QComboBox*>("velcoriaCombo");
    auto* ringBox = b.sensor->findChild<QGroupBox*>("velcoriaBox");
    const bool ended = b.runUntil(
        [&] {
            if (productPage.stick < 0 && b.logged("Sensor::DataReceived found power meter model:5") > 0) {
                productPage = b.mark();
            }
            return productPage.stick >= 0 && b.said("KV7 Detected") > 0 && ringBox->isVisible() &&
                   rings->currentText() == kRingName;
        },
        road.limitMs);
    ASSERT_GE(productPage.stick, 0) << "the meter's model never came";
    ASSERT_TRUE(ended) << "listed: " << ringBox->isVisible()
                       << ", shown: " << rings->currentText().toStdString()
                       << ", \"KV7 Detected\" said: " << b.said("KV7 Detected") << b.logTail(40);
    figure.end(b, productPage);
    figure.detail = ", " + std::to_string(b.stickMs() - shown.stick) + " ms after the home page opened";
}

// The Settings page from its opening (now) until it shows its five values.
void settingsShownFrom(GoodAirBench& b, const Road& road, Figure& figure, Settings* page)
{
    const GoodAirBench::Mark opened = b.mark();
    const char* const labels[] = {"autozeroValue", "torqueDirValue", "cadenceDirValue", "pedalBalValue",
                                  "gamValue"};
    auto unknown = [&] {
        std::string names;
        for (const char* label : labels) {
            if (MeterBench::text(page, label) == "--") {
                names += std::string(" ") + label;
            }
        }
        return names;
    };
    ASSERT_TRUE(b.runUntil([&] { return unknown().empty(); }, road.limitMs))
        << "still unknown:" << unknown() << b.logTail(40);
    figure.end(b, opened);
}

void settingsShown(GoodAirBench& b, const Road& road, Figure& figure)
{
    b.openMeter();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    settingsShownFrom(b, road, figure, b.pushOverAPage(new Settings(b.device.get(), b.window.get())));
}

// The home page's check of the meter at the edge of range: Back from System Info as every message to
// the meter is lost for `road.lossMs`, its broadcasts still heard. The air heals, and the user opens
// Settings from the home page `road.openedAfterMs` after: from the press until it shows its five values.
void settingsAfterAHeal(GoodAirBench& b, const Road& road, Figure& figure)
{
    b.connect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.paceFromNow();
    b.open("infoButton");
    ASSERT_TRUE(b.runUntil([&] { return !MeterBench::busy(); }, 30000));
    b.run(1000);
    b.back();
    b.edge(road.lossMs);
    ASSERT_TRUE(b.runUntil([&] { return !b.inOutage(); }, road.lossMs + 1000));
    ASSERT_TRUE(b.homeShown());
    b.run(road.openedAfterMs);
    b.answerer.poll();
    ASSERT_FALSE(apptest::modalBoxUp())
        << "a box over the home page: " << MeterBench::busyTexts().join(", ").toStdString();
    b.open("settingsButton");
    auto* page = qobject_cast<Settings*>(b.currentPage());
    ASSERT_NE(page, nullptr);
    settingsShownFrom(b, road, figure, page);
}

// Diagnostics from its opening until its reads have ended and the check runs: the meter confirmed
// the check's setting, so the page shows what the crank's turns tell.
void diagnosticsShown(GoodAirBench& b, const Road& road, Figure& figure)
{
    b.openMeter();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.diagnosticsOpened = true;
    auto* page = b.pushOverAPage(new Diagnostics(b.device.get(), b.window.get()));
    const GoodAirBench::Mark opened = b.mark();
    QPushButton* send = MeterBench::button(page, "sendButton");
    bool modeAsked = false;
    std::int64_t readsEnded = -1;
    const bool ended = b.runUntil(
        [&] {
            const QStringList busy = MeterBench::busyTexts();
            modeAsked = modeAsked || busy.contains("Reading Mode...");
            if (modeAsked && readsEnded < 0 && busy.isEmpty()) {
                readsEnded = b.stickMs() - opened.stick;
            }
            return busy.isEmpty() && send->isEnabled();
        },
        road.limitMs);
    figure.detail = ", its reads ended after " + msText(readsEnded);
    ASSERT_TRUE(ended) << "busy: " << MeterBench::busyTexts().join(", ").toStdString() << b.logTail(40);
    figure.end(b, opened);
}

// A page of the home page opened and left early: from Back until the home page is shown again with
// its check of the meter ended and no busy box over it.
void leftEarly(GoodAirBench& b, const Road& road, Figure& figure)
{
    b.connect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.paceFromNow();
    const int verified = b.verifications();
    b.open(road.page);
    const std::int64_t opened = b.stickMs();
    ASSERT_NE(b.currentPage(), b.sensor);
    if (road.cancelFirst) {
        ASSERT_TRUE(b.runUntil([&] { return MeterBench::busy(); }, road.backAfterMs))
            << "no busy box within " << road.backAfterMs << " ms";
        apptest::cancelBusyBoxes();
        MeterBench::flush();
    }
    b.runUntil([&] { return b.stickMs() - opened >= road.backAfterMs; }, road.backAfterMs);
    b.back();
    const GoodAirBench::Mark back = b.mark();
    const bool ended = b.runUntil(
        [&] { return b.homeShown() && !MeterBench::busy() && b.verifications() > verified; }, road.limitMs);
    figure.detail = ", Back " + std::to_string(back.stick - opened) + " ms after opening";
    ASSERT_TRUE(ended) << "home page shown: " << b.homeShown()
                       << ", busy: " << MeterBench::busyTexts().join(", ").toStdString()
                       << ", its check ended: " << (b.verifications() > verified) << b.logTail(40);
    figure.end(b, back);
}

// The FactoryZero page with both offsets shown, its opening's reads ended.
FactoryZero* factoryZeroPage(GoodAirBench& b)
{
    b.openMeter();
    if (::testing::Test::HasFatalFailure()) {
        return nullptr;
    }
    auto* page = b.pushOverAPage(new FactoryZero(b.device.get(), b.window.get()));
    EXPECT_TRUE(b.runUntil(
        [&] {
            return !MeterBench::busy() && MeterBench::text(page, "userOffsetValue") != "--" &&
                   MeterBench::text(page, "factoryOffsetValue") != "--";
        },
        30000));
    return page;
}

// The home page's System Info, its reads ended; the hidden sequence of its labels shows the
// Factory Zero button, whose page is opened and shows both offsets, its opening's reads ended. As a
// user reaches it, at the window's pace from System Info on.
struct ThroughInfo
{
    Info* info = nullptr;
    FactoryZero* factoryZero = nullptr;
};

ThroughInfo factoryZeroThroughInfo(GoodAirBench& b)
{
    b.connect();
    if (::testing::Test::HasFatalFailure()) {
        return {};
    }
    b.paceFromNow();
    b.open("infoButton");
    auto* info = qobject_cast<Info*>(b.currentPage());
    if (info == nullptr) {
        ADD_FAILURE() << "System Info did not open";
        return {};
    }
    EXPECT_TRUE(b.runUntil(
        [&] {
            return !MeterBench::busy() && MeterBench::text(info, "pedalBalanceValue") != "--" &&
                   MeterBench::text(info, "autozeroValue") != "--";
        },
        30000))
        << b.logTail(40);
    for (const char* label : {"autozeroText", "pedalBalanceText", "zeroOffsetText", "zeroOffsetValue",
                              "zeroOffsetValue", "autozeroText", "pedalBalanceText", "zeroOffsetText"}) {
        QTest::mouseClick(info->findChild<QLabel*>(label), Qt::LeftButton);
    }
    MeterBench::button(info, "factoryZeroButton")->click();
    MeterBench::flush();
    auto* page = qobject_cast<FactoryZero*>(b.currentPage());
    if (page == nullptr) {
        ADD_FAILURE() << "Factory Zero did not open";
        return {};
    }
    EXPECT_TRUE(b.runUntil(
        [&] {
            return !MeterBench::busy() && MeterBench::text(page, "userOffsetValue") != "--" &&
                   MeterBench::text(page, "factoryOffsetValue") != "--";
        },
        30000))
        << b.logTail(40);
    return {info, page};
}

// Perform Factory Zero on its page, from the press until the user offset read after its last
// calibration is shown and no busy box is left.
void performFactoryZero(GoodAirBench& b, const Road& road, Figure& figure, FactoryZero* page)
{
    const GoodAirBench::Mark pressed = b.mark();
    MeterBench::button(page, "factoryZeroButton")->click();
    MeterBench::flush();
    const bool ended = b.runUntil(
        [&] {
            return b.logged("FactoryZero.factoryZeroStep=3") > 0 && !MeterBench::busy() &&
                   MeterBench::text(page, "userOffsetValue") != "--";
        },
        road.limitMs);
    ASSERT_TRUE(ended) << "busy: " << MeterBench::busyTexts().join(", ").toStdString() << b.logTail(40);
    figure.end(b, pressed);
    EXPECT_TRUE(b.answerer.boxes("Failed").empty());
}

void factoryZeroDone(GoodAirBench& b, const Road& road, Figure& figure)
{
    FactoryZero* page = factoryZeroPage(b);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(::testing::Test::HasFailure());
    performFactoryZero(b, road, figure, page);
}

// The user's first Perform Factory Zero, on the page reached through System Info.
void firstFactoryZeroAfterInfo(GoodAirBench& b, const Road& road, Figure& figure)
{
    const ThroughInfo pages = factoryZeroThroughInfo(b);
    ASSERT_NE(pages.factoryZero, nullptr);
    ASSERT_FALSE(::testing::Test::HasFailure());
    performFactoryZero(b, road, figure, pages.factoryZero);
}

// The ANT+ requests for the calibration-passed page the meter received.
int calibrationPassRequests(const GoodAirBench& b)
{
    const auto& received = b.meter.acknowledgedReceived();
    return static_cast<int>(std::count_if(received.begin(), received.end(), [](const Bytes& message) {
        return !message.empty() && message[0] == 0x46;
    }));
}

// Set Zero pressed on Factory Zero and its box cancelled as soon as it shows, Back to System Info
// `road.backAfterMs` after the press: from Back until Info's calibration request has reached the
// meter and Info shows the auto-zero status the meter answers it with. The meter's autozero went off
// while Info was covered, so that only an answer to Info's request shows "Off".
void infoAfterACancelledSetZero(GoodAirBench& b, const Road& road, Figure& figure)
{
    b.firmware.setRegisters(0x39, {0x01});
    const ThroughInfo pages = factoryZeroThroughInfo(b);
    ASSERT_NE(pages.factoryZero, nullptr);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(MeterBench::text(pages.info, "autozeroValue"), "On");
    const Bytes settings = b.firmware.registers(0x39, 1);
    b.firmware.setRegisters(0x39, {static_cast<unsigned char>(settings[0] & ~0x01)});

    const std::int64_t pressed = b.stickMs();
    MeterBench::button(pages.factoryZero, "setZeroButton")->click();
    MeterBench::flush();
    ASSERT_TRUE(
        b.runUntil([&] { return MeterBench::busyTexts() == QStringList{"Zeroing"}; }, road.backAfterMs))
        << "no busy box within " << road.backAfterMs << " ms";
    apptest::cancelBusyBoxes();
    MeterBench::flush();
    b.runUntil([&] { return b.stickMs() - pressed >= road.backAfterMs; }, road.backAfterMs);
    b.back();
    ASSERT_EQ(b.currentPage(), pages.info);
    const GoodAirBench::Mark back = b.mark();
    const int passes = calibrationPassRequests(b);
    std::int64_t reached = -1;
    const bool ended = b.runUntil(
        [&] {
            if (reached < 0 && calibrationPassRequests(b) > passes) {
                reached = b.stickMs() - back.stick;
            }
            return reached >= 0 && MeterBench::text(pages.info, "autozeroValue") == "Off";
        },
        road.limitMs);
    figure.detail = ", its request reached the meter after " + msText(reached);
    ASSERT_TRUE(ended) << "auto-zero shown: " << MeterBench::text(pages.info, "autozeroValue").toStdString()
                       << b.logTail(60);
    figure.end(b, back);
}

// "Set Zero (ANT+ Calibrate)" pressed once it is done, the second time timed: from the press until its
// result is said and, where the page shows the user offset, the offset read after it is shown.
void secondZero(GoodAirBench& b, const Road& road, Figure& figure, QWidget* page, const char* button)
{
    const bool showsOffset = page->findChild<QLabel*>("userOffsetValue") != nullptr;
    auto zeroed = [&](std::size_t results) {
        return b.said("Passed") == results && !MeterBench::busy() &&
               (!showsOffset || MeterBench::text(page, "userOffsetValue") != "--");
    };
    std::int64_t first = -1;
    for (std::size_t results : {1u, 2u}) {
        const GoodAirBench::Mark pressed = b.mark();
        MeterBench::button(page, button)->click();
        MeterBench::flush();
        const bool ended = b.runUntil([&] { return zeroed(results); }, road.limitMs);
        if (results == 1) {
            ASSERT_TRUE(ended) << "the first Set Zero did not end" << b.logTail(40);
            first = b.stickMs() - pressed.stick;
            figure.detail = ", the first " + std::to_string(first) + " ms";
        } else {
            ASSERT_TRUE(ended) << "said: " << b.said("Passed") << " Passed, " << b.said("Failed")
                               << " Failed, busy: " << MeterBench::busyTexts().join(", ").toStdString()
                               << b.logTail(40);
            figure.end(b, pressed);
        }
    }
    EXPECT_TRUE(b.answerer.boxes("Failed").empty());
    for (const auto& box : b.answerer.boxes("Passed")) {
        EXPECT_TRUE(box.text.startsWith("Returned Value: " + QString::number(GoodAirBench::kZero)))
            << box.text.toStdString();
    }
}

void secondZeroOnFactoryZero(GoodAirBench& b, const Road& road, Figure& figure)
{
    FactoryZero* page = factoryZeroPage(b);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(::testing::Test::HasFailure());
    secondZero(b, road, figure, page, "setZeroButton");
}

void secondZeroOnTheHomePage(GoodAirBench& b, const Road& road, Figure& figure)
{
    b.connect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.paceFromNow();
    secondZero(b, road, figure, b.sensor, "setzeroButton");
}

Road leaving(const char* name, const char* page, int backAfterMs, bool cancelFirst = false)
{
    Road road{name, leftEarly, 5000, 35000};
    road.page = page;
    road.backAfterMs = backAfterMs;
    road.cancelFirst = cancelFirst;
    return road;
}

Road infoAfterSetZeroCancelled(const char* name, int backAfterMs)
{
    Road road{name, infoAfterACancelledSetZero, 8000, 40000};
    road.backAfterMs = backAfterMs;
    return road;
}

// Within half as long again as Settings takes on good air (SettingsShowsItsFiveValues).
Road afterALoss(const char* name, int lossMs, int openedAfterMs)
{
    Road road{name, settingsAfterAHeal, 12000, 60000};
    road.lossMs = lossMs;
    road.openedAfterMs = openedAfterMs;
    return road;
}

Road firstConnection(const char* name, bool balanceOn)
{
    Road road{name, kv7Detected, 3000, 40000};
    road.balanceOn = balanceOn;
    return road;
}

const Road kRoads[] = {
    // With every setting off the home page turns the power balance on first: a write and its read-back.
    notYetWithin(firstConnection("Kv7ListsItsRingsAndIsDetected", false), 6000),
    notYetWithin(firstConnection("Kv7WithPowerBalanceOnListsItsRingsAndIsDetected", true), 4000),
    {"SettingsShowsItsFiveValues", settingsShown, 9000, 45000},
    notYetWithin({"DiagnosticsShowsItsValues", diagnosticsShown, 6000, 45000}, 8000),
    leaving("InfoLeftAt300ms", "infoButton", 300),
    leaving("InfoLeftAt1900ms", "infoButton", 1900),
    leaving("InfoCancelledAndLeftAt1500ms", "infoButton", 1500, true),
    leaving("SlopeLeftAt300ms", "slopeButton", 300),
    leaving("SlopeLeftAt1900ms", "slopeButton", 1900),
    leaving("SlopeCancelledAndLeftAt1500ms", "slopeButton", 1500, true),
    leaving("SettingsLeftAt300ms", "settingsButton", 300),
    leaving("SettingsLeftAt1900ms", "settingsButton", 1900),
    leaving("SettingsCancelledAndLeftAt1500ms", "settingsButton", 1500, true),
    leaving("DiagnosticsLeftAt300ms", "diagnosticsButton", 300),
    leaving("DiagnosticsLeftAt1900ms", "diagnosticsButton", 1900),
    leaving("DiagnosticsCancelledAndLeftAt1500ms", "diagnosticsButton", 1500, true),
    // The firmware page reads the bootloader's version without a box.
    leaving("FirmwareLeftAt300ms", "firmwareButton", 300),
    leaving("FirmwareLeftAt1900ms", "firmwareButton", 1900),
    {"FactoryZeroOnASteadyCrank", factoryZeroDone, 12000, 45000},
    // Its user offset read comes within 27 s of the channel opening and answers as the first zero's
    // did 4 to 7 s before: it is asked twice.
    notYetWithin({"SecondSetZeroOnFactoryZero", secondZeroOnFactoryZero, 7000, 25000}, 8000),
    {"SecondSetZeroOnTheHomePage", secondZeroOnTheHomePage, 7000, 25000},
    infoAfterSetZeroCancelled("InfoPassAfterASetZeroCancelledAndBackAt1500ms", 1500),
    // Step 1's answer is like the page Info's read brought 2 s before, and Step 3's like Step 1's: each
    // is taken once its run has had its time (24 of the meter's messages) and no other page came.
    notYetWithin({"FirstFactoryZeroAfterSystemInfo", firstFactoryZeroAfterInfo, 12000, 60000}, 16000),
    // The home page's check sent its read of the cadence mode again and again in the loss, and any of
    // those copies may still be answered for 36 of the meter's messages: a setting holding the same
    // byte (0) has its answer dropped as such a late answer and is asked again once that wait is over,
    // and off good air it is taken once answers agree: more of them than that late answer and the two
    // copies the meter may send of it.
    notYetWithin(afterALoss("SettingsOpenedSoonAfterA16sLossHealed", 16000, 1000), 30000),
};

void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.name;
}

// What a new user waits for at the window's pace on good air, each road against its goal. The figure
// is taken on the stick's clock, which a busy machine hardly changes, and is printed whether or not it
// meets the goal.
class GoodAirPaceTest : public ::testing::TestWithParam<Road>
{
};

TEST_P(GoodAirPaceTest, AtTheWindowsPaceEndsWithinItsGoal)
{
    const Road& road = GetParam();
    GoodAirBench b;
    b.shotPrefix = std::string("good-air-") + road.name;
    Figure figure;
    road.drive(b, road, figure);
    std::ostringstream line;
    line << "[ pace     ] " << road.name << ": " << msText(figure.ms) << " (goal " << road.goalMs << " ms";
    if (road.boundMs > 0) {
        line << ", not yet within it: bound " << road.boundMs << " ms";
    }
    if (figure.ms < 0) {
        line << ", waited " << road.limitMs << " ms";
    } else {
        line << ", " << figure.wallMs << " ms on the wall clock";
    }
    std::cout << line.str() << figure.detail << ")\n";
    ASSERT_GE(figure.ms, 0) << road.name << " never ended";
    EXPECT_LE(figure.ms, road.boundMs > 0 ? road.boundMs : road.goalMs) << road.name;
}

INSTANTIATE_TEST_SUITE_P(Roads, GoodAirPaceTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

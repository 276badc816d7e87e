#include "app/Sensor.h"

#include "HomePageBench.h"
#include "PageWalk.h"
#include "RealPace.h"
#include "RingChoiceBench.h"
#include "Screenshot.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using apptest::HomePageBench;
using apptest::MeterBench;
using support::Bytes;

// The pages of the home page's buttons.
const std::vector<std::string> kPages = {"infoButton", "slopeButton", "settingsButton", "diagnosticsButton"};

// What the user cancels while leaving a page early.
enum class Cancel
{
    Nothing,
    PagesFirstBox, // the page's first busy box, at once
    HomeCheck      // the home page's "Verifying Power Meter", at once
};

std::string pageName(const ::testing::TestParamInfo<std::string>& info)
{
    return info.param.substr(0, info.param.size() - std::string("Button").size());
}

// A meter in SRM PowerControl, verified by the home page; the user opens a page and goes Back within
// about 2 s, cancelling a busy box or not. The page's requests left behind delay the home page's check
// (the device waits out a quiet after a read given up): the meter keeps (0, 48) all the while and at
// the end, the check ends answered, and the connection stays.
class LeavingAPageEarly : public ::testing::TestWithParam<std::string>
{
};

TEST_P(LeavingAPageEarly, KeepsTheCadenceModeTheMeterHeld)
{
    struct Moment
    {
        int backAfterMs;
        Cancel cancel;
    };
    std::vector<Moment> moments;
    for (int ms : {0, 300, 900, 1500, 2100}) {
        for (Cancel cancel : {Cancel::Nothing, Cancel::PagesFirstBox, Cancel::HomeCheck}) {
            moments.push_back({ms, cancel});
        }
    }
    for (const Moment& m : moments) {
        SCOPED_TRACE("Back after " + std::to_string(m.backAfterMs) + " ms, cancel " +
                     std::to_string(static_cast<int>(m.cancel)));
        HomePageBench b;
        b.connect();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const int verified = b.verifications();

        b.open(GetParam());
        if (m.cancel == Cancel::PagesFirstBox) {
            ASSERT_TRUE(b.runUntil([&] { return MeterBench::busy() || b.currentPage() == b.sensor; }, 5000));
            apptest::cancelBusyBoxes();
            MeterBench::flush();
        }
        b.run(m.backAfterMs);
        if (b.currentPage() != b.sensor) {
            b.back();
        }
        if (m.cancel == Cancel::HomeCheck) {
            apptest::cancelBusyBoxes();
            MeterBench::flush();
        }
        ASSERT_TRUE(b.settleQuietly(90000, 12000)) << MeterBench::busyTexts().join(", ").toStdString();
        EXPECT_EQ(b.firmware.registers(HomePageBench::kCadence, 2), (Bytes{0, 48}));
        EXPECT_GT(b.verifications(), verified) << "the home page's check never ended" << b.logTail(40);
        EXPECT_EQ(b.said("Disconnected"), 0u);
        EXPECT_TRUE(b.homeShown());
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, LeavingAPageEarly, ::testing::ValuesIn(kPages), pageName);

// Back to the home page at the edge of range: the meter's data keeps arriving while every message to
// it is lost for 10 to 20 s. The check that went unanswered is said once, and made again once the meter
// answers; nothing is written, and a meter whose data arrives is never taken as lost.
class BackAtTheEdge : public ::testing::TestWithParam<std::string>
{
};

TEST_P(BackAtTheEdge, KeepsTheConnectionAndChecksAgainOnceTheMeterAnswers)
{
    for (int lossMs : {10000, 15000, 20000}) {
        SCOPED_TRACE("a loss of " + std::to_string(lossMs) + " ms");
        HomePageBench b;
        b.connect();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.open(GetParam());
        ASSERT_TRUE(b.settleQuietly(60000, 6000));
        const int verified = b.verifications();

        // Diagnostics puts its check's mode back before it goes.
        b.back();
        ASSERT_TRUE(b.runUntil([&] { return b.homeShown(); }, 30000));
        b.edge(lossMs);
        ASSERT_TRUE(b.runUntil([&] { return !b.inOutage(); }, lossMs + 1000));
        EXPECT_EQ(b.said("Disconnected"), 0u);
        ASSERT_TRUE(b.homeShown());
        EXPECT_EQ(b.verifications(), verified) << "checked while no message reached the meter";

        ASSERT_TRUE(b.runUntil([&] { return b.verifications() > verified; }, 30000))
            << "not checked again once the meter answered" << b.logTail(40);
        EXPECT_LE(b.said("No Answer"), 1u);
        EXPECT_EQ(b.logged("Sensor::cadenceModeUnchecked the cadence mode was not checked, checking it again once "
                           "the power meter answers") > 0,
                  b.said("No Answer") == 1u);
        ASSERT_TRUE(b.settleQuietly(60000, 6000));
        EXPECT_EQ(b.firmware.registers(HomePageBench::kCadence, 2), (Bytes{0, 48}));
        EXPECT_EQ(b.said("Disconnected"), 0u);
        EXPECT_TRUE(b.homeShown());
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, BackAtTheEdge,
                         ::testing::Values("infoButton", "settingsButton", "diagnosticsButton"), pageName);

// The data folder's ring table of a KV7 meter.
const char* const kKv7Rings = R"([
  {"data": "calibrations", "values": [
    {"marlet": "KV7", "calibrations": ["Z-Mesh 34T", "A3", "0.95", "Z-Mesh 38T", "A3", "1.0"]}]},
  {"data": "chainrings", "values": {"A3": "VelonixZ-Mesh"}}
])";

// A first connection while every message to the meter is lost for a while: its steps that went
// unanswered are said, with what the meter confirmed before them, and asked again once the meter
// answers; the steps after them follow, and the connection ends whole: the bootloader's version read
// (Firmware offered), for a KV7 meter its rings listed and "KV7 Detected" said, the cadence mode
// checked, and nothing written over the mode the meter held.
TEST(SensorVerificationTest, AFirstConnectionAtTheEdgeFinishesOnceTheMeterAnswers)
{
    struct Case
    {
        int lossMs;
        int model;
    };
    const Case cases[] = {{12000, 2}, {12000, 5}, {20000, 2}, {6000, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("a loss of " + std::to_string(c.lossMs) + " ms, model " + std::to_string(c.model));
        HomePageBench b;
        b.meter.product.model = c.model;
        if (c.model == 5) {
            ASSERT_TRUE(support::writeFile(b.dataFolder.file("chainringData.json"), kKv7Rings));
            b.firmware.setRegisters(0x60, {'A', 3, 38});
            b.firmware.setRegisters(0x42, {'A', 3, 38});
            b.firmware.setRegisters(0x21, {0x14, 0x00, 0x00});
        }
        b.openChannel();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        b.edge(c.lossMs);
        b.showHome();
        ASSERT_TRUE(b.runUntil([&] { return !b.inOutage(); }, c.lossMs + 1000));
        ASSERT_TRUE(b.runUntil([&] { return b.verifications() > 0; }, 60000)) << b.logTail(40);
        ASSERT_TRUE(b.settleQuietly(60000, 6000));

        QPushButton* firmware = MeterBench::button(b.sensor, "firmwareButton");
        EXPECT_EQ(firmware->text(), "Firmware");
        EXPECT_TRUE(firmware->isEnabled());
        EXPECT_FALSE(MeterBench::busy());
        EXPECT_EQ(b.said("Disconnected"), 0u);
        EXPECT_EQ(b.firmware.registers(HomePageBench::kCadence, 2), (Bytes{0, 48}));
        EXPECT_LE(b.said("No Answer"), 1u);
        if (!b.answerer.boxes("No Answer").empty()) {
            const QString text = b.answerer.boxes("No Answer").front().text;
            EXPECT_TRUE(text.startsWith("The power meter did not answer when asked for its power balance.") ||
                        text.startsWith("The power meter confirmed its power balance, but did not answer when "
                                        "asked for its bootloader version."))
                << text.toStdString();
            EXPECT_TRUE(text.contains("Pelotune asks again once the power meter answers")) << text.toStdString();
        }
        if (c.model == 5) {
            auto* rings = b.sensor->findChild<QComboBox*>("velcoriaCombo");
            EXPECT_EQ(rings->count(), 2);
            EXPECT_EQ(rings->currentText(), "Z-Mesh 38T");
            EXPECT_TRUE(b.sensor->findChild<QGroupBox*>("velcoriaBox")->isVisible());
            EXPECT_EQ(b.said("KV7 Detected"), 1u);
        }
    }
}

// Back to a KV7 meter's home page at each moment of a loss at the edge of range: the check's ring read
// goes unanswered, and its "No Answer" says that the page reads it again by itself. The busy box
// "Verifying Power Meter" goes with that box: none covers the page from then on, while the page
// checks again once the meter answers, and the list shows the meter's ring.
struct EdgeBack
{
    const char* page;
    int backIntoLossMs; // Back this long after every message to the meter began to fail
    int lossMs;
};

template <class Bench> void backToAKv7MeterAtTheEdge(Bench& b, const EdgeBack& c)
{
    for (const char* title : {"No Answer", "Not Confirmed", "Not Changed"}) {
        b.answerer.press(title, "OK");
    }
    b.connectKv7();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.press(c.page);
    ASSERT_TRUE(b.settleQuietly(60000, 3000));
    const int verified = b.logged("Sensor::cadenceModeChanged");

    b.startOutage();
    b.run(c.backIntoLossMs);
    b.back();
    ASSERT_TRUE(b.onSensor());
    // Every busy box seen once a "No Answer" was said, until the check has ended.
    QStringList afterNoAnswer;
    bool shot = false;
    auto look = [&] {
        if (!b.answerer.boxes("No Answer").empty()) {
            afterNoAnswer << MeterBench::busyTexts();
            if (!shot) {
                shot = true;
                apptest::Screenshot::screen(b.window.get(), "home-kv7-edge-after-no-answer");
            }
        }
    };
    for (int ms = c.backIntoLossMs; ms < c.lossMs; ms += MeterBench::kTick) {
        b.tick();
        look();
    }
    b.endOutage();
    ASSERT_TRUE(b.runUntil(
        [&] {
            look();
            return b.logged("Sensor::cadenceModeChanged") > verified;
        },
        30000))
        << "not checked again once the meter answered" << b.logTail(40);
    ASSERT_TRUE(b.settleQuietly(30000, 3000));
    apptest::Screenshot::screen(b.window.get(), "home-kv7-edge-checked-again");
    EXPECT_TRUE(afterNoAnswer.isEmpty()) << afterNoAnswer.join(", ").toStdString();
    if (!b.answerer.boxes("No Answer").empty()) {
        EXPECT_TRUE(
            b.answerer.boxes("No Answer")[0].text.endsWith(" chainring again once it answers."))
            << b.answerer.boxes("No Answer")[0].text.toStdString();
    }
    EXPECT_TRUE(b.answerer.boxes("Disconnected").empty());
    EXPECT_TRUE(b.onSensor());
    EXPECT_EQ(b.combo()->currentText(), "Z-Mesh 38T");
    EXPECT_EQ(b.judge.fault, "");
}

std::string edgeBackName(const EdgeBack& c)
{
    return std::string("Back from ") + c.page + " " + std::to_string(c.backIntoLossMs) +
           " ms into a loss of " + std::to_string(c.lossMs) + " ms";
}

TEST(SensorVerificationTest, AKv7CheckLeftUnansweredLeavesNoBusyBoxOverTheHomePage)
{
    const EdgeBack cases[] = {
        {"infoButton", 300, 4000},      {"infoButton", 300, 12000},      {"infoButton", 300, 20000},
        {"settingsButton", 300, 12000}, {"infoButton", 2000, 12000},     {"settingsButton", 3500, 20000},
        {"infoButton", 0, 8000},        {"settingsButton", 6000, 17000},
    };
    for (const EdgeBack& c : cases) {
        SCOPED_TRACE(edgeBackName(c));
        apptest::RingChoiceBench b;
        backToAKv7MeterAtTheEdge(b, c);
    }
}

} // namespace

namespace {

using RealPaceBench = apptest::RealPace<HomePageBench>;

// Back from Settings at the edge of range, a loss of 12 s at the window's pace: the page says the
// check went unanswered, keeps the meter whose data arrives, and checks again once it answers.
TEST(SensorVerificationTest, AtTheWindowsPaceBackAtTheEdgeKeepsTheConnection)
{
    RealPaceBench b;
    b.shotPrefix = "home-back-at-the-edge";
    b.connect();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.open("settingsButton");
    ASSERT_TRUE(b.settleQuietly(30000, 3000));
    const int verified = b.verifications();
    b.back();
    b.edge(12000);
    ASSERT_TRUE(b.runUntil([&] { return !b.inOutage(); }, 13000));
    ASSERT_TRUE(b.runUntil([&] { return b.verifications() > verified; }, 20000)) << b.logTail(40);
    apptest::Screenshot::screen(b.window.get(), "home-back-at-the-edge-checked-again");
    EXPECT_EQ(b.said("Disconnected"), 0u);
    EXPECT_TRUE(b.homeShown());
    EXPECT_EQ(b.firmware.registers(HomePageBench::kCadence, 2), (Bytes{0, 48}));
}

// Connect during a 12 s loss at the window's pace: the first steps the meter left unanswered are said
// and finished once it answers.
TEST(SensorVerificationTest, AtTheWindowsPaceAFirstConnectionDuringALossEndsWhole)
{
    RealPaceBench b;
    b.shotPrefix = "home-connect-during-a-loss";
    b.openChannel();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.edge(12000);
    b.showHome();
    ASSERT_TRUE(b.runUntil([&] { return !b.inOutage(); }, 13000));
    ASSERT_TRUE(b.runUntil([&] { return b.verifications() > 0 && !MeterBench::busy(); }, 25000)) << b.logTail(40);
    apptest::Screenshot::screen(b.window.get(), "home-connect-during-a-loss-ended");
    EXPECT_EQ(MeterBench::button(b.sensor, "firmwareButton")->text(), "Firmware");
    EXPECT_EQ(b.said("Disconnected"), 0u);
    EXPECT_EQ(b.firmware.registers(HomePageBench::kCadence, 2), (Bytes{0, 48}));
}

// Back from Info 0.3 s into a loss of 10 s at the window's pace, on a KV7 meter: no busy box is left
// over the home page once "No Answer" has been said.
TEST(SensorVerificationTest, AtTheWindowsPaceAKv7CheckLeftUnansweredLeavesNoBusyBox)
{
    apptest::RealPace<apptest::RingChoiceBench> b;
    b.shotPrefix = "home-kv7-edge";
    backToAKv7MeterAtTheEdge(b, {"infoButton", 300, 10000});
}

} // namespace

#include "app/FactoryZero.h"
#include "app/Sensor.h"
#include "app/Settings.h"
#include "app/Slope.h"
#include "app/Tables.h"

#include "MeterBench.h"
#include "PageWalk.h"
#include "Screenshot.h"

#include "support/TemporaryFolder.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using apptest::MeterBench;
using apptest::offsetBytes;
using apptest::slopeBytes;
using support::Bytes;

const char* const kKv7Rings = R"([
  {"data": "calibrations", "values": [
    {"marlet": "KV7", "calibrations": ["Z-Mesh 32T", "A3", "1.02", "Z-Mesh 34T", "A3", "1.0", "Z-Mesh 36T", "A3",
                                       "0.95", "Other", "00", "1.0"]}]},
  {"data": "chainrings", "values": {"A3": "VelonixZ-Mesh", "00": "Unknown"}},
  {"data": "bikes", "values": []}
])";

// A KV7 meter (hardware 44, software 30) whose every value a page shows is set, the page the user
// came from pushed: the pages of it are shown from there.
void prepare(MeterBench& b)
{
    ASSERT_TRUE(support::writeFile(b.dataFolder.file("chainringData.json"), kKv7Rings));
    b.meter.product.hardwareRevision = 44;
    b.meter.product.softwareRevision = 30;
    b.meter.product.model = 5;
    b.firmware.setRegisters(0x09, slopeBytes(20.4f));
    b.firmware.setRegisters(0x21, slopeBytes(20.0f));
    b.firmware.setRegisters(0x60, {'A', 3, 32, 'A', 3, 32});
    b.firmware.setRegisters(0x42, {'A', 3, 34, 'A', 3, 34});
    b.firmware.setRegisters(0x32, offsetBytes(30));
    b.firmware.setRegisters(0x30, offsetBytes(-20));
    b.firmware.setRegisters(0x39, {0x89});
    b.firmware.setRegisters(0x1E, {0x00});
    b.openMeter();
    b.push(new QWidget);
}

// A page of the meter as these tests use it: how it is shown, the busy box of its first read, and
// the values it shows once they are known.
struct Page
{
    const char* name;
    std::function<QWidget*(MeterBench&, bool atTheEdge)> show; // `atTheEdge`: opened during a loss
    const char* firstBox;
    std::vector<const char*> labels; // value labels, "--" while not known
    // The current ring list, which shows a ring once it is known (Tables).
    const char* ringCombo = nullptr;
    const char* ring = nullptr;
    // What the meter leaves unanswered is said in this many boxes (the home page: its ring and its
    // check of the cadence mode).
    std::size_t unansweredBoxes = 1;
    // Where the page shows "--" only once the meter answered its own check (the home page's first
    // connection): the line logged at that answer, after which the page asks at once.
    const char* checkEnded = nullptr;
    const char* asked = nullptr;
};

QWidget* showSlope(MeterBench& b, bool atTheEdge)
{
    if (atTheEdge) {
        b.startOutage();
    }
    return b.push(new Slope(b.device.get(), b.window.get()));
}

QWidget* showSettings(MeterBench& b, bool atTheEdge)
{
    if (atTheEdge) {
        b.startOutage();
    }
    return b.push(new Settings(b.device.get(), b.window.get()));
}

QWidget* showFactoryZero(MeterBench& b, bool atTheEdge)
{
    if (atTheEdge) {
        b.startOutage();
    }
    return b.push(new FactoryZero(b.device.get(), b.window.get()));
}

// Calibration Tables, opened from the Slope page once it has read both slopes.
QWidget* showTables(MeterBench& b, bool atTheEdge)
{
    auto* slope = b.push(new Slope(b.device.get(), b.window.get()));
    EXPECT_TRUE(b.runUntil([&] { return !MeterBench::busy() && MeterBench::text(slope, "currentSlopeValue") != "--"; },
                           60000));
    if (atTheEdge) {
        b.startOutage();
    }
    MeterBench::button(slope, "calibrationTablesButton")->click();
    MeterBench::flush();
    return b.currentPage();
}

// The home page of the meter, its first connection on good air until it reads the ring the meter
// holds; at the edge, every message to the meter is lost from that read on.
QWidget* showRingList(MeterBench& b, bool atTheEdge)
{
    for (const char* title : {"Congratulations!", "KV7 Detected", "Not Confirmed"}) {
        b.answerer.press(title, "OK");
    }
    auto* sensor = b.push(new Sensor(b.device.get(), b.window.get(), [&b] { return b.meter.nowMs(); }));
    EXPECT_TRUE(
        b.runUntil([&] { return b.logged("VelonixPowerMeterDevice::queryRegister location:96 length:3") > 0; }));
    if (atTheEdge) {
        b.startOutage();
    }
    return sensor;
}

const Page kSlope = {"Slope", showSlope, "Reading Factory Slope...", {"currentSlopeValue", "factorySlopeValue"}};
const Page kSettings = {"Settings", showSettings, "Reading Autozero...",
                         {"autozeroValue", "torqueDirValue", "cadenceDirValue", "pedalBalValue", "gamValue"}};
const Page kFactoryZero = {"FactoryZero", showFactoryZero, "Reading Offset", {"userOffsetValue", "factoryOffsetValue"}};
const Page kTables = {"Tables", showTables, "Querying powermeter...", {}, "currentChainringsCombo", "Z-Mesh 32T"};
const Page kRingList = {"RingList",      showRingList, "Gathering Power Meter Data",
                        {},              "velcoriaCombo", "Z-Mesh 32T",
                        2,               "Sensor::cadenceModeReceived cadence:1 mode:2",
                        "VelonixPowerMeterDevice::queryRegister location:96 length:3"};

// What the page shows of the values it reads: those still "--" (a ring list not showing its ring).
QStringList unknownOn(const Page& page, QWidget* shown)
{
    QStringList unknown;
    for (const char* label : page.labels) {
        if (MeterBench::text(shown, label) == "--") {
            unknown << label;
        }
    }
    // A ring list the page does not show yet is not known to the user either.
    const QComboBox* rings = page.ringCombo != nullptr ? shown->findChild<QComboBox*>(page.ringCombo) : nullptr;
    if (rings != nullptr && (rings->currentText() != page.ring || !rings->isVisible())) {
        unknown << page.ringCombo;
    }
    return unknown;
}

// The line that says the values are coming, where the page has one; null where it has none.
QLabel* statusOf(QWidget* shown)
{
    return shown->findChild<QLabel*>("rereadStatus");
}

std::string unknownText(const Page& page, QWidget* shown)
{
    return unknownOn(page, shown).join(", ").toStdString();
}

// Cancel on the first read of a page leaves its values "--": they are read again without a box as
// soon as nothing else is asked, on a meter that answers at once, late (the reply of the read
// cancelled 3 s late) or only once it is back in reach (silent until 4 s after the Cancel). Nothing
// says "No Answer", and once every value is shown nothing more is asked.
TEST(RereadTest, ValuesLeftUnknownByACancelledReadAreReadAgainWithoutABox)
{
    enum class Meter
    {
        Prompt,
        Late,
        Silent
    };
    const Page pages[] = {kSlope, kSettings, kFactoryZero, kTables, kRingList};
    for (const Page& page : pages) {
        for (Meter meter : {Meter::Prompt, Meter::Late, Meter::Silent}) {
            SCOPED_TRACE(std::string(page.name) + ", meter " + std::to_string(static_cast<int>(meter)));
            MeterBench b;
            prepare(b);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            b.answerer.press("No Answer", "OK");
            QWidget* shown = page.show(b, false);
            ASSERT_TRUE(b.runUntil([&] { return MeterBench::busyTexts() == QStringList{page.firstBox}; }, 10000));
            if (meter == Meter::Late) {
                b.meter.delayNextReply(3000);
            } else if (meter == Meter::Silent) {
                b.meter.setSilent(true);
            }
            b.run(100);
            ASSERT_TRUE(MeterBench::cancel(shown->findChild<QProgressDialog*>()));
            MeterBench::flush();
            EXPECT_FALSE(unknownOn(page, shown).isEmpty());
            apptest::Screenshot::screen(b.window.get(), QString("reread-cancelled-") + page.name);
            if (meter == Meter::Silent) {
                b.run(4000);
                b.meter.setSilent(false);
            }
            bool boxSeen = false;
            const std::int64_t cancelled = b.meter.nowMs();
            EXPECT_TRUE(b.runUntil(
                [&] {
                    boxSeen = boxSeen || MeterBench::busy();
                    return unknownOn(page, shown).isEmpty();
                },
                30000))
                << "still unknown: " << unknownText(page, shown) << b.logTail(30);
            std::cout << "[ back     ] " << page.name << " meter " << static_cast<int>(meter) << ": "
                      << b.meter.nowMs() - cancelled << " ms after the Cancel\n";
            EXPECT_FALSE(boxSeen);
            EXPECT_TRUE(b.answerer.boxes("No Answer").empty());
            ASSERT_TRUE(b.settleQuietly(30000, 6000));
            EXPECT_TRUE(unknownOn(page, shown).isEmpty());
            if (QLabel* status = statusOf(shown)) {
                // Tables' factory ring, which it shows nowhere, may wait out the device's quiet.
                EXPECT_TRUE(b.runUntil([&] { return !status->isVisible(); }, 30000));
            }
            const std::size_t asked = b.meter.acknowledgedReceived().size();
            b.run(5000);
            EXPECT_EQ(b.meter.acknowledgedReceived().size(), asked);
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

// A page opened while every message to the meter is lost shows its values "--" (said once), and
// shows them again soon after the air heals, whenever that is in the page's rhythm of reading them
// again; Calibration Tables says meanwhile that its rings are coming. The home page's ring list, left
// "--" by its first connection's read, is read again as soon.
TEST(RereadTest, ValuesShownUnknownAtTheEdgeAreBackSoonAfterTheAirHeals)
{
    const Page pages[] = {kSlope, kSettings, kFactoryZero, kTables, kRingList};
    for (const Page& page : pages) {
        for (int moreMs : {0, 1700, 6100, 12000, 20000}) {
            SCOPED_TRACE(std::string(page.name) + ", healed " + std::to_string(moreMs) + " ms after the box");
            MeterBench b;
            prepare(b);
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            b.answerer.press("No Answer", "OK");
            QWidget* shown = page.show(b, true);
            ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("No Answer").empty() && !MeterBench::busy(); },
                                   60000));
            b.run(moreMs);
            EXPECT_FALSE(unknownOn(page, shown).isEmpty());
            if (QLabel* status = statusOf(shown)) {
                EXPECT_TRUE(status->isVisible());
                EXPECT_EQ(status->text(), "Reading the chainrings from the power meter again...");
            }
            apptest::Screenshot::screen(b.window.get(), QString("reread-at-the-edge-") + page.name);
            const int unknownAtHeal = static_cast<int>(unknownOn(page, shown).size());
            b.healAir();
            const std::int64_t healed = b.meter.nowMs();
            std::int64_t first = -1;
            std::int64_t checkEnded = -1;
            std::int64_t asked = -1;
            const int asks = page.asked != nullptr ? b.logged(page.asked) : 0;
            EXPECT_TRUE(b.runUntil(
                [&] {
                    if (page.checkEnded != nullptr && checkEnded < 0 && b.logged(page.checkEnded) > 0) {
                        checkEnded = b.meter.nowMs();
                    }
                    if (page.asked != nullptr && asked < 0 && b.logged(page.asked) > asks) {
                        asked = b.meter.nowMs();
                    }
                    const int unknown = static_cast<int>(unknownOn(page, shown).size());
                    if (first < 0 && unknown < unknownAtHeal) {
                        first = b.meter.nowMs() - healed;
                    }
                    return unknown == 0;
                },
                30000))
                << "still unknown: " << unknownText(page, shown);
            const std::int64_t all = b.meter.nowMs() - healed;
            // The value whose read failed last is asked at once; another register waits out the
            // device's quiet after a read whose asks may still be answered (36 of the meter's
            // messages), which the page asks as soon as nothing else is asked. An answer like the late
            // answer of one of those asks may be it, and the meter may send it again twice: two more
            // answers (up to a second each) agree then.
            if (page.checkEnded == nullptr) {
                EXPECT_LE(first, 3000) << "first value back " << first << " ms after the air healed";
            } else {
                // Its value is the second read after the air healed: asked as soon as the check was
                // answered.
                EXPECT_GE(checkEnded, 0);
                EXPECT_LE(asked - checkEnded, MeterBench::kTick) << "asked " << asked - checkEnded
                                                                 << " ms after the check ended";
            }
            EXPECT_LE(all, 3000 + 36 * 250 + 2 * 1000) << "every value back " << all << " ms after the air healed";
            std::cout << "[ back     ] " << page.name << " healed " << moreMs << " ms after the box: first "
                      << first << " ms, all " << all << " ms\n";
            ASSERT_TRUE(b.settleQuietly(60000, 6000));
            apptest::Screenshot::screen(b.window.get(), QString("reread-healed-") + page.name);
            if (QLabel* status = statusOf(shown)) {
                EXPECT_TRUE(b.runUntil([&] { return !status->isVisible(); }, 30000));
            }
            EXPECT_EQ(b.answerer.boxes("No Answer").size(), page.unansweredBoxes);
        }
    }
}

// The bench at the window's pace: the pages' timers run on the toolkit's event loop, and each step
// of the stick's 33 ms takes as long on the wall clock, so that the device's tries and quiet run as
// they do for a user.
class RealPaceBench : public MeterBench
{
public:
    RealPaceBench()
    {
        timers.watch(nullptr);
        pace.start();
    }

    void tick() override
    {
        MeterBench::tick();
        paced += kTick;
        const qint64 ahead = paced - pace.elapsed();
        if (ahead > 0) {
            QThread::msleep(static_cast<unsigned long>(ahead));
        }
    }

    qint64 wallMs() const { return pace.elapsed(); }

private:
    QElapsedTimer pace;
    qint64 paced = 0;
};

void PrintTo(const Page& page, std::ostream* out)
{
    *out << page.name;
}

class AtTheWindowsPace : public ::testing::TestWithParam<Page>
{
};

// A page opened at the edge of range, every message to the meter lost for 10 s while it is shown:
// once the air heals, every value it shows "--" is back by itself, without a box, at the window's
// pace. The figure is printed; its limit allows for the device's quiet after asks that went
// unanswered and for a busy machine.
TEST_P(AtTheWindowsPace, ValuesShownUnknownDuringALossAreBackSoonAfterTheAirHeals)
{
    const Page& page = GetParam();
    RealPaceBench b;
    prepare(b);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    b.answerer.press("No Answer", "OK");
    QWidget* shown = page.show(b, true);
    const qint64 lost = b.wallMs();
    ASSERT_TRUE(b.runUntil([&] { return !b.answerer.boxes("No Answer").empty() && !MeterBench::busy(); }, 30000));
    ASSERT_TRUE(b.runUntil([&] { return b.wallMs() - lost >= 10000; }, 11000));
    EXPECT_FALSE(unknownOn(page, shown).isEmpty());
    apptest::Screenshot::screen(b.window.get(), QString("real-pace-lost-") + page.name);
    b.healAir();
    const qint64 healed = b.wallMs();
    bool boxSeen = false;
    EXPECT_TRUE(b.runUntil(
        [&] {
            boxSeen = boxSeen || MeterBench::busy();
            return unknownOn(page, shown).isEmpty();
        },
        30000))
        << "still unknown: " << unknownText(page, shown);
    const qint64 back = b.wallMs() - healed;
    std::cout << "[ back     ] " << page.name << " at the window's pace: every \"--\" back " << back
              << " ms after the air healed\n";
    EXPECT_LE(back, 20000);
    EXPECT_FALSE(boxSeen);
    apptest::Screenshot::screen(b.window.get(), QString("real-pace-healed-") + page.name);
    EXPECT_EQ(b.answerer.boxes("No Answer").size(), page.unansweredBoxes);
}

INSTANTIATE_TEST_SUITE_P(Pages, AtTheWindowsPace,
                         ::testing::Values(kSlope, kSettings, kFactoryZero, kTables, kRingList),
                         [](const ::testing::TestParamInfo<Page>& info) { return std::string(info.param.name); });

} // namespace

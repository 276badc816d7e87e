#include "ant/device/VelonixPowerMeterDevice.h"

#include "MeterEvents.h"
#include "MeterRig.h"
#include "ant/device/VelonixPowerMeterDeviceListener.h"
#include "support/SimulatedMeterFirmware.h"
#include "support/SimulatedPowerMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The meter's answers and completions on an air with one fault at a chosen moment: each reply goes to
// the read that asked, a read-modify-write writes from the byte of its own register, and a write is
// reported changed only once the meter holds it, or reported failed.

namespace vant::device {
namespace {

using support::Bytes;
using support::SimulatedMeterFirmware;
using support::SimulatedPowerMeter;
using vant::test::MeterRig;

constexpr int kMeter = 4321;

using Events = vant::test::MeterEvents;

// A meter found on channel 0 (hardware 44), its firmware, and the device with its recorded events.
struct Bench
{
    Bench() : meter(rig.radio->addMeter(kMeter)), firmware(meter)
    {
        EXPECT_TRUE(rig.openByNumber(kMeter));
        device = new VelonixPowerMeterDevice(kMeter, rig.manager.get(), 0, false);
        device->addPowerMeterDeviceListener(&events);
    }
    ~Bench() { device->destroy(); }

    // The command messages the meter has taken so far.
    std::size_t taken() const { return meter.acknowledgedReceived().size(); }
    // Pumps until the meter has taken `count` more command messages (at most 10 s).
    void untilTaken(std::size_t count)
    {
        const std::size_t target = taken() + count;
        EXPECT_TRUE(rig.runUntil([&] { return taken() >= target; }, 10000));
    }
    void dropout(int ms)
    {
        meter.setSilent(true);
        rig.run(ms);
        meter.setSilent(false);
    }
    // Pumps until `count` events have come, then a little longer for any that should not.
    void untilEvents(std::size_t count)
    {
        EXPECT_TRUE(rig.runUntil([&] { return events.lines.size() >= count; }, 60000));
        rig.run(6000);
    }

    MeterRig rig;
    SimulatedPowerMeter& meter;
    SimulatedMeterFirmware firmware;
    Events events;
    rezezaz::core::IntrusivePointer<VelonixPowerMeterDevice> device;
};

struct Case
{
    std::string what;
    std::function<void(Bench&)> play;
    std::vector<std::string> events;
    std::vector<std::pair<int, int>> registers; // location, the byte the meter holds after
};

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        c.play(bench);
        bench.untilEvents(c.events.size());
        // A setting may end before a read asked before it: the order between them is free.
        std::vector<std::string> heard = bench.events.lines;
        std::vector<std::string> expected = c.events;
        std::sort(heard.begin(), heard.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(heard, expected);
        for (const auto& [location, byte] : c.registers) {
            EXPECT_EQ(bench.firmware.registers(location, 1).at(0), byte) << "register " << location;
        }
        EXPECT_EQ(bench.firmware.lockedWrites(), 0) << "no write reached a locked meter";
    }
}

// The meter answers every copy of a read it hears, and a reply may come late: each answer still goes
// to its own read, and a setting writes from the byte of the register it read. The meter starts with
// user slope 12.5, factory slope 12, user offset 16, factory offset -20, 0x39 = 01, 0x1E = 00,
// cadence 1 and mode 2.
TEST(VelonixPowerMeterFaultTest, EveryReplyGoesToTheReadThatAskedIt)
{
    runCases({
        {"a read's acknowledgement lost: the meter answers both copies",
         [](Bench& b) {
             b.rig.radio->chip().loseAcknowledgements(1);
             b.device->doQueryMode();
             b.device->doQueryCadence();
             b.device->setDirection(true);
         },
         {"mode 2", "cadence 1", "directionChanged"},
         {{0x1E, 0x40}, {0x3D, 1}, {0x3E, 2}}},
        {"the factory slope's reply 2.9 s late, the user slope asked behind it",
         [](Bench& b) {
             b.meter.delayNextReply(2900);
             b.device->doQuerySlope(true);
             b.device->doQuerySlope(false);
         },
         {"factory slope 12", "slope 12.5"},
         {}},
        {"the factory offset's reply 3.5 s late, asked again meanwhile, then a pedal balance toggle",
         [](Bench& b) {
             b.meter.delayNextReply(3500);
             b.device->doQueryOffset(true);
             b.device->doQueryOffset(false);
             b.device->setPedalBalance(true);
         },
         {"factory offset -20", "offset 16", "pedalBalanceChanged"},
         {{0x39, 0x09}}},
        {"a 3 s dropout during an autozero toggle, then a direction toggle",
         [](Bench& b) {
             b.device->doQueryMode();
             b.device->setAutozero(0);
             b.untilTaken(2);
             b.dropout(3000);
             // The page toggles the next setting once the first has ended.
             EXPECT_TRUE(b.rig.runUntil([&] { return b.events.lines.size() >= 2; }, 30000));
             b.device->setDirection(true);
         },
         {"mode 2", "autozeroChanged", "directionChanged"},
         {{0x39, 0x00}, {0x1E, 0x40}}},
        {"a reply sent twice, other registers asked behind it",
         [](Bench& b) {
             b.meter.repeatNextReply();
             b.device->doQueryOffset(false);
             b.device->doQueryOffset(true);
             b.device->setTorqueDirection(false);
         },
         {"offset 16", "factory offset -20", "torqueDirectionChanged"},
         {{0x1E, 0x40}}},
        {"more on/off settings asked while the first one's read is on its way",
         [](Bench& b) {
             b.device->setPedalBalance(false);
             b.untilTaken(2);
             b.device->setAutozero(0);
             b.device->setPedalBalance(true);
         },
         {"pedalBalanceChanged", "autozeroChanged", "pedalBalanceChanged"},
         {{0x39, 0x08}}},
        {"a second on/off setting asked while the first one's write is on its way",
         [](Bench& b) {
             b.device->setAutozero(0);
             b.untilTaken(3);
             b.device->setDirection(true);
         },
         {"autozeroChanged", "directionChanged"},
         {{0x39, 0x00}, {0x1E, 0x40}}},
    });
}

// A write or unlock lost on the air is sent again, a sequence moves on only when its own message
// completed, and one that cannot be delivered ends in commandFailed, never in "Changed".
TEST(VelonixPowerMeterFaultTest, AWriteIsReportedChangedOnlyOnceTheMeterHoldsIt)
{
    runCases({
        {"the cadence write lost in a 3 s dropout",
         [](Bench& b) {
             b.device->setCadence(60);
             b.untilTaken(1);
             b.dropout(3000);
         },
         {"cadenceChanged"},
         {{0x3D, 60}}},
        {"the unlock lost, then a torque direction write",
         [](Bench& b) {
             b.rig.radio->chip().failTransfers(1);
             b.device->setTorqueDirection(false);
         },
         {"torqueDirectionChanged"},
         {{0x1E, 0x40}}},
        {"the unlock heard but its acknowledgement lost",
         [](Bench& b) {
             b.rig.radio->chip().loseAcknowledgements(1);
             b.device->setMode(7);
         },
         {"modeChanged"},
         {{0x3E, 7}}},
        {"a factory offset write after a 4.6 s silence and two failed transfers",
         [](Bench& b) {
             b.device->doQueryOffset(true);
             b.dropout(4600);
             b.rig.radio->chip().failTransfers(2);
             b.device->setOffset(84, true);
         },
         {"factory offset -20", "offsetChanged 1"},
         {{0x30, 84}, {0x31, 0}}},
        {"a write that never gets through",
         [](Bench& b) {
             b.device->setSlope(12.0f, false);
             b.untilTaken(1);
             b.rig.radio->chip().failTransfers(1000);
         },
         {"commandFailed " + std::to_string(static_cast<int>(PowerMeterCommand::Slope))},
         {{0x09, 0x0C}, {0x0A, 0x80}}},
    });
}

// The meter takes every copy of a write's read-back but their acknowledgements are lost, for several
// copies in a row: it answers each copy it heard. A write the meter holds is reported changed, never
// failed.
TEST(VelonixPowerMeterFaultTest, AWriteTheMeterHoldsIsReportedChangedWhenItsAcknowledgementsAreLost)
{
    struct Write
    {
        const char* what;
        std::function<void(Bench&)> ask;
        std::size_t readBackAt; // messages taken before the read-back's first copy
        const char* event;
        std::pair<int, int> held;
    };
    const Write writes[] = {
        {"the slope", [](Bench& b) { b.device->setSlope(15.0f, false); }, 3, "slopeChanged 0", {0x09, 0x0F}},
        {"the cadence", [](Bench& b) { b.device->setCadence(60); }, 3, "cadenceChanged", {0x3D, 60}},
        {"pedal balance", [](Bench& b) { b.device->setPedalBalance(true); }, 4, "pedalBalanceChanged", {0x39, 0x09}},
    };
    std::vector<Case> cases;
    for (const Write& w : writes) {
        for (int lost : {2, 5, 8, 12}) {
            const std::string what = std::string(w.what) + ": the acknowledgements of " + std::to_string(lost) +
                                     " read-back copies lost";
            const auto ask = w.ask;
            const std::size_t readBackAt = w.readBackAt;
            cases.push_back({what,
                             [ask, readBackAt, lost](Bench& b) {
                                 ask(b);
                                 b.untilTaken(readBackAt);
                                 b.rig.radio->chip().loseAcknowledgements(lost);
                             },
                             {w.event},
                             {w.held}});
        }
    }
    runCases(cases);
}

} // namespace
} // namespace vant::device

namespace vant::device {
namespace {

// A read whose answer is late while a write to the same register is asked, and the register asked
// again after it: the first read tells what the meter held before the write, which goes out only
// once that read has ended; once the write is reported changed, a value heard is the one the write
// left. The events come in this order.
TEST(VelonixPowerMeterFaultTest, AReadAnsweredAfterAWriteToItsRegisterReportsWhatTheWriteLeft)
{
    const unsigned char ring[3] = {0, 0, 0};
    const struct
    {
        const char* what;
        std::function<void(Bench&)> play;
        std::vector<std::string> events;
    } cases[] = {
        {"the user chainring asked, its answer 2 s late, the ring written meanwhile",
         [&](Bench& b) {
             b.firmware.setRegisters(0x60, {'A', 3, 38});
             b.meter.delayNextReply(2000);
             b.device->queryRegister(0x60, 3);
             b.untilTaken(1);
             b.device->setRegister(0x60, 3, const_cast<unsigned char*>(ring));
             b.device->queryRegister(0x60, 3);
         },
         {"register 96 65 3 38", "registerChanged 96", "register 96 0 0 0"}},
        {"the user slope asked, its answer 2 s late, a slope written meanwhile",
         [&](Bench& b) {
             b.meter.delayNextReply(2000);
             b.device->doQuerySlope(false);
             b.untilTaken(1);
             b.device->setSlope(20.0f, false);
             b.device->doQuerySlope(false);
         },
         {"slope 12.5", "slopeChanged 0", "slope 20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        c.play(bench);
        bench.untilEvents(c.events.size());
        EXPECT_EQ(bench.events.lines, c.events);
    }
}

} // namespace
} // namespace vant::device

namespace vant::device {
namespace {

// How many of the messages the meter took start with `prefix`.
int tookStartingWith(const Bench& b, const Bytes& prefix)
{
    const std::vector<Bytes>& took = b.meter.acknowledgedReceived();
    return static_cast<int>(std::count_if(took.begin(), took.end(), [&](const Bytes& message) {
        return std::equal(prefix.begin(), prefix.end(), message.begin());
    }));
}

// A listener gives up a request it no longer waits for: one that has not gone out is taken out of the
// queue and never reaches the meter (giveUp true); a read under way is no longer asked, and its
// answer reaches no listener; a write under way runs to its end (false); a bit setting still reading
// its byte has sent nothing that changes the meter, and is given up whole (true).
TEST(VelonixPowerMeterFaultTest, AGivenUpRequestIsTakenOutOrRunsToItsEnd)
{
    const Bytes cadenceAsk = {0xF0, 0x04, 0x00, 0x3D};
    const Bytes factorySlopeAsk = {0xF0, 0x04, 0x00, 0x21};
    const Bytes cadenceWriteMessage = {0xF0, 0x05, 0x00, 0x3D};
    const Bytes calibrationRequest = {0x01, 0xAA};
    const Bytes autozeroWriteMessage = {0xF0, 0x05, 0x00, 0x39};
    // Each case asks, and gives up the ticket it returns.
    const struct
    {
        const char* what;
        std::function<int(Bench&)> ask;
        Bytes messages; // how the given-up request's messages start
        bool gone;
        int reached; // its messages the meter took
        std::vector<std::string> events;
        std::pair<int, int> holds; // a register and the byte it holds at the end
    } cases[] = {
        {"nothing asked", [](Bench&) { return 1; }, cadenceAsk, true, 0, {}, {0x3D, 1}},
        {"a read waiting behind another",
         [](Bench& b) {
             b.device->doQueryMode();
             b.device->doQueryCadence();
             return b.device->lastTicket();
         },
         cadenceAsk, true, 0, {"mode 2"}, {0x3D, 1}},
        {"a read whose first ask went out",
         [](Bench& b) {
             b.device->doQueryCadence();
             const int ticket = b.device->lastTicket();
             b.untilTaken(1);
             b.device->doQueryMode();
             return ticket;
         },
         cadenceAsk, false, 1, {"mode 2"}, {0x3D, 1}},
        {"a read that heard a stray reply as its ask went out, its own answer late, another read behind it",
         [](Bench& b) {
             // A copy of an earlier cadence reply, then the factory slope's answer 1.5 s late.
             b.meter.sendBurst(Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
             b.meter.delayNextReply(1500);
             b.device->doQuerySlope(true);
             const int ticket = b.device->lastTicket();
             b.untilTaken(1);
             b.rig.run(500); // its completion heard, its answer not yet
             b.device->doQueryCadence();
             return ticket;
         },
         factorySlopeAsk, false, 1, {"cadence 1"}, {0x3D, 1}},
        {"a write waiting behind a read under way",
         [](Bench& b) {
             b.device->doQueryMode();
             b.device->setCadence(60);
             return b.device->lastTicket();
         },
         cadenceWriteMessage, true, 0, {"mode 2"}, {0x3D, 1}},
        {"a write whose unlock went out",
         [](Bench& b) {
             b.device->setCadence(60);
             b.untilTaken(1);
             return b.device->lastTicket();
         },
         cadenceWriteMessage, false, 1, {"cadenceChanged"}, {0x3D, 60}},
        {"a calibration request waiting behind a read under way",
         [](Bench& b) {
             b.device->doQueryMode();
             b.device->requestCalibrate();
             return b.device->lastTicket();
         },
         calibrationRequest, true, 0, {"mode 2"}, {0x3D, 1}},
        {"a bit setting whose read of its byte went out",
         [](Bench& b) {
             b.device->setAutozero(0);
             b.untilTaken(1);
             return b.device->lastTicket();
         },
         autozeroWriteMessage, true, 0, {}, {0x39, 1}},
        {"a bit setting whose unlock went out",
         [](Bench& b) {
             b.device->setAutozero(0);
             EXPECT_TRUE(b.rig.runUntil([&] { return tookStartingWith(b, {0xF0, 0x52}) > 0; }, 10000));
             return b.device->lastTicket();
         },
         autozeroWriteMessage, false, 1, {"autozeroChanged"}, {0x39, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        const int ticket = c.ask(bench);
        EXPECT_EQ(bench.device->giveUp(ticket), c.gone);
        bench.untilEvents(c.events.size());
        EXPECT_EQ(bench.events.lines, c.events);
        EXPECT_EQ(tookStartingWith(bench, c.messages), c.reached);
        EXPECT_EQ(bench.firmware.registers(c.holds.first, 1).at(0), c.holds.second);
    }
}

// Two listeners that ask the same read, or a calibration request beside another page's, are told
// of its end each; one that gives its share up leaves the other's to go on and end (the events
// name the tickets each end ends).
TEST(VelonixPowerMeterFaultTest, GivingUpEndsOnlyTheAskersShare)
{
    const Bytes calibrationPassRequest = {0x46};
    const struct
    {
        const char* what;
        std::function<int(Bench&)> ask; // asks tickets 1, 2, ...; returns the one given up
        std::vector<std::string> events;
        int passes; // calibration pass requests the meter took
    } cases[] = {
        {"a read asked twice, given up by its first asker before its ask went out",
         [](Bench& b) {
             b.device->doQueryMode();
             b.device->doQueryCadence();
             b.device->doQueryCadence();
             return 2;
         },
         {"mode 2 ends 1", "cadence 1 ends 3"},
         0},
        {"a read asked twice, given up by its first asker after its ask went out",
         [](Bench& b) {
             b.device->doQueryCadence();
             b.untilTaken(1);
             b.device->doQueryCadence();
             return 1;
         },
         {"cadence 1 ends 2"},
         0},
        {"a zero calibration given up while another page's calibration pass waits",
         [](Bench& b) {
             b.device->doQueryMode();
             b.device->requestCalibrate();
             b.device->requestCalibratePass();
             return 2;
         },
         {"mode 2 ends 1"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        bench.events.device = bench.device.get();
        bench.events.tickets = {1, 2, 3};
        const int ticket = c.ask(bench);
        EXPECT_TRUE(bench.device->giveUp(ticket));
        bench.untilEvents(c.events.size());
        EXPECT_EQ(bench.events.lines, c.events);
        EXPECT_EQ(tookStartingWith(bench, calibrationPassRequest), c.passes);
    }
}

} // namespace
} // namespace vant::device

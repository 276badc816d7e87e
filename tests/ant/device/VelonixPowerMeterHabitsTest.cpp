#include "ant/device/VelonixPowerMeterDevice.h"

#include "MeterEvents.h"
#include "MeterRig.h"
#include "ant/device/VelonixPowerMeterDeviceListener.h"
#include "support/FickleMeterFirmware.h"
#include "support/SimulatedPowerMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Roads on a meter with the habits of real firmware, each habit made to show at a chosen moment: it
// restarts and comes back locked, writes its flash slowly and answers the old value meanwhile, answers
// a read late, sends a reply again seconds later, or leaves a read unanswered. Each road ends with
// what the listener was told and what the meter holds: a write is reported changed only once the
// meter holds it, every answer goes to the read that asked for it, and every request ends.

namespace vant::device {
namespace {

using support::Bytes;
using support::FickleMeterFirmware;
using support::SimulatedPowerMeter;
using vant::test::MeterEvents;
using vant::test::MeterRig;

constexpr int kMeter = 4321;

std::string failed(PowerMeterCommand command, bool read = false)
{
    return std::string(read ? "readFailed " : "commandFailed ") + std::to_string(static_cast<int>(command));
}

// The fickle meter (hardware 44, all habits off) found on channel 0, and the device on it once it
// knows the meter's hardware and software (which the cadence direction needs).
struct Fickle
{
    Fickle() : meter(rig.radio->addMeter(kMeter)), firmware(meter)
    {
        EXPECT_TRUE(rig.openByNumber(kMeter));
        device = new VelonixPowerMeterDevice(kMeter, rig.manager.get(), 0, false);
        device->addPowerMeterDeviceListener(&events);
        EXPECT_TRUE(rig.runUntil([&] { return device->cadenceDirectionWritable(); }, 30000));
    }
    ~Fickle() { device->destroy(); }

    const std::vector<Bytes>& took() const { return meter.acknowledgedReceived(); }
    // Pumps until the meter has taken `count` more command messages.
    void untilTaken(std::size_t count)
    {
        const std::size_t target = took().size() + count;
        EXPECT_TRUE(rig.runUntil([&] { return took().size() >= target; }, 30000));
    }
    void until(const std::string& event, int limitMs = 60000)
    {
        EXPECT_TRUE(rig.runUntil([&] { return events.heard(event); }, limitMs)) << "no " << event;
    }
    // Pumps until the meter has taken `count` reads of `location` in all, for at most `limitMs`: a
    // device may read less often than this road needs.
    void untilReadsOf(int location, int count, int limitMs = 10000)
    {
        rig.runUntil([&] { return readsOf(location) >= count; }, limitMs);
    }
    // Calibrations to follow by ticket (the first two asked), the meter's runs answering `value`.
    void followCalibrations(int value)
    {
        events.device = device.get();
        events.tickets = {1, 2};
        firmware.calibration.value = value;
    }
    // Every write to take 1.5 s in flash.
    void slowFlash()
    {
        firmware.habits.slowFlashChance = 1;
        firmware.habits.flashMinMs = firmware.habits.flashMaxMs = 1500;
    }
    // How many reads of `location` the meter took.
    int readsOf(int location) const
    {
        return static_cast<int>(std::count_if(took().begin(), took().end(), [&](const Bytes& m) {
            return m[0] == 0xF0 && m[1] == 0x04 && m[3] == location;
        }));
    }

    MeterRig rig;
    SimulatedPowerMeter& meter;
    FickleMeterFirmware firmware;
    MeterEvents events;
    rezezaz::core::IntrusivePointer<VelonixPowerMeterDevice> device;
};

struct Case
{
    std::string what;
    std::function<void(Fickle&)> play;
    std::vector<std::string> events;              // in any order
    std::vector<std::pair<int, int>> registers;   // location, the byte the meter holds at the end
    std::function<void(Fickle&)> check = nullptr; // anything else the road must show
};

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fickle f;
        c.play(f);
        EXPECT_TRUE(f.rig.runUntil([&] { return f.events.lines.size() >= c.events.size(); }, 120000));
        // Then a while longer, for anything that should not come.
        f.rig.run(8000);
        std::vector<std::string> heard = f.events.lines;
        std::vector<std::string> expected = c.events;
        std::sort(heard.begin(), heard.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(heard, expected);
        for (const auto& [location, byte] : c.registers) {
            EXPECT_EQ(f.firmware.registers(location, 1).at(0), byte) << "register " << location;
        }
        if (c.check) {
            c.check(f);
        }
    }
}

// The meter starts with user slope 12.5, factory slope 12, user offset 16, factory offset -20,
// 0x39 = 01, 0x1E = 00, cadence 1 and mode 2.

// A restart loses the meter's unlock: a write sent after it is refused, and the sequence must start
// again at its unlock. A meter that never takes the unlock ignores every write: once two runs of the
// sequence have left the same value that was not written, the write fails, and is never reported
// changed.
TEST(VelonixPowerMeterHabitsTest, AWriteWhoseUnlockTheMeterLostInARestartIsNotReportedDone)
{
    runCases({
        {"the slope: the meter restarts right after the unlock, silent long enough for the channel to search",
         [](Fickle& f) {
             f.firmware.restartAfterTaking(1, 3000);
             f.device->setSlope(15.0f, false);
         },
         {"slopeChanged 0"},
         {{0x09, 0x0F}, {0x0A, 0x00}, {0x0B, 0x00}}},
        {"the cadence: the meter restarts right after the unlock, silent 1 s, the channel still tracking it",
         [](Fickle& f) {
             f.firmware.restartAfterTaking(1, 1000);
             f.device->setCadence(60);
         },
         {"cadenceChanged"},
         {{0x3D, 60}}},
        {"pedal balance: the meter restarts after the setting's first message, silent 3 s",
         [](Fickle& f) {
             f.firmware.restartAfterTaking(1, 3000);
             f.device->setPedalBalance(true);
         },
         {"pedalBalanceChanged"},
         {{0x39, 0x09}}},
        {"the mode: the meter restarts while it writes the mode to flash, and the write is lost",
         [](Fickle& f) {
             f.slowFlash();
             f.firmware.restartAfterTaking(2, 3000);
             f.device->setMode(9);
         },
         {"modeChanged"},
         {{0x3E, 9}}},
        {"the cadence: the meter's unlock code is another, so it takes every write and holds none",
         [](Fickle& f) {
             f.firmware.unlockCode = {9, 9, 9, 9, 9};
             f.device->setCadence(60);
         },
         {failed(PowerMeterCommand::Cadence)},
         {{0x3D, 1}},
         [](Fickle& f) { EXPECT_EQ(f.firmware.lockedWrites(), 2) << "the sequence runs twice"; }},
    });
}

// Every try of one message of a write taken by the meter, every acknowledgement lost: where the write
// may have reached the meter, what its register holds tells whether it is done; where only the opening
// unlock went, nothing was written and the write fails.
TEST(VelonixPowerMeterHabitsTest, AWriteWhoseAcknowledgementsAreAllLostIsReadBackBeforeItFails)
{
    constexpr int kEveryTry = 12;
    runCases({
        {"the write message's",
         [](Fickle& f) {
             f.device->setCadence(60);
             f.untilTaken(1);
             f.firmware.loseAcknowledgements(kEveryTry);
         },
         {"cadenceChanged"},
         {{0x3D, 60}}},
        {"the closing unlock's",
         [](Fickle& f) {
             f.device->setCadence(60);
             f.untilTaken(2);
             f.firmware.loseAcknowledgements(kEveryTry);
         },
         {"cadenceChanged"},
         {{0x3D, 60}}},
        {"the opening unlock's",
         [](Fickle& f) {
             f.firmware.loseAcknowledgements(kEveryTry);
             f.device->setCadence(60);
         },
         {failed(PowerMeterCommand::Cadence)},
         {{0x3D, 1}}},
    });
}

// While the meter writes its flash it answers the old value: a write is done only once the meter
// holds it, and a setting built on the old byte undoes the one before.
TEST(VelonixPowerMeterHabitsTest, AWriteIsDoneOnlyOnceTheMetersFlashHoldsIt)
{
    runCases({
        {"pedal balance on, then the cadence direction toggled",
         [](Fickle& f) {
             f.slowFlash();
             f.device->setPedalBalance(true);
             f.until("pedalBalanceChanged");
             f.device->setCadenceDirection(true);
         },
         {"pedalBalanceChanged", "cadenceDirectionChanged"},
         {{0x39, 0x89}}},
        {"the slope written, then read as a page does once it is set",
         [](Fickle& f) {
             f.slowFlash();
             f.device->setSlope(15.0f, false);
             f.until("slopeChanged 0");
             f.device->doQuerySlope(false);
         },
         {"slopeChanged 0", "slope 15"},
         {{0x09, 0x0F}}},
    });
}

// A read asked again may be answered twice, the second answer late: it is never taken for the next
// read.
TEST(VelonixPowerMeterHabitsTest, ALateAnswerToAReadAskedAgainIsNotTakenForTheNextRead)
{
    runCases({
        {"the factory slope answered 13 and 20 periods late, the user slope asked behind it, 8 late",
         [](Fickle& f) {
             f.firmware.answerNextReadLate(13);
             f.device->doQuerySlope(true);
             f.device->doQuerySlope(false);
             f.untilReadsOf(0x21, 1);
             f.firmware.answerNextReadLate(20);
             f.untilReadsOf(0x21, 2);
             f.firmware.answerNextReadLate(8);
         },
         {"factory slope 12", "slope 12.5"},
         {}},
        {"the cadence answered 13 and 20 periods late, then the direction toggled, its read 8 late",
         [](Fickle& f) {
             f.firmware.setRegisters(0x3D, {0xC3});
             f.firmware.answerNextReadLate(13);
             f.device->doQueryCadence();
             f.device->setDirection(true);
             f.untilReadsOf(0x3D, 1);
             f.firmware.answerNextReadLate(20);
             f.untilReadsOf(0x3D, 2);
             f.firmware.answerNextReadLate(8);
         },
         {"cadence 195", "directionChanged"},
         {{0x1E, 0x40}, {0x3D, 0xC3}}},
    });
}

// The manual zero: one that cannot be delivered is reported failed, one whose answer the meter lost
// is asked again.
TEST(VelonixPowerMeterHabitsTest, ACalibrationRequestEndsAnsweredOrFailed)
{
    runCases({
        {"no message gets through",
         [](Fickle& f) {
             f.rig.radio->chip().failTransfers(1000);
             f.device->requestCalibrate();
         },
         {failed(PowerMeterCommand::Calibration)},
         {}},
        {"the meter restarts right after taking the request, silent 3 s",
         [](Fickle& f) {
             f.firmware.calibration.value = 42;
             f.firmware.restartAfterTaking(1, 3000);
             f.device->requestCalibrate();
         },
         {"calibration passed 42"},
         {}},
        {"the meter goes out of reach right after taking the request, for 3 s, its answer lost",
         [](Fickle& f) {
             f.firmware.calibration.value = -7;
             f.meter.silenceAfterAcknowledged(1);
             f.device->requestCalibrate();
             f.untilTaken(1);
             f.rig.run(3000);
             f.meter.setSilent(false);
         },
         {"calibration passed -7"},
         {}},
    });
}

// A meter sends its calibration page more than once. A copy of an answer already heard, or the
// answer of a run that began before a request was asked, ends no request: the manual zero asked as
// soon as another ended ends with its own run's answer.
TEST(VelonixPowerMeterHabitsTest, ACalibrationAnswerEndsOnlyTheRequestItAnswers)
{
    const struct
    {
        const char* what;
        std::function<void(Fickle&)> askFirst; // asks ticket 1, the meter's run answering 1000
    } cases[] = {
        {"the first answer sent 8 times, a message period apart",
         [](Fickle& f) {
             f.firmware.repeatNextCalibration(8, f.firmware.periodMs());
             f.device->requestCalibrate();
         }},
        {"the first request sent twice after a lost acknowledgement, the meter's second run answering 1001 "
         "8 times, a message period apart",
         [](Fickle& f) {
             f.firmware.loseAcknowledgements(1);
             f.device->requestCalibrate();
             f.untilTaken(1);
             f.firmware.calibration.value = 1001;
             f.firmware.repeatNextCalibration(8, f.firmware.periodMs());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fickle f;
        f.followCalibrations(1000);
        c.askFirst(f);
        auto endOf = [&](int ticket) {
            const std::string ends = " ends " + std::to_string(ticket);
            for (const std::string& line : f.events.lines) {
                if (line.size() > ends.size() && line.compare(line.size() - ends.size(), ends.size(), ends) == 0) {
                    return line;
                }
            }
            return std::string();
        };
        EXPECT_TRUE(f.rig.runUntil([&] { return !endOf(1).empty(); }, 30000));
        f.firmware.calibration.value = 1002;
        f.device->requestCalibrate();
        ASSERT_EQ(f.device->lastTicket(), 2);
        EXPECT_TRUE(f.rig.runUntil([&] { return !endOf(2).empty(); }, 60000));
        EXPECT_EQ(endOf(2), "calibration passed 1002 ends 2");
    }
}

// A steady crank zeroed twice: the second run gives the value of the first, a page like one heard
// seconds ago. Sent once and taken by the meter, with every message of the meter heard while its run
// is answered and no other page, it is that run's answer, within the time a run takes rather than
// once the first page's copies could no longer come. A meter out of reach meanwhile gets the slower
// road, never another run's answer.
TEST(VelonixPowerMeterHabitsTest, ACalibrationGivingTheValueOfTheRunBeforeEndsOnceItsRunHasHadItsTime)
{
    struct Case
    {
        std::string what;
        int gapMs;       // from the first answer to the second request
        int firstPages;  // times the meter sends the first run's page, a message period apart
        int silentMs;    // the meter out of reach right after taking the second request
        int secondValue; // what the second run gives
        int limitMs;     // the second request ends within this
    };
    std::vector<Case> cases;
    for (int gapMs : {500, 2000, 5000}) {
        for (int pages : {1, 8}) {
            cases.push_back({"asked again " + std::to_string(gapMs) + " ms after, the first page sent " +
                                 std::to_string(pages) + " times",
                             gapMs, pages, 0, 1000, 7500});
        }
    }
    cases.push_back({"the second run giving another value", 2000, 8, 0, 1003, 3000});
    cases.push_back(
        {"the meter out of reach 2 s after taking the second request", 2000, 8, 2000, 1000, 40000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fickle f;
        f.followCalibrations(1000);
        if (c.firstPages > 1) {
            f.firmware.repeatNextCalibration(c.firstPages, f.firmware.periodMs());
        }
        f.device->requestCalibrate();
        f.until("calibration passed 1000 ends 1");
        f.rig.run(c.gapMs);
        f.firmware.calibration.value = c.secondValue;
        if (c.silentMs > 0) {
            f.meter.silenceAfterAcknowledged(1);
        }
        f.device->requestCalibrate();
        const std::string second = "calibration passed " + std::to_string(c.secondValue) + " ends 2";
        int waitedMs = 0;
        EXPECT_TRUE(f.rig.runUntil(
            [&] {
                waitedMs += MeterRig::kTick;
                if (c.silentMs > 0 && waitedMs >= c.silentMs && f.meter.silent()) {
                    f.meter.setSilent(false);
                }
                return f.events.heard(second);
            },
            60000))
            << "no " << second;
        EXPECT_LE(waitedMs, c.limitMs);
        f.rig.run(15000);
        EXPECT_EQ(std::count_if(f.events.lines.begin(), f.events.lines.end(),
                                [](const std::string& line) { return line.rfind("calibration", 0) == 0; }),
                  2);
    }
}

// A reply the meter sends again 1-3 s later, while another read waits for its answer, is not that
// read's answer.
TEST(VelonixPowerMeterHabitsTest, AReplySentAgainLaterIsNotTakenForTheReadInFlight)
{
    runCases({
        {"the user offset's reply again 1.5 s later, the factory offset answered 6 periods late",
         [](Fickle& f) {
             f.firmware.answerNextReadAgain(1500);
             f.device->doQueryOffset(false);
             f.untilTaken(1);
             f.firmware.answerNextReadLate(6);
             f.device->doQueryOffset(true);
         },
         {"offset 16", "factory offset -20"},
         {}},
        {"the direction's reply again 1.5 s later, while pedal balance reads its byte",
         [](Fickle& f) {
             f.firmware.setRegisters(0x1E, {0x44});
             f.firmware.answerNextReadAgain(1500);
             f.device->doQueryDirection();
             f.untilTaken(1);
             f.firmware.answerNextReadLate(6);
             f.device->setPedalBalance(true);
         },
         {"direction 1", "pedalBalanceChanged"},
         {{0x39, 0x09}, {0x1E, 0x44}}},
    });
}

// A meter that answers late and sends every reply again 1-12 of its message periods after the first,
// each built from its register as it is when it goes: the copy of one answer comes while the next ask
// of the same register waits, and the answer of that ask while the read behind it waits. Read the
// cadence direction, at once ask the same byte again (to toggle the autozero in it, or to read the
// power balance), then read the slope: every value is the meter's, and the byte written holds the
// meter's own bits but the toggled ones.
TEST(VelonixPowerMeterHabitsTest, AReplySentAgainIsNoAnswerOfTheNextAskOfItsRegister)
{
    struct Middle
    {
        const char* what;
        std::function<void(Fickle&)> ask;
        const char* event;
        int heldAfter; // 0x39 at the end
    };
    const Middle middles[] = {
        {"the autozero toggled", [](Fickle& f) { f.device->setAutozero(0); }, "autozeroChanged", 0x44},
        {"the power balance read", [](Fickle& f) { f.device->doQueryPedalBalance(); }, "pedalBalance 0", 0x45},
    };
    std::vector<Case> cases;
    for (const Middle& middle : middles) {
        for (int late : {1, 4, 8, 12}) {
            for (int again : {1, 3, 6, 9, 12}) {
                const std::string what = std::string(middle.what) + ", answered " + std::to_string(late) +
                                         " periods late, sent again " + std::to_string(again) + " periods after";
                const auto ask = middle.ask;
                cases.push_back({what,
                                 [late, again, ask](Fickle& f) {
                                     f.firmware.setRegisters(0x39, {0x45});
                                     f.firmware.setRegisters(0x09, {0x13, 0x40, 0x00});
                                     f.firmware.habits.lateChance = 1;
                                     f.firmware.habits.lateMinPeriods = f.firmware.habits.lateMaxPeriods = late;
                                     f.firmware.habits.againChance = 1;
                                     f.firmware.habits.againMinMs = f.firmware.habits.againMaxMs =
                                         again * f.firmware.periodMs();
                                     f.firmware.habits.repliesFromRegister = true;
                                     f.device->doQueryCadenceDirection();
                                     ask(f);
                                     f.device->doQuerySlope(false);
                                 },
                                 {"cadenceDirection 0", middle.event, "slope 19.25"},
                                 {{0x39, middle.heldAfter}, {0x09, 0x13}}});
            }
        }
    }
    runCases(cases);
}

// Beyond a meter that sends a reply again once: one that sends it twice, or answers 10-20 s late a
// read that was given up meanwhile. The read asked next gets the meter's own value, or waits.
TEST(VelonixPowerMeterHabitsTest, AReplySentTwiceOrVeryLateIsNoAnswerOfTheNextRead)
{
    std::vector<Case> cases;
    for (int again : {1, 4, 8, 12}) {
        cases.push_back({"the cadence direction's reply sent twice more " + std::to_string(again) +
                             " periods after it, then the slope read",
                         [again](Fickle& f) {
                             f.firmware.setRegisters(0x39, {0x13});
                             f.firmware.setRegisters(0x09, {0x13, 0x40, 0x00});
                             f.firmware.habits.againChance = 1;
                             f.firmware.habits.againMaxTimes = 2;
                             f.firmware.habits.againMinMs = f.firmware.habits.againMaxMs =
                                 again * f.firmware.periodMs();
                             f.device->doQueryCadenceDirection();
                             f.until("cadenceDirection 0");
                             // The slope's answer late: the copies come while it waits.
                             f.firmware.answerNextReadLate(12);
                             f.device->doQuerySlope(false);
                         },
                         {"cadenceDirection 0", "slope 19.25"},
                         {}});
    }
    for (int late : {40, 44, 48}) {
        for (int giveUpMs : {0, 1000, 3000}) {
            cases.push_back({"the slope answered " + std::to_string(late) + " periods late, given up after " +
                                 std::to_string(giveUpMs) + " ms, then the offset read, answered 12 periods late",
                             [late, giveUpMs](Fickle& f) {
                                 f.firmware.setRegisters(0x09, {0x0C, 0x80, 0x0C});
                                 f.firmware.answerNextReadLate(late);
                                 f.device->doQuerySlope(false);
                                 const int ticket = f.device->lastTicket();
                                 f.untilReadsOf(0x09, 1);
                                 f.rig.run(giveUpMs);
                                 f.device->giveUp(ticket);
                                 f.firmware.habits.lateChance = 1;
                                 f.firmware.habits.lateMinPeriods = f.firmware.habits.lateMaxPeriods = 12;
                                 f.device->doQueryOffset(false);
                             },
                             {"offset 16"},
                             {}});
        }
    }
    runCases(cases);
}

// Every copy of a read lost on the way (the stick reports each failed; the meter may have heard any
// of them), then its register read again and answered, and on one road written and read back: the
// late answers of the lost copies can only hold what the register held meanwhile, so the offset is
// asked at once rather than after the copies' time, and a reply like one of those values while the
// offset is asked is none of its answers.
TEST(VelonixPowerMeterHabitsTest, AReadAfterAnotherRegistersLostCopiesWaitsOnlyForItsOwnAnswer)
{
    struct Road
    {
        const char* what;
        std::function<void(Fickle&)> lostThenKnown;
        Bytes stray; // a late answer of the lost copies
    };
    const Road roads[] = {
        {"the factory slope read again",
         [](Fickle& f) {
             f.device->doQuerySlope(true);
             f.until(failed(PowerMeterCommand::Slope, true));
             f.device->doQuerySlope(true);
             f.until("factory slope 12");
         },
         {0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"the cadence mode read again and written",
         [](Fickle& f) {
             f.device->doQueryCadenceMode();
             f.until(failed(PowerMeterCommand::CadenceMode, true));
             f.device->doQueryCadenceMode();
             f.until("cadenceMode 1 2");
             f.device->setCadenceMode(0, 0);
             f.until("cadenceModeChanged");
         },
         {0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Road& road : roads) {
        for (int strays : {0, 2, 5}) {
            SCOPED_TRACE(std::string(road.what) + ", " + std::to_string(strays) +
                         " replies like its value before while the offset is asked");
            Fickle f;
            f.firmware.setRegisters(0x21, {0x0C, 0x00, 0x00});
            f.firmware.setRegisters(0x32, {0x10, 0x00});
            f.rig.radio->chip().failTransfers(12);
            road.lostThenKnown(f);
            int waitedMs = 0;
            f.device->doQueryOffset(false);
            // Its own answer comes late, after the strays.
            f.firmware.answerNextReadLate(6);
            EXPECT_TRUE(f.rig.runUntil(
                [&] {
                    waitedMs += MeterRig::kTick;
                    return f.readsOf(0x32) >= 1;
                },
                30000));
            EXPECT_LE(waitedMs, 3000) << "the offset asked only after the lost copies' time";
            for (int i = 0; i < strays; ++i) {
                f.meter.sendBurst(road.stray);
            }
            f.until("offset 16");
            f.rig.run(8000);
            EXPECT_EQ(f.events.lines.back(), "offset 16");
        }
    }
}

// After the copies of a read were lost on the way and its register read again, another register's
// read takes its value from one answer when no stray can look like it: the strays still to come carry
// the value just read, and the answer is unlike it. An answer like it, or one after a write that may
// have changed what the strays carry, is asked again until answers agree; a stray that comes first
// is told by its bytes, and is no answer.
TEST(VelonixPowerMeterHabitsTest, AReadAfterALossIsTakenFromOneAnswerOnlyWhereNoStrayCanLookLikeIt)
{
    struct Road
    {
        const char* what;
        unsigned char mode; // what the mode register holds
        bool writeBefore;   // the settings register written before the mode is read
        int strays;         // replies like the settings register's value sent while the mode is asked
        bool alone;         // the mode taken from one ask
    };
    const Road roads[] = {
        {"a mode unlike the settings' value", 0x02, false, 0, true},
        {"a mode like the settings' value", 0x89, false, 0, false},
        {"a mode unlike it, after the settings were written", 0x02, true, 0, false},
        {"a mode unlike it, with a late answer of a lost copy first", 0x02, false, 1, true},
        {"the same, with two late answers", 0x02, false, 2, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        Fickle f;
        f.firmware.setRegisters(0x39, {0x89});
        f.firmware.setRegisters(0x3E, {road.mode});
        f.rig.radio->chip().failTransfers(12);
        f.device->doQueryAutozero();
        f.until(failed(PowerMeterCommand::Autozero, true));
        f.device->doQueryAutozero();
        f.until("autozero 1");
        if (road.writeBefore) {
            f.device->setAutozero(1);
            f.until("autozeroChanged");
        }
        if (road.strays > 0) {
            f.firmware.answerNextReadLate(6);
        }
        f.device->doQueryMode();
        if (road.strays > 0) {
            f.untilReadsOf(0x3E, 1);
            for (int i = 0; i < road.strays; ++i) {
                f.meter.sendBurst({0x89, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
            }
        }
        f.until("mode " + std::to_string(road.mode));
        f.rig.run(8000);
        EXPECT_EQ(f.events.lines.back(), "mode " + std::to_string(road.mode));
        if (road.alone) {
            EXPECT_EQ(f.readsOf(0x3E), 1);
        } else {
            EXPECT_GE(f.readsOf(0x3E), 2);
        }
    }
}

// A meter with its auto-zero on zeroes itself again while the crank coasts and stores the new zero in
// its user offset, with no write: a late answer of an ask of the offset may carry a zero no read took.
// The offset read, its first 1-3 acknowledgements lost (the meter took every copy), each copy answered
// 1-12 periods late from the offset as it then is, the cadence direction toggled at once behind it;
// the offset moves by 2 at 0-24 half periods after the meter's first answer. The offset reported is
// one the meter held, and the settings byte is written with only the cadence direction's bit changed.
TEST(VelonixPowerMeterHabitsTest, AnOffsetThatChangesByItselfIsNeverTakenForAnotherRegistersAnswer)
{
    constexpr unsigned char kSettingsHeld = 0x02; // the auto-zero on
    constexpr unsigned char kSettingsWritten = 0x82;
    std::vector<std::string> wrong;
    int cases = 0;
    for (int lost = 1; lost <= 3; ++lost) {
        for (int late = 1; late <= 12; ++late) {
            for (int halves = 0; halves <= 24; ++halves) {
                ++cases;
                const std::string what = std::to_string(lost) + " acknowledgements lost, answered " +
                                         std::to_string(late) + " periods late, the offset moved " +
                                         std::to_string(halves) + " half periods after the first answer";
                Fickle f;
                f.firmware.setRegisters(0x39, {kSettingsHeld});
                f.firmware.setRegisters(0x32, {16, 0});
                f.firmware.habits.lateChance = 1;
                f.firmware.habits.lateMinPeriods = f.firmware.habits.lateMaxPeriods = late;
                f.firmware.habits.repliesFromRegister = true;
                std::int64_t answeredAt = -1;
                f.firmware.onHabit = [&](const std::string& habit) {
                    if (answeredAt < 0 && habit == "the meter sends its late reply") {
                        answeredAt = f.meter.nowMs();
                    }
                };
                f.firmware.loseAcknowledgements(lost);
                f.device->doQueryOffset(false);
                f.device->setCadenceDirection(true);
                bool moved = false;
                bool movedBeforeReport = false;
                const auto done = [&] {
                    if (!moved && answeredAt >= 0 &&
                        f.meter.nowMs() >= answeredAt + halves * f.firmware.periodMs() / 2) {
                        moved = true;
                        movedBeforeReport = !f.events.heard("offset 16");
                        f.firmware.setRegisters(0x32, {18, 0});
                    }
                    return moved && f.events.lines.size() >= 2;
                };
                f.rig.runUntil(done, 120000);
                f.rig.run(8000);
                std::vector<std::string> heard = f.events.lines;
                std::sort(heard.begin(), heard.end());
                const std::vector<std::string> held = {"cadenceDirectionChanged", "offset 16"};
                const std::vector<std::string> heldAfterMove = {"cadenceDirectionChanged", "offset 18"};
                std::string fault;
                if (heard != held && !(movedBeforeReport && heard == heldAfterMove)) {
                    fault = "told";
                    for (const std::string& line : f.events.lines) {
                        fault += " [" + line + "]";
                    }
                }
                for (const Bytes& message : f.took()) {
                    if (message[0] == 0xF0 && message[1] == 0x05 && message[3] == 0x39 &&
                        message[5] != kSettingsWritten) {
                        fault += " wrote 0x39 " + std::to_string(message[5]);
                    }
                }
                if (f.firmware.registers(0x39, 1).at(0) != kSettingsWritten) {
                    fault += " 0x39 holds " + std::to_string(f.firmware.registers(0x39, 1).at(0));
                }
                if (!fault.empty()) {
                    wrong.push_back(what + ":" + fault);
                }
            }
        }
    }
    std::string shown;
    for (std::size_t i = 0; i < wrong.size() && i < 12; ++i) {
        shown += "\n  " + wrong[i];
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << cases << " cases wrong:" << shown;
}

// A read the meter never answers, while its broadcasts still come, is asked a bounded number of
// times and then reported failed; nothing asks it after that.
TEST(VelonixPowerMeterHabitsTest, AReadTheMeterNeverAnswersEndsInAFailure)
{
    int readsAtFailure = -1;
    runCases({
        {"the mode read, never answered",
         [&](Fickle& f) {
             f.firmware.leaveReadsUnanswered(1000);
             f.device->doQueryMode();
             f.until(failed(PowerMeterCommand::Mode, true), 120000);
             readsAtFailure = f.readsOf(0x3E);
         },
         {failed(PowerMeterCommand::Mode, true)},
         {},
         [&](Fickle& f) {
             EXPECT_GE(readsAtFailure, 1);
             EXPECT_LE(readsAtFailure, 10) << "asks before giving up";
             EXPECT_EQ(f.readsOf(0x3E), readsAtFailure) << "asked again after it was reported failed";
         }},
    });
}

// A bit setting reads its byte first and only then sends unlock, write and lock, one behind the
// other: an unlock sent before a read that may wait seconds (behind another read's quiet) lapses
// when the meter restarts meanwhile, and the write after it is refused.
TEST(VelonixPowerMeterHabitsTest, ABitSettingSendsItsUnlockAfterItsRead)
{
    // The messages the meter took: the byte read before any unlock, and the write between its unlock
    // and lock.
    auto unlockWriteLock = [](Fickle& f) {
        const std::vector<Bytes>& took = f.took();
        const auto isUnlock = [](const Bytes& m) { return m[0] == 0xF0 && m[1] == 0x52; };
        const auto isRead39 = [](const Bytes& m) { return m[0] == 0xF0 && m[1] == 0x04 && m[3] == 0x39; };
        const auto isWrite39 = [](const Bytes& m) { return m[0] == 0xF0 && m[1] == 0x05 && m[3] == 0x39; };
        const auto write = std::find_if(took.begin(), took.end(), isWrite39);
        ASSERT_TRUE(write != took.end() && write != took.begin()) << "no write of 0x39 behind another message";
        EXPECT_TRUE(isUnlock(*(write - 1))) << "the write right behind its unlock";
        ASSERT_TRUE(write + 1 != took.end()) << "nothing after the write";
        EXPECT_TRUE(isUnlock(*(write + 1))) << "the lock right behind the write";
        const auto firstUnlock = std::find_if(took.begin(), took.end(), isUnlock);
        const auto firstRead = std::find_if(took.begin(), took.end(), isRead39);
        EXPECT_LT(firstRead - took.begin(), firstUnlock - took.begin()) << "the byte read before any unlock";
    };
    runCases({
        {"pedal balance asked while the mode read, answered late, keeps the channel quiet",
         [](Fickle& f) {
             f.firmware.answerNextReadLate(13);
             f.device->doQueryMode();
             f.device->setPedalBalance(true);
         },
         {"mode 2", "pedalBalanceChanged"},
         {{0x39, 0x09}},
         unlockWriteLock},
        {"the same, and the meter restarts for 1 s while the setting waits for its read",
         [](Fickle& f) {
             f.firmware.answerNextReadLate(13);
             f.device->doQueryMode();
             f.device->setPedalBalance(true);
             f.until("mode 2");
             f.rig.run(1000);
             f.firmware.restart(1000);
         },
         {"mode 2", "pedalBalanceChanged"},
         {{0x39, 0x09}}},
    });
}

// On good air, registers holding the same byte (every setting off): the flags, mode, direction,
// cadence, autozero, flags and mode read in a row, each once the one before ended, 0 to 3 s apart.
// Each read may be another register's reply sent again, so it takes answers that agree, but only as
// many as the registers that replied like it lately could send again: a read's own answers never count
// against the next read.
TEST(VelonixPowerMeterHabitsTest, RegistersHoldingTheSameByteAreEachReadInAFewAsks)
{
    struct Read
    {
        int location;
        std::function<void(Fickle&)> ask;
        std::string event; // without its value
    };
    const std::vector<Read> reads = {
        {0x7F, [](Fickle& f) { f.device->queryRegister(0x7F, 1); }, "register 127"},
        {0x3E, [](Fickle& f) { f.device->doQueryMode(); }, "mode"},
        {0x1E, [](Fickle& f) { f.device->doQueryDirection(); }, "direction"},
        {0x3D, [](Fickle& f) { f.device->doQueryCadence(); }, "cadence"},
        {0x39, [](Fickle& f) { f.device->doQueryAutozero(); }, "autozero"},
        {0x7F, [](Fickle& f) { f.device->queryRegister(0x7F, 1); }, "register 127"},
        {0x3E, [](Fickle& f) { f.device->doQueryMode(); }, "mode"},
    };
    for (const unsigned char byte : {0x00, 0x02, 0x03}) {
        for (const int gapMs : {0, 1000, 2000, 3000}) {
            SCOPED_TRACE("every register holding " + std::to_string(byte) + ", reads " +
                         std::to_string(gapMs) + " ms apart");
            Fickle f;
            FickleMeterFirmware::holdSameBytes(f.firmware, byte);
            for (const Read& read : reads) {
                const int before = f.readsOf(read.location);
                const std::size_t heard = f.events.lines.size();
                read.ask(f);
                ASSERT_TRUE(f.rig.runUntil([&] { return f.events.lines.size() > heard; }, 60000)) << read.event;
                const std::string& line = f.events.lines.back();
                EXPECT_EQ(line.substr(0, read.event.size()), read.event);
                const int value = std::stoi(line.substr(line.rfind(' ') + 1));
                const int held = read.event == "direction" ? (byte & 0x40) != 0
                                 : read.event == "autozero" ? byte & 0x03
                                                            : byte;
                EXPECT_EQ(value, held) << line;
                // Two registers at most replied like it in the 3 s before: two copies each.
                EXPECT_LE(f.readsOf(read.location) - before, 5) << read.event;
                f.rig.run(gapMs);
            }
        }
    }
}

// On good air, on a meter without habits: a read right after a write of another register, a
// read-back whose bytes were in no reply heard lately, and a read after a write that left its
// register as it was each take one answer, unlike every reply the meter may send again.
TEST(VelonixPowerMeterHabitsTest, OnGoodAirAnAnswerUnlikeEveryReplyThatMayComeAgainIsTakenAlone)
{
    struct Case
    {
        const char* what;
        std::function<void(Fickle&)> first; // ended before the road
        std::function<void(Fickle&)> road;
        std::string event;
        int location; // the register whose asks are counted
    };
    const Case cases[] = {
        {"the slope read right after the mode written",
         [](Fickle& f) { f.device->setMode(5); }, [](Fickle& f) { f.device->doQuerySlope(false); }, "slope 12.5",
         0x09},
        {"the slope written, and read back",
         [](Fickle& f) { f.device->doQueryMode(); }, [](Fickle& f) { f.device->setSlope(14.0f, false); },
         "slopeChanged 0", 0x09},
        {"the mode written as it was, then the slope read",
         [](Fickle& f) { f.device->setMode(2); }, [](Fickle& f) { f.device->doQuerySlope(false); }, "slope 12.5",
         0x09},
        {"the cadence written, and read back",
         [](Fickle& f) { f.device->doQuerySlope(false); }, [](Fickle& f) { f.device->setCadence(7); },
         "cadenceChanged", 0x3D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fickle f;
        const std::size_t heard = f.events.lines.size();
        c.first(f);
        ASSERT_TRUE(f.rig.runUntil([&] { return f.events.lines.size() > heard; }, 30000));
        const int before = f.readsOf(c.location);
        c.road(f);
        ASSERT_TRUE(f.rig.runUntil([&] { return f.events.heard(c.event); }, 30000));
        EXPECT_EQ(f.readsOf(c.location) - before, 1);
    }
}

// On good air, on a meter that answers every read late (within its 20 periods) and never sends a
// reply again: reads and read-backs right after writes, of registers holding unlike bytes, each take
// one ask, however late the answers.
TEST(VelonixPowerMeterHabitsTest, OnAMeterAnsweringLateEachReadTakesOneAsk)
{
    struct Step
    {
        std::function<void(VelonixPowerMeterDevice&)> ask;
        const char* event;
        int location; // the register whose asks are counted
    };
    const Step steps[] = {
        {[](VelonixPowerMeterDevice& d) { d.setMode(5); }, "modeChanged", 0x3E},
        {[](VelonixPowerMeterDevice& d) { d.doQuerySlope(false); }, "slope 12.5", 0x09},
        {[](VelonixPowerMeterDevice& d) { d.setCadence(9); }, "cadenceChanged", 0x3D},
        {[](VelonixPowerMeterDevice& d) { d.doQueryMode(); }, "mode 5", 0x3E},
        {[](VelonixPowerMeterDevice& d) { d.setSlope(14.0f, false); }, "slopeChanged 0", 0x09},
        {[](VelonixPowerMeterDevice& d) { d.doQueryCadence(); }, "cadence 9", 0x3D},
    };
    for (int late : {2, 6, 12, 18}) {
        for (int gapMs : {0, 1500}) {
            SCOPED_TRACE(std::to_string(late) + " periods late, " + std::to_string(gapMs) + " ms apart");
            Fickle f;
            f.firmware.setRegisters(0x3E, {0x02});
            f.firmware.setRegisters(0x3D, {0x07});
            f.firmware.habits.lateChance = 1;
            f.firmware.habits.lateMinPeriods = f.firmware.habits.lateMaxPeriods = late;
            f.rig.run(5000);
            for (const Step& step : steps) {
                SCOPED_TRACE(step.event);
                const int before = f.readsOf(step.location);
                f.events.lines.clear();
                step.ask(*f.device);
                ASSERT_TRUE(f.rig.runUntil([&] { return !f.events.lines.empty(); }, 30000));
                EXPECT_EQ(f.events.lines, std::vector<std::string>{step.event});
                EXPECT_EQ(f.readsOf(step.location) - before, 1);
                f.rig.run(gapMs);
            }
        }
    }
}


// On good air, on a meter whose settings hold one byte (every setting off): a register read again,
// nothing having changed it since its last read, takes one ask, though another register replied with
// the same bytes moments before; whichever reply its answer is, the register holds those bytes.
TEST(VelonixPowerMeterHabitsTest, ARegisterReadAgainUnchangedTakesOneAsk)
{
    using Read = std::function<void(VelonixPowerMeterDevice&)>;
    const Read autozero = [](VelonixPowerMeterDevice& d) { d.doQueryAutozero(); };
    const Read direction = [](VelonixPowerMeterDevice& d) { d.doQueryDirection(); };
    const Read mode = [](VelonixPowerMeterDevice& d) { d.doQueryMode(); };
    struct Case
    {
        const char* what;
        std::vector<Read> before; // each read to its end
        Read again;
        int location;
    };
    const Case cases[] = {
        {"the settings, after the direction", {autozero, direction}, autozero, 0x39},
        {"the direction, after the settings and the mode", {direction, autozero, mode}, direction, 0x1E},
        {"the mode, right after itself and the settings", {autozero, mode}, mode, 0x3E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fickle f;
        FickleMeterFirmware::holdSameBytes(f.firmware, 0);
        f.rig.run(3000);
        for (const Read& read : c.before) {
            f.events.lines.clear();
            read(*f.device);
            ASSERT_TRUE(f.rig.runUntil([&] { return !f.events.lines.empty(); }, 30000));
        }
        const int before = f.readsOf(c.location);
        f.events.lines.clear();
        c.again(*f.device);
        ASSERT_TRUE(f.rig.runUntil([&] { return !f.events.lines.empty(); }, 30000));
        EXPECT_EQ(f.readsOf(c.location) - before, 1);
    }
}

// One answer the meter never gave (its ask left unanswered, asked again after the time-out), then a
// read every 1 to 20 s for two minutes, as a user moving between the pages: by then each action takes
// as many asks as on the same road with nothing lost, give or take one, and at most half as long again
// (half a second aside). The answer lost is given up once it could no longer come, whatever followed.
TEST(VelonixPowerMeterHabitsTest, OneLostAnswerNoLongerSlowsTheSessionOnceItCanNoLongerCome)
{
    struct Action
    {
        const char* what;
        std::function<void(VelonixPowerMeterDevice&)> ask;
        std::string event;
        int location; // the register whose asks are counted
    };
    const std::vector<Action> actions = {
        {"the cadence set", [](VelonixPowerMeterDevice& d) { d.setCadence(9); }, "cadenceChanged", 0x3D},
        {"the cadence mode set", [](VelonixPowerMeterDevice& d) { d.setCadenceMode(4, 6); }, "cadenceModeChanged",
         0x3D},
        {"the slope read", [](VelonixPowerMeterDevice& d) { d.doQuerySlope(false); }, "slope 12.5", 0x09},
        {"auto-zero toggled", [](VelonixPowerMeterDevice& d) { d.setAutozero(0); }, "autozeroChanged", 0x39},
    };
    using Read = std::function<void(VelonixPowerMeterDevice&)>;
    const std::vector<Read> reads = {
        [](VelonixPowerMeterDevice& d) { d.doQueryMode(); },
        [](VelonixPowerMeterDevice& d) { d.doQueryCadence(); },
        [](VelonixPowerMeterDevice& d) { d.doQuerySlope(false); },
        [](VelonixPowerMeterDevice& d) { d.doQueryAutozero(); },
        [](VelonixPowerMeterDevice& d) { d.doQueryOffset(true); },
    };
    struct Cost
    {
        int asks;
        int ms;
    };
    // The road, one answer lost at its start or none; the cost of each action at its end.
    auto road = [&](bool lost, std::uint32_t seed, int mostApartMs, const Action& action) {
        Fickle f;
        std::mt19937 random(seed);
        f.rig.run(3000);
        if (lost) {
            f.firmware.leaveReadsUnanswered(1);
        }
        f.device->doQueryMode();
        EXPECT_TRUE(f.rig.runUntil([&] { return !f.events.lines.empty(); }, 30000));
        // Asks and pumps until the device has answered; the milliseconds that took.
        auto answered = [&](const std::function<void(VelonixPowerMeterDevice&)>& ask) {
            f.events.lines.clear();
            ask(*f.device);
            int ms = 0;
            EXPECT_TRUE(f.rig.runUntil(
                [&] {
                    ms += MeterRig::kTick;
                    return !f.events.lines.empty();
                },
                60000));
            return ms;
        };
        for (int elapsed = 0; elapsed < 120000;) {
            elapsed += answered(reads[random() % reads.size()]);
            const int gap = std::uniform_int_distribution<int>(1000, mostApartMs)(random);
            f.rig.run(gap);
            elapsed += gap;
        }
        const int before = f.readsOf(action.location);
        const int ms = answered(action.ask);
        EXPECT_EQ(f.events.lines, std::vector<std::string>{action.event});
        return Cost{f.readsOf(action.location) - before, ms};
    };
    for (int mostApartMs : {1000, 20000}) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            for (const Action& action : actions) {
                SCOPED_TRACE(std::string(action.what) + ", seed " + std::to_string(seed) + ", reads 1 to " +
                             std::to_string(mostApartMs / 1000) + " s apart");
                const Cost clean = road(false, seed, mostApartMs, action);
                const Cost after = road(true, seed, mostApartMs, action);
                EXPECT_LE(after.asks, clean.asks + 1);
                EXPECT_LE(after.ms, clean.ms * 3 / 2 + 500);
            }
        }
    }
}

} // namespace
} // namespace vant::device

// How long the power meter's single actions take in the stick's time: a read of the user slope, an
// autozero toggle (its byte read, written, read back), a slope write and a ring change (register
// 0x60, then the slope), each from the page's ask to the callback that ends it, against the simulated
// stick, on the project's simulated meter and on fickle meters with one habit each: every read
// answered 1 to 12 message periods late; that, and every reply sent again 1 to 12 periods after the
// first, built from its register as it then is; up to two copies of 20 % of the replies; 5 % of the
// replies 10 to 20 s late; a fifth of the replies sent again once within 3 s (the device's model of a
// meter allows it), prompt and 1 to 12 periods late, against the same meter without it; 40 % of the
// acknowledgements of the messages it took lost (it answers them, and may answer the copies the device
// sends again), prompt and 1 to 12 periods late, against the same meter without it too. Besides, the
// project's meter with its registers holding the same bytes (every setting off: flags, mode,
// direction, cadence and settings 00, the user chainrings the factory's), and
// a fickle meter whose user offset lives (its auto-zero zeroes it again every 2-10 s, and the actions
// include a read of that offset). Also the time a write the meter holds otherwise (it clamps the slope)
// takes to end in commandFailed, on the project's meter and the late one. The wall time that Google
// Benchmark reports is only the simulation's cost.
//
// Every seed opens a meter, then asks kActionsPerSeed actions drawn at random, with 0.1 to 2.5 s
// between them, as a user moving between the pages does. An action counts only when it ended with
// what the meter holds: the value read is the register's, a write reported changed is held, a
// clamped write fails. The counters are the medians in ms of stick time over every seed's actions
// (read, toggle, slope, ring, offset; settings for a step of three requests on registers that hold the
// same bytes; fail and fail_max for the write held otherwise), each beside its figure before (_was)
// and its goal (_goal), the longest action (longest, one said failed too), `wrong`, the actions that
// ended otherwise (it must be 0), and failed_per_10k, the actions said failed (commandFailed) but the
// write held otherwise, per 10,000 asked: 0 too, except on the meters losing acknowledgements, where
// it has a goal (failed_per_10k_goal). A meter measured against the same meter without its habit has
// that meter's medians and longest action beside its own (_without), the two run seed by seed in turn.
// The meter with the same bytes has for goals the figures of the project's meter in the same actions,
// measured first, and 10 %. PELOTUNE_BENCH_SEEDS sets the seeds (1000 unless set).
//
// The figures (medians, ms) before the device told a reply sent again from an answer, and now:
//
//   meter                          read           toggle          slope write     ring change
//   the project's meter             396 ->   858  1,716 ->  2,673  1,122 -> 1,584  2,376 ->  3,366
//   answering 1-12 periods late   1,815 -> 3,135  4,488 ->  8,943  2,541 -> 3,795  5,214 -> 12,969
//   that, every reply sent again      wrong values  ->  5,181 / 11,748 / 3,795 / 20,328
//   up to two copies of 20 %        429 ->   957  1,749 ->  2,772  1,155 -> 1,650  2,409 ->  3,465
//   5 % of replies 10-20 s late       wrong values  ->    891 /  2,739 / 1,617 /  3,432
//
// and a write the meter holds otherwise failed after 7.0 s (longest 8.4 s) on the project's meter,
// now 9.8 s (10.0 s), and after 12.0 s (17.2 s) on the late meter, now 12.8 s (17.3 s).
// Where the figures rose, for certainty:
// - A meter may send a reply again up to 3 s later, and the air may hold it 4 s more; such a copy of
//   another register's reply, whatever bytes it carries (built from its register as it is, it
//   carries a write made since), cannot be told from the answer of the ask waiting. So one answer
//   is taken alone only where the meter has replied for no other register for about 7 s of its
//   messages and every ask has been answered (a copy of the same register's reply holds what the
//   register holds, or what a read-back finds written). The asks of an action that follows another
//   within seconds (the bench pauses 0.1 to 2.5 s), and a read-back right after another register's,
//   take two answers that agree: one round trip more each, a late one on the late meter, whose
//   read-backs then also keep the channel quiet for other registers while their late copies may be
//   answered (the ring change: two read-backs, then the slope's behind that quiet).
// - A meter that sent more replies than it was asked gets no value from one answer for the rest of
//   the connection; strays like a value are counted three times over (two copies of the meter's and
//   one of the air's), and after a copy not answered in time no other register is asked for about
//   27 s, while its answer may still come however late.
// - A write held otherwise fails once two runs have read back the same other value by answers that
//   agree: on the project's meter its read-backs now take two answers each.
//
// The meters with the same bytes and with the live offset, when they came (medians, ms, 1000 seeds;
// the settings step on the project's meter, in the same actions, 49,896; the longest step 72.3 s):
//
//   meter                          read    toggle   slope write   ring change   settings   offset
//   the same bytes                  858     3,663     1,617         3,366        48,873       -
//   the live offset                 858     2,673     1,617         3,366           -        891
//
// Once the device counts, on good air (every ask answered once, nothing failed, late or overdue for
// about 27 s), only the meter's own copies of the replies heard in the last 3 s, each register once:
//
//   meter                          read    toggle   slope write   ring change   settings   offset
//   the project's meter             396     1,683     1,122         2,376           -          -
//   the same bytes                  396     1,683     1,122         2,376         6,336        -
//   the live offset                 429     1,716     1,155         2,409           -        396
//   answering 1-12 periods late   3,135     8,943     3,795        12,936           -          -
//   that, every reply sent again  6,534    11,946     3,960        20,345           -          -
//   up to two copies of 20 %        957     2,772     1,650         3,465           -          -
//   5 % of replies 10-20 s late     462     1,749     1,188         2,442           -          -
//
// and a write the meter holds otherwise fails after 6.4 s (longest 6.5 s) on the project's meter, and
// 12.8 s (17.3 s) on the late meter; the longest action on the project's meter 3.5 s, with the same
// bytes 8.5 s. The late meter was as before: its late answers ended good air, as a late answer may be
// the answer of a copy that a reply sent again seemed to answer. The meter sending every reply again
// is slower: its copies often come back to back, and once two replies alike came in a row each reply
// counts for five copies off good air.
//
// Once a late answer ends good air only where a reply that may have been one sent again seemed to
// answer a copy lately, such a reply counting as one more source while that copy's answer may come
// (and a reply of the user offset counting against an offset read like any other's):
//
//   meter                          read    toggle   slope write   ring change   settings   offset
//   the project's meter             396     1,683     1,122         2,376           -          -
//   the same bytes                  396     1,683     1,122         2,376         6,336        -
//   the live offset                 429     1,716     1,155         2,409           -        429
//   answering 1-12 periods late   1,815     4,521     2,541         5,280           -          -
//   that, every reply sent again  6,567    11,946     3,960        20,328           -          -
//   up to two copies of 20 %        957     2,772     1,650         3,465           -          -
//   5 % of replies 10-20 s late     462     1,749     1,188         2,442           -          -
//
// and a write the meter holds otherwise fails after 6.4 s (6.5 s) on the project's meter and 12.8 s
// (17.7 s) on the late meter: its read-backs find the value before the write, which a copy of the read
// before it carries too, so they take answers that agree, each late.
//
// Once an answer holding what the last read of its register took, nothing having changed it since,
// is taken at once, and answers that agree need only outnumber the strays the first of them could
// be: the settings step with the same bytes 6,270 (the longest action there 7.5 s), the meter sending
// every reply again 5,544 / 11,715 / 3,927 / 20,229, up to two copies of 20 % 858 / 2,739 / 1,650 /
// 3,449; the others as above.
//
// Once a reply sent again within the model (a first or second copy within 3 s, or the answer of a copy
// such a copy stood in for) is counted rather than held against the meter for the rest of the
// connection, good air waiting 27 s after it, and after a reply like one heard lately that answered a
// copy once the meter was heard sending copies (read / toggle / slope write / ring change):
//
//   meter                                       read    toggle   slope write   ring change
//   a fifth of the replies sent again once       825     2,739     1,617         3,432
//   that, answering 1-12 periods late          2,772     9,075     3,795        13,266
//   every reply sent again                     4,884    10,593     3,861        15,675
//   up to two copies of 20 %                     858     2,739     1,617         3,432
//
// (before: 858 / 2,739 / 1,650 / 3,432; 3,465 / 12,012 / 4,587 / 19,833; 5,544 / 11,715 / 3,927 /
// 20,229; 858 / 2,739 / 1,650 / 3,432); the others as above.
//
// The meters losing 40 % of the acknowledgements of the messages they took, beside the same meters
// without the habit (medians in ms; failed: actions said failed per 10,000, goal 1; longest: the
// longest action in s, goal 60):
//
//   meter                                       read    toggle   slope write   ring change  failed  longest
//   the project's meter                          396     1,683     1,122         2,376          0      3.5
//   that, 40 % of acknowledgements lost        1,056     7,854     2,706        11,616       19.5     20.3
//   answering 1-12 periods late                2,013     4,851     2,574         5,280          0     16.4
//   that, 40 % of acknowledgements lost        3,168    11,550     4,917        15,246      21.25     26.5
//
// No action comes near 60 s, but about 20 in 10,000 are said failed, all because their message could
// not be delivered: the meter took each of its 8 sends (the most the device gives one message), and
// lost each acknowledgement. That is 0.4^8, one message in 1,526, and an action sends about three
// messages that only their acknowledgement ends: the unlock, the write and the closing unlock (a read
// ends once answered, even with its acknowledgement lost). So 78 failed of about 120,000 such messages
// (85 on the late meter, 2 of them reads whose late answer came after the eighth send). In 57 of the 78
// (49 of the 85) the meter holds the write all the same: its message or the closing unlock was the one
// never acknowledged.
//
// Once a write whose write message or closing unlock was never acknowledged is read back before it is
// said failed, and a message is sent up to 12 times (0.4^12: one message in about 60,000):
//
//   that, 40 % of acknowledgements lost        1,056     7,887     2,706        11,616          0     20.3
//   late, 40 % of acknowledgements lost        3,168    11,616     4,917        15,213          0     26.5
//
// Once a reply heard while a copy of another register may still be answered late with its bytes (or
// one a reply like it stood in for) counts as a stray the meter may send again for the answers after
// it: the meter answering 5 % of its replies 10-20 s late 792 / 2,706 / 1,221 / 2,508 (toggle 2,739
// before), its longest action 30.1 s (29.5 s); every other figure as above.
#include "ant/AntRadioManager.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "ant/device/VelonixPowerMeterDeviceListener.h"
#include "ant/search/SportDeviceSearch.h"
#include "ant/search/SportDeviceSearchListener.h"
#include "core/IntrusivePointer.h"
#include "core/Log.h"
#include "core/Logger.h"
#include "support/FickleMeterFirmware.h"
#include "support/SimulatedMeterFirmware.h"
#include "support/SimulatedPowerMeter.h"
#include "support/SimulatedStickRadio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using rezezaz::core::IntrusivePointer;
using support::Bytes;
using support::FickleMeterFirmware;
using support::SimulatedMeterFirmware;
using support::SimulatedPowerMeter;
using vant::device::PowerMeterRequest;
using vant::device::SportDevice;
using vant::device::VelonixPowerMeterDevice;

constexpr int kTick = 33;
constexpr int kMeter = 2718;
constexpr int kActionsPerSeed = 40;
// An action not ended after this long counts as wrong.
constexpr int kActionLimitMs = 180000;

constexpr int kUserSlope = 0x09;
constexpr int kUserOffset = 0x32;
constexpr int kFlags = 0x7F;
constexpr int kMode = 0x3E;
constexpr int kDirection = 0x1E;
constexpr int kSettings = 0x39;
constexpr int kUserChainring = 0x60;
// The clamping meter holds no user slope above this.
constexpr int kClampRaw = 20 * 65536;

// The meter's habit: none (the project's meter); every read answered 1-12 message periods late;
// that, and every reply sent again 1-12 periods after the first, built from its register as it then
// is; up to two copies of 20 % of the replies; 5 % of the replies 10-20 s late; the project's meter
// with its registers holding the same bytes; a user offset that its auto-zero moves; 40 % of the
// acknowledgements of the messages it took lost, prompt and 1-12 periods late.
enum class Habit
{
    None,
    Late,
    Again,
    TwoCopies,
    OnceAgain,
    OnceAgainLate,
    VeryLate,
    SameBytes,
    LiveOffset,
    AckLoss,
    AckLossLate
};

enum class Action
{
    Read,
    Toggle,
    SlopeWrite,
    RingChange,
    HeldOtherwise,
    OffsetRead,
    // Read the flags (0x7F), write the mode 0 (0x3E), toggle the direction (0x1E), each when the one
    // before ended.
    SettingsStep
};

// A firmware that takes a user slope above 20 as 20: a write the meter holds otherwise.
template <class Firmware> class Clamping : public Firmware
{
public:
    using Firmware::Firmware;

protected:
    void storeWrite(int location, const Bytes& bytes) override
    {
        Bytes held = bytes;
        if (location == kUserSlope && held.size() == 3 &&
            (held[0] << 16 | held[1] << 8 | held[2]) > kClampRaw) {
            held = {static_cast<unsigned char>(kClampRaw >> 16), 0, 0};
        }
        Firmware::storeWrite(location, held);
    }
};

// What ended the action under way.
class Outcome : public vant::device::VelonixPowerMeterDeviceListener
{
public:
    std::function<void()> onRegisterChanged;
    // The next request of a step of several (the settings step).
    std::function<void()> onNext;
    int flags = -1;
    bool ended = false;
    bool failed = false;
    float slope = -1;
    int autozero = -1;
    int offset = 0;

    void opened(SportDevice*) override {}
    void closed(SportDevice*) override {}
    void dataReceived(SportDevice*, int) override {}
    void calibrateReceived(SportDevice*, bool, int) override {}
    void autozeroChanged(VelonixPowerMeterDevice*) override { ended = true; }
    void autozeroReceived(VelonixPowerMeterDevice*, int value) override
    {
        autozero = value;
        ended = true;
    }
    void cadenceChanged(VelonixPowerMeterDevice*) override {}
    void cadenceReceived(VelonixPowerMeterDevice*, int) override {}
    void modeChanged(VelonixPowerMeterDevice*) override
    {
        if (onNext) {
            onNext();
        }
    }
    void modeReceived(VelonixPowerMeterDevice*, int) override {}
    void cadenceModeChanged(VelonixPowerMeterDevice*) override {}
    void cadenceModeReceived(VelonixPowerMeterDevice*, int, int) override {}
    void slopeChanged(VelonixPowerMeterDevice*, bool) override { ended = true; }
    void slopeReceived(VelonixPowerMeterDevice*, float value, bool) override
    {
        slope = value;
        ended = true;
    }
    void offsetChanged(VelonixPowerMeterDevice*, bool) override {}
    void offsetReceived(VelonixPowerMeterDevice*, int value, bool) override
    {
        offset = value;
        ended = true;
    }
    void directionChanged(VelonixPowerMeterDevice*) override { ended = true; }
    void directionReceived(VelonixPowerMeterDevice*, bool) override {}
    void cadenceDirectionChanged(VelonixPowerMeterDevice*) override {}
    void cadenceDirectionReceived(VelonixPowerMeterDevice*, bool) override {}
    void torqueDirectionChanged(VelonixPowerMeterDevice*) override {}
    void torqueDirectionReceived(VelonixPowerMeterDevice*, bool) override {}
    void registerChanged(VelonixPowerMeterDevice*, int, int) override
    {
        if (onRegisterChanged) {
            onRegisterChanged();
        }
    }
    void registerReceived(VelonixPowerMeterDevice*, int, int, unsigned char* data) override
    {
        flags = data[0];
        if (onNext) {
            onNext();
        }
    }
    void bootloadReceived(VelonixPowerMeterDevice*, int) override {}
    void bootloadChanged(VelonixPowerMeterDevice*) override {}
    void bootloadProgress(VelonixPowerMeterDevice*, int) override {}
    void bootloadFinished(VelonixPowerMeterDevice*, bool) override {}
    void sleepStarted(VelonixPowerMeterDevice*) override {}
    void commandFailed(VelonixPowerMeterDevice*, const PowerMeterRequest&) override
    {
        failed = true;
        ended = true;
    }
};

// One seed: a manager on a simulated stick with the meter behind it, opened as the main window opens
// it, and the device on it.
class MeterUnderTest
{
public:
    MeterUnderTest(unsigned seed, Habit habit, bool clamps)
        : radio(new support::SimulatedStickRadio()),
          manager(new vant::ant::AntRadioManager(radio.get(), nullptr)),
          meter((manager->create(), radio->addMeter(kMeter))), random(seed)
    {
        if (habit != Habit::None && habit != Habit::SameBytes) {
            std::unique_ptr<FickleMeterFirmware> fickle;
            if (clamps) {
                fickle = std::make_unique<Clamping<FickleMeterFirmware>>(meter, seed);
            } else {
                fickle = std::make_unique<FickleMeterFirmware>(meter, seed);
            }
            FickleMeterFirmware::Habits& habits = fickle->habits;
            const int period = fickle->periodMs();
            // Every read answered 1-12 message periods late.
            const auto answerLate = [&habits] {
                habits.lateChance = 1.0;
                habits.lateMinPeriods = 1;
                habits.lateMaxPeriods = 12;
            };
            switch (habit) {
            case Habit::Late:
                answerLate();
                break;
            case Habit::Again:
                // Late as the late meter, and every reply again 1-12 periods after the first.
                answerLate();
                habits.againChance = 1.0;
                habits.againMinMs = period;
                habits.againMaxMs = 12 * period;
                habits.repliesFromRegister = true;
                break;
            case Habit::TwoCopies:
                habits.againChance = 0.2;
                habits.againMinMs = period;
                habits.againMaxMs = 12 * period;
                habits.againMaxTimes = 2;
                habits.repliesFromRegister = true;
                break;
            case Habit::OnceAgainLate:
                answerLate();
                [[fallthrough]];
            case Habit::OnceAgain:
                // Within the device's model: a fifth of the replies sent again once, within 3 s.
                habits.againChance = 0.2;
                habits.againMinMs = period;
                habits.againMaxMs = 12 * period;
                habits.repliesFromRegister = true;
                break;
            case Habit::AckLossLate:
                answerLate();
                [[fallthrough]];
            case Habit::AckLoss:
                // It took the message and answers it, but the stick hears no acknowledgement: the
                // device sends it again, and the meter may answer both copies.
                habits.lostAcknowledgementChance = 0.4;
                break;
            case Habit::VeryLate:
                habits.veryLateChance = 0.05;
                break;
            case Habit::LiveOffset:
                habits.liveOffset = true;
                break;
            case Habit::None:
            case Habit::SameBytes:
                break;
            }
            firmware = std::move(fickle);
        } else if (clamps) {
            firmware = std::make_unique<Clamping<SimulatedMeterFirmware>>(meter);
        } else {
            firmware = std::make_unique<SimulatedMeterFirmware>(meter);
        }
        if (habit == Habit::SameBytes) {
            FickleMeterFirmware::holdSameBytes(*firmware, 0x00);
        }
    }

    ~MeterUnderTest()
    {
        if (device) {
            device->destroy();
        }
        manager->destroy();
    }

    MeterUnderTest(const MeterUnderTest&) = delete;
    MeterUnderTest& operator=(const MeterUnderTest&) = delete;

    // Updates the manager until `done` holds, for `limitMs` of stick time at the most; the time it took.
    int runUntil(const std::function<bool()>& done, int limitMs)
    {
        int ms = 0;
        while (!done() && ms < limitMs) {
            manager->update(kTick);
            ms += kTick;
        }
        return ms;
    }

    // Searches for the meter, which leaves channel 0 open on it, and makes the device once its product
    // page came.
    bool open()
    {
        struct SearchEnd : vant::search::SportDeviceSearchListener
        {
            void deviceFound(int, int) override { found = true; }
            void searchFinished(bool) override { ended = true; }
            bool found = false;
            bool ended = false;
        } search;
        IntrusivePointer<vant::search::SportDeviceSearch> searching =
            new vant::search::SportDeviceSearch(manager.get());
        searching->addSportDeviceSearchListener(&search);
        searching->search(6, kMeter, -1, -1, -1, -1, false);
        runUntil([&] { return search.ended; }, 10000);
        searching->destroy();
        if (!search.found) {
            return false;
        }
        device = new VelonixPowerMeterDevice(kMeter, manager.get(), 0, false);
        device->addPowerMeterDeviceListener(&outcome);
        runUntil([&] { return device->getManufacturerVersion() != 0; }, 30000);
        return device->getManufacturerVersion() != 0;
    }

    int rawSlope() const
    {
        const Bytes bytes = firmware->registers(kUserSlope, 3);
        return bytes[0] << 16 | bytes[1] << 8 | bytes[2];
    }

    int userOffset() const
    {
        const Bytes bytes = firmware->registers(kUserOffset, 2);
        return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
    }

    // How an action ended: with what the meter holds; with something it does not hold (or not at all);
    // or said failed (commandFailed) where it should not have been.
    enum class End
    {
        Right,
        Wrong,
        Failed
    };
    struct Ended
    {
        End end;
        int ms;
    };

    // Asks `action` and waits for its end, and the stick time it took.
    Ended act(Action action)
    {
        outcome = Outcome{};
        // A slope the meter can hold exactly, unlike the one it holds.
        const int slopeRaw = std::uniform_int_distribution<int>(10 * 256, 19 * 256)(random) * 256;
        const float slope = static_cast<float>(slopeRaw) / 65536.0f;
        const unsigned char ring[3] = {
            'S', 1, static_cast<unsigned char>(std::uniform_int_distribution<int>(34, 56)(random))};
        const int autozero = firmware->registers(kSettings, 1)[0] & 0x03 ? 0 : 1;
        const bool direction = (firmware->registers(kDirection, 1)[0] & 0x40) == 0;
        switch (action) {
        case Action::Read:
            device->doQuerySlope(false);
            break;
        case Action::Toggle:
            device->setAutozero(autozero);
            break;
        case Action::SlopeWrite:
            device->setSlope(slope, false);
            break;
        case Action::RingChange:
            outcome.onRegisterChanged = [this, slope] { device->setSlope(slope, false); };
            device->setRegister(kUserChainring, 3, const_cast<unsigned char*>(ring));
            break;
        case Action::HeldOtherwise:
            device->setSlope(25.0f, false);
            break;
        case Action::OffsetRead:
            device->doQueryOffset(false);
            break;
        case Action::SettingsStep:
            outcome.onNext = [this, direction] {
                if (outcome.flags >= 0 && !mModeAsked) {
                    mModeAsked = true;
                    device->setMode(0);
                } else {
                    device->setDirection(direction);
                }
            };
            mModeAsked = false;
            device->queryRegister(kFlags, 1);
            break;
        }
        // The offsets the meter held while the action ran: the one read must be one of them.
        std::vector<int> offsetsHeld{userOffset()};
        const int ms = runUntil(
            [&] {
                if (userOffset() != offsetsHeld.back()) {
                    offsetsHeld.push_back(userOffset());
                }
                return outcome.ended;
            },
            kActionLimitMs);
        if (!outcome.ended) {
            return {End::Wrong, ms};
        }
        if (outcome.failed && action != Action::HeldOtherwise) {
            return {End::Failed, ms};
        }
        bool right = false;
        switch (action) {
        case Action::Read:
            right = static_cast<int>(outcome.slope * 65536.0f) == rawSlope();
            break;
        case Action::Toggle:
            right = (firmware->registers(kSettings, 1)[0] & 0x03) == autozero;
            break;
        case Action::SlopeWrite:
            right = rawSlope() == slopeRaw;
            break;
        case Action::RingChange:
            right = rawSlope() == slopeRaw && firmware->registers(kUserChainring, 3) == Bytes(ring, ring + 3);
            break;
        case Action::HeldOtherwise:
            right = outcome.failed && rawSlope() == kClampRaw;
            break;
        case Action::OffsetRead:
            right = std::find(offsetsHeld.begin(), offsetsHeld.end(), outcome.offset) != offsetsHeld.end();
            break;
        case Action::SettingsStep:
            right = outcome.flags == firmware->registers(kFlags, 1)[0] &&
                    firmware->registers(kMode, 1)[0] == 0 &&
                    ((firmware->registers(kDirection, 1)[0] & 0x40) != 0) == direction;
            break;
        }
        return {right ? End::Right : End::Wrong, ms};
    }

    // A user's pause between two actions.
    void pause()
    {
        const int ms = std::uniform_int_distribution<int>(100, 2500)(random);
        runUntil([] { return false; }, ms);
    }

    IntrusivePointer<support::SimulatedStickRadio> radio;
    IntrusivePointer<vant::ant::AntRadioManager> manager;
    SimulatedPowerMeter& meter;
    std::unique_ptr<SimulatedMeterFirmware> firmware;
    IntrusivePointer<VelonixPowerMeterDevice> device;
    Outcome outcome;
    std::mt19937 random;

private:
    bool mModeAsked = false;
};

int seeds()
{
    const char* text = std::getenv("PELOTUNE_BENCH_SEEDS");
    return text && *text ? std::max(1, std::atoi(text)) : 1000;
}

double median(std::vector<int> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// An action's figures: its name in the counters, the median before these measures and the goal (0:
// none), in ms.
struct Figures
{
    Action action;
    const char* name;
    double before;
    double goal;
};

// The stick times of every seed's actions that ended with what the meter holds, by kind; the actions
// asked, those that ended otherwise (a value the meter does not hold, a change it does not hold said
// done, no end) and those said failed; and the longest action that ended, failed or not.
struct Measured
{
    std::vector<std::vector<int>> times;
    int asked = 0;
    int wrong = 0;
    int failed = 0;
    int longest = 0;
};

// One seed opens its meter and asks `kActionsPerSeed` actions drawn from `figures` in a random order,
// as a user moving between the pages does: a late answer's quiet meets the next action of another
// register.
void runSeed(int seed, Habit habit, const std::vector<Figures>& figures, Measured& measured)
{
    measured.times.resize(figures.size());
    MeterUnderTest meter(static_cast<unsigned>(seed), habit, figures.front().action == Action::HeldOtherwise);
    if (!meter.open()) {
        ++measured.wrong;
        return;
    }
    for (int i = 0; i < kActionsPerSeed; ++i) {
        meter.pause();
        const std::size_t kind =
            std::uniform_int_distribution<std::size_t>(0, figures.size() - 1)(meter.random);
        const MeterUnderTest::Ended ended = meter.act(figures[kind].action);
        ++measured.asked;
        switch (ended.end) {
        case MeterUnderTest::End::Right:
            measured.times[kind].push_back(ended.ms);
            measured.longest = std::max(measured.longest, ended.ms);
            break;
        case MeterUnderTest::End::Failed:
            ++measured.failed;
            measured.longest = std::max(measured.longest, ended.ms);
            break;
        case MeterUnderTest::End::Wrong:
            ++measured.wrong;
            break;
        }
    }
}

Measured run(Habit habit, const std::vector<Figures>& figures)
{
    Measured measured;
    for (int seed = 1; seed <= seeds(); ++seed) {
        runSeed(seed, habit, figures, measured);
    }
    return measured;
}

// The actions said failed, per 10,000 asked.
double failedPer10k(const Measured& measured)
{
    return measured.asked > 0 ? 10000.0 * measured.failed / measured.asked : 0;
}

// Prints the figures. `longestGoal` (0: none) bounds the longest single action. With a
// `failedGoal` (per 10,000 actions) the actions said failed are held against it; without one (-1) a
// failed action is as wrong as one ending with what the meter does not hold.
void report(benchmark::State& state, const std::vector<Figures>& figures, const Measured& measured,
            double longestGoal = 0, double failedGoal = -1)
{
    for (std::size_t kind = 0; kind < figures.size(); ++kind) {
        const std::string name = figures[kind].name;
        const std::vector<int>& times = measured.times[kind];
        state.counters[name] = median(times);
        if (figures[kind].before > 0) {
            state.counters[name + "_was"] = figures[kind].before;
        }
        if (figures[kind].goal > 0) {
            state.counters[name + "_goal"] = figures[kind].goal;
        }
        if (figures[kind].action == Action::HeldOtherwise) {
            state.counters[name + "_max"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        }
    }
    state.counters["longest"] = measured.longest;
    if (longestGoal > 0) {
        state.counters["longest_goal"] = longestGoal;
    }
    state.counters["wrong"] = measured.wrong;
    state.counters["failed_per_10k"] = failedPer10k(measured);
    if (failedGoal >= 0) {
        state.counters["failed_per_10k_goal"] = failedGoal;
    }
    if (measured.wrong > 0) {
        state.SkipWithError("an action ended with what the meter does not hold");
    } else if (failedGoal < 0 && measured.failed > 0) {
        state.SkipWithError("an action the meter could take was said failed");
    }
}

// Runs the seeds and prints the figures, as report() says.
void measure(benchmark::State& state, Habit habit, const std::vector<Figures>& figures,
             double longestGoal = 0, double failedGoal = -1)
{
    rezezaz::core::Log::getInstance()->setMasterReportingLevel(rezezaz::core::Logger::ERROR);
    Measured measured;
    for (auto _ : state) {
        measured = run(habit, figures);
    }
    report(state, figures, measured, longestGoal, failedGoal);
}

// The figures before are those of the code before equal bytes made reads ask again and again.
void BM_ProjectMeter(benchmark::State& state)
{
    measure(state, Habit::None,
            {{Action::Read, "read", 429, 450},
             {Action::Toggle, "toggle", 2112, 1800},
             {Action::SlopeWrite, "slope", 1155, 1200},
             {Action::RingChange, "ring", 2409, 2500}},
            10000);
}
void BM_LateMeter(benchmark::State& state)
{
    measure(state, Habit::Late,
            {{Action::Read, "read", 2046, 2000},
             {Action::Toggle, "toggle", 5742, 5000},
             {Action::SlopeWrite, "slope", 2673, 2700},
             {Action::RingChange, "ring", 5412, 5500}});
}
// The project's meter with every setting off and its user chainrings the factory's, its actions with
// the settings step among them (which reads and writes registers holding the same bytes): each figure
// within 10 % of the project's meter's in the same actions (the goals, measured first), no action over
// 10 s.
void BM_SameBytesMeter(benchmark::State& state)
{
    std::vector<Figures> figures = {{Action::Read, "read", 0, 0},
                                    {Action::Toggle, "toggle", 0, 0},
                                    {Action::SlopeWrite, "slope", 0, 0},
                                    {Action::RingChange, "ring", 0, 0},
                                    {Action::SettingsStep, "settings", 0, 0}};
    rezezaz::core::Log::getInstance()->setMasterReportingLevel(rezezaz::core::Logger::ERROR);
    const Measured project = run(Habit::None, figures);
    for (std::size_t kind = 0; kind < figures.size(); ++kind) {
        figures[kind].goal = 1.1 * median(project.times[kind]);
    }
    measure(state, Habit::SameBytes, figures, 10000);
    if (project.wrong > 0 || project.failed > 0) {
        state.SkipWithError("an action on the project's meter did not end with what the meter holds");
    }
}
// A user offset that changes by itself, read among the other actions: no goal but the one of every
// meter, nothing wrong.
void BM_LiveOffsetMeter(benchmark::State& state)
{
    measure(state, Habit::LiveOffset,
            {{Action::Read, "read", 0, 0},
             {Action::Toggle, "toggle", 0, 0},
             {Action::SlopeWrite, "slope", 0, 0},
             {Action::RingChange, "ring", 0, 0},
             {Action::OffsetRead, "offset", 0, 0}});
}
// The meters with the habits beyond the device's model of a meter, with no goal but the one of every
// meter, nothing wrong: the figures before where the device then ended every action with what the
// meter holds (on the other two it did not).
void BM_AgainMeter(benchmark::State& state)
{
    measure(state, Habit::Again,
            {{Action::Read, "read", 0, 0},
             {Action::Toggle, "toggle", 0, 0},
             {Action::SlopeWrite, "slope", 0, 0},
             {Action::RingChange, "ring", 0, 0}});
}
void BM_TwoCopiesMeter(benchmark::State& state)
{
    measure(state, Habit::TwoCopies,
            {{Action::Read, "read", 429, 0},
             {Action::Toggle, "toggle", 1749, 0},
             {Action::SlopeWrite, "slope", 1155, 0},
             {Action::RingChange, "ring", 2409, 0}});
}
// The goals of a meter measured against the same meter without its habit: each median within
// `medianFactor` times that of the meter without it (0: none), the longest action (0: none), and the
// actions said failed per 10,000 (-1: none may fail).
struct Against
{
    double medianFactor = 0;
    double longestGoal = 0;
    double failedGoal = -1;
};
// Runs the seeds of a meter with a habit and of the same meter without it, seed by seed in turn, checks
// both and prints the figures, those of the meter without the habit beside (_without).
void measureAgainst(benchmark::State& state, Habit without, Habit with, const Against& goals)
{
    std::vector<Figures> figures = {{Action::Read, "read", 0, 0},
                                    {Action::Toggle, "toggle", 0, 0},
                                    {Action::SlopeWrite, "slope", 0, 0},
                                    {Action::RingChange, "ring", 0, 0}};
    rezezaz::core::Log::getInstance()->setMasterReportingLevel(rezezaz::core::Logger::ERROR);
    Measured plain;
    Measured measured;
    for (auto _ : state) {
        plain = Measured{};
        measured = Measured{};
        for (int seed = 1; seed <= seeds(); ++seed) {
            runSeed(seed, without, figures, plain);
            runSeed(seed, with, figures, measured);
        }
    }
    if (plain.wrong > 0 || plain.failed > 0) {
        state.SkipWithError("an action on the meter without the habit did not end with what the meter holds");
    }
    for (std::size_t kind = 0; kind < figures.size(); ++kind) {
        figures[kind].goal = goals.medianFactor * median(plain.times[kind]);
        state.counters[std::string(figures[kind].name) + "_without"] = median(plain.times[kind]);
    }
    state.counters["longest_without"] = plain.longest;
    report(state, figures, measured, goals.longestGoal, goals.failedGoal);
}
// A meter that sends a fifth of its replies again once within 3 s, prompt and late: within the model,
// each figure within twice that of the same meter without the habit.
void BM_OnceAgainMeter(benchmark::State& state)
{
    measureAgainst(state, Habit::None, Habit::OnceAgain, {2});
}
void BM_OnceAgainLateMeter(benchmark::State& state)
{
    measureAgainst(state, Habit::Late, Habit::OnceAgainLate, {2});
}
// A meter that loses 40 % of the acknowledgements of the messages it took, prompt and late: no goal
// for its medians, but at most 1 action in 10,000 said failed and none over 60 s.
void BM_AckLossMeter(benchmark::State& state)
{
    measureAgainst(state, Habit::None, Habit::AckLoss, {0, 60000, 1});
}
void BM_AckLossLateMeter(benchmark::State& state)
{
    measureAgainst(state, Habit::Late, Habit::AckLossLate, {0, 60000, 1});
}
void BM_VeryLateMeter(benchmark::State& state)
{
    measure(state, Habit::VeryLate,
            {{Action::Read, "read", 0, 0},
             {Action::Toggle, "toggle", 0, 0},
             {Action::SlopeWrite, "slope", 0, 0},
             {Action::RingChange, "ring", 0, 0}});
}
// A write the meter holds otherwise: said failed within 12 s median, 20 s longest.
void BM_ProjectMeterHoldsOtherwise(benchmark::State& state)
{
    measure(state, Habit::None, {{Action::HeldOtherwise, "fail", 6963, 12000}}, 20000);
}
void BM_LateMeterHoldsOtherwise(benchmark::State& state)
{
    measure(state, Habit::Late, {{Action::HeldOtherwise, "fail", 12000, 12000}}, 20000);
}

BENCHMARK(BM_ProjectMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LateMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SameBytesMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LiveOffsetMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AgainMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TwoCopiesMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OnceAgainMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OnceAgainLateMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AckLossMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AckLossLateMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VeryLateMeter)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProjectMeterHoldsOtherwise)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LateMeterHoldsOtherwise)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

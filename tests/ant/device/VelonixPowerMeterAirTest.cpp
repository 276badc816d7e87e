#include "ant/device/VelonixPowerMeterDevice.h"

#include "MeterRig.h"
#include "ant/device/VelonixPowerMeterDeviceListener.h"
#include "support/FickleMeterFirmware.h"
#include "support/SimulatedMeterFirmware.h"
#include "support/SimulatedPowerMeter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Seeded random sequences of the reads and writes the pages make, against a simulated meter on an
// air that loses messages, loses acknowledgements of messages the meter took, delays or repeats the
// meter's replies and drops out for 1 to 5 s; once against the project's meter, once against the
// fickle one, which also restarts and comes back locked, writes its flash slowly, answers late or
// again seconds later, and is asked for calibrations too; and against a fickle meter that sends every
// reply again, up to twice, built from its register as it then is, answers some reads 10-20 s late
// and gives calibrations the value of the run before, alone and with the habits above. Besides, the
// project's and the fickle meter with their settings holding one byte, as with every setting off; a
// fickle meter that moves its user offset by itself while its auto-zero is on and stores a
// calibration run's value there; and one with every habit. After every event: each value a listener
// gets is one the meter held in that register since it was asked; a write is reported changed only
// when the meter holds it (a write of the user offset, when the meter held it and moved it on by
// itself since); no register changes but by a write asked, only in its own bits of a byte the
// register held since it was asked, and never undoing a write reported changed, but for the user
// offset the meter moves by itself. Once the air heals every request ends: answered, changed or
// reported failed. PELOTUNE_AIR_RUNS sets how many seeds run (PELOTUNE_AIR_SEED the first).

namespace vant::device {
namespace {

using support::Bytes;
using support::FickleMeterFirmware;
using support::SimulatedMeterFirmware;
using support::SimulatedPowerMeter;
using vant::test::MeterRig;

constexpr int kMeter = 4321;
using Registers = std::array<unsigned char, 256>;

enum class Read
{
    Autozero,
    UserSlope,
    FactorySlope,
    UserOffset,
    FactoryOffset,
    Direction,
    TorqueDirection,
    Cadence,
    Mode,
    CadenceMode,
    PedalBalance,
    // Asked only of the fickle meter: the project's run keeps its draws.
    CadenceDirection,
    Count
};

// What a read reports, worked out from a register file as the meter holds it (on all hardware but 7
// to 9 the torque direction bit reads the other way round).
double reported(Read read, const Registers& r, bool early)
{
    switch (read) {
    case Read::Autozero:
        return r[0x39] & 0x03;
    case Read::UserSlope:
        return (r[0x09] << 16 | r[0x0A] << 8 | r[0x0B]) / 65536.0;
    case Read::FactorySlope:
        return (r[0x21] << 16 | r[0x22] << 8 | r[0x23]) / 65536.0;
    case Read::UserOffset:
        return static_cast<int16_t>(r[0x32] | r[0x33] << 8);
    case Read::FactoryOffset:
        return static_cast<int16_t>(r[0x30] | r[0x31] << 8);
    case Read::Direction:
        return (r[0x1E] & 0x40) ? 1 : 0;
    case Read::TorqueDirection:
        return ((r[0x1E] & 0x40) != 0) == early ? 1 : 0;
    case Read::Cadence:
        return r[0x3D];
    case Read::Mode:
        return r[0x3E];
    case Read::CadenceMode:
        return r[0x3D] * 256 + r[0x3E];
    case Read::PedalBalance:
        return (r[0x39] & 0x08) ? 1 : 0;
    case Read::CadenceDirection:
        return (r[0x39] & 0x80) ? 1 : 0;
    case Read::Count:
        break;
    }
    return -1;
}

const char* name(Read read)
{
    static const char* names[] = {"autozero", "user slope", "factory slope", "user offset", "factory offset",
                                  "direction", "torque direction", "cadence", "mode", "cadence mode",
                                  "pedal balance", "cadence direction"};
    return names[static_cast<int>(read)];
}

// The read a listener's failure names.
std::optional<Read> failedRead(const PowerMeterRequest& request)
{
    switch (request.command) {
    case PowerMeterCommand::Autozero:
        return Read::Autozero;
    case PowerMeterCommand::Slope:
        return request.factory ? Read::FactorySlope : Read::UserSlope;
    case PowerMeterCommand::Offset:
        return request.factory ? Read::FactoryOffset : Read::UserOffset;
    case PowerMeterCommand::Direction:
        return Read::Direction;
    case PowerMeterCommand::TorqueDirection:
        return Read::TorqueDirection;
    case PowerMeterCommand::Cadence:
        return Read::Cadence;
    case PowerMeterCommand::Mode:
        return Read::Mode;
    case PowerMeterCommand::CadenceMode:
        return Read::CadenceMode;
    case PowerMeterCommand::PedalBalance:
        return Read::PedalBalance;
    case PowerMeterCommand::CadenceDirection:
        return Read::CadenceDirection;
    default:
        return std::nullopt;
    }
}

// One write asked: for each register it writes, the bits it sets (all eight but for an on/off
// setting) and their value. Once it is reported changed the meter holds them.
struct Write
{
    std::string what;
    PowerMeterCommand command;
    bool factory;
    std::map<int, std::pair<unsigned char, unsigned char>> bits; // location: mask, value
    std::size_t askedAt = 0;  // the register file the meter held when it was asked (history index)
    std::int64_t endedMs = 0; // when it was reported changed or failed
};

// The meter the run is against, and what it is asked besides reads and writes.
struct AirMeter
{
    bool fickle;       // the fickle meter, its habits on
    bool calibrations; // calibration requests among the actions
    // The fickle meter's habits for its message period (null: FickleMeterFirmware::Habits::byChance).
    FickleMeterFirmware::Habits (*habits)(int periodMs) = nullptr;
    // Its settings hold one byte, as with every setting off (FickleMeterFirmware::holdSameBytes):
    // 0, 2 or 3 as the seed says.
    bool sameBytes = false;
};

// The user offset, which a meter with a live offset moves by itself.
constexpr int kUserOffset = 0x32;

bool inUserOffset(int location)
{
    return location == kUserOffset || location == kUserOffset + 1;
}

// The habits that stay once the air heals: the slow flash, and the replies sent again or very late.
FickleMeterFirmware::Habits healedHabits(const FickleMeterFirmware::Habits& habits)
{
    FickleMeterFirmware::Habits healed = FickleMeterFirmware::Habits::healed();
    healed.againChance = habits.againChance;
    healed.againMinMs = habits.againMinMs;
    healed.againMaxMs = habits.againMaxMs;
    healed.againMaxTimes = habits.againMaxTimes;
    healed.repliesFromRegister = habits.repliesFromRegister;
    healed.veryLateChance = habits.veryLateChance;
    healed.sameCalibrationChance = habits.sameCalibrationChance;
    // A meter's own zeroing is no fault of the air.
    healed.liveOffset = habits.liveOffset;
    return healed;
}

class AirRun : public VelonixPowerMeterDeviceListener
{
public:
    AirRun(unsigned seed, int hardware, const AirMeter& kind)
        : random(seed), meter(rig.radio->addMeter(kMeter)), kind(kind), early(hardware >= 7 && hardware <= 9)
    {
        meter.product.hardwareRevision = hardware;
        if (kind.fickle) {
            auto habits = std::make_unique<FickleMeterFirmware>(meter, seed);
            fickle = habits.get();
            // With the restarts at any moment in airFaults, the meter restarts in about one step of six.
            fickle->habits =
                kind.habits ? kind.habits(fickle->periodMs()) : FickleMeterFirmware::Habits::byChance();
            fickle->onHabit = [this](const std::string& what) { habitShown(what); };
            liveOffset = fickle->habits.liveOffset;
            firmware = std::move(habits);
        } else {
            firmware = std::make_unique<SimulatedMeterFirmware>(meter);
        }
        if (kind.sameBytes) {
            static constexpr unsigned char kBytes[] = {0x00, 0x02, 0x03};
            const unsigned char byte = kBytes[seed % 3];
            FickleMeterFirmware::holdSameBytes(*firmware, byte);
            note("the meter's settings hold " + std::to_string(byte) + ", its user chainrings the factory's");
        }
    }

    ~AirRun()
    {
        if (device) {
            device->destroy();
        }
    }

    void run(int actions)
    {
        ASSERT_TRUE(rig.openByNumber(kMeter));
        device = new VelonixPowerMeterDevice(kMeter, rig.manager.get(), 0, false);
        history.push_back(current());
        device->addPowerMeterDeviceListener(this);
        // The torque direction's sense depends on the hardware: known once the product page came.
        ASSERT_TRUE(rig.runUntil([&] { return device->getManufacturerVersion() == meter.product.hardwareRevision; },
                                 30000));
        if (kind.fickle) {
            // Whether the cadence direction can be asked depends on the software revision too.
            ASSERT_TRUE(rig.runUntil([&] { return device->cadenceDirectionWritable(); }, 30000));
        }
        for (int action = 0; action < actions; ++action) {
            act();
            const int ms = std::uniform_int_distribution<int>(100, 2500)(random);
            for (int elapsed = 0; elapsed < ms; elapsed += MeterRig::kTick) {
                airFaults();
                tick();
            }
        }
        // The air heals, and the meter keeps only its slow flash: every request ends.
        dropoutLeftMs = 0;
        meter.setSilent(false);
        if (fickle) {
            fickle->habits = kind.habits ? healedHabits(fickle->habits) : FickleMeterFirmware::Habits::healed();
        }
        auto waiting = [&] {
            return !asked.empty() || write || calibration || (fickle && fickle->writesInFlash() > 0);
        };
        // A meter that sends its replies again is read one register at a time, once its replies have
        // stopped: the reads the run queued take minutes.
        for (int elapsed = 0; elapsed < 900000 && waiting(); elapsed += MeterRig::kTick) {
            tick();
        }
        for (const auto& [read, asks] : asked) {
            fail(std::string("read of the ") + name(read) + " never answered (" + std::to_string(asks.size()) +
                 " asked)");
        }
        if (write) {
            fail("write " + write->what + " never ended");
        }
        if (calibration) {
            fail("calibration request never ended");
        }
    }

    struct Fault
    {
        std::string text;
        std::size_t trailSize; // the events before it
    };
    std::vector<Fault> faults;
    std::vector<std::string> trail;

private:
    // The run goes on after a fault, so that a seed shows all it finds; the events before each
    // fault are kept with it.
    void fail(const std::string& text)
    {
        std::ostringstream out;
        out << "at " << meter.nowMs() << " ms: " << text;
        faults.push_back({out.str(), trail.size()});
    }
    void note(const std::string& text)
    {
        std::ostringstream out;
        out << meter.nowMs() << " " << text;
        trail.push_back(out.str());
    }

    // A habit of the fickle meter showed. Where the meter moved its user offset by itself (a new zero,
    // a calibration run's value), the bytes it left there are its own: no write made them.
    void habitShown(const std::string& what)
    {
        note(what);
        if (what.rfind("the meter zeroes itself again", 0) == 0 ||
            what.rfind("the meter's calibration run stores its user offset", 0) == 0) {
            const Bytes bytes = firmware->registers(kUserOffset, 2);
            offsetsMoved.push_back({bytes[0], bytes[1]});
        }
    }

    // Whether the meter itself moved byte `location` of its user offset to what `now` holds, since
    // the last check.
    bool movedByMeter(int location, const Registers& now) const
    {
        if (!inUserOffset(location)) {
            return false;
        }
        for (const auto& moved : offsetsMoved) {
            if (moved[0] == now[kUserOffset] && moved[1] == now[kUserOffset + 1]) {
                return true;
            }
        }
        return false;
    }

    Registers current() const
    {
        Registers r{};
        const Bytes bytes = firmware->registers(0, 256);
        std::copy(bytes.begin(), bytes.end(), r.begin());
        return r;
    }

    static std::string hex(const Bytes& bytes)
    {
        std::ostringstream out;
        out << std::hex;
        for (std::size_t i = 0; i < bytes.size() && i < 5; ++i) {
            out << (i ? " " : "") << int(bytes[i]);
        }
        return out.str();
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    void airFaults()
    {
        if (chance(0.01)) {
            rig.radio->chip().failTransfers(1);
            note("a message lost");
        }
        if (chance(0.01)) {
            rig.radio->chip().loseAcknowledgements(1);
            note("an acknowledgement lost");
        }
        if (chance(0.006)) {
            const int ms = between(500, 3500);
            meter.delayNextReply(ms);
            note("next reply delayed " + std::to_string(ms));
        }
        if (chance(0.006)) {
            meter.repeatNextReply();
            note("next reply twice");
        }
        // Not while the meter restarts: its silence is its own.
        if (dropoutLeftMs <= 0 && !(fickle && fickle->restarting()) && chance(0.003)) {
            dropoutLeftMs = between(1000, 5000);
            meter.setSilent(true);
            note("dropout " + std::to_string(dropoutLeftMs));
        }
        // The fickle meter also restarts at any moment, besides right after a message it took.
        if (fickle && dropoutLeftMs <= 0 && !fickle->restarting() && chance(0.003)) {
            fickle->restart(between(500, 4000));
        }
    }

    void tick()
    {
        if (dropoutLeftMs > 0) {
            dropoutLeftMs -= MeterRig::kTick;
            if (dropoutLeftMs <= 0) {
                meter.setSilent(false);
            }
        }
        rig.manager->update(MeterRig::kTick);
        // A channel that searched too long closes; the application opens it again, as its watchdog
        // does for a meter gone silent.
        if (rig.channelState(0) == vant::ant::AntChannel::STATE_ASSIGNED) {
            note("channel closed: opened again");
            rig.manager->getChannel(0, -1)->open();
        }
        const std::vector<Bytes>& took = meter.acknowledgedReceived();
        for (; tookCount < took.size(); ++tookCount) {
            note("meter took " + hex(took[tookCount]));
        }
        check();
    }

    // Whether `w` makes `byte` of register `location`: its bits set on a byte the register held
    // since it was asked, the rest kept.
    bool makes(const Write& w, int location, unsigned char byte) const
    {
        const auto bits = w.bits.find(location);
        if (bits == w.bits.end()) {
            return false;
        }
        const auto [mask, value] = bits->second;
        for (std::size_t i = w.askedAt; i < history.size(); ++i) {
            if (((history[i][location] & ~mask) | (value & mask)) == byte) {
                return true;
            }
        }
        return false;
    }

    // No register changes but by a write asked: the one running, or one that ended lately (a meter
    // may still be writing its flash when the write is reported failed).
    void check()
    {
        const Registers now = current();
        if (now == history.back()) {
            offsetsMoved.clear();
            return;
        }
        while (!ended.empty() && ended.front().endedMs + 15000 < meter.nowMs()) {
            ended.pop_front();
        }
        for (int location = 0; location < 256; ++location) {
            if (now[location] == history.back()[location]) {
                continue;
            }
            bool made = write && makes(*write, location, now[location]);
            for (const Write& w : ended) {
                made = made || makes(w, location, now[location]);
            }
            auto& [mask, value] = promised[static_cast<std::size_t>(location)];
            if (movedByMeter(location, now)) {
                // The meter's own zero: a write of the offset reported changed before it is
                // overwritten, not undone.
                mask = 0;
                lastOffsetMove = history.size();
                continue;
            }
            if (!made) {
                std::ostringstream out;
                out << "register 0x" << std::hex << location << " became 0x" << int(now[location])
                    << " from 0x" << int(history.back()[location]) << std::dec << " with "
                    << (write ? "the write " + write->what : std::string("no write")) << " asked";
                fail(out.str());
            }
            if (((now[location] ^ value) & mask) != 0) {
                std::ostringstream out;
                out << "register 0x" << std::hex << location << " became 0x" << int(now[location]) << " from 0x"
                    << int(history.back()[location]) << ", undoing bits 0x" << int((now[location] ^ value) & mask)
                    << " of a write reported changed" << std::dec << " with "
                    << (write ? "the write " + write->what : std::string("no write")) << " asked";
                fail(out.str());
                mask = 0;
            }
        }
        history.push_back(now);
        offsetsMoved.clear();
    }

    void endWrite()
    {
        write->endedMs = meter.nowMs();
        ended.push_back(*write);
        write.reset();
    }

    void act()
    {
        if (kind.calibrations && chance(0.1)) {
            calibrate();
            return;
        }
        if (!write && chance(0.4)) {
            startWrite();
            return;
        }
        const int kinds = kind.fickle ? static_cast<int>(Read::Count) : static_cast<int>(Read::CadenceDirection);
        const Read read = static_cast<Read>(between(0, kinds - 1));
        // Each ask has its ticket: an answer ends the asks of the request it ends (the same read asked
        // again while one waits is joined to it).
        const std::size_t askedAt = history.size() - 1;
        lastAsk[read] = askedAt;
        note(std::string("read ") + name(read));
        switch (read) {
        case Read::Autozero:
            device->doQueryAutozero();
            break;
        case Read::UserSlope:
            device->doQuerySlope(false);
            break;
        case Read::FactorySlope:
            device->doQuerySlope(true);
            break;
        case Read::UserOffset:
            device->doQueryOffset(false);
            break;
        case Read::FactoryOffset:
            device->doQueryOffset(true);
            break;
        case Read::Direction:
            device->doQueryDirection();
            break;
        case Read::TorqueDirection:
            device->doQueryTorqueDirection();
            break;
        case Read::Cadence:
            device->doQueryCadence();
            break;
        case Read::Mode:
            device->doQueryMode();
            break;
        case Read::CadenceMode:
            device->doQueryCadenceMode();
            break;
        case Read::PedalBalance:
            device->doQueryPedalBalance();
            break;
        case Read::CadenceDirection:
            device->doQueryCadenceDirection();
            break;
        case Read::Count:
            break;
        }
        asked[read].push_back({askedAt, device->lastTicket()});
    }

    // The manual zero, as the Sensor and FactoryZero pages ask it, one at a time; or the request for
    // the calibration-passed page, as the Info and Diagnostics pages send it, which no callback ends.
    void calibrate()
    {
        if (calibration) {
            return;
        }
        if (chance(0.3)) {
            // Its answer reaches the listeners while a manual zero is asked: the device cannot tell
            // the two apart.
            calibrationValues.push_back(firmware->calibration.value);
            note("calibration passed page asked");
            device->requestCalibratePass();
            return;
        }
        const int value = between(-300, 300);
        firmware->calibration.value = fickle ? fickle->calibrationValue(value) : value;
        calibrationValues.push_back(firmware->calibration.value);
        calibration = true;
        note("calibration asked, the meter answers " + std::to_string(firmware->calibration.value));
        device->requestCalibrate();
        calibrationTicket = device->lastTicket();
    }

    void startWrite()
    {
        check();
        const auto bit = [](int location, unsigned char mask, bool on) {
            return std::map<int, std::pair<unsigned char, unsigned char>>{
                {location, {mask, static_cast<unsigned char>(on ? mask : 0)}}};
        };
        const auto byte = [](int location, int value) {
            return std::pair<const int, std::pair<unsigned char, unsigned char>>{
                location, {0xFF, static_cast<unsigned char>(value & 0xFF)}};
        };
        Write w;
        w.factory = false;
        w.askedAt = history.size() - 1;
        switch (between(0, kind.fickle ? 8 : 7)) {
        case 0: {
            const int flags = between(0, 3);
            w.what = "autozero " + std::to_string(flags);
            w.command = PowerMeterCommand::Autozero;
            w.bits = {{0x39, {0x03, static_cast<unsigned char>(flags)}}};
            write = w;
            device->setAutozero(flags);
            break;
        }
        case 1: {
            const bool on = chance(0.5);
            w.what = "direction";
            w.command = PowerMeterCommand::Direction;
            w.bits = bit(0x1E, 0x40, on);
            write = w;
            device->setDirection(on);
            break;
        }
        case 2: {
            const bool on = chance(0.5);
            w.what = "torque direction";
            w.command = PowerMeterCommand::TorqueDirection;
            w.bits = bit(0x1E, 0x40, on == early);
            write = w;
            device->setTorqueDirection(on);
            break;
        }
        case 3: {
            const bool on = chance(0.5);
            w.what = "pedal balance";
            w.command = PowerMeterCommand::PedalBalance;
            w.bits = bit(0x39, 0x08, on);
            write = w;
            device->setPedalBalance(on);
            break;
        }
        case 4: {
            const int cadence = between(0, 255);
            w.what = "cadence " + std::to_string(cadence);
            w.command = PowerMeterCommand::Cadence;
            w.bits = {byte(0x3D, cadence)};
            write = w;
            device->setCadence(cadence);
            break;
        }
        case 5: {
            const int mode = between(0, 255);
            w.what = "mode " + std::to_string(mode);
            w.command = PowerMeterCommand::Mode;
            w.bits = {byte(0x3E, mode)};
            write = w;
            device->setMode(mode);
            break;
        }
        case 6: {
            const int raw = between(10 * 65536, 14 * 65536);
            const bool factory = chance(0.5);
            const int at = factory ? 0x21 : 0x09;
            w.what = std::string(factory ? "factory" : "user") + " slope";
            w.command = PowerMeterCommand::Slope;
            w.factory = factory;
            w.bits = {byte(at, raw >> 16), byte(at + 1, raw >> 8), byte(at + 2, raw)};
            write = w;
            device->setSlope(static_cast<float>(raw) / 65536.0f, factory);
            break;
        }
        case 7: {
            const int offset = between(-200, 200);
            const bool factory = chance(0.5);
            const int at = factory ? 0x30 : 0x32;
            w.what = std::string(factory ? "factory" : "user") + " offset " + std::to_string(offset);
            w.command = PowerMeterCommand::Offset;
            w.factory = factory;
            w.bits = {byte(at, offset), byte(at + 1, offset >> 8)};
            write = w;
            device->setOffset(offset, factory);
            break;
        }
        default: {
            const bool on = chance(0.5);
            w.what = "cadence direction";
            w.command = PowerMeterCommand::CadenceDirection;
            w.bits = bit(0x39, 0x80, on);
            write = w;
            device->setCadenceDirection(on);
            break;
        }
        }
        note("write " + write->what);
        // The bits it writes are no longer those of an earlier write reported changed.
        for (const auto& [location, bits] : write->bits) {
            promised[static_cast<std::size_t>(location)].first &= static_cast<unsigned char>(~bits.first);
        }
    }

    // Whether register file `r` holds what `w` writes.
    static bool holds(const Write& w, const Registers& r)
    {
        for (const auto& [location, bits] : w.bits) {
            if ((r[location] & bits.first) != (bits.second & bits.first)) {
                return false;
            }
        }
        return true;
    }

    // Whether the meter held `value` in the register of `read` at some time since history index `since`.
    bool heldSince(Read read, double value, std::size_t since) const
    {
        for (std::size_t i = since; i < history.size(); ++i) {
            if (std::fabs(reported(read, history[i], early) - value) < 1e-4) {
                return true;
            }
        }
        return false;
    }

    // The asks of `read` waiting whose request the answer or failure being reported ends, taken out:
    // the history index of the earliest, or none.
    std::optional<std::size_t> endAsks(Read read)
    {
        const auto entry = asked.find(read);
        if (entry == asked.end()) {
            return std::nullopt;
        }
        std::optional<std::size_t> earliest;
        std::deque<Ask>& asks = entry->second;
        for (auto ask = asks.begin(); ask != asks.end();) {
            if (!device->ends(ask->ticket)) {
                ++ask;
                continue;
            }
            earliest = earliest ? std::min(*earliest, ask->since) : ask->since;
            ask = asks.erase(ask);
        }
        if (asks.empty()) {
            asked.erase(entry);
        }
        return earliest;
    }

    // A read answered: the value must be one its register held since the earliest ask it ends; an
    // answer that ends no ask is one more answer to the last ask, when the meter held it since then.
    void received(Read read, double value)
    {
        check();
        note(std::string("received ") + name(read) + " " + std::to_string(value));
        const auto last = lastAsk.find(read);
        if (last == lastAsk.end()) {
            fail(std::string("the ") + name(read) + " reported without being asked");
            return;
        }
        const std::size_t since = endAsks(read).value_or(last->second);
        if (!heldSince(read, value, since)) {
            fail(std::string("the ") + name(read) + " reported as " + std::to_string(value) + " where the meter holds " +
                 std::to_string(reported(read, history.back(), early)));
        }
    }

    void changed(const std::string& what)
    {
        check();
        note("changed " + what);
        if (!write) {
            fail(what + " reported changed without a write asked");
            return;
        }
        const Registers now = history.back();
        // A meter that moves its user offset by itself may have moved it since it was read back: a
        // write of it is right when the meter held it at some time since it was asked, and then moved
        // it.
        bool heldAtReadBack = false;
        if (liveOffset && write->bits.count(kUserOffset)) {
            for (std::size_t i = write->askedAt; i < lastOffsetMove && !heldAtReadBack; ++i) {
                heldAtReadBack = holds(*write, history[i]);
            }
        }
        for (const auto& [location, bits] : write->bits) {
            const auto [mask, value] = bits;
            if (heldAtReadBack && (now[location] & mask) != (value & mask)) {
                // Already moved on: nothing of it to keep.
                continue;
            }
            if ((now[location] & mask) != (value & mask)) {
                std::ostringstream out;
                out << "write " << write->what << " reported changed where register 0x" << std::hex << location
                    << " holds 0x" << int(now[location]) << ", not 0x" << int(value & mask) << " in bits 0x"
                    << int(mask);
                fail(out.str());
            }
            auto& [promisedMask, promisedValue] = promised[static_cast<std::size_t>(location)];
            promisedMask |= mask;
            promisedValue = static_cast<unsigned char>((promisedValue & ~mask) | (value & mask));
        }
        endWrite();
    }

public:
    void commandFailed(VelonixPowerMeterDevice*, const PowerMeterRequest& request) override
    {
        check();
        if (request.command == PowerMeterCommand::Calibration) {
            // Ends the manual zero asked, or a calibration-passed request no callback waits for.
            note("calibration failed");
            if (device->ends(calibrationTicket)) {
                calibration = false;
            }
            return;
        }
        if (request.read) {
            // Its earliest ask waiting ends so (none may wait when one answer ended two asks).
            const std::optional<Read> read = failedRead(request);
            note(std::string("read failed: ") + (read ? name(*read) : "another"));
            if (!read || !lastAsk.count(*read)) {
                fail("a read failure reported without the read asked");
                return;
            }
            endAsks(*read);
            return;
        }
        note("write failed");
        if (!write) {
            fail("a write failure reported without a write asked");
            return;
        }
        if (request.command != write->command || request.factory != write->factory) {
            fail("the failure of another command reported for the write " + write->what);
        }
        endWrite();
    }

    void opened(SportDevice*) override {}
    void closed(SportDevice*) override {}
    void dataReceived(SportDevice*, int) override { check(); }
    void calibrateReceived(SportDevice*, bool passed, int value) override
    {
        check();
        note("calibration received " + std::to_string(passed) + " " + std::to_string(value));
        bool answered = false;
        for (int v : calibrationValues) {
            answered = answered || v == value;
        }
        if (!passed || !answered) {
            fail("calibration reported as " + std::to_string(passed) + " " + std::to_string(value) +
                 ", which the meter never answered");
        }
        if (!device->ends(calibrationTicket)) {
            // A page the meter sent again, the answer of an earlier request, or the answer to a
            // request the listener took for failed.
            return;
        }
        if (!calibration || value != calibrationValues.back()) {
            fail("a calibration asked for the meter's run answering " + std::to_string(calibrationValues.back()) +
                 " was ended by " + std::to_string(value));
        }
        calibration = false;
    }
    void autozeroChanged(VelonixPowerMeterDevice*) override { changed("autozero"); }
    void autozeroReceived(VelonixPowerMeterDevice*, int value) override { received(Read::Autozero, value); }
    void cadenceChanged(VelonixPowerMeterDevice*) override { changed("cadence"); }
    void cadenceReceived(VelonixPowerMeterDevice*, int value) override { received(Read::Cadence, value); }
    void modeChanged(VelonixPowerMeterDevice*) override { changed("mode"); }
    void modeReceived(VelonixPowerMeterDevice*, int value) override { received(Read::Mode, value); }
    void cadenceModeChanged(VelonixPowerMeterDevice*) override { changed("cadence mode"); }
    void cadenceModeReceived(VelonixPowerMeterDevice*, int cadence, int mode) override
    {
        received(Read::CadenceMode, cadence * 256 + mode);
    }
    void slopeChanged(VelonixPowerMeterDevice*, bool) override { changed("slope"); }
    void slopeReceived(VelonixPowerMeterDevice*, float slope, bool factory) override
    {
        received(factory ? Read::FactorySlope : Read::UserSlope, slope);
    }
    void offsetChanged(VelonixPowerMeterDevice*, bool) override { changed("offset"); }
    void offsetReceived(VelonixPowerMeterDevice*, int offset, bool factory) override
    {
        received(factory ? Read::FactoryOffset : Read::UserOffset, offset);
    }
    void directionChanged(VelonixPowerMeterDevice*) override { changed("direction"); }
    void directionReceived(VelonixPowerMeterDevice*, bool value) override { received(Read::Direction, value); }
    void cadenceDirectionChanged(VelonixPowerMeterDevice*) override { changed("cadence direction"); }
    void cadenceDirectionReceived(VelonixPowerMeterDevice*, bool value) override
    {
        received(Read::CadenceDirection, value);
    }
    void torqueDirectionChanged(VelonixPowerMeterDevice*) override { changed("torque direction"); }
    void torqueDirectionReceived(VelonixPowerMeterDevice*, bool value) override
    {
        received(Read::TorqueDirection, value);
    }
    void pedalBalanceChanged(VelonixPowerMeterDevice*) override { changed("pedal balance"); }
    void pedalBalanceReceived(VelonixPowerMeterDevice*, bool value) override { received(Read::PedalBalance, value); }
    void bootloadReceived(VelonixPowerMeterDevice*, int) override {}
    void bootloadChanged(VelonixPowerMeterDevice*) override {}
    void bootloadProgress(VelonixPowerMeterDevice*, int) override {}
    void bootloadFinished(VelonixPowerMeterDevice*, bool) override {}
    void sleepStarted(VelonixPowerMeterDevice*) override {}

private:
    std::mt19937 random;
    MeterRig rig;
    SimulatedPowerMeter& meter;
    AirMeter kind;
    std::unique_ptr<SimulatedMeterFirmware> firmware;
    FickleMeterFirmware* fickle = nullptr; // the same firmware, when it is the fickle one
    rezezaz::core::IntrusivePointer<VelonixPowerMeterDevice> device;
    std::vector<Registers> history; // every register file the meter held, in order
    // Reads waiting, each with the history index when asked and its ticket.
    struct Ask
    {
        std::size_t since;
        int ticket;
    };
    std::map<Read, std::deque<Ask>> asked;
    std::map<Read, std::size_t> lastAsk; // the history index of each read's latest ask
    std::optional<Write> write;
    std::deque<Write> ended; // writes ended lately, whose flash writes may still land
    // For each register, the bits (mask, value) of the writes reported changed that no write asked
    // since may change: only a write asked may undo them.
    std::array<std::pair<unsigned char, unsigned char>, 256> promised{};
    bool calibration = false; // a manual zero asked and not ended
    int calibrationTicket = 0;
    std::vector<int> calibrationValues; // what the meter answered calibrations with in this run
    bool early;
    // The meter moves its user offset by itself, and the bytes it moved it to since the last check.
    bool liveOffset = false;
    std::vector<std::array<unsigned char, 2>> offsetsMoved;
    std::size_t lastOffsetMove = 0; // the history index of the last register file it moved it in
    int dropoutLeftMs = 0;
    std::size_t tookCount = 0;
};

int environmentNumber(const char* variable, int fallback)
{
    const char* text = std::getenv(variable);
    return text && *text ? std::atoi(text) : fallback;
}

// Runs seed `seed`, 40 actions, and reports a fault it found with its last events.
void runSeed(const AirMeter& kind, unsigned seed)
{
    // Every other run on the earliest hardware, whose direction bit reads the other way round.
    const int hardware = seed % 2 ? 44 : 8;
    AirRun run(seed, hardware, kind);
    run.run(40);
    if (!run.faults.empty()) {
        // The first fault with the events before it, then the others the run found.
        const AirRun::Fault& fault = run.faults.front();
        std::ostringstream report;
        for (std::size_t i = fault.trailSize > 40 ? fault.trailSize - 40 : 0; i < fault.trailSize; ++i) {
            report << "  " << run.trail[i] << "\n";
        }
        if (run.faults.size() > 1) {
            report << "later faults:\n";
        }
        for (std::size_t i = 1; i < run.faults.size() && i <= 10; ++i) {
            report << "  " << run.faults[i].text << "\n";
        }
        ADD_FAILURE() << "seed " << seed << " (hardware " << hardware << ")" << " (PELOTUNE_AIR_SEED=" << seed
                      << " PELOTUNE_AIR_RUNS=1 repeats it): " << fault.text << "\nlast events:\n"
                      << report.str();
    }
}

// Runs the seeds PELOTUNE_AIR_SEED (1) onward, PELOTUNE_AIR_RUNS of them (`runs` unless set).
void runSeeds(const AirMeter& kind, int runs)
{
    runs = environmentNumber("PELOTUNE_AIR_RUNS", runs);
    const unsigned first = static_cast<unsigned>(environmentNumber("PELOTUNE_AIR_SEED", 1));
    for (unsigned seed = first; seed < first + static_cast<unsigned>(runs); ++seed) {
        runSeed(kind, seed);
    }
}

// The fickle meter's habits with a user offset that moves by itself while its auto-zero is on.
FickleMeterFirmware::Habits liveOffset(int)
{
    FickleMeterFirmware::Habits habits = FickleMeterFirmware::Habits::byChance();
    habits.liveOffset = true;
    return habits;
}
FickleMeterFirmware::Habits everyHabitAndLiveOffset(int periodMs)
{
    FickleMeterFirmware::Habits habits = FickleMeterFirmware::Habits::everyHabit(periodMs);
    habits.liveOffset = true;
    return habits;
}

// The fickle meter sending a fifth of its replies again once, some of them very late.
FickleMeterFirmware::Habits sometimesAgainAndVeryLate(int)
{
    FickleMeterFirmware::Habits habits = FickleMeterFirmware::Habits::byChance();
    habits.againChance = 0.2;
    habits.veryLateChance = 0.05;
    return habits;
}

// The meters of the runs: the project's; the fickle one; the fickle one sending its replies again
// or very late, without its other habits and with them; the project's and the fickle one with their
// settings holding one byte; the fickle one with a live user offset; and every habit at once.
constexpr AirMeter kProjectMeter{false, false};
constexpr AirMeter kFickleMeter{true, true};
constexpr AirMeter kRepeatingMeter{true, true, &FickleMeterFirmware::Habits::repeating};
constexpr AirMeter kEveryHabitMeter{true, true, &FickleMeterFirmware::Habits::everyHabit};
constexpr AirMeter kProjectSameBytesMeter{false, false, nullptr, true};
constexpr AirMeter kSameBytesMeter{true, true, nullptr, true};
constexpr AirMeter kLiveOffsetMeter{true, true, &liveOffset};
constexpr AirMeter kEveryHabitSameBytesLiveOffsetMeter{true, true, &everyHabitAndLiveOffset, true};
constexpr AirMeter kSometimesAgainMeter{true, true, &sometimesAgainAndVeryLate};

TEST(VelonixPowerMeterAirTest, EveryAnswerAndCompletionBelongsToTheRequestThatAsked)
{
    runSeeds(kProjectMeter, 200);
}

// The same on a meter that restarts and comes back locked, is slow to write its flash, answers late or
// twice, and loses acknowledgements; calibrations are asked too.
TEST(VelonixPowerMeterAirTest, AMeterThatRestartsOrAnswersLateOrTwiceIsReportedOnlyWhatItHolds)
{
    runSeeds(kFickleMeter, 200);
}

// The same on a meter that sends every reply again 1-12 message periods after the first, up to
// twice, each built from its register as it is when it goes, answers some reads 10-20 s late, and
// gives calibrations the value of the run before: alone, and with the habits above.
TEST(VelonixPowerMeterAirTest, AMeterThatSendsRepliesAgainOrVeryLateIsReportedOnlyWhatItHolds)
{
    runSeeds(kRepeatingMeter, 200);
}
// The same on a meter that sends a fifth of its replies again once, within 3 s, and answers some
// reads 10-20 s late: it keeps to the model between its habits.
TEST(VelonixPowerMeterAirTest, AMeterThatSometimesSendsAReplyAgainIsReportedOnlyWhatItHolds)
{
    runSeeds(kSometimesAgainMeter, 200);
}
TEST(VelonixPowerMeterAirTest, AMeterWithEveryHabitIsReportedOnlyWhatItHolds)
{
    runSeeds(kEveryHabitMeter, 200);
}

// The same on meters whose flags, mode, direction, cadence and settings hold one byte, as with every
// setting off: a reply of one of them is the reply of any other.
TEST(VelonixPowerMeterAirTest, AMeterWhoseSettingsHoldOneByteIsReportedOnlyWhatItHolds)
{
    runSeeds(kProjectSameBytesMeter, 200);
}
TEST(VelonixPowerMeterAirTest, AFickleMeterWhoseSettingsHoldOneByteIsReportedOnlyWhatItHolds)
{
    runSeeds(kSameBytesMeter, 200);
}

// The same on a meter that moves its user offset by itself while its auto-zero is on, and stores a
// calibration run's value there: a value of it it held since asked is right, and a write of it is
// changed when the meter held it before moving it on.
TEST(VelonixPowerMeterAirTest, AMeterThatMovesItsUserOffsetIsReportedOnlyWhatItHolds)
{
    runSeeds(kLiveOffsetMeter, 200);
}

// Every habit at once: those of the every-habit meter, the settings holding one byte and the live
// user offset.
TEST(VelonixPowerMeterAirTest, AMeterWithEveryHabitItsSettingsOneByteAndALiveOffsetIsReportedOnlyWhatItHolds)
{
    runSeeds(kEveryHabitSameBytesLiveOffsetMeter, 200);
}

// Seeds beyond the default runs that once found a fault, each on the meter it found it on.
TEST(VelonixPowerMeterAirTest, SeedsThatOnceFoundAFault)
{
    struct FoundFault
    {
        unsigned seed;
        AirMeter meter;
    };
    const FoundFault found[] = {
        // a bit setting took its byte from a late answer to an ask made before a write to that byte
        {9398, kFickleMeter},
        // a calibration page sent many times outlasted its copy window and ended a later zero
        {122550, kFickleMeter},
        // the 7th copy of a calibration page ended a zero whose request had not reached the meter
        {247999, kEveryHabitMeter},
        // a copy of the cadence mode's reply answered the cadence; its late answer became the factory offset
        {125919, kEveryHabitMeter},
        // the cadence's reply, sent again twice, each repeated by the air, was taken for the cadence mode
        {139915, kEveryHabitMeter},
        // the user offset's reply, sent again twice, each repeated by the air, was taken for the user slope
        {154066, kRepeatingMeter},
        // copies of the factory slope's reply gave the cadence direction its byte: 0x8C written over 0x01
        {332593, kEveryHabitMeter},
        // copies of the torque direction's reply gave the cadence direction its byte: 0x00 written over 0x01
        {359853, kEveryHabitMeter},
        // copies of a very late torque direction reply gave the cadence direction its byte: 0x80 over 0x01
        {381873, kRepeatingMeter},
        // copies of the torque direction's reply, each repeated by the air, were taken for the cadence mode
        {383094, kEveryHabitMeter},
        // a reply sent again that the air held past 3 s, before anything was lost or late, gave a bit
        // setting its byte; the meter showed it sends replies again before the write went out
        {105265, kRepeatingMeter},
        {109030, kRepeatingMeter},
        // copies of the user offset's reply, sent after the meter zeroed itself again and so carrying
        // bytes never heard, were taken for the direction, the factory offset, and a bit setting's byte
        {28, kEveryHabitSameBytesLiveOffsetMeter},
        {121, kEveryHabitSameBytesLiveOffsetMeter},
        {2282, kEveryHabitSameBytesLiveOffsetMeter},
        // a copy of the user offset's reply, sent after the meter zeroed itself again, was taken as
        // the answer of the next read of the user offset: the value before the zero
        {49144, kLiveOffsetMeter},
        // a copy of the user offset's read-back, rebuilt after the meter zeroed itself and held by the
        // air, came late as the user slope's answer and was taken alone: 127 for 12.5
        {98084, kEveryHabitSameBytesLiveOffsetMeter},
        // a read of the user offset asked after a calibration is a request of its own, not joined to
        // the one before; its answer, held since it was asked, was taken for a later read's
        {121208, kEveryHabitSameBytesLiveOffsetMeter},
        // a copy of the mode's reply stood in for the answer of a copy of its ask, which came 12 s late,
        // after the meter had answered later than 20 periods, and was taken alone as the factory slope's
        {205010, kEveryHabitMeter},
        // an answer some 14 s late, to a copy that a reply sent again seemed to answer in time, was
        // taken for a later read, alone or with its own copy sent again: copies the meter had lost in
        // a restart, still counted as waited for, had absorbed the replies it sent again
        {143590, kEveryHabitSameBytesLiveOffsetMeter},
        {194648, kEveryHabitSameBytesLiveOffsetMeter},
        // a copy of the autozero's reply, sent within 3 s and held on the air, came 4 s after it as
        // the user offset's only answer, taken alone on good air just after an answer came late
        {267862, kRepeatingMeter},
        // within 27 s of the channel opening, before any sign against good air, a copy of an earlier
        // reply of another register, sent within 3 s and held on the air, came 4 to 5 s after it as
        // the only answer of a read and was taken alone
        {286330, kEveryHabitMeter},
        {337961, kEveryHabitMeter},
        {396294, kEveryHabitMeter},
        {407431, kEveryHabitMeter},
        {439741, kRepeatingMeter},
        // a read-back of the mode failed with its eleven copies taken by the meter; their answers came
        // once no read waited, and two copies of them sent again 9 s after gave the cadence direction
        // its byte: 0x33 written over 0x01
        {731117, kEveryHabitSameBytesLiveOffsetMeter},
        // with a reply sent again no longer held against the meter for good: two replies of the user
        // slope, each sent again twice, counted as one register's, gave the torque direction the slope's
        // first byte on good air; and a cadence direction's answer 13 s late, for a copy a reply sent
        // again had stood in for, was taken alone as the mode's
        {2497, kRepeatingMeter},
        {100896, kRepeatingMeter},
        // the same, on a meter sending a fifth of its replies again: good air came back between its
        // copies, and an answer 16-17 s late for a copy a copy had stood in for, or for one whose
        // answer a read took as its own though it answered no copy, was taken alone for another read
        {202472, kSometimesAgainMeter},
        {204930, kSometimesAgainMeter},
        {504589, kSometimesAgainMeter},
        {505459, kSometimesAgainMeter},
        // a direction answer 14 s late, once the meter had answered nothing that late for a minute,
        // was the cadence mode's first answer, and the copy the meter sent of it 2 s later agreed with
        // it as an answer no stray could be: the cadence mode reported 0x40 0x00
        {801154, kSometimesAgainMeter},
    };
    for (const FoundFault& fault : found) {
        runSeed(fault.meter, fault.seed);
    }
}

} // namespace
} // namespace vant::device

#include "ant/device/VelonixPowerMeterDevice.h"

#include "MeterRig.h"
#include "ant/device/VelonixPowerMeterDeviceListener.h"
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
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Seeded random sequences of the reads and writes the pages make, against the simulated meter on an
// air that loses messages, loses acknowledgements of messages the meter took, delays or repeats the
// meter's replies and drops out for 1 to 5 s. After every event: each value a listener gets is one
// the meter held in that register since it was asked; a write is reported changed only when the
// meter holds it; no register changes but by the write asked, from the byte it read. Once the air
// heals every request ends, answered or reported failed. PELOTUNE_AIR_RUNS sets how many seeds run
// (PELOTUNE_AIR_SEED the first).

namespace vant::device {
namespace {

using support::Bytes;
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
    case Read::Count:
        break;
    }
    return -1;
}

// The read a failure names.
Read readOf(const PowerMeterRequest& request)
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
    default:
        return Read::Count;
    }
}

const char* name(Read read)
{
    static const char* names[] = {"autozero", "user slope", "factory slope", "user offset", "factory offset",
                                  "direction", "torque direction", "cadence", "mode", "cadence mode",
                                  "pedal balance"};
    return names[static_cast<int>(read)];
}

// One write asked: the registers the meter must hold once it is reported changed.
struct Write
{
    std::string what;
    std::map<int, unsigned char> bytes;
};

class AirRun : public VelonixPowerMeterDeviceListener
{
public:
    AirRun(unsigned seed, int hardware)
        : random(seed), meter(rig.radio->addMeter(kMeter)), firmware(meter), early(hardware >= 7 && hardware <= 9)
    {
        meter.product.hardwareRevision = hardware;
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
        for (int action = 0; action < actions && !failed(); ++action) {
            act();
            const int ms = std::uniform_int_distribution<int>(100, 2500)(random);
            for (int elapsed = 0; elapsed < ms && !failed(); elapsed += MeterRig::kTick) {
                airFaults();
                tick();
            }
        }
        // The air heals: every request ends (one after another, each on the meter's word: a while).
        dropoutLeftMs = 0;
        meter.setSilent(false);
        for (int elapsed = 0; elapsed < 180000 && !failed() && (!asked.empty() || write); elapsed += MeterRig::kTick) {
            tick();
        }
        for (const auto& entry : asked) {
            fail(std::string("read of the ") + name(entry.first) + " never answered");
        }
        if (write) {
            fail("write " + write->what + " never ended");
        }
    }

    std::vector<std::string> faults;
    std::vector<std::string> trail;

private:
    bool failed() const { return !faults.empty(); }
    void fail(const std::string& text)
    {
        std::ostringstream out;
        out << "at " << meter.nowMs() << " ms: " << text;
        faults.push_back(out.str());
    }
    void note(const std::string& text)
    {
        std::ostringstream out;
        out << meter.nowMs() << " " << text;
        trail.push_back(out.str());
    }

    Registers current() const
    {
        Registers r{};
        const Bytes bytes = firmware.registers(0, 256);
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
        if (dropoutLeftMs <= 0 && chance(0.003)) {
            dropoutLeftMs = between(1000, 5000);
            meter.setSilent(true);
            note("dropout " + std::to_string(dropoutLeftMs));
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

    // No register changes but by the write asked, to the bytes it asked.
    void check()
    {
        const Registers now = current();
        if (now == history.back()) {
            return;
        }
        for (int location = 0; location < 256; ++location) {
            if (now[location] == history.back()[location]) {
                continue;
            }
            const auto expected = write ? write->bytes.find(location) : std::map<int, unsigned char>::iterator();
            if (!write || expected == write->bytes.end() || expected->second != now[location]) {
                std::ostringstream out;
                out << "register 0x" << std::hex << location << " became 0x" << int(now[location])
                    << " from 0x" << int(history.back()[location]) << std::dec << " with "
                    << (write ? "the write " + write->what : std::string("no write")) << " asked";
                fail(out.str());
            }
        }
        history.push_back(now);
    }

    void act()
    {
        if (!write && chance(0.4)) {
            startWrite();
            return;
        }
        const Read read = static_cast<Read>(between(0, static_cast<int>(Read::Count) - 1));
        // The same read asked again with no write asked since is the one waiting: one answer.
        std::deque<Ask>& waiting = asked[read];
        if (waiting.empty() || waiting.back().writes != writes) {
            waiting.push_back({history.size() - 1, writes});
        }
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
        case Read::Count:
            break;
        }
    }

    void startWrite()
    {
        check();
        const Registers r = history.back();
        Write w;
        switch (between(0, 7)) {
        case 0: {
            const int flags = between(0, 3);
            w = {"autozero " + std::to_string(flags), {{0x39, static_cast<unsigned char>((r[0x39] & ~3) | flags)}}};
            write = w;
            device->setAutozero(flags);
            break;
        }
        case 1: {
            const bool on = chance(0.5);
            w = {"direction", {{0x1E, static_cast<unsigned char>((r[0x1E] & ~0x40) | (on ? 0x40 : 0))}}};
            write = w;
            device->setDirection(on);
            break;
        }
        case 2: {
            const bool on = chance(0.5);
            const bool bit = on == early;
            w = {"torque direction", {{0x1E, static_cast<unsigned char>((r[0x1E] & ~0x40) | (bit ? 0x40 : 0))}}};
            write = w;
            device->setTorqueDirection(on);
            break;
        }
        case 3: {
            const bool on = chance(0.5);
            w = {"pedal balance", {{0x39, static_cast<unsigned char>((r[0x39] & ~0x08) | (on ? 0x08 : 0))}}};
            write = w;
            device->setPedalBalance(on);
            break;
        }
        case 4: {
            const int cadence = between(0, 255);
            w = {"cadence " + std::to_string(cadence), {{0x3D, static_cast<unsigned char>(cadence)}}};
            write = w;
            device->setCadence(cadence);
            break;
        }
        case 5: {
            const int mode = between(0, 255);
            w = {"mode " + std::to_string(mode), {{0x3E, static_cast<unsigned char>(mode)}}};
            write = w;
            device->setMode(mode);
            break;
        }
        case 6: {
            const int raw = between(10 * 65536, 14 * 65536);
            const bool factory = chance(0.5);
            const int at = factory ? 0x21 : 0x09;
            w = {std::string(factory ? "factory" : "user") + " slope",
                 {{at, static_cast<unsigned char>(raw >> 16)},
                  {at + 1, static_cast<unsigned char>(raw >> 8)},
                  {at + 2, static_cast<unsigned char>(raw)}}};
            write = w;
            device->setSlope(static_cast<float>(raw) / 65536.0f, factory);
            break;
        }
        default: {
            const int offset = between(-200, 200);
            const bool factory = chance(0.5);
            const int at = factory ? 0x30 : 0x32;
            w = {std::string(factory ? "factory" : "user") + " offset " + std::to_string(offset),
                 {{at, static_cast<unsigned char>(offset & 0xFF)},
                  {at + 1, static_cast<unsigned char>((offset >> 8) & 0xFF)}}};
            write = w;
            device->setOffset(offset, factory);
            break;
        }
        }
        ++writes;
        note("write " + write->what);
    }

    // A read answered: the value must be one its register held since it was asked.
    void received(Read read, double value)
    {
        check();
        note(std::string("received ") + name(read) + " " + std::to_string(value));
        const auto entry = asked.find(read);
        if (entry == asked.end()) {
            fail(std::string("the ") + name(read) + " reported without being asked");
            return;
        }
        bool held = false;
        for (std::size_t i = entry->second.front().since; i < history.size(); ++i) {
            held = held || std::fabs(reported(read, history[i], early) - value) < 1e-4;
        }
        if (!held) {
            fail(std::string("the ") + name(read) + " reported as " + std::to_string(value) + " where the meter holds " +
                 std::to_string(reported(read, history.back(), early)));
        }
        entry->second.pop_front();
        if (entry->second.empty()) {
            asked.erase(entry);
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
        for (const auto& [location, byte] : write->bytes) {
            if (now[location] != byte) {
                std::ostringstream out;
                out << "write " << write->what << " reported changed where register 0x" << std::hex << location
                    << " holds 0x" << int(now[location]) << " not 0x" << int(byte);
                fail(out.str());
            }
        }
        write.reset();
    }

public:
    void commandFailed(VelonixPowerMeterDevice*, const PowerMeterRequest& request) override
    {
        check();
        note(std::string(request.read ? "read" : "command") + " failed " +
             std::to_string(static_cast<int>(request.command)));
        if (request.read) {
            // Its earliest ask ends so.
            const auto entry = asked.find(readOf(request));
            if (entry == asked.end()) {
                fail("a read failure reported without the read asked");
                return;
            }
            entry->second.pop_front();
            if (entry->second.empty()) {
                asked.erase(entry);
            }
            return;
        }
        if (!write) {
            fail("a failure reported without a write asked");
        }
        write.reset();
    }

    void opened(SportDevice*) override {}
    void closed(SportDevice*) override {}
    void dataReceived(SportDevice*, int) override { check(); }
    void calibrateReceived(SportDevice*, bool, int) override {}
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
    void cadenceDirectionReceived(VelonixPowerMeterDevice*, bool) override {}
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
    SimulatedMeterFirmware firmware;
    rezezaz::core::IntrusivePointer<VelonixPowerMeterDevice> device;
    std::vector<Registers> history; // every register file the meter held, in order
    // Reads waiting, each with the history index when asked and the writes asked before it.
    struct Ask
    {
        std::size_t since;
        int writes;
    };
    std::map<Read, std::deque<Ask>> asked;
    int writes = 0;
    std::optional<Write> write;
    bool early;
    int dropoutLeftMs = 0;
    std::size_t tookCount = 0;
};

int environmentNumber(const char* variable, int fallback)
{
    const char* text = std::getenv(variable);
    return text && *text ? std::atoi(text) : fallback;
}

TEST(VelonixPowerMeterAirTest, EveryAnswerAndCompletionBelongsToTheRequestThatAsked)
{
    const int runs = environmentNumber("PELOTUNE_AIR_RUNS", 200);
    const unsigned first = static_cast<unsigned>(environmentNumber("PELOTUNE_AIR_SEED", 1));
    for (unsigned seed = first; seed < first + static_cast<unsigned>(runs); ++seed) {
        // Every other run on the earliest hardware, whose direction bit reads the other way round.
        const int hardware = seed % 2 ? 44 : 8;
        AirRun run(seed, hardware);
        run.run(40);
        if (!run.faults.empty()) {
            std::ostringstream trail;
            const std::size_t from = run.trail.size() > 40 ? run.trail.size() - 40 : 0;
            for (std::size_t i = from; i < run.trail.size(); ++i) {
                trail << "  " << run.trail[i] << "\n";
            }
            ADD_FAILURE() << "seed " << seed << " (hardware " << hardware << ")" << " (PELOTUNE_AIR_SEED=" << seed
                          << " PELOTUNE_AIR_RUNS=1 repeats it): " << run.faults.front() << "\nlast events:\n"
                          << trail.str();
        }
    }
}

} // namespace
} // namespace vant::device

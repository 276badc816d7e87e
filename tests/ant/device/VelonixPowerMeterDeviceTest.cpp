#include "ant/device/VelonixPowerMeterDevice.h"

#include "MeterRig.h"
#include "ant/AntChannel.h"
#include "ant/device/VelonixPowerMeterDeviceListener.h"
#include "ant/device/VelonixUnlockCode.h"
#include "support/LogCapture.h"
#include "support/SimulatedMeterFirmware.h"
#include "support/SimulatedPowerMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace vant::device {
namespace {

using rezezaz::core::IntrusivePointer;
using support::Bytes;
using support::LogCapture;
using support::SimulatedMeterFirmware;
using support::SimulatedPowerMeter;
using vant::ant::AntChannel;
using vant::test::MeterRig;

constexpr int kMeter = 4321;
constexpr int kAcknowledgedData = 0x4F;

const std::string kCadenceDirectionQueryWarning =
    "VelonixPowerMeterDevice::doQueryCadenceDirection is only available "
    "for Tenvaris with firmware > 2.8 and all Solvane";
const std::string kCadenceDirectionSetWarning =
    "VelonixPowerMeterDevice::setQueryCadenceDirection is only available "
    "for Tenvaris with firmware > 2.8 and all Solvane";

Bytes unlockMessage()
{
    Bytes message = {0xF0, 0x52};
    message.insert(message.end(), std::begin(kVelonixUnlockCode), std::end(kVelonixUnlockCode));
    message.push_back(0x00);
    return message;
}

const Bytes kUnlock = unlockMessage();

Bytes readOf(unsigned char location, unsigned char length)
{
    return {0xF0, 0x04, 0x00, location, length, 0x00, 0x00, 0x00};
}

// A meter that answers each ask once, promptly, with nothing else on the air: a value is taken from
// its one answer.
std::vector<Bytes> askedOnce(const Bytes& read)
{
    return {read};
}

// A write sequence, then its register read back.
std::vector<Bytes> writeSequence(const Bytes& write)
{
    return {kUnlock, write, kUnlock, readOf(write[3], write[4])};
}

// An on/off setting: its byte read, then the write sequence. A copy of the byte read's reply, heard
// moments before, built after the write, holds what the register holds: the read-back is taken from
// one answer.
std::vector<Bytes> bitSetting(const Bytes& write)
{
    std::vector<Bytes> messages = askedOnce(readOf(write[3], write[4]));
    const std::vector<Bytes> sequence = writeSequence(write);
    messages.insert(messages.end(), sequence.begin(), sequence.end());
    return messages;
}

// Every callback of the device as a line of text, in the order called.
class MeterRecorder : public VelonixPowerMeterDeviceListener
{
public:
    void opened(SportDevice*) override { note("opened"); }
    void closed(SportDevice*) override { note("closed"); }
    void dataReceived(SportDevice*, int) override { ++dataCount; }
    void calibrateReceived(SportDevice*, bool passed, int value) override
    {
        note("calibrateReceived " + flag(passed) + " " + std::to_string(value));
    }

    void autozeroChanged(VelonixPowerMeterDevice*) override { note("autozeroChanged"); }
    void autozeroReceived(VelonixPowerMeterDevice*, int value) override
    {
        note("autozeroReceived " + std::to_string(value));
    }
    void cadenceChanged(VelonixPowerMeterDevice*) override { note("cadenceChanged"); }
    void cadenceReceived(VelonixPowerMeterDevice*, int value) override
    {
        note("cadenceReceived " + std::to_string(value));
    }
    void modeChanged(VelonixPowerMeterDevice*) override { note("modeChanged"); }
    void modeReceived(VelonixPowerMeterDevice*, int value) override
    {
        note("modeReceived " + std::to_string(value));
    }
    void cadenceModeChanged(VelonixPowerMeterDevice*) override { note("cadenceModeChanged"); }
    void cadenceModeReceived(VelonixPowerMeterDevice*, int cadence, int mode) override
    {
        note("cadenceModeReceived " + std::to_string(cadence) + " " + std::to_string(mode));
    }
    void slopeChanged(VelonixPowerMeterDevice*, bool factory) override
    {
        note("slopeChanged " + flag(factory));
    }
    void slopeReceived(VelonixPowerMeterDevice*, float slope, bool factory) override
    {
        std::ostringstream text;
        text << "slopeReceived " << slope << " " << flag(factory);
        note(text.str());
    }
    void offsetChanged(VelonixPowerMeterDevice*, bool factory) override
    {
        note("offsetChanged " + flag(factory));
    }
    void offsetReceived(VelonixPowerMeterDevice*, int offset, bool factory) override
    {
        note("offsetReceived " + std::to_string(offset) + " " + flag(factory));
    }
    void directionChanged(VelonixPowerMeterDevice*) override { note("directionChanged"); }
    void directionReceived(VelonixPowerMeterDevice*, bool value) override
    {
        note("directionReceived " + flag(value));
    }
    void cadenceDirectionChanged(VelonixPowerMeterDevice*) override { note("cadenceDirectionChanged"); }
    void cadenceDirectionReceived(VelonixPowerMeterDevice*, bool value) override
    {
        note("cadenceDirectionReceived " + flag(value));
    }
    void torqueDirectionChanged(VelonixPowerMeterDevice*) override { note("torqueDirectionChanged"); }
    void torqueDirectionReceived(VelonixPowerMeterDevice*, bool value) override
    {
        note("torqueDirectionReceived " + flag(value));
    }
    void pedalBalanceChanged(VelonixPowerMeterDevice*) override { note("pedalBalanceChanged"); }
    void pedalBalanceReceived(VelonixPowerMeterDevice*, bool value) override
    {
        note("pedalBalanceReceived " + flag(value));
    }
    void registerChanged(VelonixPowerMeterDevice*, int location, int length) override
    {
        note("registerChanged " + std::to_string(location) + " " + std::to_string(length));
    }
    void registerReceived(VelonixPowerMeterDevice*, int location, int length, unsigned char* data) override
    {
        std::string text =
            "registerReceived " + std::to_string(location) + " " + std::to_string(length) + ":";
        for (int i = 0; i < length; ++i) {
            text += " " + std::to_string(data[i]);
        }
        note(text);
    }
    void bootloadReceived(VelonixPowerMeterDevice*, int version) override
    {
        note("bootloadReceived " + std::to_string(version));
    }
    void bootloadChanged(VelonixPowerMeterDevice*) override { note("bootloadChanged"); }
    void bootloadProgress(VelonixPowerMeterDevice*, int percent) override
    {
        note("bootloadProgress " + std::to_string(percent));
    }
    void bootloadFinished(VelonixPowerMeterDevice*, bool success) override
    {
        note("bootloadFinished " + flag(success));
    }
    void sleepStarted(VelonixPowerMeterDevice*) override { note("sleepStarted"); }
    void commandFailed(VelonixPowerMeterDevice*, const PowerMeterRequest& request) override
    {
        note(std::string("commandFailed ") + (request.read ? "read " : "") +
             std::to_string(static_cast<int>(request.command)));
    }

    std::vector<std::string> events;
    int dataCount = 0;
    // Called after each event is noted.
    std::function<void(const std::string&)> onEvent;

private:
    static std::string flag(bool value) { return value ? "1" : "0"; }
    void note(const std::string& event)
    {
        events.push_back(event);
        if (onEvent) {
            onEvent(event);
        }
    }
};

// A simulated meter running its firmware, found on channel 0, and the device on that channel.
struct MeterBench
{
    explicit MeterBench(int hardware = 44, int software = 30)
        : meter(rig.radio->addMeter(kMeter)), firmware(meter)
    {
        meter.product.hardwareRevision = hardware;
        meter.product.softwareRevision = software;
    }

    ~MeterBench()
    {
        if (device) {
            device->destroy();
        }
    }

    // Opens the device; with `learnProduct` it first runs until the meter's hardware and software
    // revisions have been decoded.
    void open(bool learnProduct = false)
    {
        ASSERT_TRUE(rig.openByNumber(kMeter));
        device = new VelonixPowerMeterDevice(kMeter, rig.manager.get(), 0, false);
        device->addPowerMeterDeviceListener(&recorder);
        if (learnProduct) {
            ASSERT_TRUE(rig.runUntil(
                [&] {
                    int software = 0;
                    return device->getManufacturerVersion() == meter.product.hardwareRevision &&
                           device->sportData->getField(&software, 5) &&
                           software == meter.product.softwareRevision;
                },
                30000));
        }
    }

    // The command messages (page 0xF0) that reached the meter.
    std::vector<Bytes> commandsReceived() const
    {
        std::vector<Bytes> commands;
        for (const Bytes& message : meter.acknowledgedReceived()) {
            if (!message.empty() && message[0] == 0xF0) {
                commands.push_back(message);
            }
        }
        return commands;
    }

    // The acknowledged messages the host sent, without the channel byte.
    std::vector<Bytes> hostSent() const
    {
        std::vector<Bytes> messages;
        for (const Bytes& payload : rig.sent(kAcknowledgedData)) {
            messages.emplace_back(payload.begin() + 1, payload.end());
        }
        return messages;
    }

    AntChannel* channel() { return rig.manager->getChannel(0, -1); }

    MeterRig rig;
    SimulatedPowerMeter& meter;
    SimulatedMeterFirmware firmware;
    MeterRecorder recorder;
    IntrusivePointer<VelonixPowerMeterDevice> device;
};

// A burst packet as the channel hands it on: channel 0, then the page.
Bytes packet(std::initializer_list<unsigned char> page)
{
    Bytes bytes(9, 0);
    std::copy(page.begin(), page.end(), bytes.begin() + 1);
    return bytes;
}

bool reply(VelonixPowerMeterDevice& device, AntChannel* channel, Bytes bytes)
{
    return device.handleBurstData(channel, bytes.data(), static_cast<int>(bytes.size()));
}

// The message under way completes and the meter answers it with `byte`, once: with no other reply on
// the air, the one answer tells the value.
void answer(VelonixPowerMeterDevice& device, AntChannel* channel, unsigned char byte)
{
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({byte})));
}

bool logged(const LogCapture& log, const std::string& text)
{
    const std::vector<std::string> texts = log.listener.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Each operation run against the meter: the command messages that reach it in order, the callback
// that ends it (after the last message), and what the meter's registers hold afterwards. The meter
// starts locked, so a write that did not unlock first is ignored there and counted. A value is
// reported from the meter's one answer (no stray reply can be on this air), and a write once its
// register reads back as written.
TEST(VelonixPowerMeterDeviceTest, OperationsAgainstTheMetersRegisters)
{
    struct Register
    {
        int location;
        Bytes bytes;
    };
    struct Case
    {
        const char* name;
        std::vector<Register> preset;
        std::function<void(VelonixPowerMeterDevice&)> run;
        std::vector<Bytes> messages;
        std::vector<std::string> events;
        std::vector<Register> after;
        std::function<bool(const SimulatedMeterFirmware&)> meterState;
    };
    const unsigned char chainring[3] = {'T', 7, 48};
    const Case cases[] = {
        {"user slope",
         {},
         [](VelonixPowerMeterDevice& d) { d.setSlope(10.25f, false); },
         writeSequence({0xF0, 0x05, 0x00, 0x09, 0x03, 0x0A, 0x40, 0x00}),
         {"slopeChanged 0"},
         {{0x09, {0x0A, 0x40, 0x00}}, {0x21, {0x0C, 0x00, 0x00}}},
         nullptr},
        {"factory slope, truncated to 1/65536",
         {},
         [](VelonixPowerMeterDevice& d) { d.setSlope(11.50001f, true); },
         writeSequence({0xF0, 0x05, 0x00, 0x21, 0x03, 0x0B, 0x80, 0x00}),
         {"slopeChanged 1"},
         {{0x21, {0x0B, 0x80, 0x00}}, {0x09, {0x0C, 0x80, 0x00}}},
         nullptr},
        {"factory offset",
         {},
         [](VelonixPowerMeterDevice& d) { d.setOffset(-3, true); },
         writeSequence({0xF0, 0x05, 0x00, 0x30, 0x02, 0xFD, 0xFF, 0x00}),
         {"offsetChanged 1"},
         {{0x30, {0xFD, 0xFF}}, {0x32, {16, 0}}},
         nullptr},
        {"user offset",
         {},
         [](VelonixPowerMeterDevice& d) { d.setOffset(300, false); },
         writeSequence({0xF0, 0x05, 0x00, 0x32, 0x02, 0x2C, 0x01, 0x00}),
         {"offsetChanged 0"},
         {{0x32, {0x2C, 0x01}}},
         nullptr},
        // Bit settings read the register first, then write it back with their bits changed.
        {"autozero",
         {{0x39, {0x89}}},
         [](VelonixPowerMeterDevice& d) { d.setAutozero(2); },
         bitSetting({0xF0, 0x05, 0x00, 0x39, 0x01, 0x8A, 0x00, 0x00}),
         {"autozeroChanged"},
         {{0x39, {0x8A}}},
         nullptr},
        {"pedal balance",
         {{0x39, {0x81}}},
         [](VelonixPowerMeterDevice& d) { d.setPedalBalance(true); },
         bitSetting({0xF0, 0x05, 0x00, 0x39, 0x01, 0x89, 0x00, 0x00}),
         {"pedalBalanceChanged"},
         {{0x39, {0x89}}},
         nullptr},
        {"cadence direction",
         {{0x39, {0x0B}}},
         [](VelonixPowerMeterDevice& d) { d.setCadenceDirection(true); },
         bitSetting({0xF0, 0x05, 0x00, 0x39, 0x01, 0x8B, 0x00, 0x00}),
         {"cadenceDirectionChanged"},
         {{0x39, {0x8B}}},
         nullptr},
        {"direction",
         {{0x1E, {0xBF}}},
         [](VelonixPowerMeterDevice& d) { d.setDirection(true); },
         bitSetting({0xF0, 0x05, 0x00, 0x1E, 0x01, 0xFF, 0x00, 0x00}),
         {"directionChanged"},
         {{0x1E, {0xFF}}},
         nullptr},
        {"cadence",
         {},
         [](VelonixPowerMeterDevice& d) { d.setCadence(3); },
         writeSequence({0xF0, 0x05, 0x00, 0x3D, 0x01, 0x03, 0x00, 0x00}),
         {"cadenceChanged"},
         {{0x3D, {3, 2}}},
         nullptr},
        {"mode",
         {},
         [](VelonixPowerMeterDevice& d) { d.setMode(5); },
         writeSequence({0xF0, 0x05, 0x00, 0x3E, 0x01, 0x05, 0x00, 0x00}),
         {"modeChanged"},
         {{0x3D, {1, 5}}},
         nullptr},
        {"cadence and mode in one write",
         {},
         [](VelonixPowerMeterDevice& d) { d.setCadenceMode(4, 6); },
         writeSequence({0xF0, 0x05, 0x00, 0x3D, 0x02, 0x04, 0x06, 0x00}),
         {"cadenceModeChanged"},
         {{0x3D, {4, 6}}},
         nullptr},
        {"raw register",
         {},
         [&chainring](VelonixPowerMeterDevice& d) {
             d.setRegister(0x60, 3, const_cast<unsigned char*>(chainring));
         },
         writeSequence({0xF0, 0x05, 0x00, 0x60, 0x03, 'T', 7, 48}),
         {"registerChanged 96 3"},
         {{0x60, {'T', 7, 48, 'S', 1, 39}}},
         nullptr},
        {"sleep",
         {},
         [](VelonixPowerMeterDevice& d) { d.startSleep(); },
         {kUnlock, {0xF0, 0x08, 0, 0, 0, 0, 0, 0}, kUnlock},
         {"sleepStarted"},
         {},
         [](const SimulatedMeterFirmware& f) { return f.asleep(); }},
        {"bootloader version",
         {},
         [](VelonixPowerMeterDevice& d) { d.doQueryBootload(); },
         {kUnlock, {0xF0, 0x03, 0xFF, 0xDC, 0x02, 0x00, 0x00, 0x00}, kUnlock},
         {"bootloadReceived 261"},
         {},
         nullptr},
        {"switch to the bootloader",
         {},
         [](VelonixPowerMeterDevice& d) { d.changeBootload(); },
         {kUnlock, {0xF0, 0x09, 0, 0, 0, 0, 0, 0}},
         {"bootloadChanged"},
         {},
         [](const SimulatedMeterFirmware& f) { return f.inBootloader(); }},
        // Reads.
        {"user slope read",
         {},
         [](VelonixPowerMeterDevice& d) { d.doQuerySlope(false); },
         askedOnce(readOf(0x09, 0x03)),
         {"slopeReceived 12.5 0"},
         {},
         nullptr},
        {"factory slope read",
         {{0x21, {0x0A, 0x20, 0x00}}},
         [](VelonixPowerMeterDevice& d) { d.doQuerySlope(true); },
         askedOnce(readOf(0x21, 0x03)),
         {"slopeReceived 10.125 1"},
         {},
         nullptr},
        {"offset reads",
         {},
         [](VelonixPowerMeterDevice& d) { d.doQueryOffset(true); },
         askedOnce(readOf(0x30, 0x02)),
         {"offsetReceived -20 1"},
         {},
         nullptr},
        {"user offset read",
         {},
         [](VelonixPowerMeterDevice& d) { d.doQueryOffset(false); },
         askedOnce(readOf(0x32, 0x02)),
         {"offsetReceived 16 0"},
         {},
         nullptr},
        {"autozero read keeps bits 0-1",
         {{0x39, {0xFE}}},
         [](VelonixPowerMeterDevice& d) { d.doQueryAutozero(); },
         askedOnce(readOf(0x39, 0x01)),
         {"autozeroReceived 2"},
         {},
         nullptr},
        {"pedal balance read",
         {{0x39, {0x08}}},
         [](VelonixPowerMeterDevice& d) { d.doQueryPedalBalance(); },
         askedOnce(readOf(0x39, 0x01)),
         {"pedalBalanceReceived 1"},
         {},
         nullptr},
        {"cadence direction read",
         {{0x39, {0x7F}}},
         [](VelonixPowerMeterDevice& d) { d.doQueryCadenceDirection(); },
         askedOnce(readOf(0x39, 0x01)),
         {"cadenceDirectionReceived 0"},
         {},
         nullptr},
        {"direction read",
         {{0x1E, {0x40}}},
         [](VelonixPowerMeterDevice& d) { d.doQueryDirection(); },
         askedOnce(readOf(0x1E, 0x01)),
         {"directionReceived 1"},
         {},
         nullptr},
        {"cadence read",
         {},
         [](VelonixPowerMeterDevice& d) { d.doQueryCadence(); },
         askedOnce(readOf(0x3D, 0x01)),
         {"cadenceReceived 1"},
         {},
         nullptr},
        {"mode read",
         {},
         [](VelonixPowerMeterDevice& d) { d.doQueryMode(); },
         askedOnce(readOf(0x3E, 0x01)),
         {"modeReceived 2"},
         {},
         nullptr},
        {"cadence and mode read",
         {},
         [](VelonixPowerMeterDevice& d) { d.doQueryCadenceMode(); },
         askedOnce(readOf(0x3D, 0x02)),
         {"cadenceModeReceived 1 2"},
         {},
         nullptr},
        {"raw register read of eight bytes",
         {{0x78, {1, 2, 3, 4, 5, 6, 7, 8}}},
         [](VelonixPowerMeterDevice& d) { d.queryRegister(0x78, 8); },
         askedOnce(readOf(0x78, 0x08)),
         {"registerReceived 120 8: 1 2 3 4 5 6 7 8"},
         {},
         nullptr},
        {"chainring read",
         {},
         [](VelonixPowerMeterDevice& d) { d.queryRegister(0x42, 6); },
         askedOnce(readOf(0x42, 0x06)),
         {"registerReceived 66 6: 67 2 50 67 2 34"},
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> messagesAtEvent; // outlives the device, which reports `closed` at its end
        MeterBench bench;
        for (const Register& r : c.preset) {
            bench.firmware.setRegisters(r.location, r.bytes);
        }
        // Some operations depend on the meter's revisions.
        bench.open(true);
        bench.recorder.onEvent = [&](const std::string&) {
            messagesAtEvent.push_back(bench.commandsReceived().size());
        };

        c.run(*bench.device);
        ASSERT_TRUE(bench.rig.runUntil([&] { return !bench.recorder.events.empty(); }, 20000));
        // Nothing further follows.
        bench.rig.run(3000);

        EXPECT_EQ(bench.commandsReceived(), c.messages);
        EXPECT_EQ(bench.recorder.events, c.events);
        EXPECT_EQ(messagesAtEvent.front(), c.messages.size()) << "the callback comes after the last message";
        EXPECT_EQ(bench.firmware.lockedWrites(), 0);
        EXPECT_EQ(bench.firmware.refusedMessages(), 0);
        for (const Register& r : c.after) {
            EXPECT_EQ(bench.firmware.registers(r.location, static_cast<int>(r.bytes.size())), r.bytes)
                << "register " << r.location;
        }
        if (c.meterState) {
            EXPECT_TRUE(c.meterState(bench.firmware));
        }
    }
}

// The same bit of register 0x1E is the torque direction, read the other way round on every hardware
// but 7 to 9.
TEST(VelonixPowerMeterDeviceTest, TorqueDirectionIsInvertedExceptOnHardwareSevenToNine)
{
    struct Case
    {
        int hardware;
        bool inverted;
    };
    const Case cases[] = {{42, true}, {8, false}, {7, false}, {9, false}, {10, true}, {6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardware);
        MeterBench bench(c.hardware);
        bench.firmware.setRegisters(0x1E, {0x55});
        bench.open(true);
        const std::string reported = c.inverted ? "0" : "1";

        bench.device->doQueryTorqueDirection();
        ASSERT_TRUE(bench.rig.runUntil([&] { return bench.recorder.events.size() == 1; }, 5000));
        bench.device->setTorqueDirection(true);
        ASSERT_TRUE(bench.rig.runUntil([&] { return bench.recorder.events.size() == 2; }, 10000));

        EXPECT_EQ(bench.recorder.events, (std::vector<std::string>{"torqueDirectionReceived " + reported,
                                                                   "torqueDirectionChanged"}));
        // Bit 6 holds the new direction; the other bits stay.
        EXPECT_EQ(bench.firmware.registers(0x1E, 1),
                  Bytes{static_cast<unsigned char>(c.inverted ? 0x15 : 0x55)});
        EXPECT_EQ(bench.firmware.lockedWrites(), 0);
    }
}

// The cadence direction can be read except on hardware 7 to 9 with software revision 20 to 28, and
// set only on hardware 42 to 46 or from software revision 28, and never where it cannot be read. The
// same revisions decide the meter's family and direction capability.
TEST(VelonixPowerMeterDeviceTest, CadenceDirectionGatesAndProductClasses)
{
    struct Case
    {
        int hardware;
        int software;
        bool readable;
        bool writable;
        int family;
        int directionCapability;
    };
    const Case cases[] = {
        {8, 28, false, false, 0, 1}, {8, 29, true, true, 0, 2},   {8, 20, false, false, 0, 1},
        {7, 19, true, false, 0, 2},  {44, 5, true, true, 1, 2},   {46, 25, true, true, 1, 2},
        {30, 28, true, true, 2, 2},  {30, 27, true, false, 2, 2}, {47, 27, true, false, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("hardware " + std::to_string(c.hardware) + " software " + std::to_string(c.software));
        MeterBench bench(c.hardware, c.software);
        bench.firmware.setRegisters(0x39, {0x81});
        bench.open(true);
        EXPECT_EQ(bench.device->getPowerMeterDeviceFamily(), c.family);
        EXPECT_EQ(bench.device->getDirectionCapability(), c.directionCapability);
        LogCapture log;

        bench.device->doQueryCadenceDirection();
        bench.rig.run(2000);
        EXPECT_EQ(bench.recorder.events, c.readable ? std::vector<std::string>{"cadenceDirectionReceived 1"}
                                                    : std::vector<std::string>{});
        EXPECT_EQ(logged(log, kCadenceDirectionQueryWarning), !c.readable);

        bench.recorder.events.clear();
        bench.device->setCadenceDirection(false);
        bench.rig.run(5000);
        EXPECT_EQ(bench.recorder.events, c.writable ? std::vector<std::string>{"cadenceDirectionChanged"}
                                                    : std::vector<std::string>{});
        EXPECT_EQ(logged(log, kCadenceDirectionSetWarning), !c.writable);
        EXPECT_EQ(bench.firmware.registers(0x39, 1),
                  Bytes{static_cast<unsigned char>(c.writable ? 0x01 : 0x81)});
        // A read: one ask; a setting: its byte read, three messages, the read-back, each taken from one
        // answer (the replies heard just before are of the same register).
        EXPECT_EQ(bench.commandsReceived().size(), (c.readable ? 1u : 0u) + (c.writable ? 5u : 0u));
    }
}

// The meter's model comes from the low six bits of the manufacturer model number it sends; until
// that has arrived the meter is of the common kind.
TEST(VelonixPowerMeterDeviceTest, TheModelNumberTellsWhatTheMeterHas)
{
    struct Case
    {
        const char* name;
        int manufacturerModel;
        int type;
        int strainGauges;
        int calibrationReadings;
        bool powerBalance;
        bool chainringRegisters;
        bool ble;
    };
    const Case cases[] = {
        {"common kind", 3, 3, 5, 6, true, false, false},
        {"no power balance", 1, 1, 5, 6, false, false, false},
        {"KV7", 5, 5, 4, 4, true, true, false},
        {"KV7 with high bits set", 0x1C5, 5, 4, 4, true, true, false},
        {"BLE", 7, 7, 5, 6, true, false, true},
        {"type 0 under high bits", 0x40, 0, 5, 6, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeterBench bench;
        bench.meter.product.model = c.manufacturerModel;
        bench.open();
        const vant::device::PowerMeterModel before = bench.device->getPowerMeterModel();
        EXPECT_EQ(before.type, 0);
        EXPECT_EQ(before.strainGauges, 5);
        EXPECT_EQ(before.calibrationReadings, 6);
        ASSERT_TRUE(bench.rig.runUntil([&] { return bench.device->getManufacturerModel() != 0; }, 30000));

        const vant::device::PowerMeterModel model = bench.device->getPowerMeterModel();
        EXPECT_EQ(bench.device->getPowerMeterType(), c.type);
        EXPECT_EQ(model.type, c.type);
        EXPECT_EQ(bench.device->getStrainGaugeCount(), c.strainGauges);
        EXPECT_EQ(model.calibrationReadings, c.calibrationReadings);
        EXPECT_EQ(model.powerBalance, c.powerBalance);
        EXPECT_EQ(model.chainringRegisters, c.chainringRegisters);
        EXPECT_EQ(model.ble, c.ble);
    }
}

// Only the completion of a sequence's own message moves it on: one command message is under way at
// a time, completions with nothing under way serve nothing, a second setting waits for the first to
// end, and a read asked meanwhile goes between two sequences. A failed message goes again (after a
// short wait, on an open channel) and the channel's return to the open state sends the step not
// known to have completed again instead of taking it as done.
TEST(VelonixPowerMeterDeviceTest, OnlyItsOwnCompletedMessageMovesASequenceOn)
{
    MeterBench bench;
    bench.open();
    VelonixPowerMeterDevice& device = *bench.device;
    AntChannel* channel = bench.channel();
    bench.rig.radio->clearSent();

    device.transmitComplete(channel);
    EXPECT_TRUE(bench.hostSent().empty());

    device.setSlope(12.5f, false);
    device.setOffset(-3, true);
    const Bytes slopeWrite = {0xF0, 0x05, 0x00, 0x09, 0x03, 0x0C, 0x80, 0x00};
    const Bytes offsetWrite = {0xF0, 0x05, 0x00, 0x30, 0x02, 0xFD, 0xFF, 0x00};
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{kUnlock}));

    device.transmitComplete(channel);
    device.transmitComplete(channel);
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{kUnlock, slopeWrite, kUnlock}));
    // The closing unlock failed: it goes again, and the slope is not changed before it completed.
    device.transmitFailed(channel);
    device.update(channel, 300);
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{kUnlock, slopeWrite, kUnlock, kUnlock}));
    EXPECT_TRUE(bench.recorder.events.empty());
    device.doQueryCadence(); // waits for the requests asked before it
    device.transmitComplete(channel);
    // Then the register is read back: the slope is changed once the answer to its read holds it.
    const Bytes slopeRead = readOf(0x09, 0x03);
    EXPECT_EQ(bench.hostSent().back(), slopeRead);
    EXPECT_TRUE(bench.recorder.events.empty());
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({0x0C, 0x80, 0x00})));
    EXPECT_EQ(bench.recorder.events, std::vector<std::string>{"slopeChanged 0"});

    // Between the two settings: the offset's unlock goes out once the slope has ended.
    const Bytes cadenceRead = readOf(0x3D, 0x01);
    EXPECT_EQ(bench.hostSent().back(), kUnlock);
    device.transmitComplete(channel);
    EXPECT_EQ(bench.hostSent().back(), offsetWrite);

    // The write's completion is lost; the channel finds the meter again, which may have restarted
    // and forgotten the unlock: the sequence starts again from its unlock.
    const size_t beforeDropout = bench.hostSent().size();
    device.stateChanged(channel, AntChannel::STATE_OPEN, AntChannel::STATE_SEARCHING);
    device.stateChanged(channel, AntChannel::STATE_SEARCHING, AntChannel::STATE_OPEN);
    EXPECT_EQ(bench.hostSent().size(), beforeDropout + 1);
    EXPECT_EQ(bench.hostSent().back(), kUnlock);
    device.transmitComplete(channel);
    EXPECT_EQ(bench.hostSent().back(), offsetWrite);
    device.transmitComplete(channel);
    device.transmitComplete(channel);
    EXPECT_EQ(bench.hostSent().back(), readOf(0x30, 0x02));
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({0xFD, 0xFF})));
    // The slope's reply, heard moments before, may come again: the offset is read back twice.
    EXPECT_EQ(bench.recorder.events, (std::vector<std::string>{"slopeChanged 0"}));
    EXPECT_EQ(bench.hostSent().back(), readOf(0x30, 0x02));
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({0xFD, 0xFF})));
    EXPECT_EQ(bench.recorder.events, (std::vector<std::string>{"slopeChanged 0", "offsetChanged 1"}));
    EXPECT_EQ(bench.hostSent().back(), cadenceRead) << "the read went once the settings had ended";

    // Losing the channel does not end the device.
    device.stateChanged(channel, AntChannel::STATE_OPEN, AntChannel::STATE_SEARCHING);
    EXPECT_EQ(bench.recorder.events.size(), 2u);
}

// An unanswered read goes again once more than 5500 ms of update time (the longest a meter takes to
// answer) have passed since it was sent (and the stick has reported the end of its message), even
// when it was sent before the first update, and again every 5.5 s until answered; the meter not
// being heard meanwhile, it does not fail.
TEST(VelonixPowerMeterDeviceTest, UnansweredReadsAreResent)
{
    MeterBench bench;
    bench.open();
    VelonixPowerMeterDevice& device = *bench.device;
    AntChannel* channel = bench.channel();
    bench.rig.radio->clearSent();
    LogCapture log;
    const Bytes slopeRead = {0xF0, 0x04, 0x00, 0x21, 0x03, 0x00, 0x00, 0x00};

    device.doQuerySlope(true);
    device.update(channel, 5501);
    EXPECT_EQ(bench.hostSent(), std::vector<Bytes>{slopeRead}) << "its message has not ended yet";
    device.transmitComplete(channel);
    device.update(channel, 1);
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{slopeRead, slopeRead}));
    EXPECT_TRUE(logged(log, "Burst receive timeout, resending"));
    for (int i = 0; i < 2; ++i) {
        device.transmitComplete(channel);
        device.update(channel, 2750);
        device.update(channel, 2751);
    }
    EXPECT_EQ(bench.hostSent().size(), 4u);

    // Answered once its message went out: asked once more, for a second answer that agrees. A second
    // copy of the reply that comes before that ask went out finds no read waiting and is dropped.
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({0x0C, 0x80, 0x00})));
    EXPECT_EQ(bench.hostSent().size(), 5u);
    EXPECT_FALSE(reply(device, channel, packet({0x0C, 0x80, 0x00})));
    EXPECT_TRUE(logged(log, "VelonixPowerMeterDevice: reply with no read waiting dropped: 12,128,0"));
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({0x0C, 0x80, 0x00})));
    device.update(channel, 10000);
    EXPECT_EQ(bench.hostSent().size(), 5u) << "no more resends";
    EXPECT_EQ(bench.recorder.events, std::vector<std::string>{"slopeReceived 12.5 1"});

    // A slope reply whose first two bytes are 0xFF is dropped.
    bench.recorder.events.clear();
    device.doQuerySlope(true);
    device.transmitComplete(channel);
    EXPECT_FALSE(reply(device, channel, packet({0xFF, 0xFF, 0x00})));
    EXPECT_TRUE(bench.recorder.events.empty());
}

// The meter's reply names no register: one read is in flight at a time, and each reply goes to the
// read that asked for it. The next read goes out when the one before is answered or timed out; a
// reply before the read's message went out, or with no read in flight, is no read's answer. A value is
// reported once two answers in a row agree; answers that keep differing end the read failed.
TEST(VelonixPowerMeterDeviceTest, OneReadInFlightTakesEachReply)
{
    MeterBench bench;
    bench.open();
    VelonixPowerMeterDevice& device = *bench.device;
    AntChannel* channel = bench.channel();
    bench.rig.radio->clearSent();
    const Bytes modeRead = {0xF0, 0x04, 0x00, 0x3E, 0x01, 0x00, 0x00, 0x00};
    const Bytes cadenceRead = {0xF0, 0x04, 0x00, 0x3D, 0x01, 0x00, 0x00, 0x00};

    // Mode asked first, cadence second: the cadence read waits for the mode's two agreeing answers
    // (its first reply was not the only one heard), and then for as long as the copies of its asks
    // could still be answered, as it heard strays.
    Bytes page = packet({0x10, 1, 0xFF, 0x5A, 0, 0, 0xC8, 0});
    device.doQueryMode();
    device.doQueryCadence();
    device.doQueryMode(); // asked again while waiting: nothing more is sent or answered
    EXPECT_EQ(bench.hostSent(), std::vector<Bytes>{modeRead});
    EXPECT_FALSE(reply(device, channel, packet({3}))) << "before the read went out";
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({7})));
    EXPECT_TRUE(bench.recorder.events.empty());
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{modeRead, modeRead}));
    EXPECT_FALSE(reply(device, channel, packet({7}))) << "the mode's reply sent twice";
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({7})));
    EXPECT_EQ(bench.recorder.events, std::vector<std::string>{"modeReceived 7"});
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{modeRead, modeRead}));
    for (int i = 0; i < 36; ++i) {
        device.broadcastData(channel, page.data());
        if (i == 30) {
            EXPECT_FALSE(reply(device, channel, packet({7}))) << "the mode's reply sent again";
        }
    }
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{modeRead, modeRead, cadenceRead}));
    // Two answers that differ tell nothing: the read is asked a third time, and the value is the one
    // two answers in a row agree on.
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({7})));
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({9})));
    EXPECT_EQ(bench.recorder.events, std::vector<std::string>{"modeReceived 7"});
    EXPECT_EQ(bench.hostSent(),
              (std::vector<Bytes>{modeRead, modeRead, cadenceRead, cadenceRead, cadenceRead}));
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({9})));
    EXPECT_EQ(bench.recorder.events, (std::vector<std::string>{"modeReceived 7", "cadenceReceived 9"}));
}

// A write goes before the reads that have not started: a read waiting behind it tells what the write
// left, as one asked after the write would. Asked again then, it is that read, not a second one.
TEST(VelonixPowerMeterDeviceTest, AReadAskedAgainBeforeItStartedIsJoinedWhateverWasWrittenMeanwhile)
{
    MeterBench bench;
    bench.firmware.setRegisters(0x3E, {0x02});
    bench.open();
    VelonixPowerMeterDevice& device = *bench.device;
    bench.rig.radio->clearSent();
    const Bytes modeRead = {0xF0, 0x04, 0x00, 0x3E, 0x01, 0x00, 0x00, 0x00};

    device.doQueryCadence();
    device.doQueryMode();
    device.setSlope(12.5f, false);
    device.doQueryMode();
    ASSERT_TRUE(bench.rig.runUntil(
        [&] {
            const auto& events = bench.recorder.events;
            return std::find(events.begin(), events.end(), "modeReceived 2") != events.end();
        },
        60000));
    bench.rig.run(10000);
    const std::vector<Bytes> sent = bench.hostSent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), modeRead), 1);
    EXPECT_EQ(std::count(bench.recorder.events.begin(), bench.recorder.events.end(), "modeReceived 2"), 1);
    EXPECT_EQ(bench.firmware.registers(0x09, 3), (Bytes{0x0C, 0x80, 0x00}));
}

// A read the meter does not answer in time is asked again itself, never overtaken by the next: the
// meter may still answer the first copy. Answered, a read whose copies outnumber the answers keeps
// the channel quiet for a while, so that the answer to its last copy finds no other read waiting;
// unless its register was heard as it holds: that answer then carries bytes known, counted against
// any answer like them.
TEST(VelonixPowerMeterDeviceTest, AReadNotAnsweredInTimeIsAskedAgainItself)
{
    MeterBench bench;
    bench.open();
    VelonixPowerMeterDevice& device = *bench.device;
    AntChannel* channel = bench.channel();
    bench.rig.radio->clearSent();
    const Bytes modeRead = {0xF0, 0x04, 0x00, 0x3E, 0x01, 0x00, 0x00, 0x00};
    const Bytes cadenceRead = {0xF0, 0x04, 0x00, 0x3D, 0x01, 0x00, 0x00, 0x00};
    Bytes page = packet({0x10, 1, 0xFF, 0x5A, 0, 0, 0xC8, 0});

    // The mode's copies never answered, the read given up: its late answers may carry anything.
    device.doQueryMode();
    const int unanswered = device.lastTicket();
    device.transmitComplete(channel);
    device.update(channel, 5501);
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{modeRead, modeRead}));
    EXPECT_FALSE(device.giveUp(unanswered)) << "its answer may still come";
    device.transmitComplete(channel);
    device.doQueryCadence();
    // Quiet from the copy not answered in time for 110 of the meter's messages (a meter may answer it
    // 20 s late, and send that answer again), however long they take: a copy is still unanswered.
    for (int i = 0; i < 109; ++i) {
        device.broadcastData(channel, page.data());
    }
    device.update(channel, 10000);
    EXPECT_EQ(bench.hostSent().size(), 2u) << "quiet";
    device.broadcastData(channel, page.data());
    EXPECT_EQ(bench.hostSent().back(), cadenceRead);
    for (int i = 0; i < 2; ++i) {
        device.transmitComplete(channel);
        EXPECT_TRUE(reply(device, channel, packet({6})));
    }
    EXPECT_EQ(bench.recorder.events, (std::vector<std::string>{"cadenceReceived 6"}));
    bench.recorder.events.clear();
    for (int i = 0; i < 240; ++i) {
        device.broadcastData(channel, page.data());
    }
    bench.rig.radio->clearSent();

    // The mode answered, one copy still out: the cadence goes once the quiet after the mode's read is
    // over, long before the copy's time, and the mode's late answer is not taken for it.
    device.doQueryMode();
    device.doQueryCadence();
    device.transmitComplete(channel);
    device.update(channel, 5501);
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{modeRead, modeRead}));
    EXPECT_TRUE(reply(device, channel, packet({5})));
    device.transmitComplete(channel);
    device.update(channel, 5501);
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{modeRead, modeRead, modeRead}));
    EXPECT_TRUE(reply(device, channel, packet({5})));
    EXPECT_EQ(bench.recorder.events, std::vector<std::string>{"modeReceived 5"});
    device.transmitComplete(channel);
    for (int i = 0; i < 35; ++i) {
        device.broadcastData(channel, page.data());
    }
    EXPECT_EQ(bench.hostSent().back(), modeRead) << "the quiet after a read whose copies outnumber its answers";
    device.broadcastData(channel, page.data());
    EXPECT_EQ(bench.hostSent().back(), cadenceRead);
    reply(device, channel, packet({5}));
    for (int i = 0; i < 3; ++i) {
        device.transmitComplete(channel);
        reply(device, channel, packet({6}));
    }
    EXPECT_EQ(bench.recorder.events, (std::vector<std::string>{"modeReceived 5", "cadenceReceived 6"}));

    // A read asked again whose every copy was answered lets the next one go at once. (The cadence
    // before heard a stray, the late answer: the quiet after it ends first, and the replies before are
    // left behind, which might otherwise come again late as answers of another register.)
    for (int i = 0; i < 111; ++i) {
        device.broadcastData(channel, page.data());
    }
    bench.rig.radio->clearSent();
    device.doQueryMode();
    device.doQueryCadence();
    device.transmitComplete(channel);
    device.update(channel, 5501);
    EXPECT_TRUE(reply(device, channel, packet({5})));
    device.transmitComplete(channel);
    EXPECT_TRUE(reply(device, channel, packet({5})));
    EXPECT_EQ(bench.hostSent(), (std::vector<Bytes>{modeRead, modeRead, cadenceRead}));

    // A read whose answers keep differing from the one before fails at the eighth that differs,
    // reporting no value; the read behind it goes after the quiet. (Its first answer is like the
    // mode's reply heard moments ago, which the meter may send again: it is not taken alone.)
    constexpr int kDifferingAnswers = 8;
    bench.recorder.events.clear();
    device.doQueryMode();
    for (int i = 0; i <= kDifferingAnswers; ++i) {
        SCOPED_TRACE("answer " + std::to_string(i + 1));
        EXPECT_TRUE(bench.recorder.events.empty());
        EXPECT_EQ(bench.hostSent().back(), cadenceRead);
        device.transmitComplete(channel);
        EXPECT_TRUE(reply(device, channel, packet({static_cast<unsigned char>(i % 2 == 0 ? 5 : 4)})));
    }
    EXPECT_EQ(bench.recorder.events,
              std::vector<std::string>{"commandFailed read " +
                                       std::to_string(static_cast<int>(PowerMeterCommand::Cadence))});
    // Once the copies of its asks could have been answered.
    EXPECT_EQ(bench.hostSent().back(), cadenceRead);
    for (int i = 0; i < 36; ++i) {
        device.broadcastData(channel, page.data());
    }
    EXPECT_EQ(bench.hostSent().back(), modeRead);
}

// Reads asked back to back of the simulated meter, with replies lost or sent twice:
// every listener call carries the register it names.
TEST(VelonixPowerMeterDeviceTest, ReadsOfTheMeterGetTheirOwnRegisters)
{
    struct Case
    {
        const char* what;
        bool twice; // every reply of the meter reaches the host twice
        int lose;   // the first replies lost
    };
    const Case cases[] = {
        {"every reply delivered", false, 0},
        {"every reply sent twice", true, 0},
        {"the first reply lost", false, 1},
        {"the first two replies lost, the others sent twice", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared first: the stick asks it until the bench is gone.
        int lost = c.lose;
        MeterBench bench;
        bench.firmware.setRegisters(0x09, {0x0C, 0x80, 0x00}); // user slope 12.5
        bench.firmware.setRegisters(0x21, {0x14, 0x00, 0x00}); // factory slope 20
        bench.firmware.setRegisters(0x60, {0x41, 0x02, 0x22, 0x41, 0x02, 0x24});
        bench.firmware.setRegisters(0x3D, {0x0C, 0x00});
        bench.open();
        bench.rig.radio->toHost = [&](support::SimulatedStickRadio::Message& m) {
            // The first packet of a burst carries the reply.
            if (m.id != 0x50 || (m.payload[0] & 0xE0) != 0) {
                return 1;
            }
            if (lost > 0) {
                --lost;
                return 0;
            }
            return c.twice ? 2 : 1;
        };
        VelonixPowerMeterDevice& device = *bench.device;
        device.queryRegister(0x60, 6);
        device.doQueryCadenceMode();
        device.doQuerySlope(true);
        device.doQuerySlope(false);
        // A meter whose replies come twice is read one register at a time, once its replies could
        // all have come.
        ASSERT_TRUE(bench.rig.runUntil([&] { return bench.recorder.events.size() >= 4; }, 300000));
        bench.rig.run(4000);
        // A lost reply's read is asked again after the others: each answered once, in any order.
        std::vector<std::string> events = bench.recorder.events;
        std::sort(events.begin(), events.end());
        EXPECT_EQ(events, (std::vector<std::string>{"cadenceModeReceived 12 0",
                                                    "registerReceived 96 6: 65 2 34 65 2 36",
                                                    "slopeReceived 12.5 0", "slopeReceived 20 1"}));
    }
}

// A bit setting writes from the byte of its own read, asked after the read asked before it (whose
// answer is reported, not written back); once that byte is known, its unlock, write and closing
// unlock go one right after the other, and the register is read back. A listener may start the
// next setting from the callback that ends one.
TEST(VelonixPowerMeterDeviceTest, BitSettingTakesOnlyItsOwnReadAndMayBeChained)
{
    MeterBench bench;
    bench.open();
    VelonixPowerMeterDevice& device = *bench.device;
    AntChannel* channel = bench.channel();
    bench.rig.radio->clearSent();
    bench.recorder.onEvent = [&](const std::string& event) {
        if (event == "pedalBalanceChanged") {
            device.setDirection(true);
        }
    };
    const Bytes settingsRead = readOf(0x39, 0x01);
    const Bytes directionRead = readOf(0x1E, 0x01);

    device.doQueryAutozero();
    device.setPedalBalance(true);
    EXPECT_EQ(bench.hostSent(), std::vector<Bytes>{settingsRead});
    answer(device, channel, 0x83);
    EXPECT_EQ(bench.recorder.events, std::vector<std::string>{"autozeroReceived 3"});
    EXPECT_EQ(bench.hostSent().back(), settingsRead) << "the setting's own read";
    answer(device, channel, 0x81);
    EXPECT_EQ(bench.hostSent().back(), kUnlock);
    device.transmitComplete(channel);
    EXPECT_EQ(bench.hostSent().back(), (Bytes{0xF0, 0x05, 0x00, 0x39, 0x01, 0x89, 0x00, 0x00}));
    device.transmitComplete(channel);
    EXPECT_EQ(bench.hostSent().back(), kUnlock);
    device.transmitComplete(channel);
    EXPECT_EQ(bench.hostSent().back(), settingsRead) << "read back";
    answer(device, channel, 0x89);
    EXPECT_EQ(bench.recorder.events, (std::vector<std::string>{"autozeroReceived 3", "pedalBalanceChanged"}));

    // Asked moments after replies of another register, which the meter may send again: the direction
    // setting takes its byte and its read-back from one answer each, both unlike every reply heard.
    EXPECT_EQ(bench.hostSent().back(), directionRead) << "the direction setting started";
    answer(device, channel, 0x01);
    EXPECT_EQ(bench.hostSent().back(), kUnlock);
    device.transmitComplete(channel);
    EXPECT_EQ(bench.hostSent().back(), (Bytes{0xF0, 0x05, 0x00, 0x1E, 0x01, 0x41, 0x00, 0x00}));
    device.transmitComplete(channel);
    device.transmitComplete(channel);
    answer(device, channel, 0x41);
    EXPECT_EQ(bench.recorder.events.back(), "directionChanged");
}

// Values that the meter's registers or messages cannot carry are refused with an error and send
// nothing; so is every command without a channel or while an upload runs, and no read is resent then.
TEST(VelonixPowerMeterDeviceTest, RefusedCommands)
{
    unsigned char data[3] = {1, 2, 3};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::function<void(VelonixPowerMeterDevice&)>> badValues = {
        [&](VelonixPowerMeterDevice& d) { d.setRegister(0x60, 0, data); },
        [&](VelonixPowerMeterDevice& d) { d.setRegister(0x60, 4, data); },
        [&](VelonixPowerMeterDevice& d) { d.setRegister(0x60, 3, nullptr); },
        [&](VelonixPowerMeterDevice& d) { d.setRegister(0x100, 1, data); },
        [](VelonixPowerMeterDevice& d) { d.queryRegister(0x60, 0); },
        [](VelonixPowerMeterDevice& d) { d.queryRegister(0x60, 9); },
        [](VelonixPowerMeterDevice& d) { d.queryRegister(0, 1); },
        [](VelonixPowerMeterDevice& d) { d.setSlope(-1.0f, false); },
        [](VelonixPowerMeterDevice& d) { d.setSlope(256.0f, false); },
        [nan](VelonixPowerMeterDevice& d) { d.setSlope(nan, true); },
        [](VelonixPowerMeterDevice& d) { d.setOffset(32768, false); },
        [](VelonixPowerMeterDevice& d) { d.setOffset(-32769, true); },
        [](VelonixPowerMeterDevice& d) { d.setCadence(256); },
        [](VelonixPowerMeterDevice& d) { d.setMode(-1); },
        [](VelonixPowerMeterDevice& d) { d.setCadenceMode(1, 300); },
    };
    MeterBench bench;
    bench.open();
    VelonixPowerMeterDevice& device = *bench.device;
    AntChannel* channel = bench.channel();
    bench.rig.radio->clearSent();
    for (size_t i = 0; i < badValues.size(); ++i) {
        SCOPED_TRACE(i);
        LogCapture log;
        badValues[i](device);
        device.transmitComplete(channel);
        EXPECT_TRUE(bench.hostSent().empty());
        const auto& entries = log.listener.entries;
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
            return entry.level == rezezaz::core::Logger::ERROR;
        }));
    }
    // A packet too short to hold a reply is not taken.
    device.doQueryMode();
    Bytes shortPacket = {0, 5};
    EXPECT_FALSE(device.handleBurstData(channel, shortPacket.data(), 2));
    bench.rig.radio->clearSent();

    // Everything a page may call, and the resend of the pending mode read.
    const std::function<void(VelonixPowerMeterDevice&)> everything = [&](VelonixPowerMeterDevice& d) {
        d.doQueryAutozero();
        d.doQuerySlope(true);
        d.doQueryOffset(false);
        d.doQueryTorqueDirection();
        d.doQueryCadenceDirection();
        d.doQueryPedalBalance();
        d.doQueryDirection();
        d.doQueryCadence();
        d.doQueryMode();
        d.doQueryCadenceMode();
        d.queryRegister(0x42, 6);
        d.setAutozero(1);
        d.setSlope(12.0f, true);
        d.setOffset(5, false);
        d.setTorqueDirection(true);
        d.setCadenceDirection(true);
        d.setPedalBalance(true);
        d.setDirection(false);
        d.setCadence(1);
        d.setMode(1);
        d.setCadenceMode(1, 1);
        d.setRegister(0x60, 3, data);
        d.doQueryBootload();
        d.changeBootload();
        d.powerMeterLock(false);
        d.update(nullptr, 10000);
    };

    // During an upload, on a meter found in its bootloader, with a read pending from before. The
    // upload's own first message is the only one sent afterwards.
    MeterRecorder uploadRecorder;
    IntrusivePointer<VelonixPowerMeterDevice> uploading =
        new VelonixPowerMeterDevice(kMeter, bench.rig.manager.get(), 0, true);
    uploading->addPowerMeterDeviceListener(&uploadRecorder);
    uploading->doQuerySlope(true);
    std::vector<unsigned char> image(0x10000, 0xFF);
    uploading->bootloadData(0, 0xC000, image.data());
    const size_t uploadMessages = bench.hostSent().size();
    ASSERT_EQ(uploadMessages, 2u) << "the read and the first erase";
    everything(*uploading);
    uploading->startSleep(); // stays queued, without an unlock
    EXPECT_EQ(bench.hostSent().size(), uploadMessages);
    EXPECT_TRUE(uploadRecorder.events.empty());
    uploading->destroy();

    // Without a channel.
    IntrusivePointer<VelonixPowerMeterDevice> unbound =
        new VelonixPowerMeterDevice(kMeter, nullptr, 0, false);
    MeterRecorder unboundRecorder;
    unbound->addPowerMeterDeviceListener(&unboundRecorder);
    everything(*unbound);
    unbound->startSleep();
    EXPECT_TRUE(unboundRecorder.events.empty());
    unbound->destroy();
}

// Listeners are called in the order added, twice when added twice; removing one takes its first
// occurrence from the power-meter list and the sport-device list alike.
TEST(VelonixPowerMeterDeviceTest, ListenersInOrderAndRemovedFromBothLists)
{
    // Declared first: they outlive the device, which reports `closed` at its end.
    std::vector<std::string> calls;
    MeterRecorder first;
    MeterRecorder second;
    MeterBench bench;
    bench.open();
    VelonixPowerMeterDevice& device = *bench.device;
    AntChannel* channel = bench.channel();
    device.removePowerMeterDeviceListener(&bench.recorder);

    first.onEvent = [&](const std::string& event) { calls.push_back("first " + event); };
    second.onEvent = [&](const std::string& event) { calls.push_back("second " + event); };
    device.addPowerMeterDeviceListener(&first);
    device.addPowerMeterDeviceListener(&second);
    device.addPowerMeterDeviceListener(&first);
    device.doQueryCadence();
    answer(device, channel, 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"first cadenceReceived 3", "second cadenceReceived 3",
                                               "first cadenceReceived 3"}));

    calls.clear();
    device.removePowerMeterDeviceListener(&first);
    device.doQueryCadence();
    answer(device, channel, 4);
    EXPECT_EQ(calls, (std::vector<std::string>{"second cadenceReceived 4", "first cadenceReceived 4"}));

    // The sport-device side: decoded pages, as listed now.
    device.removePowerMeterDeviceListener(&first);
    const int secondData = second.dataCount;
    bench.rig.run(2000);
    EXPECT_EQ(first.dataCount, 0);
    EXPECT_GT(second.dataCount, secondData);
}

// The toolkit sets the process locale from the user's; log lines still write numbers with a point.
TEST(VelonixPowerMeterDeviceLog, NumbersInLogLinesIgnoreTheUsersLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale is not installed";
    char german[16];
    std::snprintf(german, sizeof german, "%.1f", 2.5);
    EXPECT_STREQ(german, "2,5");
    {
        LogCapture log;
        MeterBench bench;
        bench.open();
        bench.device->setSlope(300.5f, false);
        bench.rig.manager->logf(rezezaz::core::Logger::DEBUG, "ratio %f", 2.5);
        EXPECT_TRUE(logged(log, "VelonixPowerMeterDevice::setSlope refused: 300.500000 is outside 0 to 256"));
        EXPECT_TRUE(logged(log, "ratio 2.500000"));
    }
    std::setlocale(LC_ALL, previous.c_str());
}

} // namespace
} // namespace vant::device

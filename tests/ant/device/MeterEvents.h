/*
 * Turns a power meter listener's callbacks into text lines appended to `lines` in the order they
 * arrive, so a test can inspect them directly or with heard(). Most callbacks go through the two
 * add() overloads, which append the suffix built by ending(). That suffix depends on `device` and
 * `tickets`, so both must be set before the events of interest arrive. cadenceModeReceived,
 * slopeReceived and registerReceived push their lines directly and never get a suffix. Open,
 * close, data, bootload and sleep callbacks leave no line.
 */
#pragma once

#include "ant/device/VelonixPowerMeterDevice.h"
#include "ant/device/VelonixPowerMeterDeviceListener.h"

#include <sstream>
#include <string>
#include <vector>

namespace vant::test {

// Records what a power meter tells its listener as lines of text, in order: "mode 2", "slope 12.5",
// "factory slope 12", "slopeChanged 0", "commandFailed 4" (a write, with its PowerMeterCommand),
// "readFailed 2" (a read), "calibration passed 42", "register 96 1 2 3". Given the device and
// tickets to follow, the lines of its one-value callbacks name the ones each ends:
// "cadence 1 ends 3".
class MeterEvents : public vant::device::VelonixPowerMeterDeviceListener
{
public:
    using Device = vant::device::VelonixPowerMeterDevice;

    // Only ever appended to; nothing in this class clears it, so it holds every event since
    // construction unless a test empties it.
    std::vector<std::string> lines;
    // While null, ending() returns an empty string even when `tickets` is filled.
    const Device* device = nullptr;
    // Walked in list order by ending(). With tickets {3, 5} where only 5 has ended, a line gets "
    // ends 5"; if both have ended, it gets " ends 3 5".
    std::vector<int> tickets;

    // Compares whole lines, suffix included, so with tickets set "cadence 1" does not match
    // "cadence 1 ends 3".
    bool heard(const std::string& line) const
    {
        for (const std::string& l : lines) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

    void opened(vant::device::SportDevice*) override {}
    void closed(vant::device::SportDevice*) override {}
    void dataReceived(vant::device::SportDevice*, int) override {}
    void calibrateReceived(vant::device::SportDevice*, bool passed, int value) override
    {
        add(passed ? "calibration passed" : "calibration failed", value);
    }
    void autozeroChanged(Device*) override { add("autozeroChanged"); }
    void autozeroReceived(Device*, int value) override { add("autozero", value); }
    void cadenceChanged(Device*) override { add("cadenceChanged"); }
    void cadenceReceived(Device*, int value) override { add("cadence", value); }
    void modeChanged(Device*) override { add("modeChanged"); }
    void modeReceived(Device*, int value) override { add("mode", value); }
    void cadenceModeChanged(Device*) override { add("cadenceModeChanged"); }
    void cadenceModeReceived(Device*, int cadence, int mode) override
    {
        // Pushed directly, so this line never carries an ends suffix.
        lines.push_back("cadenceMode " + std::to_string(cadence) + " " + std::to_string(mode));
    }
    // The bool goes through the int overload, giving "slopeChanged 1" for the factory slope and
    // "slopeChanged 0" otherwise.
    void slopeChanged(Device*, bool factory) override { add("slopeChanged", factory); }
    void slopeReceived(Device*, float slope, bool factory) override
    {
        std::ostringstream text;
        // Default stream formatting drops trailing zeros, so 12.0f prints as "12" and 12.5f as
        // "12.5".
        text << (factory ? "factory slope " : "slope ") << slope;
        lines.push_back(text.str());
    }
    void offsetChanged(Device*, bool factory) override { add("offsetChanged", factory); }
    void offsetReceived(Device*, int offset, bool factory) override
    {
        add(factory ? "factory offset" : "offset", offset);
    }
    void directionChanged(Device*) override { add("directionChanged"); }
    // Recorded as 0 or 1, like every bool passed to add().
    void directionReceived(Device*, bool value) override { add("direction", value); }
    void cadenceDirectionChanged(Device*) override { add("cadenceDirectionChanged"); }
    void cadenceDirectionReceived(Device*, bool value) override { add("cadenceDirection", value); }
    void torqueDirectionChanged(Device*) override { add("torqueDirectionChanged"); }
    void torqueDirectionReceived(Device*, bool value) override { add("torqueDirection", value); }
    void pedalBalanceChanged(Device*) override { add("pedalBalanceChanged"); }
    void pedalBalanceReceived(Device*, bool value) override { add("pedalBalance", value); }
    void bootloadReceived(Device*, int) override {}
    void bootloadChanged(Device*) override {}
    void bootloadProgress(Device*, int) override {}
    void bootloadFinished(Device*, bool) override {}
    void sleepStarted(Device*) override {}
    void commandFailed(Device*, const vant::device::PowerMeterRequest& request) override
    {
        // The command is recorded as its integer value; `read` alone decides which word is used.
        add(request.read ? "readFailed" : "commandFailed", static_cast<int>(request.command));
    }
    // The new value is ignored; only the location is recorded.
    void registerChanged(Device*, int location, int) override { add("registerChanged", location); }
    void registerReceived(Device*, int location, int length, unsigned char* data) override
    {
        // Bytes are written as decimal numbers, with no ends suffix.
        std::string line = "register " + std::to_string(location);
        for (int i = 0; i < length; ++i) {
            line += " " + std::to_string(data[i]);
        }
        lines.push_back(line);
    }

private:
    void add(const std::string& what) { lines.push_back(what + ending()); }
    void add(const std::string& what, int value) { lines.push_back(what + " " + std::to_string(value) + ending()); }
    // Asks the device again on every recorded line, so the suffix shows which tickets had ended at
    // the moment that callback ran.
    std::string ending() const
    {
        std::string ends;
        for (int ticket : tickets) {
            if (device && device->ends(ticket)) {
                ends += (ends.empty() ? " ends " : " ") + std::to_string(ticket);
            }
        }
        return ends;
    }
};

} // namespace vant::test

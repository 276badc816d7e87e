/*
 * Measures how long the meter has been silent and, on a once-a-second timer, reports it lost once
 * the silence reaches the limit. Received data and changes of the hold restart that silence, and
 * stop() ends all reporting. Separately, it keeps a list of writes that left pages may still have
 * in flight: leftOnItsWay adds to it, onItsWay queries it, and the device's change and failure
 * callbacks remove entries through ended.
 */
#include "app/ConnectionWatchdog.h"

#include "ant/device/VelonixPowerMeterDevice.h"

#include <QTimer>

#include <algorithm>

using vant::device::PowerMeterCommand;
using vant::device::PowerMeterRequest;
using vant::device::SportDevice;
using vant::device::VelonixPowerMeterDevice;

namespace {

// Milliseconds between checks; a gap of more than twice this between two checks marks the later
// one as late.
constexpr int kCheckInterval = 1000;

} // namespace

ConnectionWatchdog::ConnectionWatchdog(VelonixPowerMeterDevice* device, Clock clock, int limitMs,
                                       QObject* parent)
    : QObject(parent), device(device), clock(std::move(clock)), limit(limitMs)
{
    // Silence is counted from construction until the first data arrive.
    lastHeard = this->clock();
    lastCheck = lastHeard;
    timer = new QTimer(this);
    timer->setInterval(kCheckInterval);
    connect(timer, &QTimer::timeout, this, &ConnectionWatchdog::check);
    timer->start();
    device->addPowerMeterDeviceListener(this);
}

ConnectionWatchdog::~ConnectionWatchdog()
{
    device->removePowerMeterDeviceListener(this);
}

void ConnectionWatchdog::hold(bool held)
{
    // released() is emitted only when a hold changes from held to not held; hold(false) while not
    // held only restarts the silence.
    const bool ending = holding && !held;
    holding = held;
    lastHeard = clock();
    if (ending) {
        emit released();
    }
}

void ConnectionWatchdog::stop()
{
    stoppedForGood = true;
    timer->stop();
    device->removePowerMeterDeviceListener(this);
}

void ConnectionWatchdog::check()
{
    // The meter's data reach the page only through the window's pump, on this same thread. A check
    // that comes long after the one before found the thread busy meanwhile (a slow machine loading
    // the calibration view): nothing could be pumped, so it waits for the next check before judging.
    const std::int64_t now = clock();
    // Example: checks at 1000 and then 3500 give a gap of 2500, which is more than 2000, so that
    // check judges nothing. Because lastCheck is updated, the next check at 4500 judges normally.
    const bool late = now - lastCheck > 2 * kCheckInterval;
    lastCheck = now;
    const std::int64_t silence = now - lastHeard;
    if (holding || silence < 0) {
        // Held, or the clock was set back: the silence counts from now rather than not at all.
        if (silence < 0) {
            lastHeard = now;
        }
        return;
    }
    // stop() runs before the emit, so handlers already see stopped() as true, and no later check
    // can report the loss again.
    if (silence >= limit && !late) {
        stop();
        emit lost(silence);
    }
}

void ConnectionWatchdog::dataReceived(SportDevice*, int)
{
    lastHeard = clock();
}

void ConnectionWatchdog::leftOnItsWay(const PowerMeterRequest& request)
{
    // A request that matches an entry already listed is not added a second time.
    if (!onItsWay(request)) {
        leftWrites.push_back(request);
    }
}

bool ConnectionWatchdog::onItsWay(const PowerMeterRequest& request) const
{
    for (const PowerMeterRequest& left : leftWrites) {
        if (left.command == request.command && left.factory == request.factory &&
            (left.location == request.location || left.location == 0 || request.location == 0)) {
            return true;
        }
    }
    return false;
}

void ConnectionWatchdog::ended(PowerMeterCommand command, bool factory, int location)
{
    // Removes every matching entry, and the factory flag must match exactly. An ended location of
    // 0 removes entries at all locations, but an entry listed with location 0 survives an end at a
    // specific location.
    leftWrites.erase(std::remove_if(leftWrites.begin(), leftWrites.end(),
                                    [&](const PowerMeterRequest& left) {
                                        return left.command == command && left.factory == factory &&
                                               (location == 0 || left.location == location);
                                    }),
                     leftWrites.end());
}

void ConnectionWatchdog::autozeroChanged(VelonixPowerMeterDevice*)
{
    ended(PowerMeterCommand::Autozero);
}

void ConnectionWatchdog::cadenceChanged(VelonixPowerMeterDevice*)
{
    ended(PowerMeterCommand::Cadence);
}

void ConnectionWatchdog::modeChanged(VelonixPowerMeterDevice*)
{
    ended(PowerMeterCommand::Mode);
}

void ConnectionWatchdog::cadenceModeChanged(VelonixPowerMeterDevice*)
{
    ended(PowerMeterCommand::CadenceMode);
    // A confirmed cadence mode change also ends any pending cadence and mode writes.
    ended(PowerMeterCommand::Cadence);
    ended(PowerMeterCommand::Mode);
}

void ConnectionWatchdog::slopeChanged(VelonixPowerMeterDevice*, bool factory)
{
    ended(PowerMeterCommand::Slope, factory);
}

void ConnectionWatchdog::offsetChanged(VelonixPowerMeterDevice*, bool factory)
{
    ended(PowerMeterCommand::Offset, factory);
}

void ConnectionWatchdog::directionChanged(VelonixPowerMeterDevice*)
{
    ended(PowerMeterCommand::Direction);
}

void ConnectionWatchdog::cadenceDirectionChanged(VelonixPowerMeterDevice*)
{
    ended(PowerMeterCommand::CadenceDirection);
}

void ConnectionWatchdog::torqueDirectionChanged(VelonixPowerMeterDevice*)
{
    ended(PowerMeterCommand::TorqueDirection);
}

void ConnectionWatchdog::pedalBalanceChanged(VelonixPowerMeterDevice*)
{
    ended(PowerMeterCommand::PedalBalance);
}

void ConnectionWatchdog::registerChanged(VelonixPowerMeterDevice*, int location, int)
{
    ended(PowerMeterCommand::Register, false, location);
}

void ConnectionWatchdog::commandFailed(VelonixPowerMeterDevice*, const PowerMeterRequest& request)
{
    // Failed reads are ignored, since only writes are ever listed.
    if (!request.read) {
        ended(request.command, request.factory, request.location);
    }
}

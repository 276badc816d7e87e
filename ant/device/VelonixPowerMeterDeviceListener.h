#pragma once

#include "ant/device/SportDeviceListener.h"

namespace vant::device {

class VelonixPowerMeterDevice;

// The command sequences a meter runs for its listeners, as named when one of them fails.
enum class PowerMeterCommand
{
    Autozero,
    Cadence,
    Mode,
    CadenceMode,
    Slope,
    Offset,
    Direction,
    TorqueDirection,
    CadenceDirection,
    PedalBalance,
    Register,
    Sleep,
    BootloadSwitch,
    // The ANT+ calibration requests (manual zero, the calibration-passed page).
    Calibration,
    // The bootloader-version query.
    BootloadQuery,
};

// A request of a listener as the device names it when it gives it up, and as a listener names one it
// no longer waits for (VelonixPowerMeterDevice::giveUp).
struct PowerMeterRequest
{
    PowerMeterCommand command = PowerMeterCommand::Register;
    // A read (a "Received" callback would have answered it) rather than a write sequence or another
    // command.
    bool read = false;
    // Slope and offset: the factory one rather than the user's.
    bool factory = false;
    // Register: the first register read or written (0 stands for any).
    int location = 0;

    bool operator==(const PowerMeterRequest& other) const
    {
        return command == other.command && read == other.read && factory == other.factory &&
               location == other.location;
    }
};

// Told by a VelonixPowerMeterDevice how its commands end: a "Received" callback answers a read, a
// "Changed" callback ends a write sequence. Registered with addPowerMeterDeviceListener; not owned.
// Every listener of a meter implements each callback, those of SportDeviceListener too, and leaves
// empty the ones it does not need; only the power-balance, raw-register and failure callbacks have
// empty bodies here.
class VelonixPowerMeterDeviceListener : public SportDeviceListener
{
public:
    virtual void autozeroChanged(VelonixPowerMeterDevice* device) = 0;
    // Bits 0-1 of register 0x39.
    virtual void autozeroReceived(VelonixPowerMeterDevice* device, int autozero) = 0;
    virtual void cadenceChanged(VelonixPowerMeterDevice* device) = 0;
    virtual void cadenceReceived(VelonixPowerMeterDevice* device, int cadence) = 0;
    virtual void modeChanged(VelonixPowerMeterDevice* device) = 0;
    virtual void modeReceived(VelonixPowerMeterDevice* device, int mode) = 0;
    virtual void cadenceModeChanged(VelonixPowerMeterDevice* device) = 0;
    virtual void cadenceModeReceived(VelonixPowerMeterDevice* device, int cadence, int mode) = 0;
    virtual void slopeChanged(VelonixPowerMeterDevice* device, bool factory) = 0;
    virtual void slopeReceived(VelonixPowerMeterDevice* device, float slope, bool factory) = 0;
    virtual void offsetChanged(VelonixPowerMeterDevice* device, bool factory) = 0;
    virtual void offsetReceived(VelonixPowerMeterDevice* device, int offset, bool factory) = 0;
    virtual void directionChanged(VelonixPowerMeterDevice* device) = 0;
    virtual void directionReceived(VelonixPowerMeterDevice* device, bool direction) = 0;
    virtual void cadenceDirectionChanged(VelonixPowerMeterDevice* device) = 0;
    virtual void cadenceDirectionReceived(VelonixPowerMeterDevice* device, bool direction) = 0;
    virtual void torqueDirectionChanged(VelonixPowerMeterDevice* device) = 0;
    virtual void torqueDirectionReceived(VelonixPowerMeterDevice* device, bool direction) = 0;
    virtual void pedalBalanceChanged(VelonixPowerMeterDevice*) {}
    virtual void pedalBalanceReceived(VelonixPowerMeterDevice*, bool) {}
    virtual void registerChanged(VelonixPowerMeterDevice*, int, int) {}
    // `data` holds `length` bytes of the register starting at `location`; valid during the call only.
    virtual void registerReceived(VelonixPowerMeterDevice*, int, int, unsigned char*) {}
    // The bootloader's version, answering doQueryBootload().
    virtual void bootloadReceived(VelonixPowerMeterDevice* device, int version) = 0;
    // The meter runs its bootloader and the device follows it (after changeBootload()).
    virtual void bootloadChanged(VelonixPowerMeterDevice* device) = 0;
    // Share of the upload's sections sent so far.
    virtual void bootloadProgress(VelonixPowerMeterDevice* device, int percent) = 0;
    virtual void bootloadFinished(VelonixPowerMeterDevice* device, bool success) = 0;
    virtual void sleepStarted(VelonixPowerMeterDevice* device) = 0;
    // A request the device gave up: a write sequence the meter did not confirm (one of its messages
    // failed on every try, or the meter did not read back what was written after the last try), a
    // read the meter did not answer after the last ask, or a calibration request that could not be
    // delivered. It ends so instead of with its "Changed" or "Received" callback; after a failed
    // write the meter may hold the old value or the new one, and a read tells which.
    virtual void commandFailed(VelonixPowerMeterDevice*, const PowerMeterRequest&) {}

protected:
    ~VelonixPowerMeterDeviceListener() = default;
};

} // namespace vant::device

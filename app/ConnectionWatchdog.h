#pragma once

#include "app/MeterListener.h"
#include "core/IntrusivePointer.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

class QTimer;

namespace vant::device {
class SportDevice;
class VelonixPowerMeterDevice;
} // namespace vant::device

// Watches a connected meter for silence whatever page of it is shown: the meter's channel stays open
// when the meter goes out of range, so only its silence tells that it is gone. It listens to the
// meter for its whole life and checks once a second; when no data came for the limit it reports the
// meter lost, once. The meter's home page makes it for the connection and owns it; the main window
// hands it to the other pages, whose busy boxes close with it, and to the firmware upload, which
// holds it while the meter restarts on purpose.
// It also keeps, for the pages that come after, the writes of pages that were left while those
// writes may still reach the meter: until such a write has ended (confirmed or given up by the
// device), what the meter holds of it is not known.
class ConnectionWatchdog : public QObject, public MeterListener
{
    Q_OBJECT

public:
    // Milliseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    ConnectionWatchdog(vant::device::VelonixPowerMeterDevice* device, Clock clock, int limitMs,
                       QObject* parent = nullptr);
    ~ConnectionWatchdog() override;

    ConnectionWatchdog(const ConnectionWatchdog&) = delete;
    ConnectionWatchdog& operator=(const ConnectionWatchdog&) = delete;

    void setLimit(int limitMs) { limit = limitMs; }
    int limitMs() const { return limit; }
    // While held, silence is no loss; released, the silence is counted from then, and released()
    // tells the pages that wait for the end of the hold.
    void hold(bool held);
    bool held() const { return holding; }
    // Stops for good: nothing more is reported.
    void stop();
    // True once stopped: the meter was declared lost.
    bool stopped() const { return stoppedForGood; }

    // A page was left while its write `request` may still reach the meter.
    void leftOnItsWay(const vant::device::PowerMeterRequest& request);
    // The meter of the connection.
    vant::device::VelonixPowerMeterDevice* meter() const { return device.get(); }
    // True while such a write of a page left has not ended.
    bool onItsWay(const vant::device::PowerMeterRequest& request) const;

    // vant::device::SportDeviceListener
    void dataReceived(vant::device::SportDevice* device, int fields) override;

    // vant::device::VelonixPowerMeterDeviceListener: the ends of the writes left on their way.
    void autozeroChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void cadenceChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void modeChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void cadenceModeChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void slopeChanged(vant::device::VelonixPowerMeterDevice* device, bool factory) override;
    void offsetChanged(vant::device::VelonixPowerMeterDevice* device, bool factory) override;
    void directionChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void cadenceDirectionChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void torqueDirectionChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void pedalBalanceChanged(vant::device::VelonixPowerMeterDevice* device) override;
    void registerChanged(vant::device::VelonixPowerMeterDevice* device, int location, int length) override;
    void commandFailed(vant::device::VelonixPowerMeterDevice* device,
                       const vant::device::PowerMeterRequest& request) override;

signals:
    // The meter sent nothing for `silenceMs`, at least the limit.
    void lost(qint64 silenceMs);
    // A hold has ended.
    void released();

private:
    void check();
    // A write of `command` ended.
    void ended(vant::device::PowerMeterCommand command, bool factory = false, int location = 0);

    rezezaz::core::IntrusivePointer<vant::device::VelonixPowerMeterDevice> device;
    Clock clock;
    int limit;
    QTimer* timer = nullptr; // child
    std::int64_t lastHeard = 0;
    std::int64_t lastCheck = 0;
    bool holding = false;
    bool stoppedForGood = false;
    std::vector<vant::device::PowerMeterRequest> leftWrites;
};

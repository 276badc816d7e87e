#pragma once

#include "app/MeterListener.h"
#include "app/UnfinishedRingChange.h"
#include "core/IntrusivePointer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class KeptRingChange;
class Pelotune;
class QDialog;
class RequestBox;

namespace vant::device {
struct PowerMeterRequest;
class VelonixPowerMeterDevice;
} // namespace vant::device

// The window's close held for a chainring change cut short: the connected meter may hold the ring of
// a change kept as half done (KeptRingChange) without its slope, and measures wrongly until it has
// it. Before the window closes it finishes the change behind its own busy box, on whatever page the
// user is: it waits for a busy box of a page that is up (a ring change under way ends first), and for
// a box of a page the user must answer (its own box never covers one), reads
// the meter's ring, then its slope, and writes the slope that goes with the ring. The change done, or
// its ring never landed, the window closes; the meter not answering, the window says what the meter
// holds and asks (Pelotune::closeHeldEnded). Owned by the main window.
class RingChangeFinish : public QObject, public MeterListener
{
    Q_OBJECT

public:
    RingChangeFinish(Pelotune* window, std::shared_ptr<KeptRingChange> kept);
    ~RingChangeFinish() override;

    RingChangeFinish(const RingChangeFinish&) = delete;
    RingChangeFinish& operator=(const RingChangeFinish&) = delete;

    // The window is asked to close with `device` connected. True when a change of that meter is kept
    // whose ring may be in without its slope: the close waits for its finish. False: nothing to finish.
    bool hold(vant::device::VelonixPowerMeterDevice* device);
    // The window is asked to close with no meter to ask but the one of serial `connected` (0: none):
    // the changes of the meters lost that only the program carries (the settings file could not take
    // them) end with it. True when there is one: the window says what each meter holds and that the
    // change is lost, and asks to close or stay. False: nothing would be lost.
    bool sayLost(unsigned connected);
    // The user no longer waits (the window stays open), or the meter cannot be asked any more.
    void stop();
    bool holding() const { return meter.get() != nullptr; }

    // The line every busy box shows while the close waits for the change.
    static const char* const kClosesOnceText;

    // vant::device::VelonixPowerMeterDeviceListener
    void slopeChanged(vant::device::VelonixPowerMeterDevice* device, bool factory) override;
    void slopeReceived(vant::device::VelonixPowerMeterDevice* device, float slope, bool factory) override;
    void registerReceived(vant::device::VelonixPowerMeterDevice* device, int location, int length,
                          unsigned char* data) override;
    void commandFailed(vant::device::VelonixPowerMeterDevice* device,
                       const vant::device::PowerMeterRequest& request) override;

private:
    // True when a change of the meter is kept whose ring may be in without its slope.
    bool changeKept();
    // Waits for the busy box of a page that is up, else starts the finish; false when no change is
    // left to finish.
    bool goOn();
    void readRing();
    void writeSlope();
    // The finish ended: the window closes (`whole`), or says what the meter holds and asks.
    void end(bool whole);
    // The words of the box of a finish the meter did not answer.
    QString notFinishedText() const;
    // What the meter of the change holds, and what measuring with it means; `asked`: the finish asked
    // the meter for its ring.
    QString heldText(bool asked) const;
    // A change the settings file could not take is lost with the program: the words that say so, for
    // `changes` of them.
    QString lostText(int changes) const;

    Pelotune* window; // not owned; owns this
    std::shared_ptr<KeptRingChange> kept;
    rezezaz::core::IntrusivePointer<vant::device::VelonixPowerMeterDevice> meter; // while holding
    unsigned serial = 0;
    UnfinishedRingChange::Change change;
    RequestBox* requests = nullptr; // child
    // A page's busy box, or a box of a page the user must answer, that the finish waits for.
    QPointer<QDialog> pageBox;
    // What the finish learned of the meter: its ring is the change's, and the slope it holds.
    bool ringIn = false;
    std::optional<float> heldSlope;
};

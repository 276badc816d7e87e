/*
 * Finishes, before the window closes, a chainring change kept as unfinished for the connected
 * meter. hold() takes the meter and its own RequestBox over the window. goOn() first waits for any
 * modal busy or message box a page shows, then reads the user chainring. From there the device's
 * callbacks move one request at a time: a landed ring has its user slope read and, if that
 * differs, the kept slope written. Every end goes through end(), which stops listening and tells
 * the window whether it closes silently or with a message.
 */
#include "app/RingChangeFinish.h"

#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/ConnectionWatchdog.h"
#include "app/KeptRingChange.h"
#include "app/Pelotune.h"
#include "app/RequestBox.h"
#include "app/RingChangeProcedure.h"
#include "app/Slope.h"
#include "core/Log.h"
#include "core/String.h"

#include <QDir>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStringList>
#include <QTimer>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::PowerMeterRequest;
using vant::device::VelonixPowerMeterDevice;

namespace {

enum Ask
{
    Finishing
};

// This read of the three user chainring bytes is the only one registerReceived() acts on, and only
// while it is the request waited for.
const RequestBox::Request kRingRead =
    RequestBox::read(RequestBox::Command::Register, false, RingChangeProcedure::kUserChainring);

// Formats with two decimals, as the texts show slopes: 13.0f gives "13.00".
QString slopeText(float slope)
{
    return QString::asprintf("%.2f", static_cast<double>(slope));
}

} // namespace

const char* const RingChangeFinish::kClosesOnceText = "Pelotune closes once the chainring change has ended.";

RingChangeFinish::RingChangeFinish(Pelotune* window, std::shared_ptr<KeptRingChange> kept)
    : QObject(window), window(window), kept(std::move(kept))
{}

RingChangeFinish::~RingChangeFinish()
{
    // A finish destroyed while holding stops hearing the device first, so no callback reaches a
    // deleted listener.
    if (meter) {
        meter->removePowerMeterDeviceListener(this);
    }
    delete requests;
}

bool RingChangeFinish::hold(VelonixPowerMeterDevice* device)
{
    // Any finish held before is dropped first, so a second hold() never leaves two requests or two
    // listener registrations.
    stop();
    serial = UnfinishedRingChange::serialNumber(device);
    // Returns false with nothing held when there is no device, the serial number is 0, or no kept
    // change can be finished here.
    if (device == nullptr || serial == 0 || !changeKept()) {
        return false;
    }
    meter = device;
    ringIn = false;
    heldSlope.reset();
    // Its boxes are shown over the window, whatever page is up.
    requests = new RequestBox(window, device);
    requests->setParent(this);
    connect(requests, &RequestBox::cancelled, this, [this] {
        // The user no longer waits: the window stays, the change as it stands.
        Log::alert(
            "RingChangeFinish the user cancelled the finish of the chainring change: the window stays");
        stop();
        window->closeNotHeld(this);
    });
    if (ConnectionWatchdog* watch = window->meterWatch()) {
        connect(watch, &ConnectionWatchdog::lost, this, [this] {
            if (holding()) {
                // The meter cannot be asked any more; its home page says it was lost.
                stop();
                window->closeNotHeld(this);
            }
        });
    }
    // Set before the first request; every stop() clears it again, including the one after a failed
    // goOn().
    kept->windowFinishes = true;
    if (!goOn()) {
        stop();
        return false;
    }
    Log::alert("RingChangeFinish the window closes once the change to " + String(change.ring) + " has ended");
    return true;
}

void RingChangeFinish::stop()
{
    // Each part is checked before it is undone, so stop() may run twice, or before any hold()
    // succeeded. The device is told to give up the open request before its box goes.
    kept->windowFinishes = false;
    if (ConnectionWatchdog* watch = window->meterWatch()) {
        disconnect(watch, nullptr, this, nullptr);
    }
    if (pageBox) {
        disconnect(pageBox, nullptr, this, nullptr);
        pageBox = nullptr;
    }
    if (requests != nullptr) {
        requests->giveUp();
        requests->deleteLater();
        requests = nullptr;
    }
    if (meter) {
        meter->removePowerMeterDeviceListener(this);
        meter = nullptr;
    }
}

bool RingChangeFinish::goOn()
{
    // Looks for visible, modal busy or message boxes elsewhere in the window; this finish's own
    // box and the one named closeNotPutBackBox do not count.
    for (QDialog* box : window->findChildren<QDialog*>()) {
        const auto* busy = qobject_cast<QProgressDialog*>(box);
        if (!box->isVisible() || !box->isModal() || box == requests->box() ||
            (busy == nullptr && qobject_cast<QMessageBox*>(box) == nullptr) ||
            box->objectName() == "closeNotPutBackBox") {
            continue;
        }
        // A page's request ends first (a ring change under way among them): what it leaves decides. A
        // box the user must answer is answered first: the finish's box never covers it.
        Log::alert("RingChangeFinish waiting for a box of a page: " +
                   String(busy != nullptr ? busy->labelText() : box->windowTitle()));
        // Only the first such box is waited for; any others are found when goOn() runs again after
        // it closes.
        pageBox = box;
        // `gone`: the box is in its destructor (a QWidget no more a QDialog): not touched again.
        auto ended = [this](bool gone) {
            if (gone || pageBox.isNull() || !pageBox->isVisible()) {
                if (!gone && pageBox) {
                    // Cutting every connection of the box here also drops its destroyed signal, so
                    // a box that closed is not handled twice.
                    disconnect(pageBox, nullptr, this, nullptr);
                }
                pageBox = nullptr;
                // Once the page has heard the end of its request, or the answer to its box.
                QTimer::singleShot(0, this, [this] {
                    // Goes on only if still holding, with no new page box taken and no request of
                    // this finish open. goOn() returning false means the change is no longer kept,
                    // and the finish ends whole.
                    if (holding() && pageBox.isNull() && !requests->isOpen() && !goOn()) {
                        end(true);
                    }
                });
            }
        };
        connect(box, &QDialog::finished, this, [ended] { ended(false); });
        connect(box, &QObject::destroyed, this, [ended] { ended(true); });
        return true;
    }
    if (!changeKept()) {
        return false;
    }
    // The listener is removed before it is added, so goOn() running again after a page's box never
    // registers it twice.
    meter->removePowerMeterDeviceListener(this);
    meter->addPowerMeterDeviceListener(this);
    readRing();
    return true;
}

// Fills `change` from the kept records for `serial`. Only a change with a slope above 0 and a ring
// register to compare is finished here.
bool RingChangeFinish::changeKept()
{
    // A change whose slope is still to be worked out from the ring list is offered by the home page
    // at the next connection.
    return kept->find(serial, change) && change.slope > 0.0f && change.hasRegister();
}

void RingChangeFinish::readRing()
{
    Log::alert("RingChangeFinish reading the chainring");
    requests->open(Finishing, "Finishing the change to " + change.ring + "...", kRingRead);
    // asked() follows the query, so the box keeps the ticket of this very ask.
    meter->queryRegister(RingChangeProcedure::kUserChainring, 3);
    requests->asked();
}

void RingChangeFinish::registerReceived(VelonixPowerMeterDevice*, int location, int length,
                                        unsigned char* data)
{
    // Other reads of registers reach this listener too; only the ring read this finish waits for
    // goes on.
    if (location != RingChangeProcedure::kUserChainring || length < 3 || !requests->waits(kRingRead)) {
        return;
    }
    if (UnfinishedRingChange::holdsRing(change, data[0], data[1], data[2], QString())) {
        ringIn = true;
        Log::alert("RingChangeFinish the power meter holds " + String(change.ring) + ", reading its slope");
        requests->next(RequestBox::read(RequestBox::Command::Slope));
        meter->doQuerySlope(false);
        requests->asked();
        return;
    }
    // Every branch below either opens a new request or ends the finish, so the ring read's box
    // closes first.
    requests->close();
    if (UnfinishedRingChange::holdsOldRing(change, data[0], data[1], data[2])) {
        if (change.oldSlope > 0.0f && change.hasOldRegister()) {
            // The ring kept was itself left without its slope: that change is finished instead.
            const UnfinishedRingChange::Change beneath = change.beneath();
            Log::alert("RingChangeFinish the power meter kept " + String(beneath.ring) +
                       ", itself without its slope");
            // The kept record becomes the change beneath, whose ring the meter holds; its slope is
            // then read as after a landed ring.
            kept->keep(serial, beneath, false);
            change = beneath;
            ringIn = true;
            requests->open(Finishing, "Finishing the change to " + change.ring + "...",
                           RequestBox::read(RequestBox::Command::Slope));
            meter->doQuerySlope(false);
            requests->asked();
            return;
        }
        Log::alert("RingChangeFinish the chainring " + String(change.ring) +
                   " never reached the power meter");
        // The old ring with nothing beneath it means the meter measures as before, so the record
        // goes.
        kept->forget(serial);
        end(true);
        return;
    }
    // A ring of neither: which slope belongs to it is the user's to say, at the next connection.
    Log::warning("RingChangeFinish the power meter holds a ring that is neither " + String(change.ring) +
                 " nor the one before it, the change stays kept");
    // The end counts as whole although the record stays kept: the window closes with no message.
    end(true);
}

void RingChangeFinish::slopeReceived(VelonixPowerMeterDevice*, float slope, bool factory)
{
    if (factory || !requests->waits(RequestBox::read(RequestBox::Command::Slope))) {
        return;
    }
    heldSlope = slope;
    if (UnfinishedRingChange::sameSlope(slope, change.slope)) {
        Log::alert("RingChangeFinish the chainring " + String(change.ring) +
                   " and its slope are both in the power meter");
        requests->close();
        kept->forget(serial);
        end(true);
        return;
    }
    // The slope read is recorded with the change before the kept slope is written over it.
    kept->slopeHeld(serial, slope);
    writeSlope();
}

void RingChangeFinish::writeSlope()
{
    // This is a copy, so whatever clampSlope does to it leaves change.slope, and the texts naming
    // it, as kept.
    float slope = change.slope;
    Slope::clampSlope(meter.get(), slope);
    Log::alert("RingChangeFinish setting slope:" + String() + slope);
    requests->next(RequestBox::write(RequestBox::Command::Slope),
                   change.ring + " saved. \nUpdating slope...");
    // Marked as sent before the device is asked, so the record left behind knows a slope may have
    // gone out.
    kept->slopeSent(serial);
    // The write may land unconfirmed: the slope read before it is no longer known to be held.
    heldSlope.reset();
    if (!meter->setSlope(slope, false)) {
        Log::error("RingChangeFinish the power meter's device refused the slope " + String() + slope);
        requests->close();
        end(false);
        return;
    }
    requests->asked();
}

void RingChangeFinish::slopeChanged(VelonixPowerMeterDevice*, bool factory)
{
    if (factory || !requests->waits(RequestBox::write(RequestBox::Command::Slope))) {
        return;
    }
    Log::alert("RingChangeFinish the slope of " + String(change.ring) + " landed, the change is finished");
    requests->close();
    kept->forget(serial);
    end(true);
}

void RingChangeFinish::commandFailed(VelonixPowerMeterDevice*, const PowerMeterRequest& request)
{
    if (!requests->waits(request)) {
        return;
    }
    requests->close();
    end(false);
}

void RingChangeFinish::end(bool whole)
{
    // Built before stop(). A whole end passes no text, and the window closes without a message.
    const QString text = whole ? QString() : notFinishedText();
    stop();
    if (whole) {
        window->closeHeldEnded(this, true);
    } else {
        window->closeHeldEnded(this, false, UnfinishedRingChange::kOfferTitle, text);
    }
}

QString RingChangeFinish::notFinishedText() const
{
    QString text = heldText(true);
    // A record carried only in the session is lost on close, so it gets the lost-file text.
    // Otherwise the kept record waits for the next connection.
    if (kept->carriedOnly(serial)) {
        text += "\n\n" + lostText(1);
    } else {
        text += "\n\nIf Pelotune is closed now, the power meter stays so until the change is finished at its "
                "next connection.";
    }
    return text +
           "\n\nBring the ANT stick closer to the power meter and turn the crank to wake it, then press "
           "Try Again.";
}

QString RingChangeFinish::heldText(bool asked) const
{
    const QString ring = change.ring;
    const QString slope = slopeText(change.slope);
    // There are three cases: ring and slope both read; the ring read or confirmed earlier; or the
    // ring unknown. For example, change.slope 13.0 with 12.50 read gives "...with the slope 12.50,
    // not the slope 13.00...".
    if (ringIn && heldSlope) {
        return "The power meter holds the chainring " + ring + " with the slope " + slopeText(*heldSlope) +
               ", not the slope " + slope + " that goes with that ring: until it has " + slope +
               ", it measures power wrongly.";
    }
    // The slope a look at the change read, while no slope of it went out since.
    const std::optional<float> read = kept->heldSlope(serial);
    if (ringIn || kept->ringConfirmed(serial)) {
        return "The chainring " + ring + " was saved in the power meter, but it did not confirm the slope " +
               slope + " that goes with that ring: " +
               (read ? "it still holds the slope " + slopeText(*read)
                     : QString("it may still hold the slope of the ring before")) +
               ", and with it it measures power wrongly until it has " + slope + ".";
    }
    // `asked` adds that the ring read went unanswered; sayLost() passes false because a lost meter
    // was asked nothing.
    return "The power meter did not confirm the chainring " + ring +
           (asked ? " and did not answer when asked which ring it holds" : "") +
           ". If it holds that ring, it still has " +
           (read ? "the slope " + slopeText(*read) : QString("the slope of the ring before")) +
           ", and with it it measures power wrongly until it has the slope " + slope + ".";
}

QString RingChangeFinish::lostText(int changes) const
{
    // Only a count of exactly 1 takes the singular wording.
    return "The settings file " + QDir::toNativeSeparators(kept->fileName()) +
           (changes == 1
                ? " cannot be written: if Pelotune is closed now, this change is lost, and nothing offers "
                  "to finish it later."
                : " cannot be written: if Pelotune is closed now, these changes are lost, and nothing "
                  "offers to finish them later.");
}

// Writes one text for each kept change carried for a meter other than `connected`, then holds the
// window's close with them. Returns false when there is none.
bool RingChangeFinish::sayLost(unsigned connected)
{
    QStringList held;
    for (unsigned lost : kept->carriedSerials()) {
        // serial, change, ringIn and heldSlope are overwritten for each record so that
        // changeKept() and heldText() work on it. Afterwards they keep the last record's values.
        serial = lost;
        if (lost == connected || !changeKept()) {
            continue;
        }
        // Nothing was read of the meter since it was lost.
        ringIn = false;
        heldSlope.reset();
        held << heldText(false);
        Log::alert("RingChangeFinish the change to " + String(change.ring) +
                   " of a power meter lost ends with the program");
    }
    if (held.isEmpty()) {
        return false;
    }
    const QString text = held.join("\n\n") + "\n\n" + lostText(held.size()) +
                         "\n\nTo finish it, press Keep Window Open and connect to the power meter again.";
    window->closeHeldEnded(this, false, UnfinishedRingChange::kOfferTitle, text, false);
    return true;
}

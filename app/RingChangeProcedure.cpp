#include "app/RingChangeProcedure.h"

#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/Parse.h"
#include "app/RequestBox.h"
#include "app/Slope.h"
#include "core/Log.h"
#include "core/String.h"

#include <QDir>
#include <QWidget>

#include <cmath>
#include <limits>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::PowerMeterCommand;
using vant::device::PowerMeterRequest;

namespace {

// The log carries Latin-1 text.
String text(const QString& value)
{
    return String(value);
}

} // namespace

// ---- The page's defaults ----

QString RingChangeProcedure::Page::ringName(int) const
{
    return QString();
}

QString RingChangeProcedure::Page::ringCode(int) const
{
    return QString();
}

float RingChangeProcedure::Page::ringFactor(int) const
{
    return std::numeric_limits<float>::quiet_NaN();
}

bool RingChangeProcedure::Page::userRing(int&, int&, int&) const
{
    return false;
}

QString RingChangeProcedure::Page::chainringCode(int make, int model) const
{
    // A ring without a maker of its own has the code "00", like its entry in the data file.
    const QString maker = make == 0 ? QString("0") : QString(QChar(make));
    return maker + QString::number(model);
}

RingChangeProcedure::RingChangeProcedure(QWidget* widget, Page& page, RequestBox* requests, int kind,
                                         vant::device::VelonixPowerMeterDevice* device, KeptRingChange& kept)
    : QObject(widget), widget(widget), page(page), requests(requests), kind(kind), device(device), kept(kept)
{
}

RingChangeProcedure::RingChangeProcedure(QWidget* widget, RequestBox* requests, int kind,
                                         vant::device::VelonixPowerMeterDevice* device, KeptRingChange& kept)
    : QObject(widget), widget(widget), page(noList), requests(requests), kind(kind), device(device), kept(kept)
{
}

unsigned RingChangeProcedure::meterSerial() const
{
    return UnfinishedRingChange::serialNumber(device);
}

// ---- The question and the steps ----

void RingChangeProcedure::ask(int entry, const QString& ring, bool other, const QString& text, bool plain)
{
    change.entry = entry;
    change.ring = ring;
    change.other = other;
    askAboutRequest(openBox(QMessageBox::Warning, "Notice", text, QMessageBox::Ok | QMessageBox::Cancel, plain),
                    [this](int result) { confirmed(result); });
}

void RingChangeProcedure::askAboutRequest(QMessageBox* box, const std::function<void(int)>& answered)
{
    change.step = RingChange::Step::Asked;
    change.serial = ++serial;
    question = box;
    const unsigned asked = change.serial;
    connect(box, &QMessageBox::finished, this, [this, asked, answered](int result) {
        // The answer is for the change this box asked about, and only while that change stands.
        if (change.serial != asked || change.step != RingChange::Step::Asked) {
            return;
        }
        question = nullptr;
        answered(result);
    });
}

void RingChangeProcedure::confirmed(int result)
{
    const int index = change.entry;
    if (change.step != RingChange::Step::Asked || result != QMessageBox::Ok || index < 0 ||
        index >= page.ringCount() || page.ringName(index) != change.ring) {
        forget();
        page.selectChainring(page.shownEntry());
        return;
    }
    page.selectChainring(index);
    // A new choice: a half-done change declined before is offered again should this one leave it
    // (nothing written), and is looked at once nothing else is asked.
    kept.declinedRing.clear();
    kept.lookAgain = true;

    const QString code = page.ringCode(index);
    const QString ring = change.ring;
    const Parse::RingRegister chosen = Parse::ringRegister(code, ring);
    const QString refused = unstorable(ring, code, chosen);
    if (!refused.isEmpty()) {
        Log::error("Sensor::velcoriaChainringChange chainring " + text(ring) + " (" + text(code) +
                   ") can't be stored, keeping the current ring");
        refuseRing(refused);
        return;
    }

    int userMake = 0;
    int userModel = 0;
    int userTeeth = 0;
    const bool userRingRead = page.userRing(userMake, userModel, userTeeth);
    if (change.other) {
        // "Other" keeps the slope. A change of another ring kept as cut short is replaced by this
        // one, which leaves nothing to finish once its ring is written; until then the change it
        // replaced stays beneath it, for a meter that keeps that ring.
        UnfinishedRingChange::Change before;
        if (kept.find(meterSerial(), before)) {
            UnfinishedRingChange::Change record;
            record.ring = ring;
            record.make = chosen.make;
            record.model = chosen.model;
            record.teeth = chosen.teeth;
            if (userRingRead) {
                record.oldMake = userMake;
                record.oldModel = userModel;
                record.oldTeeth = userTeeth;
                if (before.hasRegister() && before.make == userMake && before.model == userModel &&
                    before.teeth == userTeeth && before.slope > 0.0f) {
                    record.oldRing = before.ring;
                    record.oldSlope = before.slope;
                } else if (before.oldSlope > 0.0f &&
                           UnfinishedRingChange::holdsOldRing(before, userMake, userModel, userTeeth)) {
                    record.oldRing = before.oldRing;
                    record.oldSlope = before.oldSlope;
                }
            }
            keep(record);
        }
        change.bytes[0] = static_cast<unsigned char>(chosen.make);
        change.bytes[1] = static_cast<unsigned char>(chosen.model);
        change.bytes[2] = static_cast<unsigned char>(chosen.teeth);
        change.slope = 0.0f;
        change.step = RingChange::Step::Ring;
        Log::alert("Sensor::velcoriaChainringChange forcing user chainrings to make:" + String() + chosen.make +
                   " model:" + chosen.model + " teeth:" + chosen.teeth);
        requests->open(kind, "Setting chainring", RequestBox::write(RequestBox::Command::Register, false, kUserChainring));
        device->setRegister(kUserChainring, 3, change.bytes);
        requests->asked();
        return;
    }
    if (!std::isfinite(page.ringFactor(index))) {
        Log::error("Sensor::velcoriaChainringChange chainring " + text(ring) +
                   " has no usable factor, keeping the current ring");
        refuseRing("The chainring data file holds no usable factor for the chainring " + ring +
                   ": no slope can be worked out for it.\n\nYour chainring and slope were not changed. "
                   "Correct the ring's factor in the chainring data file, or choose another ring.");
        return;
    }
    // The slope that goes with the new ring is known before the ring goes out: a ring whose factors
    // give no slope is never written.
    change.bytes[0] = static_cast<unsigned char>(chosen.make);
    change.bytes[1] = static_cast<unsigned char>(chosen.model);
    change.bytes[2] = static_cast<unsigned char>(chosen.teeth);
    change.finish = false;
    if (!page.factoryRingKnown()) {
        Log::alert("Sensor::velcoriaChainringChange querying the factory chainring first");
    }
    workOutSlope("Working out the slope for " + ring + "...");
}

void RingChangeProcedure::workOutSlope(const QString& text)
{
    if (!page.factoryRingKnown()) {
        // The slope is worked out against the factory ring: one never read is no ring the list lacks.
        change.step = RingChange::Step::FactoryRing;
        requests->open(kind, text, RequestBox::read(RequestBox::Command::Register, false, kFactoryChainring));
        device->queryRegister(kFactoryChainring, 3);
        requests->asked();
        return;
    }
    requests->open(kind, text);
    askFactorySlope();
}

void RingChangeProcedure::askFactorySlope()
{
    change.step = change.finish ? RingChange::Step::FinishSlope : RingChange::Step::FactorySlope;
    Log::alert(change.finish ? "Sensor:registerChanged: querying factory slope"
                             : "Sensor::velcoriaChainringChange querying factory slope");
    requests->next(RequestBox::read(RequestBox::Command::Slope, true));
    device->doQuerySlope(true);
    requests->asked();
}

bool RingChangeProcedure::ringSlope(int entry, float factorySlope, float& slope, QString& why) const
{
    const QString ring = page.ringName(entry);
    const float currentFactor = entry >= 0 && entry < page.ringCount() ? page.ringFactor(entry)
                                                                       : std::numeric_limits<float>::quiet_NaN();
    if (!std::isfinite(currentFactor)) {
        why = "The chainring data file holds no usable factor for the chainring " + ring +
              ": no slope can be worked out for it.";
        return false;
    }
    slope = factorySlope;
    const int factoryEntry = page.factoryEntry();
    if (factoryEntry < 0 || factoryEntry >= page.ringCount()) {
        Log::error("Sensor:slopeReceived: velcoria factory chainring not found in velcoria combo box. Slope will "
                   "not change.");
    } else if (!std::isfinite(page.ringFactor(factoryEntry))) {
        Log::error("Sensor:slopeReceived: chainring factors give no slope, keeping the factory slope");
    } else {
        const float factoryFactor = page.ringFactor(factoryEntry);
        slope = factorySlope + (currentFactor - factoryFactor) * factorySlope / factoryFactor;
    }
    if (!std::isfinite(slope) || !Slope::withinMargin(slope)) {
        why = QString::asprintf("The factors of the chainring data file give the chainring %s a slope of "
                                "%.2f, far outside the range of 3.00 to 25.00.",
                                ring.toUtf8().constData(), static_cast<double>(slope));
        return false;
    }
    Slope::clampSlope(device, slope);
    return true;
}

void RingChangeProcedure::refuseRing(const QString& why)
{
    forget();
    if (requests->kind() == kind) {
        requests->close();
    }
    page.showKnownRing();
    openBox(QMessageBox::Warning, "Failed", why, QMessageBox::Ok, true);
}

void RingChangeProcedure::writeUserSlope(float slope)
{
    Log::alert("Sensor:slopeReceived: setting new slope:" + String() + slope);
    kept.slopeSent(meterSerial());
    if (device->setSlope(slope, false)) {
        // Every caller names the slope write to the box first.
        requests->asked();
    } else {
        Log::error("Sensor::writeUserSlope the power meter's device refused the slope " + String() + slope);
        forget();
        if (requests->kind() == kind) {
            requests->close();
        }
        openBox(QMessageBox::Warning, "Failed",
                QString::asprintf("The slope %.2f could not be sent to the power meter.\n\nYour "
                                  "slope was not changed. Set it on the Slope page.",
                                  static_cast<double>(slope)),
                QMessageBox::Ok, true);
    }
}

// ---- The meter's answers ----

void RingChangeProcedure::ringWritten(bool expected, bool waited)
{
    if (expected || change.step != RingChange::Step::Ring || !waited) {
        // A write whose box was cancelled, or another page's: which of the writes asked landed is
        // not told by the confirmation. The meter's ring is read, and a change of this page whose
        // ring landed without its slope is offered at once.
        Log::alert("Sensor::registerChanged no chainring change waits for this write, reading the ring");
        if (landed == RingChange::Landing::Ring) {
            landed = RingChange::Landing::RingCheck;
        }
        checkRingLanded();
        return;
    }
    page.showUserChainring(change.bytes);
    if (change.slope > 0.0f) {
        change.step = RingChange::Step::Slope;
        requests->next(RequestBox::write(RequestBox::Command::Slope), change.ring + " saved. \nUpdating slope...");
        writeUserSlope(change.slope);
        return;
    }
    requests->close();
    // The unknown ring keeps the slope: with its ring written the change is done, and no change
    // before it is left to finish.
    Log::alert("Sensor:registerChanged: " + text(change.ring) + " written, slope will not be changed.");
    kept.forget(meterSerial());
    forget();
}

void RingChangeProcedure::userRingRead(const unsigned char* bytes, bool expected)
{
    if (expected && landed == RingChange::Landing::RingCheck) {
        const RingChange& cut = landingChange;
        ringLanded(bytes[0] == cut.bytes[0] && bytes[1] == cut.bytes[1] && bytes[2] == cut.bytes[2]);
    }
}

void RingChangeProcedure::factoryRingRead(bool waited)
{
    if (change.step == RingChange::Step::FactoryRing && waited) {
        // The ring change waited for the factory ring to work out its slope.
        askFactorySlope();
    }
}

bool RingChangeProcedure::slopeRead(float slope, bool factory, bool waited)
{
    if (!factory && change.step == RingChange::Step::UnfinishedSlope) {
        // Only the change looked at when the user slope was asked for, as it was kept then: a change
        // kept since (a ring chosen meanwhile) is another one.
        const RingChange check = change;
        forget();
        kept.lookAgain = false;
        UnfinishedRingChange::Change record;
        if (!kept.find(meterSerial(), record) || record.ring != check.ring || record.slope != check.slope ||
            (record.hasRegister() && (record.make != check.bytes[0] || record.model != check.bytes[1] ||
                                      record.teeth != check.bytes[2]))) {
            Log::alert("Sensor::checkUnfinishedRingChange the change kept is no longer the one looked at");
            return true;
        }
        if (UnfinishedRingChange::sameSlope(slope, record.slope)) {
            Log::alert("Sensor::checkUnfinishedRingChange chainring " + text(record.ring) + " and its slope " +
                       String() + record.slope + " are both in the power meter, nothing to finish");
            kept.forget(meterSerial());
        } else {
            // The slope the meter measures with until it has the change's: its boxes name it.
            kept.slopeHeld(meterSerial(), slope);
            offer(record.ring, record.slope, check.look);
        }
        return true;
    }
    if (!factory) {
        Log::alert("Sensor:slopeReceived: slope will not be changed.");
        return false;
    }
    const bool ring = waited && change.step == RingChange::Step::FactorySlope;
    const bool finish = waited && change.step == RingChange::Step::FinishSlope;
    if (!ring && !finish) {
        // Asked by another page, or for a change given up: nothing of this page waits for it.
        Log::alert("Sensor:slopeReceived: no chainring change waits for the factory slope, slope will not "
                   "be changed.");
        return false;
    }
    const int entry = change.entry;
    if (entry < 0 || entry >= page.ringCount() || page.ringName(entry) != change.ring) {
        Log::error("Sensor:slopeReceived: the chainring " + text(change.ring) +
                   " is no longer in the list, nothing is written");
        forget();
        requests->close();
        return true;
    }
    float newSlope = 0.0f;
    QString why;
    if (ring) {
        // The ring chosen in the list goes out only with a slope that belongs to it.
        if (!ringSlope(entry, slope, newSlope, why)) {
            Log::error("Sensor:slopeReceived: the chainring factors give no slope, keeping the current ring");
            refuseRing(why + "\n\nYour chainring and slope were not changed. Correct the ring's factor in "
                             "the chainring data file, or choose another ring.");
            return true;
        }
        change.slope = newSlope;
        UnfinishedRingChange::Change record = change.record();
        int userMake = 0;
        int userModel = 0;
        int userTeeth = 0;
        if (page.userRing(userMake, userModel, userTeeth)) {
            record.oldMake = userMake;
            record.oldModel = userModel;
            record.oldTeeth = userTeeth;
        }
        // Kept before the ring goes out: the meter may take the ring and be lost before anything
        // confirms it, and until its slope lands the change is half done.
        keep(record);
        change.step = RingChange::Step::Ring;
        Log::alert("Sensor::velcoriaChainringChange forcing user chainrings to make:" + String() + record.make +
                   " model:" + record.model + " teeth:" + record.teeth);
        requests->next(RequestBox::write(RequestBox::Command::Register, false, kUserChainring), "Setting chainring");
        device->setRegister(kUserChainring, 3, change.bytes);
        requests->asked();
        return true;
    }

    // A change cut short whose slope is worked out afresh, for the ring it wrote.
    if (!ringSlope(entry, slope, newSlope, why)) {
        Log::error("Sensor:slopeReceived: the chainring factors give no slope, none is written");
        forget();
        requests->close();
        kept.forget(meterSerial());
        openBox(QMessageBox::Warning, "Failed",
                why + "\n\nNo slope was written. Set the slope on the Slope page "
                      "(\"Calibrate Slope\").",
                QMessageBox::Ok, true);
        return true;
    }
    kept.keepSlope(meterSerial(), newSlope);
    change.slope = newSlope;
    change.step = RingChange::Step::Slope;
    requests->next(RequestBox::write(RequestBox::Command::Slope));
    writeUserSlope(newSlope);
    return true;
}

void RingChangeProcedure::slopeWritten(bool factory, bool expected, bool waited)
{
    if (expected && landed == RingChange::Landing::Slope) {
        // The slope write whose box was cancelled landed: the change is finished.
        Log::alert("Sensor:slopeChanged: the slope of the chainring change cut short landed");
        clearLanding();
        kept.forget(meterSerial());
        return;
    }
    if (factory || change.step != RingChange::Step::Slope || !waited) {
        // Another page's write, or one of a change given up: whether a change is finished is told by
        // the meter's ring and slope at its next connection.
        return;
    }
    forget();
    requests->close();
    kept.forget(meterSerial());
}

QString RingChangeProcedure::keptOnlyText() const
{
    if (!kept.carriedOnly(meterSerial())) {
        return QString();
    }
    return "\n\nThe settings file " + QDir::toNativeSeparators(kept.fileName()) +
           " cannot be written: Pelotune keeps this change only until it closes.";
}

bool RingChangeProcedure::keep(const UnfinishedRingChange::Change& record, bool fresh)
{
    if (kept.keep(meterSerial(), record, fresh)) {
        return true;
    }
    // The program finishes a change cut short while it runs, the meter found again too; only a
    // restart will not know of it.
    Log::error("Sensor::rememberChange the settings file " + text(kept.fileName()) +
               " can't be written, the change to " + text(record.ring) + " is kept while the program runs");
    return false;
}

bool RingChangeProcedure::restoreChangeBeneath(const UnfinishedRingChange::Change& record)
{
    if (record.oldSlope <= 0.0f || !record.hasOldRegister()) {
        return false;
    }
    const UnfinishedRingChange::Change beneath = record.beneath();
    Log::alert("Sensor::restoreChangeBeneath the power meter kept " + text(beneath.ring) +
               ", itself without its slope");
    keep(beneath, false);
    return true;
}

void RingChangeProcedure::clearLanding()
{
    landed = RingChange::Landing::None;
    landingChange = RingChange();
}

void RingChangeProcedure::forget()
{
    if (change.step == RingChange::Step::UnfinishedSlope || (change.step == RingChange::Step::Asked && change.offer)) {
        // A look at a half-done change, or the offer to finish it, given up unanswered (a ring chosen
        // meanwhile, the page left): looked at again once nothing else is asked.
        kept.lookAgain = true;
    }
    change = RingChange();
    if (!question.isNull()) {
        QMessageBox* box = question;
        question = nullptr;
        box->close();
    }
}

void RingChangeProcedure::giveUp()
{
    if (landed != RingChange::Landing::None) {
        // Whether its step landed is read at the next verification.
        kept.lookAgain = true;
    }
    clearLanding();
}

void RingChangeProcedure::lookLater()
{
    clearLanding();
    kept.lookAgain = true;
}

// ---- Failures and Cancel ----

void RingChangeProcedure::stepFailed(const PowerMeterRequest& request)
{
    tellStepFailed(request);
    ringStepCutShort(request);
}

void RingChangeProcedure::cutWriteFailed(const PowerMeterRequest& request)
{
    if (underWay() || asking()) {
        // A ring chosen since goes on; what landed is looked at once it has ended.
        Log::alert("Sensor::commandFailed a step of a change cut short failed, looked at after "
                   "the change under way");
        if (request.command == PowerMeterCommand::Register) {
            page.ringUnsure();
        }
        lookLater();
        return;
    }
    ringStepCutShort(request);
}

void RingChangeProcedure::readBackFailed(const PowerMeterRequest& request, bool ringRead)
{
    if (ringRead) {
        if (landed == RingChange::Landing::RingCheck) {
            lookLater();
        }
    } else if (request.command == PowerMeterCommand::Slope && change.step == RingChange::Step::UnfinishedSlope) {
        forget();
        kept.lookAgain = true;
    }
}

void RingChangeProcedure::tellFailed(const PowerMeterRequest& request, const QString& text)
{
    const bool write = !request.read && request.command != PowerMeterCommand::Calibration;
    Log::warning("Sensor::tellFailed command:" + String() + static_cast<int>(request.command) +
                 " read:" + request.read);
    openBox(QMessageBox::Warning, write ? RequestBox::kNotConfirmedTitle : RequestBox::kNoAnswerTitle, text,
            QMessageBox::Ok, true);
}

void RingChangeProcedure::tellStepFailed(const PowerMeterRequest& failed)
{
    if (failed.read) {
        tellFailed(failed, "The power meter did not answer, so the chainring was not changed. Bring the ANT "
                           "stick closer to the power meter and turn the crank to wake it, then choose the "
                           "ring again.");
    } else if (failed.command == PowerMeterCommand::Register) {
        tellFailed(failed, "The power meter did not confirm the chainring " + change.ring +
                               ", so it may not have been saved.\n\nBring the ANT stick closer to the power "
                               "meter and turn the crank to wake it: Pelotune then reads its ring, and offers "
                               "to finish the change if the ring was saved without its slope." +
                               keptOnlyText());
    } else {
        tellFailed(failed, slopeUnansweredText(change.ring, change.slope));
    }
}

void RingChangeProcedure::cancelled(const std::optional<PowerMeterRequest>& waited, bool gone)
{
    const RingChange cut = change;
    forget();
    if (waited->read) {
        // Nothing was written: the list shows the meter's ring again.
        Log::alert("Sensor::requestCancelled the chainring change ends before anything was written");
        page.showKnownRing();
        return;
    }
    const bool ringWrite = waited->command == PowerMeterCommand::Register;
    if (gone) {
        if (ringWrite) {
            // The ring never went out: the meter's ring and slope still belong together, unless the
            // ring it keeps was itself left without its slope (looked at once nothing else is asked).
            Log::alert("Sensor::requestCancelled the chainring write never went out, forgetting the change");
            UnfinishedRingChange::Change record;
            if (kept.find(meterSerial(), record) && record.ring == cut.ring && restoreChangeBeneath(record)) {
                kept.lookAgain = true;
            } else {
                kept.forget(meterSerial());
            }
            page.showKnownRing();
        } else {
            // The ring is in, its slope never went out.
            offer(cut.ring, cut.slope);
        }
        return;
    }
    // It may still land: what the meter holds is known once it has ended.
    Log::alert("Sensor::requestCancelled a step of the chainring change may still land");
    landed = ringWrite ? RingChange::Landing::Ring : RingChange::Landing::Slope;
    landingChange = cut;
    if (ringWrite) {
        // Until it has ended, the ring the meter holds is not known: a choice made meanwhile reads it.
        page.ringUnknown();
    }
    requests->expect(*waited);
}

void RingChangeProcedure::ringStepCutShort(const PowerMeterRequest& failed)
{
    const RingChange cut = landed != RingChange::Landing::None ? landingChange : change;
    clearLanding();
    forget();
    if (requests->kind() == kind) {
        requests->close();
    }
    if (failed.read) {
        // Nothing was written: the list shows the meter's ring again.
        page.showKnownRing();
        return;
    }
    if (failed.command == PowerMeterCommand::Register) {
        // The ring may or may not have landed: the meter's ring tells.
        landed = RingChange::Landing::RingCheck;
        landingChange = cut;
        checkRingLanded();
        return;
    }
    // The slope may or may not have landed: the meter's slope tells, against the change kept.
    Log::alert("Sensor::ringStepCutShort reading the user slope");
    change = cut;
    change.step = RingChange::Step::UnfinishedSlope;
    change.serial = ++serial;
    requests->expect(RequestBox::read(RequestBox::Command::Slope, false));
    device->doQuerySlope(false);
    requests->asked();
}

void RingChangeProcedure::checkRingLanded()
{
    page.ringUnknown();
    requests->expect(RequestBox::read(RequestBox::Command::Register, false, kUserChainring));
    device->queryRegister(kUserChainring, 3);
    requests->asked();
}

void RingChangeProcedure::ringLanded(bool landedNow)
{
    const RingChange cut = landingChange;
    clearLanding();
    UnfinishedRingChange::Change record;
    if (!kept.find(meterSerial(), record) || record.ring != cut.ring) {
        return;
    }
    if (!landedNow) {
        // The meter kept its ring: its ring and slope still belong together, unless that ring was
        // itself left without its slope.
        Log::alert("Sensor::ringLanded chainring " + text(cut.ring) + " never reached the power meter");
        if (restoreChangeBeneath(record)) {
            look();
            return;
        }
        kept.forget(meterSerial());
        return;
    }
    if (cut.other || record.slope <= 0.0f) {
        // A ring that keeps the slope: with its ring in, nothing is left to finish.
        kept.forget(meterSerial());
        return;
    }
    offer(cut.ring, record.slope);
}

// ---- The look at a change kept, and the offer ----

void RingChangeProcedure::look()
{
    const unsigned meter = meterSerial();
    UnfinishedRingChange::Change record;
    kept.lookAgain = false;
    if (!kept.find(meter, record)) {
        return;
    }
    if (underWay() || asking()) {
        // A ring chosen meanwhile: its change goes first, the look comes after it.
        kept.lookAgain = true;
        return;
    }
    int userMake = 0;
    int userModel = 0;
    int userTeeth = 0;
    if (!page.userRing(userMake, userModel, userTeeth) || !page.ringShown()) {
        // The ring was not read (the meter did not answer in time): looked at once it answers.
        Log::warning("Sensor::checkUnfinishedRingChange chainring not read, the change to " + text(record.ring) +
                     " is looked at once the power meter answers");
        kept.lookAgain = true;
        return;
    }
    const int shownEntry = page.shownEntry();
    const QString shown = shownEntry >= 0 && shownEntry < page.ringCount() ? page.ringName(shownEntry) : QString();
    switch (RingChange::judge(record, userMake, userModel, userTeeth, shown, kept.slopeMayHaveLanded(meter))) {
    case RingChange::Verdict::ForeignRing:
        // Another ring was mounted or written meanwhile: neither the old slope nor the new one is
        // known to belong to it. The change stays kept until the user sets ring and slope; said once
        // a connection.
        Log::warning("Sensor::checkUnfinishedRingChange the power meter holds a ring that is neither "
                     "the old one nor " +
                     text(record.ring));
        if (foreignRingSaid) {
            return;
        }
        foreignRingSaid = true;
        openBox(QMessageBox::Warning, UnfinishedRingChange::kOfferTitle,
                "The change to the chainring " + record.ring +
                    " was cut short, and the power meter now holds a ring that is neither that "
                    "ring nor the one before it (" +
                    page.chainringCode(userMake, userModel) + ", " + QString::number(userTeeth) +
                    " teeth).\n\nChoose the mounted ring in the KV7 list, then check the slope "
                    "on the Slope page.",
                QMessageBox::Ok, true);
        return;
    case RingChange::Verdict::Done:
        // The unknown ring keeps the slope the meter has: with the ring in, nothing is left to finish.
        Log::alert("Sensor::checkUnfinishedRingChange chainring " + text(record.ring) +
                   " is in the power meter and keeps its slope, nothing to finish");
        kept.forget(meter);
        return;
    case RingChange::Verdict::NeverLanded:
        // The ring write never landed: the meter's ring and slope still belong together, unless the
        // ring it kept was itself left without its slope.
        Log::alert("Sensor::checkUnfinishedRingChange chainring " + text(record.ring) +
                   " never reached the power meter, forgetting the change");
        if (restoreChangeBeneath(record)) {
            look();
            return;
        }
        kept.forget(meter);
        return;
    case RingChange::Verdict::ReadSlope:
        // The new slope may have landed without its confirmation: the meter's own tells.
        Log::alert("Sensor::checkUnfinishedRingChange reading the user slope");
        forget();
        change.step = RingChange::Step::UnfinishedSlope;
        change.ring = record.ring;
        change.slope = record.slope;
        if (record.hasRegister()) {
            change.bytes[0] = static_cast<unsigned char>(record.make);
            change.bytes[1] = static_cast<unsigned char>(record.model);
            change.bytes[2] = static_cast<unsigned char>(record.teeth);
        }
        change.serial = ++serial;
        change.look = true;
        requests->expect(RequestBox::read(RequestBox::Command::Slope, false));
        device->doQuerySlope(false);
        requests->asked();
        return;
    case RingChange::Verdict::Offer:
        offer(record.ring, record.slope, true);
        return;
    }
}

void RingChangeProcedure::offer(const QString& ring, float slope, bool again)
{
    if (again && kept.declinedRing == ring && kept.declinedSlope == slope) {
        Log::alert("Sensor::offerUnfinishedRingChange declined in this connection, not offered again");
        return;
    }
    if (kept.offerBlocked()) {
        // Offered on another page already, or finished by the window's close: one offer of a change
        // at a time.
        Log::alert("Sensor::offerUnfinishedRingChange offered already");
        kept.lookAgain = true;
        return;
    }
    kept.declinedRing.clear();
    Log::warning("Sensor::offerUnfinishedRingChange chainring " + text(ring) + " written, its slope " + String() +
                 slope + " not");
    forget();
    QMessageBox* box =
        openBox(QMessageBox::Warning, UnfinishedRingChange::kOfferTitle,
                UnfinishedRingChange::offerText(ring, kept.heldSlope(meterSerial())) + keptOnlyText(),
                QMessageBox::Ok | QMessageBox::Cancel, true);
    kept.offerUp = box;
    // The meter holds the ring of the change: the list shows it.
    change.entry = page.shownEntry();
    change.ring = page.ringName(change.entry);
    change.slope = slope;
    askAboutRequest(box, [this](int result) {
        change.offer = false;
        if (result != QMessageBox::Ok) {
            // Not now: the change stays kept, and is offered again at the next connection, or once
            // another step of it is cut short.
            kept.declinedRing = change.ring;
            kept.declinedSlope = change.slope;
            forget();
            return;
        }
        if (change.slope > 0.0f) {
            float written = change.slope;
            Slope::clampSlope(device, written);
            Log::alert("Sensor::offerUnfinishedRingChange setting slope:" + String() + written);
            change.step = RingChange::Step::Slope;
            requests->open(kind, "Setting slope...", RequestBox::write(RequestBox::Command::Slope));
            writeUserSlope(written);
        } else {
            // Worked out from the factory slope for the ring the change wrote, as after a ring change.
            change.finish = true;
            workOutSlope(change.ring + " saved. \nUpdating slope...");
        }
    });
    change.offer = true;
}

QMessageBox* RingChangeProcedure::openBox(QMessageBox::Icon icon, const QString& title, const QString& message,
                                          QMessageBox::StandardButtons buttons, bool plain)
{
    return RequestBox::openBox(widget, icon, title, message, buttons, true, plain);
}

// ---- The change as a page without a ring list makes it ----

QString RingChangeProcedure::unstorable(const QString& ring, const QString& code, const Parse::RingRegister& chosen)
{
    if (!chosen.teethFit || chosen.teeth > 255) {
        return "The chainring " + ring +
               " has no teeth count that the power meter can store: its name must be \"Z-Mesh \" "
               "followed by two digits and \"T\".\n\nYour chainring was not changed. Correct the "
               "ring's name in the chainring data file, or choose another ring.";
    }
    if (!chosen.codeFits || chosen.model < 0 || chosen.model > 255) {
        // A byte can't hold it: writing it would store another ring than the one chosen.
        return "The chainring " + ring + " has a code (" + code +
               ") that the power meter can't store.\n\nYour chainring was not changed. Correct the "
               "ring's code in the chainring data file, or choose another ring.";
    }
    return QString();
}

RingChangeProcedure::Checked RingChangeProcedure::ringChecked(const QString& ring, bool landedNow,
                                                              const std::function<void(float)>& finish)
{
    const unsigned meter = meterSerial();
    UnfinishedRingChange::Change record;
    if (!kept.find(meter, record) || record.ring != ring) {
        return Checked::NotKept;
    }
    if (!landedNow) {
        // The ring never landed: the meter's ring and slope still belong together.
        Log::alert("Tables::ringChecked the power meter kept its ring, forgetting the change");
        kept.forget(meter);
        return Checked::NeverLanded;
    }
    if (record.slope <= 0.0f) {
        // A ring that keeps the slope: with its ring in, nothing is left to finish.
        kept.forget(meter);
        return Checked::KeepsSlope;
    }
    Log::warning("Tables::ringChecked chainring " + text(ring) + " written, its slope not");
    offerToFinish(ring, record.slope, UnfinishedRingChange::offerText(ring, kept.heldSlope(meter)), finish);
    return Checked::Offered;
}

QString RingChangeProcedure::slopeGoesOut(float slope)
{
    // A slope the user chose for the ring mounted ends a ring change kept as unfinished, unless it is
    // that change's own slope (handed over by the chainring tables).
    const unsigned meter = meterSerial();
    UnfinishedRingChange::Change record;
    QString ring;
    if (kept.find(meter, record) && !UnfinishedRingChange::sameSlope(slope, record.slope)) {
        Log::alert("Slope::setSlope a slope of the user's own ends the unfinished change to " + text(record.ring));
        kept.forget(meter);
    } else if (kept.awaitsSlope(meter, slope, record)) {
        ring = record.ring;
    }
    kept.slopeSent(meter);
    return ring;
}

bool RingChangeProcedure::slopeNotConfirmed(const QString& ring, float slope, const std::function<void(float)>& finish)
{
    UnfinishedRingChange::Change record;
    if (ring.isEmpty() || !kept.awaitsSlope(meterSerial(), slope, record) || record.ring != ring) {
        return false;
    }
    Log::warning("Slope::offerToFinish chainring " + text(record.ring) + " saved, its slope " + String() +
                 record.slope + " not confirmed");
    return offerToFinish(
        record.ring, record.slope,
        KeptRingChange::slopeNotConfirmedText(record.ring, record.slope, true, kept.heldSlope(meterSerial())),
        finish);
}

bool RingChangeProcedure::slopeUnanswered(const QString& ring, float slope)
{
    UnfinishedRingChange::Change record;
    if (ring.isEmpty() || !kept.awaitsSlope(meterSerial(), slope, record) || record.ring != ring) {
        return false;
    }
    // A finish offered now would go out to a meter that does not answer: it is offered once the
    // meter answers, from its ring and slope read again.
    Log::warning("Slope::slopeUnanswered chainring " + text(record.ring) + " saved, its slope " + String() +
                 record.slope + " not confirmed, offered once the power meter answers");
    kept.lookAgain = true;
    unansweredSlopeSaid = true;
    openBox(QMessageBox::Warning, RequestBox::kNotConfirmedTitle,
            slopeUnansweredText(record.ring, record.slope), QMessageBox::Ok, true);
    return true;
}

QString RingChangeProcedure::slopeUnansweredText(const QString& ring, float slope) const
{
    return KeptRingChange::slopeNotConfirmedText(ring, slope, false) +
           "\n\nBring the ANT stick closer to the power meter and turn the crank to wake it: Pelotune then "
           "reads its slope, and offers to finish the change." +
           keptOnlyText();
}

bool RingChangeProcedure::offerToFinish(const QString& ring, float slope, const QString& words,
                                        const std::function<void(float)>& finish)
{
    if (kept.offerBlocked()) {
        // Offered on another page already, or finished by the window's close: one offer of a change
        // at a time.
        Log::alert("RingChangeProcedure::offerToFinish offered already");
        return false;
    }
    QMessageBox* box = openBox(QMessageBox::Warning, UnfinishedRingChange::kOfferTitle, words + keptOnlyText(),
                               QMessageBox::Ok | QMessageBox::Cancel, true);
    kept.offerUp = box;
    connect(box, &QMessageBox::finished, this, [this, ring, slope, finish](int result) {
        UnfinishedRingChange::Change still;
        if (result != QMessageBox::Ok) {
            kept.declinedRing = ring;
            kept.declinedSlope = slope;
        }
        if (result != QMessageBox::Ok || !kept.awaitsSlope(meterSerial(), slope, still) || still.ring != ring) {
            // Not now, or ended meanwhile: a change still kept is offered again by the home page.
            return;
        }
        finish(slope);
    });
    return true;
}

bool RingChangeProcedure::changeKept() const
{
    UnfinishedRingChange::Change record;
    return kept.find(meterSerial(), record);
}

void RingChangeProcedure::lookAt(const unsigned char* bytes, float slope, const std::function<void(float)>& finish)
{
    const unsigned meter = meterSerial();
    UnfinishedRingChange::Change record;
    if (!kept.find(meter, record) || !record.hasRegister() || kept.offerBlocked()) {
        return;
    }
    switch (RingChange::judge(record, bytes[0], bytes[1], bytes[2], QString(), kept.slopeMayHaveLanded(meter))) {
    case RingChange::Verdict::ForeignRing:
        return;
    case RingChange::Verdict::Done:
        kept.forget(meter);
        return;
    case RingChange::Verdict::NeverLanded:
        if (record.oldSlope <= 0.0f) {
            Log::alert("RingChangeProcedure::lookAt chainring " + text(record.ring) +
                       " never reached the power meter, forgetting the change");
            kept.forget(meter);
        }
        return;
    case RingChange::Verdict::ReadSlope:
        if (UnfinishedRingChange::sameSlope(slope, record.slope)) {
            Log::alert("RingChangeProcedure::lookAt chainring " + text(record.ring) + " and its slope are both in "
                       "the power meter, nothing to finish");
            kept.forget(meter);
            return;
        }
        kept.slopeHeld(meter, slope);
        break;
    case RingChange::Verdict::Offer:
        break;
    }
    if (record.slope <= 0.0f || (kept.declinedRing == record.ring && kept.declinedSlope == record.slope)) {
        // A slope still to be worked out from the ring list, or declined in this connection.
        return;
    }
    Log::warning("RingChangeProcedure::lookAt chainring " + text(record.ring) + " in the power meter, its slope " +
                 String() + record.slope + " not");
    kept.lookAgain = false;
    // Offered in the words of the slope said unconfirmed before, where this page said it.
    const QString words =
        unansweredSlopeSaid
            ? KeptRingChange::slopeNotConfirmedText(record.ring, record.slope, true, kept.heldSlope(meter))
            : UnfinishedRingChange::offerText(record.ring, kept.heldSlope(meter));
    if (offerToFinish(record.ring, record.slope, words, finish)) {
        unansweredSlopeSaid = false;
    }
}

/*
 * Keeps each meter's half-done ring change in the settings file when the file takes it, and
 * otherwise in the carried map. Per-meter sets follow the slope's progress (not sent, sent) and
 * hold the slope last read from the meter. keep() starts a meter's state over, slopeSent() and
 * slopeHeld() move it on, and forget() ends it.
 */
#include "app/KeptRingChange.h"

bool KeptRingChange::keep(unsigned serial, const UnfinishedRingChange::Change& change, bool fresh)
{
    // A carried copy would shadow the file's new record in find(), so it is removed even when the
    // file takes the change.
    carried.remove(serial);
    slopeGoneOut.remove(serial);
    held.remove(serial);
    if (fresh) {
        slopeNotSent.insert(serial);
    } else {
        slopeNotSent.remove(serial);
    }
    if (file.remember(serial, change)) {
        return true;
    }
    carried.insert(serial, change);
    return false;
}

void KeptRingChange::slopeSent(unsigned serial)
{
    slopeNotSent.remove(serial);
    slopeGoneOut.insert(serial);
    // It may land: what the meter holds is no longer known.
    held.remove(serial);
}

std::optional<float> KeptRingChange::heldSlope(unsigned serial) const
{
    const auto found = held.constFind(serial);
    if (found == held.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

void KeptRingChange::keepSlope(unsigned serial, float slope)
{
    file.rememberSlope(serial, slope);
    auto found = carried.find(serial);
    if (found != carried.end()) {
        found->slope = slope;
    }
}

void KeptRingChange::forget(unsigned serial)
{
    file.forget(serial);
    carried.remove(serial);
    slopeNotSent.remove(serial);
    slopeGoneOut.remove(serial);
    held.remove(serial);
    // Ending a change also drops a pending second look at the meter.
    lookAgain = false;
}

bool KeptRingChange::find(unsigned serial, UnfinishedRingChange::Change& change) const
{
    // A record the file could not take is newer than whatever the file still holds.
    const auto found = carried.constFind(serial);
    if (found != carried.constEnd()) {
        change = *found;
        return true;
    }
    return file.find(serial, change);
}

bool KeptRingChange::awaitsSlope(unsigned serial, float slope, UnfinishedRingChange::Change& change) const
{
    // A record whose slope is 0 or below never awaits a slope.
    return find(serial, change) && change.slope > 0.0f && UnfinishedRingChange::sameSlope(slope, change.slope);
}

QString KeptRingChange::slopeNotConfirmedText(const QString& ring, float slope, bool offer,
                                              std::optional<float> held)
{
    // %.2f rounds the slope, so 1.236 reads 1.24.
    QString text =
        QString::asprintf("The chainring %s was saved, but the power meter did not confirm its slope "
                          "%.2f: until it has that slope, the power meter measures wrongly",
                          ring.toUtf8().constData(), static_cast<double>(slope));
    text += UnfinishedRingChange::withHeldSlope(held) + ".";
    if (offer) {
        text += "\n\nFinish the change now?";
    }
    return text;
}

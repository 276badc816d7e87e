#include "app/KeptRingChange.h"

bool KeptRingChange::keep(unsigned serial, const UnfinishedRingChange::Change& change)
{
    carried.reset();
    if (file.remember(serial, change)) {
        return true;
    }
    carried = change;
    carriedSerial = serial;
    return false;
}

void KeptRingChange::keepSlope(unsigned serial, float slope)
{
    file.rememberSlope(serial, slope);
    if (carried && carriedSerial == serial) {
        carried->slope = slope;
    }
}

void KeptRingChange::forget(unsigned serial)
{
    file.forget(serial);
    if (carriedSerial == serial) {
        carried.reset();
    }
    lookAgain = false;
}

bool KeptRingChange::find(unsigned serial, UnfinishedRingChange::Change& change) const
{
    // A record the file could not take is newer than whatever the file still holds.
    if (carried && carriedSerial == serial) {
        change = *carried;
        return true;
    }
    return file.find(serial, change);
}

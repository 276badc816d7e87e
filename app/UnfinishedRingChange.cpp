#include "app/UnfinishedRingChange.h"

#include "ant/babel/SportData.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/Slope.h"

#include <QSettings>

#include <cmath>

using vbabel::data::Field;

namespace {

// The keys of one change. "ring" and "slope" are read by every version; the register bytes came
// later, each key on its own so that an earlier version reading the file finds what it knows.
QString group(unsigned serial)
{
    return "unfinishedRingChange/" + QString::number(serial);
}

float storedSlope(float slope)
{
    return std::isfinite(slope) && slope > 0.0f ? slope : 0.0f;
}

// A register byte as stored; -1 when it is missing or no byte.
int storedByte(const QSettings& settings, const QString& key)
{
    if (!settings.contains(key)) {
        return -1;
    }
    bool number = false;
    const int value = settings.value(key).toInt(&number);
    return number && value >= 0 && value <= 255 ? value : -1;
}

// The register's encoding of a slope: slope x 65536, truncated, as the meter's device writes it; -1
// for a slope three bytes can't hold.
long registerValue(float slope)
{
    if (!std::isfinite(slope) || slope < 0.0f || slope >= 256.0f) {
        return -1;
    }
    return static_cast<long>(slope * 65536.0f);
}

} // namespace

UnfinishedRingChange::UnfinishedRingChange(const QString& dataFolder) : file(dataFolder + "/settings.ini") {}

unsigned UnfinishedRingChange::serialNumber(vant::device::VelonixPowerMeterDevice* device)
{
    int serial = 0;
    if (device == nullptr || !device->sportData ||
        !device->sportData->getField(&serial, Field::SerialNumber)) {
        return 0;
    }
    return static_cast<unsigned>(serial);
}

bool UnfinishedRingChange::remember(unsigned serial, const Change& change)
{
    if (serial == 0) {
        return true;
    }
    QSettings settings(file, QSettings::IniFormat);
    // A change kept before is replaced whole: no byte of it may stay with the new ring.
    settings.remove(group(serial));
    settings.setValue(group(serial) + "/ring", change.ring);
    settings.setValue(group(serial) + "/slope", storedSlope(change.slope));
    if (change.hasRegister()) {
        settings.setValue(group(serial) + "/make", change.make);
        settings.setValue(group(serial) + "/model", change.model);
        settings.setValue(group(serial) + "/teeth", change.teeth);
    }
    if (change.hasOldRegister()) {
        settings.setValue(group(serial) + "/oldMake", change.oldMake);
        settings.setValue(group(serial) + "/oldModel", change.oldModel);
        settings.setValue(group(serial) + "/oldTeeth", change.oldTeeth);
    }
    if (change.oldSlope > 0.0f) {
        settings.setValue(group(serial) + "/oldRing", change.oldRing);
        settings.setValue(group(serial) + "/oldSlope", storedSlope(change.oldSlope));
    }
    settings.sync();
    // Judged by the write: a file Qt could not wholly parse (a byte order mark, a line without "=")
    // reports a format error, yet is written. Only an access error, or a record that does not read
    // back as written, is a change not kept.
    if (settings.status() == QSettings::AccessError) {
        return false;
    }
    const QSettings written(file, QSettings::IniFormat);
    Change back;
    back.ring = written.value(group(serial) + "/ring").toString();
    if (!written.contains(group(serial) + "/ring") || back.ring != change.ring ||
        written.value(group(serial) + "/slope").toFloat() != storedSlope(change.slope)) {
        return false;
    }
    return !change.hasRegister() || (storedByte(written, group(serial) + "/make") == change.make &&
                                     storedByte(written, group(serial) + "/model") == change.model &&
                                     storedByte(written, group(serial) + "/teeth") == change.teeth);
}

void UnfinishedRingChange::rememberSlope(unsigned serial, float slope)
{
    if (serial == 0) {
        return;
    }
    QSettings settings(file, QSettings::IniFormat);
    if (settings.contains(group(serial) + "/ring")) {
        settings.setValue(group(serial) + "/slope", storedSlope(slope));
        settings.sync();
    }
}

void UnfinishedRingChange::forget(unsigned serial)
{
    if (serial == 0) {
        return;
    }
    QSettings settings(file, QSettings::IniFormat);
    if (settings.contains(group(serial) + "/ring")) {
        settings.remove(group(serial));
        settings.sync();
    }
}

bool UnfinishedRingChange::find(unsigned serial, Change& change) const
{
    if (serial == 0) {
        return false;
    }
    QSettings settings(file, QSettings::IniFormat);
    if (!settings.contains(group(serial) + "/ring")) {
        return false;
    }
    change = Change();
    change.ring = settings.value(group(serial) + "/ring").toString();
    bool number = false;
    const float slope = settings.value(group(serial) + "/slope").toFloat(&number);
    // A slope no page would write (a damaged or hand-edited file) is worked out afresh instead.
    change.slope = number && Slope::inRange(slope) ? slope : 0.0f;
    change.make = storedByte(settings, group(serial) + "/make");
    change.model = storedByte(settings, group(serial) + "/model");
    change.teeth = storedByte(settings, group(serial) + "/teeth");
    if (!change.hasRegister()) {
        change.make = change.model = change.teeth = -1;
    }
    change.oldMake = storedByte(settings, group(serial) + "/oldMake");
    change.oldModel = storedByte(settings, group(serial) + "/oldModel");
    change.oldTeeth = storedByte(settings, group(serial) + "/oldTeeth");
    if (!change.hasOldRegister()) {
        change.oldMake = change.oldModel = change.oldTeeth = -1;
    }
    const float oldSlope = settings.value(group(serial) + "/oldSlope").toFloat(&number);
    if (change.hasOldRegister() && number && Slope::inRange(oldSlope)) {
        change.oldRing = settings.value(group(serial) + "/oldRing").toString();
        change.oldSlope = oldSlope;
    }
    return true;
}

bool UnfinishedRingChange::holdsRing(const Change& change, int make, int model, int teeth,
                                     const QString& shownRing)
{
    if (change.hasRegister()) {
        return change.make == make && change.model == model && change.teeth == teeth;
    }
    return !change.ring.isEmpty() && change.ring == shownRing;
}

bool UnfinishedRingChange::holdsOldRing(const Change& change, int make, int model, int teeth)
{
    if (!change.hasOldRegister()) {
        return true;
    }
    return change.oldMake == make && change.oldModel == model && change.oldTeeth == teeth;
}

bool UnfinishedRingChange::sameSlope(float read, float slope)
{
    return registerValue(slope) >= 0 && registerValue(read) == registerValue(slope);
}

const char* const UnfinishedRingChange::kOfferTitle = "Unfinished Chainring Change";

QString UnfinishedRingChange::withHeldSlope(std::optional<float> held)
{
    return held ? QString::asprintf(", with slope %.2f", static_cast<double>(*held)) : QString();
}

QString UnfinishedRingChange::offerText(const QString& ring, std::optional<float> held)
{
    return "The change to the chainring " + ring +
           " was cut short: the ring was saved in the power meter, but not its slope, so the power meter "
           "measures wrongly" +
           (held ? withHeldSlope(held) + "," : QString()) + " until it has it.\n\nFinish the change now?";
}

/*
 * Decodes the crank torque page 0x12 into power, average torque, crank revolutions since the first
 * page and, through the owned CadenceData, cadence. broadcastReceived feeds each page's counters
 * into wrapping accumulators and works out a measurement from their differences. The getField
 * overloads and receivedFields serve those results only after the flags `received` and `computed`
 * say a page has arrived or a pair has been worked out.
 */
#include "ant/babel/TorqueData.h"

#include "ant/babel/Field.h"
#include "ant/babel/PageBytes.h"

namespace vbabel::data {

bool TorqueData::getField(float* out, int id)
{
    if (id == Cadence)
        return cadence.getField(out, id);
    if (!computed)
        return false;
    // Power and torque wait for `computed`, so before the second page both overloads return false
    // and the mask leaves their bits clear.
    switch (id) {
    case Power:
        *out = power.value();
        return true;
    case Torque:
        *out = torque.value();
        return true;
    default:
        return false;
    }
}

bool TorqueData::getField(int* out, int id)
{
    // The cadence part only ever gets a cadence, so its deltas read 0 once it is served.
    if (id == CadenceEventTime || id == CrankRevolutions)
        return cadence.getField(out, id);
    if (!received || id != RevolutionsSinceStart)
        return false;
    *out = revolutions;
    return true;
}

int TorqueData::receivedFields()
{
    const int measured = computed ? fieldBit(Power) | fieldBit(Torque) : 0;
    return received ? measured | fieldBit(RevolutionsSinceStart) : 0;
}

bool TorqueData::broadcastReceived(unsigned char* message)
{
    if (pageByte(message, 0) != 0x12)
        return false;
    eventCount.update(pageByte(message, 1));
    crankTicks.update(pageByte(message, 2));
    instantaneousCadence.update(pageByte(message, 3));
    period.update(pageUint16(message, 4));      // 1/2048 s
    torqueTicks.update(pageUint16(message, 6)); // 1/32 N m

    // On the first page firstPage is still true, so nothing is worked out. It is cleared further
    // down (startReading -1 against revolutions 0), and the computing starts with the second page.
    int events = eventCount.value();
    if (events > 0 && period.value() > 0 && !firstPage) {
        float newTorque = static_cast<float>(torqueTicks.value()) / (32.0f * static_cast<float>(events));
        // 122880 = 60 s * 2048 ticks per second.
        float newCadence = static_cast<float>(events * 122880) / static_cast<float>(period.value());
        // Power is torque times angular speed, 2π·rpm/60. Example: 2 events, period delta 2048 (1
        // s) and torque delta 640 give 640/(32·2) = 10 N m and 2·122880/2048 = 120 rpm, so
        // 3.14159·10·120/30 ≈ 125.7 W.
        power.update(3.14159f * newTorque * newCadence / 30.0f);
        torque.update(newTorque);
        cadence.setCadence(newCadence);
        computed = true;
    }

    // The first page reads 0 revolutions and stores its crank reading; later pages count from that
    // reading.
    revolutions = startReading < 0 ? 0 : crankTicks.value() - startReading;
    if (firstPage && startReading != revolutions)
        firstPage = false;
    if (startReading < 0)
        startReading = crankTicks.value();

    received = true;
    return true;
}

} // namespace vbabel::data

/*
 * Copies a change into the record kept as unfinished, and sorts the meter's read-back against such
 * a record. The ring it holds decides first, then whether the slope is read or finishing is
 * offered.
 */
#include "app/RingChange.h"

UnfinishedRingChange::Change RingChange::record() const
{
    UnfinishedRingChange::Change kept;
    kept.ring = ring;
    kept.make = bytes[0];
    kept.model = bytes[1];
    kept.teeth = bytes[2];
    kept.slope = slope;
    return kept;
}

RingChange::Verdict RingChange::judge(const UnfinishedRingChange::Change& kept, int make, int model, int teeth,
                                      const QString& shownRing, bool slopeMayHaveLanded)
{
    const bool newRing = UnfinishedRingChange::holdsRing(kept, make, model, teeth, shownRing);
    // If the meter holds neither the new ring nor the old one, the user must say which ring is
    // mounted.
    if (!newRing && !UnfinishedRingChange::holdsOldRing(kept, make, model, teeth)) {
        return Verdict::ForeignRing;
    }
    if (!newRing) {
        return Verdict::NeverLanded;
    }
    if (kept.hasRegister() && kept.teeth == 0) {
        // The unknown ring keeps the slope the meter has.
        return Verdict::Done;
    }
    return kept.slope > 0.0f && slopeMayHaveLanded ? Verdict::ReadSlope : Verdict::Offer;
}

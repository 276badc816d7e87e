#pragma once

#include "app/UnfinishedRingChange.h"

#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

// The half-done chainring changes of the program's meters: the settings file's records
// (UnfinishedRingChange), carried by the program too. A record the file could not take (a data folder
// that cannot be written) is carried alone, for as long as the program runs: a meter lost and found
// again in the same program is still offered its change. Every page that changes a ring or a slope
// keeps, reads and ends a change here. Owned by the main window.
class KeptRingChange
{
public:
    explicit KeptRingChange(const QString& dataFolder) : file(dataFolder) {}

    // Keeps `change` for meter `serial`, replacing any before it. False when the file could not take
    // it: the program carries it alone until it ends. `fresh`: its ring is about to go out, and its
    // slope has not gone out yet.
    bool keep(unsigned serial, const UnfinishedRingChange::Change& change, bool fresh = true);
    // The slope of meter `serial`'s change is being written: it may land from now on.
    void slopeSent(unsigned serial);
    // False only when this program knows that no slope of meter `serial`'s change has gone out: a
    // ring of it found in the meter is then without its slope, with no need to read the slope.
    bool slopeMayHaveLanded(unsigned serial) const { return !slopeNotSent.contains(serial); }
    // True when this program sent the slope of meter `serial`'s change: its ring was confirmed first.
    bool ringConfirmed(unsigned serial) const { return slopeGoneOut.contains(serial); }
    void keepSlope(unsigned serial, float slope);
    // Meter `serial` answered `slope` when asked for its user slope while its change was kept (the
    // read-back of a slope write cut short, or a look at the change): the slope it measures with until
    // the change's lands. Known until a slope of the change goes out, or the change is kept anew or ends.
    void slopeHeld(unsigned serial, float slope) { held.insert(serial, slope); }
    std::optional<float> heldSlope(unsigned serial) const;
    void forget(unsigned serial);
    // The change kept for meter `serial`: the file's, else the one the program carries alone.
    bool find(unsigned serial, UnfinishedRingChange::Change& change) const;
    // True when meter `serial`'s change is carried by the program alone: the file could not take it.
    bool carriedOnly(unsigned serial) const { return carried.contains(serial); }
    // The meters whose change is carried by the program alone.
    QList<unsigned> carriedSerials() const { return carried.keys(); }
    // True when meter `serial` has a change kept whose slope is `slope`: a write of that slope is the
    // last step of the change, `change` tells which.
    bool awaitsSlope(unsigned serial, float slope, UnfinishedRingChange::Change& change) const;
    const QString& fileName() const { return file.fileName(); }

    // The words of a change whose ring `ring` was saved and whose slope `slope` the meter did not
    // confirm: every page that writes that slope says it so. `offer` asks whether to finish it now.
    // `held`: the slope the meter was read to hold, named where known.
    static QString slopeNotConfirmedText(const QString& ring, float slope, bool offer,
                                         std::optional<float> held = std::nullopt);

    // The meter's ring and slope must be looked at again once it answers: a look at them was cut
    // short (the read-back of a step cut short, or the verification's ring read, went unanswered).
    bool lookAgain = false;
    // The offer to finish a change that is up, on whatever page: no second offer comes while it is.
    QPointer<QMessageBox> offerUp;
    // The window finishes the change before it closes (RingChangeFinish): no page offers it meanwhile.
    bool windowFinishes = false;
    // True while a page may not offer to finish a change: one is up, or the window finishes it.
    bool offerBlocked() const { return !offerUp.isNull() || windowFinishes; }
    // The half-done change whose finish the user declined in this connection: not offered again by a
    // look, unless cut short afresh or a ring is chosen since.
    QString declinedRing;
    float declinedSlope = 0.0f;

private:
    UnfinishedRingChange file;
    QMap<unsigned, UnfinishedRingChange::Change> carried; // the file could not take them
    QSet<unsigned> slopeNotSent;                          // fresh changes whose slope never went out
    QSet<unsigned> slopeGoneOut;                          // changes whose slope this program sent
    QMap<unsigned, float> held;                           // the user slope last read, see slopeHeld()
};

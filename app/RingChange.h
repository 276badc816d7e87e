#pragma once

#include "app/UnfinishedRingChange.h"

#include <QString>


// One change of a KV7 meter's chainring, as the Sensor page makes it: a procedure of several requests
// of the meter (the factory ring read when it was never read, the factory slope read, the ring
// written, the slope that belongs to it written), from the user's question to the slope's
// confirmation, or the finish of a change cut short. It keeps what it asked for and the step it
// waits in; only the meter's answers to its own step move it on. A step that may still land after its
// box was cancelled, or whose landing is being read back, is its `landing`.
//
// A change that stops between its ring and its slope leaves the meter measuring wrongly. Its record
// is kept in the settings file (UnfinishedRingChange) for the next connection, and beside it in the
// session (KeptRingChange), which carries it when the file cannot be written and tells the page that the
// meter's ring and slope are to be looked at again once it answers. Owned by the Sensor page, one per
// connection.
class RingChange
{
public:
    enum class Step
    {
        None,            // no change under way
        Asked,           // the question about `ring` is open
        FactoryRing,     // the factory chainring asked first: the slope is worked out from it
        FactorySlope,    // the factory slope asked, to work out the slope of `ring`
        Ring,            // `bytes` being written to the user chainring register
        FinishSlope,     // the factory slope asked, to work out the slope of a change cut short
        Slope,           // `slope` being written as the user slope
        UnfinishedSlope, // the user slope asked, to look at the change cut short of `ring`
    };

    // A step of a change whose box was cancelled while it may still land (its ring write or its slope
    // write), or one whose ring is being read back to learn whether it landed.
    enum class Landing
    {
        None,
        Ring,
        Slope,
        RingCheck
    };

    // How the meter's ring and slope stand against a change kept as unfinished, once its ring (and,
    // when the kept slope is known, its slope) has been read.
    enum class Verdict
    {
        Done,         // ring and slope belong together: nothing left to finish, the record goes
        NeverLanded,  // the meter kept its old ring: the record goes
        ReadSlope,    // the ring landed; whether its slope did too is told by the meter's user slope
        Offer,        // the ring landed without its slope: finishing it is offered
        ForeignRing,  // the meter holds neither ring: the user must choose the mounted one
    };

    Step step = Step::None;
    int entry = -1;     // the list entry asked about
    QString ring;       // its name
    bool other = false; // the unknown ring: its slope is not changed
    unsigned char bytes[3] = {0, 0, 0};
    float slope = 0.0f;  // the slope that goes with the ring; 0 for none
    unsigned serial = 0; // the number of this change: the question's answer names it
    bool finish = false; // FactoryRing: for the finish of a change cut short
    bool look = false;   // UnfinishedSlope: asked by a look at a change kept, not by a step cut short
    bool offer = false;  // Asked: the question offers to finish a half-done change

    bool underWay() const { return step != Step::None; }
    // The change as it is kept until its slope has landed.
    UnfinishedRingChange::Change record() const;

    // What the meter holding `make`, `model`, `teeth` (shown as `shownRing`) says of `kept`. A ring
    // that landed is offered at once when no slope of the change may have landed (`slopeMayHaveLanded`
    // false): its slope is not read first, and the ring is never shown as a change done.
    static Verdict judge(const UnfinishedRingChange::Change& kept, int make, int model, int teeth,
                         const QString& shownRing, bool slopeMayHaveLanded = true);
};

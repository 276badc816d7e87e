#pragma once

#include "app/KeptRingChange.h"
#include "app/Parse.h"
#include "app/RingChange.h"
#include "app/UnfinishedRingChange.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
class RequestBox;

namespace vant::device {
struct PowerMeterRequest;
class VelonixPowerMeterDevice;
} // namespace vant::device

// The change of a KV7 meter's chainring, with every page that makes it: the user's question, the
// factory ring and slope read, the ring written, its slope worked out and written; the Cancel and the
// failure of each step, the read-back of a step cut short, the look at a change kept as half done, and
// the offer to finish it ("Unfinished Chainring Change"). It owns the steps (RingChange), their words
// (the boxes' texts) and the offer; the change itself is kept by the program (KeptRingChange) from
// just before its ring goes out until its slope has landed, whatever page the user is on. A change
// that cannot be kept in the settings file is carried by the program until it closes, and its box
// says so.
//
// A page that makes or finishes a change owns one, bound to the page's busy box: the Sensor page
// (its ring list) drives every step; Calibration Tables writes the ring of a change whose slope it
// worked out, the Slope page writes that slope; both look at a change kept as half done and offer it.
// The program shows one offer of a change at a time.
class RingChangeProcedure : public QObject
{
    Q_OBJECT

public:
    // What the procedure asks of the page that drives it. A page without a ring list (Tables, Slope)
    // answers its defaults.
    class Page
    {
    public:
        virtual ~Page() = default;
        // The ring list: entry `entry`'s name, chainring code and factor (NaN when it has none).
        virtual QString ringName(int entry) const;
        virtual int ringCount() const { return 0; }
        virtual QString ringCode(int entry) const;
        virtual float ringFactor(int entry) const;
        // The entry the list shows as the meter's ring, -1 when it shows none.
        virtual int shownEntry() const { return -1; }
        // The factory ring's entry, -1 when it is not in the list; whether it has been read.
        virtual int factoryEntry() const { return -1; }
        virtual bool factoryRingKnown() const { return false; }
        // The meter's user chainring as read: false when it was never read.
        virtual bool userRing(int& make, int& model, int& teeth) const;
        // The list shows the ring the meter holds.
        virtual bool ringShown() const { return false; }
        // The list selects `entry` (-1: "--"); shows the ring the meter is known to hold; shows
        // "--" until the meter's ring is read again; takes `bytes` as the meter's ring.
        virtual void selectChainring(int) {}
        virtual void showKnownRing() {}
        virtual void ringUnknown() {}
        // The ring the meter holds is no longer known, the list left as it is (a question is up).
        virtual void ringUnsure() {}
        virtual void showUserChainring(const unsigned char*) {}
        // The name of a chainring code's make and model bytes.
        virtual QString chainringCode(int make, int model) const;
    };

    // The user chainring register.
    static constexpr int kUserChainring = 0x60;
    static constexpr int kFactoryChainring = 0x42;

    // `widget` shows the boxes (and parents this object), `page` answers for the list, `requests`
    // is its busy box, `kind` its request kind of a ring change.
    RingChangeProcedure(QWidget* widget, Page& page, RequestBox* requests, int kind,
                        vant::device::VelonixPowerMeterDevice* device, KeptRingChange& kept);
    // For a page without a ring list.
    RingChangeProcedure(QWidget* widget, RequestBox* requests, int kind,
                        vant::device::VelonixPowerMeterDevice* device, KeptRingChange& kept);

    // ---- The steps ----
    bool underWay() const { return change.underWay(); }
    bool asking() const { return !question.isNull(); }
    // A step cancelled while it may still land, or one whose ring is read back.
    bool landing() const { return landed != RingChange::Landing::None; }
    bool ringMayLand() const { return landed == RingChange::Landing::Ring; }
    bool checksRing() const { return landed == RingChange::Landing::RingCheck; }
    // Nothing of a change is under way, asked about or may still land.
    bool idle() const { return !underWay() && !asking() && !landing(); }

    // The user chose list entry `entry`, ring `ring` (`other`: the unknown ring); `text` asks
    // whether to change to it.
    void ask(int entry, const QString& ring, bool other, const QString& text, bool plain);
    // Gives up the change under way: whatever the meter still answers to it changes nothing. An open
    // question about it closes.
    void forget();
    // The page gives up what it waited for (left, or the meter lost): a step that may still land is
    // looked at again at the next verification.
    void giveUp();
    // A read-back of a ring write cut short went unanswered: looked at again once the meter answers.
    void lookLater();
    // The change kept for the meter is looked at against the ring (and the slope) it holds.
    void look();

    // The meter's answers, as the page hears them. Each returns true when it was the procedure's.
    // The user chainring write was confirmed (`expected`: one whose box was cancelled).
    void ringWritten(bool expected, bool waited);
    // The user chainring was read (`expected`: a read the page expected without a box).
    void userRingRead(const unsigned char* bytes, bool expected);
    // The factory ring was read; `waited`: behind the box.
    void factoryRingRead(bool waited);
    bool slopeRead(float slope, bool factory, bool waited);
    void slopeWritten(bool factory, bool expected, bool waited);
    // A step of the change behind the box failed.
    void stepFailed(const vant::device::PowerMeterRequest& request);
    // A write of the change whose box was cancelled was given up by the device too.
    void cutWriteFailed(const vant::device::PowerMeterRequest& request);
    // A read-back of a change cut short (or a look) went unanswered; `ringRead`: the user ring's.
    void readBackFailed(const vant::device::PowerMeterRequest& request, bool ringRead);
    // The user cancelled the change's box.
    void cancelled(const std::optional<vant::device::PowerMeterRequest>& waited, bool gone);

    // ---- The change as a page without a ring list makes it (Tables its ring, Slope its slope) ----
    // How the meter's ring stood against the change kept, once read after a ring write cut short.
    enum class Checked
    {
        NotKept,     // no change of that ring is kept
        NeverLanded, // the meter kept its old ring: the change is forgotten
        KeepsSlope,  // the ring landed and keeps the slope: nothing left to finish
        Offered      // the ring landed without its slope: finishing it is offered
    };
    // The meter's ring after the write of `ring` cut short: `landed` or not. Offers to finish a
    // change whose ring landed without its slope; `finish` writes that slope when the user agrees.
    Checked ringChecked(const QString& ring, bool landed, const std::function<void(float)>& finish);
    // The user slope `slope` goes out: the ring of the change whose last step it is, empty when it is
    // none. A slope of the user's own ends the change kept.
    QString slopeGoesOut(float slope);
    // The write of `slope`, last step of the change to `ring`, ended without the meter holding it:
    // offers to finish it while it is kept as half done; true when it did.
    bool slopeNotConfirmed(const QString& ring, float slope, const std::function<void(float)>& finish);
    // The write of `slope`, last step of the change to `ring`, ended without the meter confirming it
    // or answering what it holds: while the change is kept as half done, one box says so, and that it
    // is offered to finish once the meter answers (the page looks at it then); true when it did.
    bool slopeUnanswered(const QString& ring, float slope);
    // The meter's user ring `bytes` and user slope `slope`, read by a page without a ring list: a
    // change kept as half done is offered there (`finish` writes its slope), one that never landed or
    // whose slope landed too is forgotten. A change this look cannot judge (a ring of neither, a
    // slope still to be worked out) is left to the Sensor page.
    void lookAt(const unsigned char* bytes, float slope, const std::function<void(float)>& finish);
    // A change is kept for the meter.
    bool changeKept() const;

    // Why the ring `ring` of chainring code `code` cannot be stored by the meter; empty when it can.
    static QString unstorable(const QString& ring, const QString& code, const Parse::RingRegister& chosen);

    // The words added to a box of a change cut short that the settings file could not take: it is
    // kept only until Pelotune closes. Empty while the file holds it.
    QString keptOnlyText() const;

    // Keeps `record` before its ring goes out (`fresh`: its slope has not gone out yet). True when
    // the settings file took it; otherwise the program carries it until it closes.
    bool keep(const UnfinishedRingChange::Change& record, bool fresh = true);
    // The meter's serial number, under which its change is kept.
    unsigned meterSerial() const;

private:
    // The answer to the question about the change: writes the new ring, or puts the meter's ring
    // back in the list.
    void confirmed(int result);
    void askAboutRequest(QMessageBox* box, const std::function<void(int)>& answered);
    void workOutSlope(const QString& text);
    void askFactorySlope();
    bool ringSlope(int entry, float factorySlope, float& slope, QString& why) const;
    void refuseRing(const QString& why);
    void writeUserSlope(float slope);
    bool restoreChangeBeneath(const UnfinishedRingChange::Change& record);
    void clearLanding();
    void ringStepCutShort(const vant::device::PowerMeterRequest& failed);
    void checkRingLanded();
    void ringLanded(bool landed);
    void offer(const QString& ring, float slope, bool again = false);
    // The offer of a page without a ring list, with `text`: `finish` writes the slope.
    bool offerToFinish(const QString& ring, float slope, const QString& text,
                       const std::function<void(float)>& finish);
    void tellFailed(const vant::device::PowerMeterRequest& request, const QString& text);
    void tellStepFailed(const vant::device::PowerMeterRequest& failed);
    // The words of a change whose slope `slope` went unconfirmed and unanswered, ring `ring` saved.
    QString slopeUnansweredText(const QString& ring, float slope) const;
    QMessageBox* openBox(QMessageBox::Icon icon, const QString& title, const QString& message,
                         QMessageBox::StandardButtons buttons, bool plain = false);

    QWidget* widget; // not owned
    Page noList;     // the list of a page without one
    Page& page;
    RequestBox* requests; // not owned
    int kind;
    vant::device::VelonixPowerMeterDevice* device; // not owned; outlives the page
    KeptRingChange& kept;
    // The change under way (or the finish of a change cut short), and the step of one whose box was
    // cancelled while it may still land, or whose ring is read back.
    RingChange change;
    RingChange::Landing landed = RingChange::Landing::None;
    RingChange landingChange;
    unsigned serial = 0;
    QPointer<QMessageBox> question; // the open question of `change`
    bool foreignRingSaid = false;   // a ring that is neither of a half-done change was said
    // slopeUnanswered() said the slope of the change kept unconfirmed: the look offers it so.
    bool unansweredSlopeSaid = false;
};

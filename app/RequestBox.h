#pragma once

#include "ant/device/VelonixPowerMeterDeviceListener.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace vant::device {
class VelonixPowerMeterDevice;
} // namespace vant::device

// The one request of a page that the user waits for, and its busy box: the box is opened by the
// request and closed only by that request's end: the meter's answer or confirmation of it, its
// failure, the user's Cancel, or the page giving it up (left, or the meter lost). A request is one
// of the page's own kinds (a ring change, a reset of the settings), which waits at each step for one
// request of the meter's; an answer of the meter moves the page on only while it is of the request
// waited for. Cancel gives the meter's request up (the device takes out what has not gone out) and
// tells the page whether some of it may still reach the meter.
// Beside it the page may expect answers without a box (a read-back after Cancel): those show values
// but move nothing. A child of its page, which owns it; the boxes are the page's children too.
class RequestBox : public QObject
{
    Q_OBJECT

public:
    using Request = vant::device::PowerMeterRequest;
    using Command = vant::device::PowerMeterCommand;

    static constexpr int kNone = -1;

    // The boxes are shown over `page`; `device` is told what the page gives up. The device must
    // outlive every call but the destructor.
    RequestBox(QWidget* page, vant::device::VelonixPowerMeterDevice* device);
    // A box still there goes with it.
    ~RequestBox() override;

    RequestBox(const RequestBox&) = delete;
    RequestBox& operator=(const RequestBox&) = delete;

    // The meter's requests as the device names them.
    static Request read(Command command, bool factory = false, int location = 0);
    static Request write(Command command, bool factory = false, int location = 0);
    static Request calibration();

    // Opens request `kind` of the page behind a modal busy box with `text` and "Cancel", waiting
    // for `waited` of the meter (none: for something else the meter sends, such as its data pages).
    // A request open before it ends without being given up: its box goes and its answers act no
    // more.
    void open(int kind, const QString& text, std::optional<Request> waited = std::nullopt);
    // Opens request `kind` again behind a box with `text`, waiting for `request` that was expected
    // without a box (a write whose box was cancelled): its answer moves the page on again.
    void reopen(int kind, const QString& text, const Request& request);
    // The open request goes on to its next step, waiting for `waited`; its box says `text` unless it
    // is empty.
    void next(std::optional<Request> waited, const QString& text = QString());
    // As next(), waiting for `request` that was expected without a box (a write whose box was
    // cancelled): its end, also where the meter's connection gives it up, moves the request on.
    void nextExpected(const Request& request, const QString& text);
    // The page has just asked the device for the request waited for (or, after expect(), the one
    // expected): the box keeps its ticket, gives up only that asker's share of it and takes only
    // an answer that ends it. A request whose ticket was never taken is matched by what it is.
    void asked();
    // The open request ended: its box closes.
    void close();
    // Gives the open request up for the page (not the user's Cancel, which tells the page): its box
    // closes and the device is told. True when nothing of it can reach the meter or the page any
    // more; otherwise `mayLand` names what still may.
    bool giveUp(std::optional<Request>* mayLand = nullptr);

    bool isOpen() const { return openKind != kNone; }
    // A line every busy box of the page shows under its text until it is set empty again (the
    // window's close held for a procedure says so here); the box that is up shows it at once.
    void setNote(const QString& text);
    // A message box of the page says `note` under its text, also where it comes with the window's
    // close held after it was shown (empty: the text as it was).
    static void setNote(QMessageBox* box, const QString& note);
    // The busy box's button while a note stands: the user no longer waits for the window's close.
    static const char* const kKeepWindowOpen;
    // The kind of the open request, kNone when none is.
    int kind() const { return openKind; }
    // The meter's request the open one waits for, if any.
    const std::optional<Request>& waited() const { return waitedFor; }
    // True while the open request waits for `request` of the meter (with a ticket: during the
    // device's callback that ends it).
    bool waits(const Request& request) const;
    // Counts the steps of the requests: it changes with every open() and next().
    unsigned step() const { return steps; }
    QProgressDialog* box() const { return progress.data(); }

    // An answer the page expects without a box: it shows values but moves nothing. Expected while
    // the page hears of its Cancel, the request cancelled keeps the ticket of the page's ask.
    void expect(const Request& request);
    bool expects(const Request& request) const;
    // True during the device's callback that ends an expected answer (with a ticket: that ask's own),
    // as settle() would take it, without taking it.
    bool endsExpected(const Request& request) const;
    // The expected answer came (or failed): true when it was expected (with a ticket: during the
    // device's callback that ends it).
    bool settle(const Request& request);
    // Gives up every expected answer; the writes that may still land are added to `mayLand`.
    void giveUpExpected(std::vector<Request>* mayLand = nullptr);

    // The box that says the meter did not take `request`: "Not Confirmed" for a write, "No Answer"
    // for a read or a calibration request; a child of `page`, modal, shown without blocking and
    // deleted when closed.
    static QMessageBox* tellFailed(QWidget* page, const Request& request);
    // Closes the message boxes of `page` that are shown: nothing of a page shows once it is left.
    static void closeMessageBoxes(QWidget* page);
    static const char* const kNotConfirmedTitle;
    static const char* const kNotConfirmedText;
    static const char* const kNoAnswerTitle;
    static const char* const kNoAnswerText;
    static const char* const kNoCalibrationAnswerText;

    // What a read after a write the meter did not confirm found it holding.
    enum class Held
    {
        Old,    // what it held before: nothing was changed
        New,    // what was written: the change was made
        Unknown // it did not answer either
    };
    // The one box at the end of a change the meter did not confirm: "Not Confirmed", naming the
    // change (`what` to `value`, "the slope" to "13.00") and what the meter holds now (`old`: the
    // value shown before the change); "Changed" when it holds `value`, said first. `cancelled`: the
    // user cancelled it once it had gone out.
    static QMessageBox* tellNotConfirmed(QWidget* page, const QString& what, const QString& value, Held held,
                                         const QString& old, bool cancelled = false);
    // The box of a change that never went out: nothing was changed.
    static QMessageBox* tellNotChanged(QWidget* page, const QString& what, const QString& value);
    // "Changed" for a change the meter confirmed (`what` to `value`) whose read afterwards it did not
    // answer: said first, then that `what` is read again by the page.
    static QMessageBox* tellConfirmedNotRead(QWidget* page, const QString& what, const QString& value);
    static const char* const kChangedTitle;
    // "No Answer" for a read of `what` ("its slope"), on a page that reads it again by itself and
    // shows it once the meter answers.
    static QMessageBox* tellNoAnswer(QWidget* page, const QString& what);
    // A box with `parent` as parent that deletes itself when closed, shown without blocking. A text
    // that carries text of a file, the meter or a server is `plain`: shown as it stands, never as
    // markup.
    static QMessageBox* openBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, bool modal, bool plain);
    // The advice of every box of a meter that did not answer.
    static const char* const kBringCloser;

signals:
    // The page waits for `request` of the meter from now on, behind its box or without one.
    void waiting(const vant::device::PowerMeterRequest& request);
    // The user pressed Cancel on the box of request `kind`: it is no longer open, and `waited` (if
    // any) has been given up. `gone` is false when some of it may still reach the meter or the page.
    void cancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone);
    // A request of the page ended (its box closed) or an answer it expected came: the page's
    // procedure may have ended.
    void ended();

private:
    void cancelledByUser(unsigned serial);
    // A request of the meter's and the ticket of the page's ask of it (0 when not taken).
    struct Asked
    {
        Request request;
        int ticket = 0;
    };
    // Tells the device to give `asked` up.
    bool giveUpRequest(const Asked& asked);
    // True when the device's answer of the moment ends `asked`, which is `request`.
    bool answered(const Asked& asked, const Request& request) const;
    void closeBox();
    // The busy box's button: "Cancel", or while a note stands "Keep Window Open".
    QString cancelText() const;
    // The box's text with the note under it.
    QString shown(const QString& text) const;
    // Shows `text` (and the note) in the open box; a box that grows with it stays centred where it stood.
    void showLabel(const QString& text);

    QWidget* page; // not owned
    vant::device::VelonixPowerMeterDevice* device; // not owned
    QPointer<QProgressDialog> progress;
    QString shownText; // the text of the request shown, without the note
    QString note;
    int openKind = kNone;
    std::optional<Request> waitedFor;
    int waitedTicket = 0;
    // asked() takes the ticket of the request named last: the one waited for, or the last expected.
    bool expectedLast = false;
    unsigned serial = 0;
    unsigned steps = 0;
    std::vector<Asked> expected;
    // While the page hears of a Cancel: the ask cancelled, which may still land.
    std::optional<Asked> cancelledAsk;
};

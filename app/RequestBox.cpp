/*
 * Puts up the busy box a meter page shows while it waits for the power meter to answer a request,
 * and builds the message boxes that tell how a request ended. A page opens the box for a request
 * (open, reopen) and moves it on through steps (next, nextExpected). Right after each send it
 * calls asked(), which ties the device's last ticket to the request waited for or to the one last
 * expected. Requests whose answers may come after the box has moved on stay in `expected` until
 * settle() finds them answered or giveUpExpected() drops them. Cancelling or giving up passes the
 * ticket to the device's giveUp, and requests that may still land are handed back to the page.
 */
#include "app/RequestBox.h"

#include "ant/device/VelonixPowerMeterDevice.h"
#include "core/Log.h"
#include "core/String.h"

#include <QLabel>
#include <QMessageBox>
#include <QPoint>
#include <QProgressDialog>
#include <QRect>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::PowerMeterCommand;
using vant::device::PowerMeterRequest;
using vant::device::VelonixPowerMeterDevice;

// Title and text for a write that went unconfirmed; tellFailed picks them for any write other than
// a calibration.
const char* const RequestBox::kNotConfirmedTitle = "Not Confirmed";
const char* const RequestBox::kNotConfirmedText =
    "The power meter did not confirm the change, so it may not have been made. Bring the ANT stick "
    "closer to the power meter and turn the crank to wake it, then try again.";
const char* const RequestBox::kNoAnswerTitle = "No Answer";
const char* const RequestBox::kChangedTitle = "Changed";
const char* const RequestBox::kNoAnswerText =
    "The power meter did not answer. Bring the ANT stick closer to the power meter and turn the crank "
    "to wake it, then open this page again.";
// calibration() sends a write, yet tellFailed reports its failure as an unanswered request and
// picks this text.
const char* const RequestBox::kNoCalibrationAnswerText =
    "The power meter did not answer the calibration request. Bring the ANT stick closer to the power "
    "meter, keep the crank still, and try again.";

// The busy box's cancel button reads this instead of "Cancel" whenever a note is set (setNote).
const char* const RequestBox::kKeepWindowOpen = "Keep Window Open";

// Joined to other texts, either with ": " and what follows or with ", then try again."
const char* const RequestBox::kBringCloser =
    "Bring the ANT stick closer to the power meter and turn the crank to wake it";

namespace {

// A change that was made is told as information; what failed is a warning.
QMessageBox* showPlain(QWidget* page, const QString& title, const QString& text,
                       QMessageBox::Icon icon = QMessageBox::Warning)
{
    // Every box is logged as a warning, the Information ones too.
    Log::warning("RequestBox " + String(title) + ": " + String(text));
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, page);
    box->setTextFormat(Qt::PlainText);
    // The box deletes itself once closed, so a pointer to it dangles after that unless it is held
    // in a QPointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
    return box;
}

} // namespace

// Parented to the page, so it is deleted with the page.
RequestBox::RequestBox(QWidget* page, VelonixPowerMeterDevice* device) : QObject(page), page(page), device(device) {}

RequestBox::~RequestBox()
{
    // The busy box is a child of the page, not of this object, so it is deleted here; data() is
    // null once the box is already gone.
    delete progress.data();
}

// write() reuses this and clears `read`; calibration() is a write of Command::Calibration.
PowerMeterRequest RequestBox::read(Command command, bool factory, int location)
{
    PowerMeterRequest request;
    request.command = command;
    request.read = true;
    request.factory = factory;
    request.location = location;
    return request;
}

PowerMeterRequest RequestBox::write(Command command, bool factory, int location)
{
    PowerMeterRequest request = read(command, factory, location);
    request.read = false;
    return request;
}

PowerMeterRequest RequestBox::calibration()
{
    return write(Command::Calibration);
}

void RequestBox::open(int kind, const QString& text, std::optional<Request> waited)
{
    // An earlier box is closed first without emitting cancelled; waitedTicket stays 0 until
    // asked() fills it.
    closeBox();
    openKind = kind;
    waitedFor = waited;
    waitedTicket = 0;
    expectedLast = false;
    ++steps;
    // The serial tags this box: after a box with serial 3 is replaced by serial 4, a late cancel
    // from box 3 is ignored in cancelledByUser.
    const unsigned opened = ++serial;
    progress = new QProgressDialog(page);
    // The text may carry a name from a file or the meter: shown as it stands.
    auto* label = new QLabel(progress);
    label->setTextFormat(Qt::PlainText);
    progress->setLabel(label);
    shownText = text;
    progress->setLabelText(shown(text));
    progress->setCancelButtonText(cancelText());
    // A range of 0 to 0 makes the dialog a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setModal(true);
    // Cancel, Escape and the window's close button all say the user no longer waits.
    connect(progress, &QProgressDialog::canceled, this, [this, opened] { cancelledByUser(opened); });
    progress->show();
    if (waited) {
        emit waiting(*waited);
    }
}

// Waits again for a request already expected, taking over the ticket of the ask already sent
// instead of waiting for a new one.
void RequestBox::reopen(int kind, const QString& text, const Request& request)
{
    // The ask expected is the one waited for now.
    int ticket = 0;
    const auto found = std::find_if(expected.begin(), expected.end(),
                                    [&](const Asked& asked) { return asked.request == request; });
    if (found != expected.end()) {
        ticket = found->ticket;
        expected.erase(found);
    }
    open(kind, text, request);
    // Set after open(), which resets waitedTicket to 0.
    waitedTicket = ticket;
}

void RequestBox::next(std::optional<Request> waited, const QString& text)
{
    // Without an open box nothing changes. The box and its serial stay, so Cancel still reaches
    // cancelledByUser; empty text keeps the current text.
    if (!isOpen()) {
        return;
    }
    waitedFor = waited;
    waitedTicket = 0;
    expectedLast = false;
    ++steps;
    if (!text.isEmpty() && progress) {
        shownText = text;
        showLabel(text);
    }
    if (waited) {
        emit waiting(*waited);
    }
}

void RequestBox::nextExpected(const Request& request, const QString& text)
{
    int ticket = 0;
    const auto found = std::find_if(expected.begin(), expected.end(),
                                    [&](const Asked& asked) { return asked.request == request; });
    if (found != expected.end()) {
        ticket = found->ticket;
        expected.erase(found);
    }
    next(request, text);
    // Set after next(), which resets waitedTicket to 0.
    waitedTicket = ticket;
}

void RequestBox::asked()
{
    // Takes the device's most recent ticket, so it belongs right after the request is sent. When
    // expect() was the latest call, the ticket goes to the newest expected entry, otherwise to the
    // request waited for; with neither, it is dropped.
    const int ticket = device->lastTicket();
    if (expectedLast && !expected.empty()) {
        expected.back().ticket = ticket;
    } else if (waitedFor) {
        waitedTicket = ticket;
    }
}

void RequestBox::setNote(const QString& text)
{
    note = text;
    // The label is rebuilt from shownText, so the note is replaced rather than added again.
    if (progress) {
        progress->setCancelButtonText(cancelText());
        showLabel(shownText);
    }
}

QString RequestBox::cancelText() const
{
    return note.isEmpty() ? QString("Cancel") : QString(kKeepWindowOpen);
}

// On the first note the text without it is kept in a property, so later notes replace each other
// and an empty note restores the text. With no note ever set, an empty note changes nothing.
void RequestBox::setNote(QMessageBox* box, const QString& note)
{
    const char* const before = "textWithoutNote";
    if (!box->property(before).isValid()) {
        if (note.isEmpty()) {
            return;
        }
        box->setProperty(before, box->text());
    }
    const QString text = box->property(before).toString();
    if (note.isEmpty()) {
        box->setText(text);
        return;
    }
    // Rich text gets the note as an escaped paragraph; plain text gets it after a blank line.
    const bool rich = box->textFormat() == Qt::RichText ||
                      (box->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    box->setText(rich ? text + "<p>" + note.toHtmlEscaped() + "</p>" : text + "\n\n" + note);
}

void RequestBox::showLabel(const QString& text)
{
    // The box grows to its text from its top left corner: it is moved back to where its centre was.
    const QPoint centre = progress->frameGeometry().center();
    const bool visible = progress->isVisible();
    progress->setLabelText(shown(text));
    // A hidden box is not moved.
    if (visible) {
        QRect frame = progress->frameGeometry();
        frame.moveCenter(centre);
        progress->move(frame.topLeft());
    }
}

QString RequestBox::shown(const QString& text) const
{
    return note.isEmpty() ? text : text + "\n\n" + note;
}

void RequestBox::close()
{
    // `expected` is left as it is, so answers expected earlier can still be settled after the box
    // closes.
    openKind = kNone;
    waitedFor.reset();
    waitedTicket = 0;
    closeBox();
    emit ended();
}

void RequestBox::closeBox()
{
    if (progress) {
        // Closing the box by hand must not read as the user's Cancel.
        progress->disconnect(this);
        progress->close();
        progress->deleteLater();
        progress = nullptr;
    }
}

// Returns true when nothing was waited for or when the device gives the ask up. Otherwise the
// request is stored in *mayLand, when given, for the page to check later.
bool RequestBox::giveUp(std::optional<Request>* mayLand)
{
    const std::optional<Request> given = waitedFor;
    const int ticket = waitedTicket;
    close();
    if (!given) {
        return true;
    }
    const bool gone = giveUpRequest({*given, ticket});
    if (!gone && mayLand != nullptr) {
        *mayLand = given;
    }
    return gone;
}

bool RequestBox::giveUpRequest(const Asked& asked)
{
    const Request& request = asked.request;
    bool gone = true;
    // A known ticket gives up just that ask.
    if (asked.ticket > 0) {
        gone = device->giveUp(asked.ticket);
    } else {
        // Not known which ask was the page's: every one of its kind is given up.
        for (int ticket : device->ticketsOf(request)) {
            // giveUp runs first in the expression, so every ticket is given up even after one
            // fails. With tickets 5 and 7, where 5 gives up and 7 does not, the result is false.
            gone = device->giveUp(ticket) && gone;
        }
    }
    Log::alert("RequestBox::giveUp command:" + String() + static_cast<int>(request.command) +
               " read:" + request.read + " factory:" + request.factory + " location:" + request.location +
               " ticket:" + asked.ticket + (gone ? " gone" : " may still reach the meter"));
    return gone;
}

bool RequestBox::answered(const Asked& asked, const Request& request) const
{
    // Ticket 0 means a matching request counts as the answer; a known ticket also needs the
    // device's ends() for it.
    return asked.request == request && (asked.ticket == 0 || device->ends(asked.ticket));
}

void RequestBox::cancelledByUser(unsigned cancelledSerial)
{
    // A cancel from a replaced box, or from one already closed, is ignored.
    if (cancelledSerial != serial || !isOpen()) {
        return;
    }
    // Copied before close(), which clears them.
    const int kind = openKind;
    const std::optional<Request> given = waitedFor;
    const int ticket = waitedTicket;
    close();
    const bool gone = !given || giveUpRequest({*given, ticket});
    // A page that expects what may still land keeps the ticket of its own ask.
    if (given && !gone) {
        // Only set during the emit: a slot that calls expect() for this request reuses this ticket
        // instead of waiting for a new ask.
        cancelledAsk = Asked{*given, ticket};
    }
    emit cancelled(kind, given, gone);
    cancelledAsk.reset();
}

bool RequestBox::waits(const Request& request) const
{
    return isOpen() && waitedFor && answered({*waitedFor, waitedTicket}, request);
}

void RequestBox::expect(const Request& request)
{
    // Asked again: the ticket of the new ask is the one kept.
    const auto found = std::find_if(expected.begin(), expected.end(),
                                    [&](const Asked& asked) { return asked.request == request; });
    if (found != expected.end()) {
        const Asked again = *found;
        expected.erase(found);
        // Moved to the back so that expectedLast points asked() at it.
        expected.push_back(again);
    } else if (cancelledAsk && cancelledAsk->request == request) {
        // The ask just cancelled: its ticket, and no new ask to take one from.
        expected.push_back(*cancelledAsk);
        emit waiting(request);
        // Returns before expectedLast is set, so a later asked() can't overwrite the cancelled
        // ask's ticket.
        return;
    } else {
        expected.push_back({request, 0});
    }
    expectedLast = true;
    emit waiting(request);
}

bool RequestBox::expects(const Request& request) const
{
    return std::any_of(expected.begin(), expected.end(), [&](const Asked& asked) { return asked.request == request; });
}

bool RequestBox::endsExpected(const Request& request) const
{
    return std::any_of(expected.begin(), expected.end(), [&](const Asked& asked) { return answered(asked, request); });
}

// Removes only the first entry that this answer ends, then emits ended.
bool RequestBox::settle(const Request& request)
{
    const auto found = std::find_if(expected.begin(), expected.end(),
                                    [&](const Asked& asked) { return answered(asked, request); });
    if (found == expected.end()) {
        return false;
    }
    expected.erase(found);
    emit ended();
    return true;
}

void RequestBox::giveUpExpected(std::vector<Request>* mayLand)
{
    // Only writes that may still land are handed back; reads are given up silently.
    const std::vector<Asked> given = expected;
    expected.clear();
    expectedLast = false;
    for (const Asked& asked : given) {
        if (!giveUpRequest(asked) && !asked.request.read && mayLand != nullptr) {
            mayLand->push_back(asked.request);
        }
    }
}

QMessageBox* RequestBox::tellFailed(QWidget* page, const Request& request)
{
    // A calibration counts as unanswered, not as an unconfirmed change.
    const bool write = !request.read && request.command != PowerMeterCommand::Calibration;
    const char* title = write ? kNotConfirmedTitle : kNoAnswerTitle;
    const char* text = write                                              ? kNotConfirmedText
                       : request.command == PowerMeterCommand::Calibration ? kNoCalibrationAnswerText
                                                                           : kNoAnswerText;
    Log::warning("RequestBox::tellFailed " + String(title) + " command:" + static_cast<int>(request.command) +
                 " read:" + request.read);
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, page);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
    return box;
}

void RequestBox::closeMessageBoxes(QWidget* page)
{
    // Only visible direct children are closed; boxes with WA_DeleteOnClose delete themselves.
    for (QMessageBox* box : page->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
        if (box->isVisible()) {
            box->close();
        }
    }
}

QMessageBox* RequestBox::tellNotConfirmed(QWidget* page, const QString& what, const QString& value, Held held,
                                          const QString& old, bool cancelled)
{
    const QString change = "the change of " + what + " to " + value;
    // `held` says what a later read found. Example with what "W", value "B", old "A",
    // Held::Unknown and not cancelled: "The power meter did not confirm the change of W to B, and
    // it did not answer when asked what it holds: it may hold B or still A."
    if (held == Held::New) {
        // What the meter holds comes first: the change was made.
        return showPlain(page, kChangedTitle,
                         "The power meter now holds " + value + " as " + what + ": the change was made" +
                             (cancelled ? QString(", though you cancelled it after it had gone out to the power meter.")
                                        : QString(", though the power meter did not confirm it when it was sent.")),
                         QMessageBox::Information);
    }
    QString text = cancelled ? "You cancelled " + change + " after it had gone out to the power meter"
                             : "The power meter did not confirm " + change;
    const QString closer = QString(kBringCloser);
    switch (held) {
    case Held::Old:
        text += ". It still holds " + old + ": nothing was changed.\n\n" + closer + ", then try again.";
        break;
    case Held::New:
        break;
    case Held::Unknown:
        text += QString(cancelled ? ", and the power meter" : ", and it") +
                " did not answer when asked what it holds: it may hold " + value +
                (old.isEmpty() || old == "--" ? QString(" or its old value") : " or still " + old) + ".\n\n" +
                closer + ": what it holds is shown once it answers.";
        break;
    }
    return showPlain(page, kNotConfirmedTitle, text);
}

// Used when the change never left the program.
QMessageBox* RequestBox::tellNotChanged(QWidget* page, const QString& what, const QString& value)
{
    return showPlain(page, "Not Changed",
                     "The change of " + what + " to " + value +
                         " could not be sent to the power meter: nothing was changed.\n\nGo back to "
                         "the power meter's page and open this page again, then try again.");
}

// `plain` is optional so that callers can pass rich text.
QMessageBox* RequestBox::openBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                 QMessageBox::StandardButtons buttons, bool modal, bool plain)
{
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    if (plain) {
        box->setTextFormat(Qt::PlainText);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(modal);
    box->show();
    return box;
}

QMessageBox* RequestBox::tellNoAnswer(QWidget* page, const QString& what)
{
    // Said of a read that went unanswered.
    return showPlain(page, kNoAnswerTitle,
                     "The power meter did not answer when asked for " + what + ".\n\n" + QString(kBringCloser) +
                         ": it is read again and shown once the power meter answers.");
}

QMessageBox* RequestBox::tellConfirmedNotRead(QWidget* page, const QString& what, const QString& value)
{
    // The write was confirmed but the read after it went unanswered.
    return showPlain(page, kChangedTitle,
                     "The power meter confirmed the change of " + what + " to " + value +
                         ".\n\nIt did not answer when asked for " + what + " afterwards. " + QString(kBringCloser) +
                         ": " + what + " is read again and shown once the power meter answers.",
                     QMessageBox::Information);
}

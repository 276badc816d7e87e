#pragma once

#include <optional>

// The Diagnostics page's check mode, a procedure of its own: the meter's mode is read, the meter is
// put into the check's cadence mode, and when the page goes the mode read is put back. The record
// says which step it stands at and which of its writes is on its way to the meter, so that the page
// writes nothing it never read and knows when it is left half done (the check's setting may be on
// the meter and the mode read is not confirmed back). At most one of its writes is on its way at a
// time. Owned by the page; it sends nothing itself.
class CheckMode
{
public:
    enum class Step
    {
        // The mode has not been read: there is nothing to put back, and nothing may be written.
        Unread,
        // The mode has been read; the meter has not been asked into the check's setting.
        Read,
        // The check's setting was asked and is not confirmed yet.
        Entering,
        // The meter did not confirm the check's setting: the check did not start, and the setting
        // may be on the meter all the same.
        EnterNotConfirmed,
        // The meter confirmed the check's setting: the check runs.
        Checking,
        // The mode read was asked back and is not confirmed yet.
        Restoring,
        // The meter did not confirm the mode read back (failed, or the user cancelled): half done.
        RestoreNotConfirmed,
        // The meter confirmed the mode read back: the end.
        Restored,
    };

    // The writes of the procedure.
    enum class Write
    {
        None,
        Enter,
        Restore,
    };

    Step step() const { return current; }
    static const char* name(Step step);

    // The mode the meter answered. Only one read before the check's setting counts: a later answer
    // may be the check's own mode.
    void modeRead(int mode);
    std::optional<int> mode() const { return readMode; }
    // The mode that goes back: the mode read when the program runs the meter in it, else 0 (which
    // the home page would set anyway).
    int restoredMode() const;

    // The check's setting is asked (the mode must have been read).
    void entering();
    // The mode read is asked back.
    void restoring();
    // The write on its way, if any, and the device's ticket of it (0 when not known).
    Write onItsWay() const { return pending; }
    int ticket() const { return pending == Write::None ? 0 : pendingTicket; }
    void asked(int ticket) { pendingTicket = ticket; }
    // The write on its way was confirmed (true) or given up by the device (false): the step it
    // leads to. Returns which write ended (None when none of the procedure's was on its way).
    Write ended(bool confirmed);
    // The write on its way was taken back before any of it went out: the meter holds what it held.
    void takenBack();
    // The user gave up waiting for the put-back while it may still land: half done.
    void restoreUnconfirmed();

    // True while the meter may hold the check's setting: leaving must put the mode read back.
    bool mayBeSet() const;
    // The check runs: the meter confirmed its setting and nothing was asked back yet.
    bool checking() const { return current == Step::Checking; }
    // The meter confirmed the check's setting at some time.
    bool everChecked() const { return checked; }

private:
    Step current = Step::Unread;
    Write pending = Write::None;
    int pendingTicket = 0;
    std::optional<int> readMode;
    bool checked = false;
    // The step before the check's setting or its put-back was asked, to go back to when it is taken
    // back.
    Step before = Step::Unread;
};

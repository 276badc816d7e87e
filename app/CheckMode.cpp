/*
 * Carries out the check-mode record's moves between steps. A mode answer is kept only before the
 * check's setting is asked. Each ask saves the step it left and marks its write as pending.
 * `ended` and `takenBack` clear the pending write: `ended` moves to a confirmed or unconfirmed
 * step, and `takenBack` returns to the saved step.
 */
#include "app/CheckMode.h"

namespace {

constexpr int kPowerControlMode = 48;

} // namespace

const char* CheckMode::name(Step step)
{
    switch (step) {
    case Step::Unread:
        return "unread";
    case Step::Read:
        return "read";
    case Step::Entering:
        return "entering";
    case Step::EnterNotConfirmed:
        return "enter not confirmed";
    case Step::Checking:
        return "checking";
    case Step::Restoring:
        return "restoring";
    case Step::RestoreNotConfirmed:
        return "restore not confirmed";
    case Step::Restored:
        return "restored";
    }
    return "?";
}

void CheckMode::modeRead(int mode)
{
    if (current == Step::Unread || current == Step::Read) {
        readMode = mode;
        current = Step::Read;
    }
}

int CheckMode::restoredMode() const
{
    // Any mode other than 0 or kPowerControlMode goes back as 0. For example, a read 48 gives 48,
    // a read 12 gives 0, and no read at all gives 0.
    const int mode = readMode.value_or(0);
    return mode == 0 || mode == kPowerControlMode ? mode : 0;
}

void CheckMode::entering()
{
    before = current;
    current = Step::Entering;
    pending = Write::Enter;
}

void CheckMode::restoring()
{
    before = current;
    current = Step::Restoring;
    pending = Write::Restore;
}

CheckMode::Write CheckMode::ended(bool confirmed)
{
    const Write write = pending;
    pending = Write::None;
    // An end that does not fit the current step still clears the pending write and is returned,
    // but the step stays where it is. `checked` stays true once any enter was confirmed.
    if (write == Write::Enter && current == Step::Entering) {
        current = confirmed ? Step::Checking : Step::EnterNotConfirmed;
        checked = checked || confirmed;
    } else if (write == Write::Restore && (current == Step::Restoring || current == Step::RestoreNotConfirmed)) {
        current = confirmed ? Step::Restored : Step::RestoreNotConfirmed;
    }
    return write;
}

void CheckMode::takenBack()
{
    if (pending == Write::None) {
        return;
    }
    pending = Write::None;
    // Only a step still waiting on its ask goes back. For example, Read, then entering, then
    // takenBack gives Read again.
    if (current == Step::Entering || current == Step::Restoring) {
        current = before;
    }
}

void CheckMode::restoreUnconfirmed()
{
    if (current == Step::Restoring) {
        current = Step::RestoreNotConfirmed;
    }
}

bool CheckMode::mayBeSet() const
{
    switch (current) {
    case Step::Entering:
    case Step::EnterNotConfirmed:
    case Step::Checking:
    case Step::Restoring:
    case Step::RestoreNotConfirmed:
        return true;
    default:
        return false;
    }
}

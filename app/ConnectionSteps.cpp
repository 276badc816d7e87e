/*
 * Keeps the connection's step table and an index into it. `answered` moves the index on only for
 * the current step. `ask` and `unanswered` mark that step's request as out or missing, and
 * `unansweredText` builds the box's words from the index.
 */
#include "app/ConnectionSteps.h"

#include "app/RequestBox.h"

#include <QStringList>

using vant::device::PowerMeterCommand;

namespace {

// Joins with commas and a final "and": {a} gives "a", {a, b} gives "a and b", {a, b, c} gives "a,
// b and c", and an empty list gives an empty string.
QString listed(const QStringList& items)
{
    if (items.size() < 2) {
        return items.join(QString());
    }
    return items.mid(0, items.size() - 1).join(", ") + " and " + items.last();
}

} // namespace

void ConnectionSteps::begin(bool ble)
{
    // There are always three rows, with the middle one chosen by `ble`. Calling `begin` again
    // restarts the walk from its first row.
    rows = {{Step::PowerBalance, "its power balance"},
            ble ? Row{Step::BleSetting, "its BLE setting"} : Row{Step::Bootloader, "its bootloader version"},
            {Step::Verification, "its cadence mode"}};
    at = 0;
    asking = false;
    lacking = false;
}

ConnectionSteps::Step ConnectionSteps::current() const
{
    // Before `begin`, the table is empty and the record waits for the model; past its last row it
    // is Done.
    if (rows.empty()) {
        return Step::Manufacturer;
    }
    return at < rows.size() ? rows[at].step : Step::Done;
}

void ConnectionSteps::ask()
{
    asking = true;
    lacking = false;
}

bool ConnectionSteps::answered(Step step)
{
    // A late or repeated answer of a step already passed returns false and leaves the index alone.
    if (rows.empty() || at >= rows.size() || rows[at].step != step) {
        return false;
    }
    ++at;
    asking = false;
    lacking = false;
    return true;
}

bool ConnectionSteps::asks(const vant::device::PowerMeterRequest& request) const
{
    if (!asking) {
        return false;
    }
    // Verification matches no request here, so its give-up never marks a step as missing.
    switch (current()) {
    case Step::PowerBalance:
        return request.command == PowerMeterCommand::PedalBalance && request.read;
    case Step::Bootloader:
        return request.command == PowerMeterCommand::BootloadQuery;
    case Step::BleSetting:
        // Its read, or the write that turns BLE on.
        return request.command == PowerMeterCommand::Register && request.location == 0x7F;
    default:
        return false;
    }
}

void ConnectionSteps::unanswered()
{
    asking = false;
    lacking = true;
}

QString ConnectionSteps::unansweredText() const
{
    QStringList confirmed;
    QStringList after;
    // Rows before `at` were confirmed and rows after it come later. With `at` 1 of three rows, the
    // box names "its power balance" as confirmed, row 1 as missing and "its cadence mode" as what
    // follows.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i < at) {
            confirmed << rows[i].what;
        } else if (i > at) {
            after << rows[i].what;
        }
    }
    const QString missing = at < rows.size() ? QString(rows[at].what) : QString();
    QString text = confirmed.isEmpty()
                       ? "The power meter did not answer when asked for " + missing + "."
                       : "The power meter confirmed " + listed(confirmed) + ", but did not answer when asked for " +
                             missing + ".";
    text += "\n\n" + QString(RequestBox::kBringCloser) + ": Pelotune asks again once the power meter answers";
    text += after.isEmpty() ? QString(".") : ", then reads " + listed(after) + ".";
    return text;
}

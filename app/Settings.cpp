/*
 * Keeps a power-meter settings page in step with the meter: it reads five settings one after
 * another when shown, toggles any of them on a press, and resets them all to their defaults.
 * Single-shot timers drive the first pass. Each reply handler stores and shows its value, and
 * `readAnswered` then starts the timer of the next setting. Every write is tracked in `writes`
 * (Sent, Landing, Confirmed, Done) and in `changes`. A confirmation starts a read-back, and only
 * that read's answer marks the setting known again. The kind of the open box in `requests`
 * (Reading, Toggling, Resetting, Checking) decides what a reply, cancel or failure leads to, and
 * `reread` re-reads settings left "--" once no box or timer is busy.
 */
#include "app/Settings.h"

#include "ant/babel/SportData.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/ConnectionWatchdog.h"
#include "app/Pelotune.h"
#include "app/Reread.h"
#include "core/Log.h"
#include "core/String.h"
#include "ui_settings.h"

#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <algorithm>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::PowerMeterCommand;
using vant::device::PowerMeterRequest;
using vant::device::VelonixPowerMeterDevice;
using vbabel::data::Field;

namespace {

// Delay in milliseconds before each read timer queries the meter; the next pass of Reset All also
// waits this long.
constexpr int kReadInterval = 1000;
// Mode value written to turn the mode on. `valueText` shows Enabled only for exactly this value,
// while a toggle writes it only from mode 0 and writes 0 from any other mode.
constexpr int kPowerControlOn = 48;
// First line of every Reset All box; `resetReadText` and `resetWriteText` put the current step
// below it.
const char* const kResetting = "Resetting all settings";

const char* enabledText(bool on)
{
    return on ? "Enabled" : "Disabled";
}

const char* forwardText(bool forward)
{
    return forward ? "Forward" : "Reverse";
}

} // namespace

// Builds the page, its read timers and the heal reader, and disables the buttons that the meter's
// capability or model rules out.
Settings::Settings(VelonixPowerMeterDevice* device, Pelotune* mainWindow)
    : MeterPage(device, mainWindow), ui(std::make_unique<Ui_settings>())
{
    ui->setupUi(this);

    // Timer index i is passed on as a `Timer`, so `timers` must be laid out in the enum's order.
    for (int i = 0; i < TimerCount; ++i) {
        timers[i] = new QTimer(this);
        timers[i]->setSingleShot(true);
        timers[i]->setInterval(kReadInterval);
        connect(timers[i], &QTimer::timeout, this, [this, i] { timerFired(static_cast<Timer>(i)); });
    }

    connect(ui->autozeroButton, &QPushButton::clicked, this, &Settings::toggleAutozero);
    connect(ui->torqueDirButton, &QPushButton::clicked, this, &Settings::toggleTorqueDir);
    connect(ui->cadenceDirButton, &QPushButton::clicked, this, &Settings::toggleCadenceDir);
    connect(ui->pedalBalButton, &QPushButton::clicked, this, &Settings::togglePedalBalance);
    connect(ui->gamButton, &QPushButton::clicked, this, &Settings::toggleGAM);
    connect(ui->resetButton, &QPushButton::clicked, this, &Settings::resetDefaults);
    // `reread` stays idle while any box is open or any read timer runs; when it fires, it calls
    // `readUnknown` to read one setting left "--".
    reread = new Reread(
        this,
        [this] {
            // The first pass and Reset All read with their own boxes and pauses.
            return requests->isOpen() ||
                   std::any_of(timers.begin(), timers.end(), [](const QTimer* timer) { return timer->isActive(); });
        },
        [this] { return readUnknown(); });

    // The mode button stays off until the first mode answer lets `decidePowerControl` check the
    // firmware.
    ui->gamButton->setEnabled(false);
    directionCapability = device->getDirectionCapability();
    // Capability 1 gives a single direction setting, so cadence direction cannot be toggled; the
    // direction row then uses the Direction command instead of TorqueDirection.
    if (directionCapability == 1) {
        ui->cadenceDirButton->setEnabled(false);
    }
    meterModel = device->getPowerMeterModel();
    // Without power balance in the model, the value is still stored on answer but never shown or
    // toggled.
    if (!meterModel.powerBalance) {
        ui->pedalBalButton->setEnabled(false);
    }
}

Settings::~Settings() = default;

void Settings::pageShown()
{
    // A write of a page left before may still land: the setting is known once it has ended.
    for (int setting = 0; setting < SettingCount; ++setting) {
        if (writeOnItsWay(static_cast<Setting>(setting))) {
            Log::alert("Settings::showEvent a write of a page before is on its way, setting:" + String() + setting);
            unknown(static_cast<Setting>(setting));
        }
    }
    // `firstPass` makes each read's answer start the next setting's timer, from autozero down to
    // mode.
    firstPass = true;
    timers[AutozeroTimer]->start();
}

void Settings::pageHidden()
{
    // Hiding ends everything the page waits for, so no stale timer, box or message fires later.
    for (QTimer* timer : timers) {
        timer->stop();
    }
    reread->stop();
    pendingToggle.reset();
    pressedSetting.reset();
    resetStopping = false;
    // Dropping all pending changes means no "not confirmed" or "cancelled" message appears for
    // them afterwards.
    changes = {};
    // What the page waits for is given up with its hide: a write that may still land is the next
    // page's, and this one reads the setting again when it is shown again.
    for (int setting = 0; setting < SettingCount; ++setting) {
        if (writes[setting] != Write::Done) {
            writes[setting] = Write::Done;
            unknown(static_cast<Setting>(setting));
        }
    }
}

void Settings::helpClicked()
{
    mainWindow->showHelp("settings");
}

void Settings::timerFired(Timer timer)
{
    // The reset timer is let through while the open box is Reset All's own, because Reset All runs
    // all its passes under one box. Example: the user toggles autozero during the first pass, so
    // the direction timer finds a Toggling box open and tries again a second later.
    if (requests->isOpen() && !(timer == ResetTimer && requests->kind() == Resetting)) {
        // Another request is open (the user toggled meanwhile): this one waits for its end.
        timers[timer]->start();
        return;
    }
    switch (timer) {
    case ResetTimer:
        resetDefaults();
        break;
    case AutozeroTimer:
        queryAutozero();
        break;
    case DirectionTimer:
        queryDirection();
        break;
    case CadenceDirectionTimer:
        queryCadenceDirection();
        break;
    case TorqueDirectionTimer:
        queryTorqueDirection();
        break;
    case PedalBalanceTimer:
        queryPedalBalance();
        break;
    // ModeTimer, and any other value, reads the mode.
    default:
        queryMode();
        break;
    }
}

// ---- The settings and the meter's requests ----

PowerMeterRequest Settings::readRequest(Setting setting) const
{
    // Built from the write's command, so a setting's read and write always name the same command;
    // `settingOf` relies on this.
    return RequestBox::read(writeRequest(setting).command);
}

PowerMeterRequest Settings::writeRequest(Setting setting) const
{
    switch (setting) {
    case AutozeroSetting:
        return RequestBox::write(PowerMeterCommand::Autozero);
    case DirectionSetting:
        // Capability 1 uses the Direction command and any other capability uses TorqueDirection;
        // `readText`, `settingName`, `sendRead`, `writeSetting` and the reply handlers make the
        // same split.
        return RequestBox::write(directionCapability == 1 ? PowerMeterCommand::Direction
                                                          : PowerMeterCommand::TorqueDirection);
    case CadenceDirectionSetting:
        return RequestBox::write(PowerMeterCommand::CadenceDirection);
    case PowerBalanceSetting:
        return RequestBox::write(PowerMeterCommand::PedalBalance);
    default:
        return RequestBox::write(PowerMeterCommand::Mode);
    }
}

// Compares commands only, so both the read and the write request of a setting map back to it.
// SettingCount means the request is not one of this page's, and callers then leave it alone.
Settings::Setting Settings::settingOf(const PowerMeterRequest& request) const
{
    for (int setting = 0; setting < SettingCount; ++setting) {
        if (writeRequest(static_cast<Setting>(setting)).command == request.command) {
            return static_cast<Setting>(setting);
        }
    }
    return SettingCount;
}

const char* Settings::readText(Setting setting) const
{
    switch (setting) {
    case AutozeroSetting:
        return "Reading Autozero...";
    case DirectionSetting:
        return directionCapability == 1 ? "Reading Direction..." : "Reading Torque Direction...";
    case CadenceDirectionSetting:
        return "Reading Cadence Direction...";
    case PowerBalanceSetting:
        return "Reading Power Balance...";
    default:
        return "Reading SRM PowerControl...";
    }
}

const char* Settings::writeText(Setting setting) const
{
    switch (setting) {
    case AutozeroSetting:
        return "Toggling Autozero...";
    case DirectionSetting:
        return directionCapability == 1 ? "Toggling Direction..." : "Toggling Torque Direction...";
    case CadenceDirectionSetting:
        return "Toggling Cadence Direction...";
    case PowerBalanceSetting:
        return "Toggling Power Balance...";
    default:
        return "Toggling SRM PowerControl...";
    }
}

QString Settings::settingName(Setting setting) const
{
    switch (setting) {
    case AutozeroSetting:
        return "Autozero";
    case DirectionSetting:
        return directionCapability == 1 ? "Direction" : "Torque Direction";
    case CadenceDirectionSetting:
        return "Cadence Direction";
    case PowerBalanceSetting:
        return "Power Balance";
    default:
        return "SRM PowerControl Mode";
    }
}

QString Settings::valueText(Setting setting, int value) const
{
    switch (setting) {
    case AutozeroSetting:
        // Autozero shows Enabled from bit 0 alone. Flags 2 show Disabled, even though `atDefault`
        // counts them as a default.
        return enabledText((value & 1) != 0);
    case DirectionSetting:
    case CadenceDirectionSetting:
        return forwardText(value != 0);
    case PowerBalanceSetting:
        return enabledText(value != 0);
    default:
        return enabledText(value == kPowerControlOn);
    }
}

// The number compared against written values. Autozero is cut to its two low bits (flags 7 give
// 3); booleans give 0 or 1; the mode is returned as is.
int Settings::heldValue(Setting setting) const
{
    switch (setting) {
    case AutozeroSetting:
        return autozeroFlags & 3;
    case DirectionSetting:
        return direction ? 1 : 0;
    case CadenceDirectionSetting:
        return cadenceDirection ? 1 : 0;
    case PowerBalanceSetting:
        return powerBalance ? 1 : 0;
    default:
        return powerControlMode;
    }
}

QString Settings::resetReadText(Setting setting) const
{
    return QString(kResetting) + "\n" + readText(setting);
}

QString Settings::resetWriteText(Setting setting, int value) const
{
    return QString(kResetting) + "\nSetting " + settingName(setting) + " to " + valueText(setting, value) + "...";
}

// Decides which settings `readUnknown` heals. Cadence direction needs capability 2, and power
// balance needs the model's support as well.
bool Settings::shown(Setting setting) const
{
    switch (setting) {
    case CadenceDirectionSetting:
        return directionCapability == 2;
    case PowerBalanceSetting:
        return directionCapability == 2 && meterModel.powerBalance;
    default:
        return true;
    }
}

QLabel* Settings::valueLabel(Setting setting) const
{
    switch (setting) {
    case AutozeroSetting:
        return ui->autozeroValue;
    case DirectionSetting:
        return ui->torqueDirValue;
    case CadenceDirectionSetting:
        return ui->cadenceDirValue;
    case PowerBalanceSetting:
        return ui->pedalBalValue;
    default:
        return ui->gamValue;
    }
}

void Settings::showValue(Setting setting)
{
    // `lastShown` keeps this text even after `unknown` sets "--", so a later press can still
    // compare what the page last showed with what the meter held.
    lastShown[setting] = valueText(setting, heldValue(setting));
    valueLabel(setting)->setText(lastShown[setting]);
}

void Settings::unknown(Setting setting)
{
    // An unknown setting is read again by `readUnknown`, and `toggleable` reads it before any
    // toggle.
    known[setting] = false;
    valueLabel(setting)->setText("--");
}

// True while this page's write is Sent or Landing, or while the connection watchdog still has the
// write request on its way; the watchdog case also covers a write sent from a page left before.
// Without a watchdog, only the page's own state counts.
bool Settings::writeOnItsWay(Setting setting) const
{
    if (writes[setting] == Write::Sent || writes[setting] == Write::Landing) {
        return true;
    }
    ConnectionWatchdog* watch = meterWatch();
    return watch != nullptr && watch->onItsWay(writeRequest(setting));
}

// ---- Reads ----

void Settings::sendRead(Setting setting)
{
    switch (setting) {
    case AutozeroSetting:
        device->doQueryAutozero();
        break;
    case DirectionSetting:
        if (directionCapability == 1) {
            device->doQueryDirection();
        } else {
            device->doQueryTorqueDirection();
        }
        break;
    case CadenceDirectionSetting:
        device->doQueryCadenceDirection();
        break;
    case PowerBalanceSetting:
        device->doQueryPedalBalance();
        break;
    default:
        device->doQueryMode();
        break;
    }
    // Called after every read and every write this page sends.
    requests->asked();
}

void Settings::querySetting(Setting setting)
{
    // Used by the first pass: the read runs behind its own Reading box.
    ask(Reading, readText(setting), readRequest(setting));
    sendRead(setting);
}

// A read without a box. It is registered with `requests` as expected, so its answer still reaches
// the reply handlers as not asked.
void Settings::readBack(Setting setting)
{
    unknown(setting);
    requests->expect(readRequest(setting));
    sendRead(setting);
}

void Settings::queryAutozero()
{
    querySetting(AutozeroSetting);
}

void Settings::queryDirection()
{
    Log::alert("Settings::queryDirection got capability:" + String() + directionCapability);
    // Any other capability sends no read, and because only an answer starts the next timer, the
    // first pass stops here.
    if (directionCapability == 1 || directionCapability == 2) {
        querySetting(DirectionSetting);
    }
}

void Settings::queryTorqueDirection()
{
    // Which command goes out for the direction row is decided in `sendRead`.
    querySetting(DirectionSetting);
}

void Settings::queryCadenceDirection()
{
    querySetting(CadenceDirectionSetting);
}

void Settings::queryPedalBalance()
{
    querySetting(PowerBalanceSetting);
}

void Settings::queryMode()
{
    querySetting(ModeSetting);
}

// ---- Toggles ----

bool Settings::autozeroFlagsKnown()
{
    // Both flags are written together: toggling one from a guess would lose the other.
    return toggleable(AutozeroSetting, AutozeroTimer);
}

// Returns true only when the setting is known and no write of it is on its way. Otherwise it
// starts what must happen first, records the press in `pendingToggle`, and returns false.
bool Settings::toggleable(Setting setting, Timer timer)
{
    if (writeOnItsWay(setting)) {
        // A write whose box was cancelled may still land: the toggle waits for its end behind its
        // box, and the user toggles once the setting has been read back.
        Log::warning("Settings::toggle a write of setting " + String() + setting + " is on its way, waiting for it");
        // The write now counts as sent again, this time under the reopened Toggling box.
        if (writes[setting] == Write::Landing) {
            writes[setting] = Write::Sent;
        }
        // What the user pressed is done once the write has ended and the meter said what it holds;
        // that write's own end is no longer said apart.
        changes[setting].reset();
        // `readAnswered` performs this press through `toggleNow` once the write's read-back shows
        // the setting known.
        pendingToggle = setting;
        requests->reopen(Toggling, writeText(setting), writeRequest(setting));
        return false;
    }
    if (known[setting]) {
        return true;
    }
    // Read now instead of a second later, and toggled once the meter said what it holds.
    Log::warning("Settings::toggle setting " + String() + setting + " not read yet, reading it first");
    // Notes whether the press cut the first pass at this setting, so `readAnswered` can restart
    // the chain after the toggle.
    resumeChain = timers[timer]->isActive();
    timers[timer]->stop();
    pendingToggle = setting;
    // The box is a Toggling one but waits for the read. When the answer arrives, `readAnswered`
    // sees Toggling plus `pendingToggle` and writes under the same box.
    ask(Toggling, writeText(setting), readRequest(setting));
    sendRead(setting);
    return false;
}

// Toggles from the value the deferred read just returned. For autozero it flips the bit kept from
// the press: flags 3 with `pendingBit` 1 write 2.
void Settings::toggleNow(Setting setting)
{
    Log::alert("Settings::toggleNow setting:" + String() + setting);
    switch (setting) {
    case AutozeroSetting:
        writeSetting(Toggling, setting, autozeroFlags ^ pendingBit);
        break;
    case DirectionSetting:
        writeSetting(Toggling, setting, direction ? 0 : 1);
        break;
    case CadenceDirectionSetting:
        writeSetting(Toggling, setting, cadenceDirection ? 0 : 1);
        break;
    case PowerBalanceSetting:
        writeSetting(Toggling, setting, powerBalance ? 0 : 1);
        break;
    default:
        writeSetting(Toggling, setting, powerControlMode == 0 ? kPowerControlOn : 0);
        break;
    }
}

// Writes one setting and records it as a change. The box is reused when its kind matches and
// opened otherwise; a Reset All write shows the target value in its text.
void Settings::writeSetting(Ask kind, Setting setting, int value)
{
    if (kind == Resetting && requests->kind() == Resetting) {
        requests->next(writeRequest(setting), resetWriteText(setting, value));
    } else if (kind == Toggling && requests->kind() == Toggling) {
        // A toggle pressed while the setting was not known: the same press, behind the same box.
        requests->next(writeRequest(setting), writeText(setting));
    } else {
        ask(kind, writeText(setting), writeRequest(setting));
    }
    // Stays Sent until `changed` marks it Confirmed, or until a cancel or failure moves it on.
    writes[setting] = Write::Sent;
    if (kind == Resetting) {
        // Once Reset All has written, `procedureHoldsClose` holds the window open until Reset All
        // ends or reports where it stopped.
        resetWrote = true;
    }
    Change change;
    change.value = value;
    // `old` is the text for what the page held before the write, or "--"; the boxes after an
    // unconfirmed or cancelled write quote it.
    change.old = known[setting] ? valueText(setting, heldValue(setting)) : QString("--");
    if (kind == Toggling) {
        change.toggle = true;
        // Filled only for the setting last pressed, so a toggle written after another press leaves
        // it empty and `heldAtToggle` says nothing.
        change.shownAtPress = pressedSetting == setting ? pressedShown : QString();
    }
    changes[setting] = change;
    switch (setting) {
    case AutozeroSetting:
        device->setAutozero(value);
        break;
    case DirectionSetting:
        if (directionCapability == 1) {
            // The direction setters take a boolean, so any non-zero value means forward.
            device->setDirection(value != 0);
        } else {
            device->setTorqueDirection(value != 0);
        }
        break;
    case CadenceDirectionSetting:
        device->setCadenceDirection(value != 0);
        break;
    case PowerBalanceSetting:
        device->setPedalBalance(value != 0);
        break;
    default:
        device->setMode(value);
        break;
    }
    requests->asked();
}

void Settings::pressed(Setting setting)
{
    // A Reset All stopped is no longer finished by the window's close: the user has gone on.
    resetCut = false;
    pressedSetting = setting;
    // Snapshot taken before `toggleable` may read, so it holds what the user saw when pressing,
    // even after the label has turned "--".
    pressedShown = lastShown[setting];
}

// Non-empty only for a toggle where the page had shown a value, the meter's value at write time
// was known, and the two differed. Example: the page showed Enabled, the setting then went "--",
// and the read before the toggle found Disabled. This gives "held Disabled, not Enabled".
QString Settings::heldAtToggle(Setting setting, const Change& change) const
{
    if (!change.toggle || change.shownAtPress.isEmpty() || change.old == "--" || change.old == change.shownAtPress) {
        return {};
    }
    return "When " + settingName(setting) + " was toggled, the power meter held " + change.old + ", not " +
           change.shownAtPress + " as last shown: a change made before had reached it.";
}

// Speaks only when the read-back shows the value written, so it tells the user that the toggle
// flipped the meter's own value. In the example above, the meter now holds Enabled, and the user
// is told to toggle again to get Disabled.
void Settings::tellToggledFromHeld(Setting setting, const Change& change)
{
    const QString held = heldAtToggle(setting, change);
    const QString now = valueText(setting, heldValue(setting));
    if (held.isEmpty() || !known[setting] || now != valueText(setting, change.value)) {
        return;
    }
    const QString text = held + " The toggle changed what the power meter held, so it now holds " + now +
                         ".\n\nToggle it again to have it " + change.old + ".";
    Log::warning("Settings::tellToggledFromHeld " + String(text));
    openMessageBox(QMessageBox::Information, "Toggled", text, QMessageBox::Ok, true, true);
}

void Settings::toggleAutozero()
{
    pressed(AutozeroSetting);
    // Set before the check, so a toggle deferred to a read flips the same bit in `toggleNow`.
    pendingBit = 1;
    if (autozeroFlagsKnown()) {
        writeSetting(Toggling, AutozeroSetting, autozeroFlags ^ 1);
    }
}

void Settings::toggleCoastzero()
{
    pressed(AutozeroSetting);
    // The second autozero flag; it shares the setting, box and read with bit 1.
    pendingBit = 2;
    if (autozeroFlagsKnown()) {
        writeSetting(Toggling, AutozeroSetting, autozeroFlags ^ 2);
    }
}

void Settings::toggleTorqueDir()
{
    pressed(DirectionSetting);
    if (toggleable(DirectionSetting, DirectionTimer)) {
        writeSetting(Toggling, DirectionSetting, direction ? 0 : 1);
    }
}

void Settings::toggleCadenceDir()
{
    pressed(CadenceDirectionSetting);
    // Unknown settings are read first; the toggle then comes from `readAnswered`.
    if (!toggleable(CadenceDirectionSetting, CadenceDirectionTimer)) {
        return;
    }
    if (!device->cadenceDirectionWritable()) {
        // The device refuses with a log line and never confirms: no box waits for it.
        device->setCadenceDirection(!cadenceDirection);
        return;
    }
    writeSetting(Toggling, CadenceDirectionSetting, cadenceDirection ? 0 : 1);
}

void Settings::togglePedalBalance()
{
    pressed(PowerBalanceSetting);
    if (toggleable(PowerBalanceSetting, PedalBalanceTimer)) {
        writeSetting(Toggling, PowerBalanceSetting, powerBalance ? 0 : 1);
    }
}

void Settings::toggleGAM()
{
    pressed(ModeSetting);
    if (toggleable(ModeSetting, ModeTimer)) {
        writeSetting(Toggling, ModeSetting, powerControlMode == 0 ? kPowerControlOn : 0);
    }
}

// ---- Confirmations: each is read back ----

void Settings::changed(Setting setting)
{
    const PowerMeterRequest write = writeRequest(setting);
    // Tells whether the open box waits for this write.
    const bool asked = answers(write);
    requests->settle(write);
    // The setting holds what the write left; the value shown is the old one until read back.
    writes[setting] = Write::Confirmed;
    if (changes[setting]) {
        changes[setting]->confirmed = true;
    }
    // The read-back goes on under the same box, with Reset All's text when resetting.
    if (asked) {
        const bool resetting = requests->kind() == Resetting;
        requests->next(readRequest(setting), resetting ? resetReadText(setting) : QString(readText(setting)));
        sendRead(setting);
        return;
    }
    // A write whose box was cancelled, or one of a page before: read back without a box.
    Log::alert("Settings::changed no box waits for this write, reading it back, setting:" + String() + setting);
    // Marks the setting "--" until the read-back answers.
    readBack(setting);
}

void Settings::autozeroChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::autozeroChanged");
    changed(AutozeroSetting);
}

void Settings::directionChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::directionChanged");
    // Only the confirmation matching the capability belongs to the direction row, and the other
    // one is ignored.
    if (directionCapability == 1) {
        changed(DirectionSetting);
    }
}

void Settings::torqueDirectionChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::torqueDirectionChanged");
    // Any capability other than 1 takes its direction confirmations from the torque command.
    if (directionCapability != 1) {
        changed(DirectionSetting);
    }
}

void Settings::cadenceDirectionChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::cadenceDirectionChanged");
    changed(CadenceDirectionSetting);
}

void Settings::pedalBalanceChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::pedalBalanceChanged");
    changed(PowerBalanceSetting);
}

void Settings::modeChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::modeChanged");
    changed(ModeSetting);
}

// ---- Replies ----

bool Settings::received(Setting setting)
{
    // The reply settles the read, whether it was asked or only expected.
    requests->settle(readRequest(setting));
    if (writeOnItsWay(setting)) {
        // The answer may be of the value the write replaces: the read after its end tells.
        Log::alert("Settings::received a write of setting " + String() + setting + " is on its way, not shown");
        return false;
    }
    // Only the read after a confirmation ends the write, so Confirmed becomes Done here and not in
    // `changed`.
    if (writes[setting] == Write::Confirmed) {
        writes[setting] = Write::Done;
    }
    // Known is set only when no write is on its way, so a stale answer never marks the setting
    // known.
    known[setting] = true;
    return true;
}

void Settings::readAnswered(Setting setting, bool asked, Timer next)
{
    // The meter answers: the next setting shown "--" is read at once.
    reread->answered();
    if (!asked) {
        // The end of a write the user cancelled once it had gone out: one box says what the meter
        // holds, the value shown is the meter's.
        const std::optional<Change> change = changes[setting];
        if (change && change->cancelled && known[setting] && !writeOnItsWay(setting)) {
            changes[setting].reset();
            tellCancelledChange(setting, *change);
        }
        return;
    }
    // A toggle that stopped the first pass at this setting: the pass goes on once it has ended.
    const bool resume = resumeChain && firstPass;
    // Checking is the read after a write that failed or went unconfirmed; it ends with one box
    // that says what happened.
    if (requests->kind() == Checking) {
        requests->close();
        // When a toggle of this same setting follows, the chain waits; it resumes later from the
        // Toggling branch.
        if (resume && pendingToggle != setting) {
            resumeChain = false;
            if (next != TimerCount) {
                timers[next]->start();
            } else {
                firstPass = false;
            }
        }
        const std::optional<Change> change = changes[setting];
        changes[setting].reset();
        // New when the meter holds the value written, Old when it holds something else, and
        // Unknown when its answer was not shown.
        RequestBox::Held held = RequestBox::Held::Unknown;
        if (change && known[setting]) {
            held = heldValue(setting) == change->value ? RequestBox::Held::New : RequestBox::Held::Old;
        }
        // A Reset All write failed, so the message says where Reset All stopped instead of
        // speaking about the single setting.
        if (resetStopping) {
            resetStopping = false;
            tellResetStopped(setting, change, held);
        } else if (pendingToggle == setting && known[setting]) {
            // The write waited for ended unconfirmed; the meter answers now: the user's toggle.
            pendingToggle.reset();
            toggleNow(setting);
        } else if (change) {
            // For any other check, the box says the change was not confirmed and what the meter
            // holds, adding the toggle note when there is one.
            QMessageBox* box =
                RequestBox::tellNotConfirmed(this, settingName(setting), valueText(setting, change->value), held,
                                             known[setting] ? valueText(setting, heldValue(setting)) : change->old);
            const QString before = heldAtToggle(setting, *change);
            if (!before.isEmpty()) {
                box->setText(box->text() + "\n\n" + before);
            }
        }
        return;
    }
    // This is the read a deferred toggle waited for; the write now goes out under the same box.
    if (requests->kind() == Toggling && pendingToggle == setting && known[setting]) {
        pendingToggle.reset();
        toggleNow(setting);
        return;
    }
    if (requests->kind() == Resetting) {
        // The reset's box stays until its next pass, a second later.
        requests->next(std::nullopt);
        timers[ResetTimer]->start();
        return;
    }
    // The chain goes on after a first-pass read, or after a toggle that had cut the first pass.
    const bool chain = (requests->kind() == Reading && firstPass) || (requests->kind() == Toggling && resume);
    // The read-back of a toggle's write: its end.
    std::optional<Change> toggled;
    if (requests->kind() == Toggling) {
        resumeChain = false;
        if (changes[setting] && changes[setting]->toggle) {
            toggled = changes[setting];
            changes[setting].reset();
        }
    }
    requests->close();
    // `next` is TimerCount only after mode, the last setting, and this ends the first pass.
    if (chain && next != TimerCount) {
        timers[next]->start();
    } else if (chain) {
        firstPass = false;
    }
    if (toggled) {
        tellToggledFromHeld(setting, *toggled);
    }
}

void Settings::autozeroReceived(VelonixPowerMeterDevice*, int flags)
{
    Log::alert("Settings::autozeroReceived:" + String() + flags);
    // `asked` is taken before `received` settles the read, because it says whether the open box
    // waited for this answer.
    const bool asked = answers(readRequest(AutozeroSetting));
    if (received(AutozeroSetting)) {
        autozeroFlags = flags;
        showValue(AutozeroSetting);
    }
    // Autozero is first in the chain; the direction read follows.
    readAnswered(AutozeroSetting, asked, DirectionTimer);
}

void Settings::directionReceived(VelonixPowerMeterDevice*, bool forward)
{
    Log::alert("Settings::directionReceived forware:" + String() + forward);
    // Capability 1 answers on this command only, and its chain then goes straight to mode, because
    // cadence direction and balance are not shown.
    if (directionCapability != 1) {
        return;
    }
    const bool asked = answers(readRequest(DirectionSetting));
    if (received(DirectionSetting)) {
        direction = forward;
        showValue(DirectionSetting);
    }
    readAnswered(DirectionSetting, asked, ModeTimer);
}

void Settings::torqueDirectionReceived(VelonixPowerMeterDevice*, bool forward)
{
    Log::alert("Settings::torqueDirectionReceived forward:" + String() + forward);
    // Any capability other than 1 reads direction through the torque command; cadence direction
    // follows.
    if (directionCapability == 1) {
        return;
    }
    const bool asked = answers(readRequest(DirectionSetting));
    if (received(DirectionSetting)) {
        direction = forward;
        showValue(DirectionSetting);
    }
    readAnswered(DirectionSetting, asked, CadenceDirectionTimer);
}

void Settings::cadenceDirectionReceived(VelonixPowerMeterDevice*, bool forward)
{
    Log::alert("Settings::cadenceDirectionReceived forward:" + String() + forward);
    const bool asked = answers(readRequest(CadenceDirectionSetting));
    if (received(CadenceDirectionSetting)) {
        cadenceDirection = forward;
        showValue(CadenceDirectionSetting);
    }
    // Power balance follows cadence direction.
    readAnswered(CadenceDirectionSetting, asked, PedalBalanceTimer);
}

void Settings::pedalBalanceReceived(VelonixPowerMeterDevice*, bool enabled)
{
    Log::alert("Settings::pedalBalanceReceived pedal:" + String() + enabled);
    const bool asked = answers(readRequest(PowerBalanceSetting));
    if (received(PowerBalanceSetting)) {
        powerBalance = enabled;
        // Stored even when hidden, because `atDefault` and Reset All still use it.
        if (meterModel.powerBalance) {
            showValue(PowerBalanceSetting);
        }
    }
    readAnswered(PowerBalanceSetting, asked, ModeTimer);
}

void Settings::modeReceived(VelonixPowerMeterDevice*, int mode)
{
    Log::alert("Settings::modeReceived mode:" + String() + mode);
    const bool asked = answers(readRequest(ModeSetting));
    if (received(ModeSetting)) {
        powerControlMode = mode;
        // The first mode answer goes to `decidePowerControl`, which shows the value only if the
        // button is enabled; later answers always show it.
        if (modeSeen) {
            showValue(ModeSetting);
        } else {
            modeSeen = true;
            decidePowerControl();
        }
    }
    // Mode is last, so TimerCount ends the chain.
    readAnswered(ModeSetting, asked, TimerCount);
}

void Settings::decidePowerControl()
{
    // The revision stays 0 when no sport data is present, so none of the enabling cases can match.
    int softwareRevision = 0;
    if (device->sportData) {
        device->sportData->getField(&softwareRevision, Field::SoftwareRevision);
    }
    const int family = device->getPowerMeterDeviceFamily();
    // Example: family 1 with revision 15 or 19 and above enables the button, revision 12 warns,
    // and revisions 16 to 18 neither enable nor warn. Family 0 needs revision 29 or above;
    // otherwise the label is left unset.
    if ((family == 0 && softwareRevision >= 29) ||
        (family == 1 && (softwareRevision == 15 || softwareRevision >= 19))) {
        ui->gamButton->setEnabled(true);
        showValue(ModeSetting);
    } else if (family == 1 && softwareRevision == 12) {
        openMessageBox(QMessageBox::Warning, "Notice",
                       "Please update your firmware to enable SRM PowerControl", QMessageBox::Ok, false);
    }
}

// ---- Cancel and failures ----

void Settings::stopReset()
{
    timers[ResetTimer]->stop();
}

void Settings::requestCancelled(int kind, const std::optional<PowerMeterRequest>& waited, bool gone)
{
    cancelled(kind, waited, gone);
    // A setting left "--" is read again at once, without a box.
    healLater(0);
}

void Settings::cancelled(int kind, const std::optional<PowerMeterRequest>& waited, bool gone)
{
    if (kind == Reading) {
        // The first pass stops; the settings not read show "--" and are read before a toggle.
        firstPass = false;
    }
    // Any cancel ends Reset All's timer, so no new pass starts behind a closed box.
    stopReset();
    // What the user pressed under the box is not done; the first pass it stopped stops.
    pendingToggle.reset();
    if (resumeChain) {
        resumeChain = false;
        firstPass = false;
    }
    const bool checking = kind == Checking;
    resetStopping = false;
    // A box waiting for no request, such as Reset All between passes, leaves no setting to settle.
    if (!waited) {
        return;
    }
    const Setting setting = settingOf(*waited);
    if (setting == SettingCount) {
        return;
    }
    if (waited->read) {
        if (writes[setting] == Write::Confirmed) {
            // The write landed and its read-back was given up: what the meter holds is not known, and
            // is read again without a box.
            writes[setting] = Write::Done;
            unknown(setting);
            // A change already marked cancelled is kept, so its end is still reported by
            // `tellCancelledChange`.
            if (changes[setting] && !changes[setting]->cancelled) {
                changes[setting].reset();
            }
        }
        if (checking) {
            // The read after a write the meter did not confirm: shown once the meter answers.
            changes[setting].reset();
            unknown(setting);
            healLater();
        }
        return;
    }
    if (gone) {
        // Nothing of it reached the meter: the value shown is still the meter's.
        writes[setting] = Write::Done;
        changes[setting].reset();
        return;
    }
    Log::alert("Settings::requestCancelled the write may still land, reading it back at its end, setting:" +
               String() + setting);
    // The write may still land. It is expected without a box, so `changed` reads it back, and the
    // `cancelled` flag makes `readAnswered` report what the meter holds.
    writes[setting] = Write::Landing;
    if (changes[setting]) {
        changes[setting]->cancelled = true;
    }
    unknown(setting);
    requests->expect(*waited);
}

void Settings::requestFailed(int kind, const PowerMeterRequest& request)
{
    if (kind == Reading) {
        firstPass = false;
    }
    stopReset();
    const Setting setting = settingOf(request);
    // Requests that are not this page's settings go to the base page.
    if (setting == SettingCount) {
        MeterPage::requestFailed(kind, request);
        return;
    }
    if (!request.read) {
        // The meter may hold the old value or the new one: what it holds is read behind the same box,
        // and one box at the end says both.
        writes[setting] = Write::Done;
        unknown(setting);
        // When true, `readAnswered` and the Checking failure below report where Reset All stopped.
        resetStopping = kind == Resetting;
        ask(Checking, kind == Resetting ? resetReadText(setting) : QString(writeText(setting)), readRequest(setting));
        sendRead(setting);
        return;
    }
    if (writes[setting] == Write::Confirmed) {
        writes[setting] = Write::Done;
    }
    unknown(setting);
    const std::optional<Change> change = changes[setting];
    changes[setting].reset();
    // `confirmed` means the meter accepted the write but its read-back did not answer.
    const bool confirmed = change && change->confirmed;
    const bool toggle = pendingToggle == setting;
    pendingToggle.reset();
    if (resumeChain) {
        resumeChain = false;
        firstPass = false;
    }
    // The order sets which message wins: Reset All first, then a confirmed write, then a deferred
    // toggle, then a failed check, and otherwise plain no answer.
    if (kind == Checking && resetStopping) {
        resetStopping = false;
        tellResetStopped(setting, change, RequestBox::Held::Unknown);
    } else if (kind == Resetting) {
        tellResetStopped(setting, confirmed ? change : std::nullopt, RequestBox::Held::Unknown);
    } else if (confirmed) {
        // What the meter confirmed comes first.
        RequestBox::tellConfirmedNotRead(this, settingName(setting), valueText(setting, change->value));
    } else if (toggle) {
        openMessageBox(QMessageBox::Warning, RequestBox::kNoAnswerTitle,
                       "The power meter did not answer when asked for its " + settingName(setting) +
                           ", so it was not toggled: nothing was changed.\n\n" + QString(RequestBox::kBringCloser) +
                           ", then try again.",
                       QMessageBox::Ok, true, true);
    } else if (kind == Checking && change) {
        QMessageBox* box = RequestBox::tellNotConfirmed(this, settingName(setting), valueText(setting, change->value),
                                                        RequestBox::Held::Unknown, change->old);
        const QString before = heldAtToggle(setting, *change);
        if (!before.isEmpty()) {
            box->setText(box->text() + "\n\n" + before);
        }
    } else {
        RequestBox::tellNoAnswer(this, "its " + settingName(setting));
    }
    // The setting left "--" is read again later without a box.
    healLater();
}

void Settings::expectedFailed(const PowerMeterRequest& request)
{
    const Setting setting = settingOf(request);
    if (setting == SettingCount) {
        return;
    }
    // A request sent without a box got no answer: a read leaves the setting "--", and a write is
    // read back.
    endUnanswered(setting, request.read);
}

void Settings::endUnanswered(Setting setting, bool read)
{
    if (read) {
        if (writes[setting] == Write::Confirmed) {
            writes[setting] = Write::Done;
        }
        unknown(setting);
        // Said only where it ends a write the user cancelled once it had gone out; otherwise the
        // setting shows "--" until the meter answers.
        const std::optional<Change> change = changes[setting];
        // Speaks only for a cancelled change with no write still on its way; otherwise
        // `readUnknown` heals quietly.
        if (change && change->cancelled && !writeOnItsWay(setting)) {
            changes[setting].reset();
            tellCancelledChange(setting, *change);
        }
        healLater();
        return;
    }
    // The meter may hold the old value or the new one: the one it holds is read and shown.
    writes[setting] = Write::Done;
    readBack(setting);
}

void Settings::healLater(int delayMs)
{
    reread->later(delayMs);
}

// Heals at most one setting per call, in enum order, and does not send a read already expected. It
// returns true while some shown setting is still "--" and not waiting on a write, and false once
// all are known.
bool Settings::readUnknown()
{
    for (int index = 0; index < SettingCount; ++index) {
        const auto setting = static_cast<Setting>(index);
        if (!shown(setting) || known[setting] || writeOnItsWay(setting)) {
            continue;
        }
        if (!requests->expects(readRequest(setting))) {
            Log::alert("Settings::heal reading again the setting not answered:" + String() + index);
            readBack(setting);
        }
        return true;
    }
    return false;
}

// Reports the end of a write the user cancelled: confirmed but not read back, not confirmed, or,
// when known, whether the meter now holds the new value or the old one.
void Settings::tellCancelledChange(Setting setting, const Change& change)
{
    const QString value = valueText(setting, change.value);
    if (!known[setting]) {
        if (change.confirmed) {
            RequestBox::tellConfirmedNotRead(this, settingName(setting), value);
        } else {
            RequestBox::tellNotConfirmed(this, settingName(setting), value, RequestBox::Held::Unknown, change.old,
                                         true);
        }
        return;
    }
    // Autozero compares only its two flag bits. Held flags 2 against a written 6 give 2 and 2, so
    // the change counts as made.
    const int mask = setting == AutozeroSetting ? 3 : ~0;
    const bool made = (heldValue(setting) & mask) == (change.value & mask);
    RequestBox::tellNotConfirmed(this, settingName(setting), value, made ? RequestBox::Held::New : RequestBox::Held::Old,
                                 valueText(setting, heldValue(setting)), true);
}

void Settings::tellResetStopped(Setting stoppedAt, const std::optional<Change>& change, RequestBox::Held held)
{
    QString what;
    // A confirmation is reported ahead of the failed read that followed it.
    if (change && change->confirmed) {
        // What the meter confirmed comes first.
        what = "the power meter confirmed the change of " + settingName(stoppedAt) + " to " +
               valueText(stoppedAt, change->value) + ", but did not answer when asked for it afterwards";
    } else if (change) {
        const QString value = valueText(stoppedAt, change->value);
        what = "the power meter did not confirm the change of " + settingName(stoppedAt) + " to " + value;
        if (held == RequestBox::Held::Old) {
            what += "; it still holds " + valueText(stoppedAt, heldValue(stoppedAt));
        } else if (held == RequestBox::Held::New) {
            what += ", but it now holds " + value;
        } else {
            what += ", and did not answer when asked what it holds";
        }
    } else {
        what = "the power meter did not answer when asked for its " + settingName(stoppedAt);
    }
    QStringList done;
    QStringList notDone;
    for (int index = 0; index < SettingCount; ++index) {
        const auto setting = static_cast<Setting>(index);
        // Settings that Reset All does not touch appear in neither list.
        if (!resetApplies(setting)) {
            continue;
        }
        (known[setting] && atDefault(setting) ? done : notDone).append(settingName(setting));
    }
    QString text = "Reset All stopped: " + what + ".\n\n";
    text += "At their defaults: " + (done.isEmpty() ? QString("none") : done.join(", ")) + ".\n";
    text += "Not reset: " + (notDone.isEmpty() ? QString("none") : notDone.join(", ")) + ".\n\n";
    // The advice depends on whether the window's close is waiting, because then Try Again finishes
    // Reset All.
    text += QString(RequestBox::kBringCloser) + (closeWaits() ? ", then press Try Again to finish Reset All." :
                                                                ", then press Reset All again.");
    // Finished at the window's "Try Again" while its close waits.
    resetCut = closeWaits();
    Log::warning("Settings::tellResetStopped " + String(text));
    openMessageBox(QMessageBox::Warning, "Reset All Stopped", text, QMessageBox::Ok, true, true);
}

// ---- Reset to the defaults ----

bool Settings::resetApplies(Setting setting)
{
    switch (setting) {
    case CadenceDirectionSetting:
        return directionCapability == 2 && device->cadenceDirectionWritable();
    case PowerBalanceSetting:
        return meterModel.powerBalance;
    default:
        return true;
    }
}

// Booleans count true as the default and mode counts 0; for autozero, any non-zero flags count.
bool Settings::atDefault(Setting setting) const
{
    switch (setting) {
    case AutozeroSetting:
        // Either flag counts: coasting zero alone is a default too.
        return autozeroFlags != 0;
    case DirectionSetting:
        return direction;
    case CadenceDirectionSetting:
        return cadenceDirection;
    case PowerBalanceSetting:
        return powerBalance;
    default:
        return powerControlMode == 0;
    }
}

// Autozero is written with bit 0 alone, the mode with 0, and every other setting with 1.
void Settings::writeDefault(Setting setting)
{
    switch (setting) {
    case AutozeroSetting:
        writeSetting(Resetting, setting, 1);
        break;
    case ModeSetting:
        writeSetting(Resetting, setting, 0);
        break;
    default:
        writeSetting(Resetting, setting, 1);
        break;
    }
}

// Each call takes one step and returns; the reply's `readAnswered` starts ResetTimer, which calls
// this again a second later. The loop starts over from the first setting each time, so settings
// already at their defaults are passed over.
void Settings::resetDefaults()
{
    // Only the first call opens the box and clears the flags; later passes run inside it.
    if (requests->kind() != Resetting) {
        ask(Resetting, kResetting, std::nullopt);
        pendingToggle.reset();
        resetWrote = false;
        resetCut = false;
    }
    // One setting after the other: a write of it on its way is waited for and read back, one not
    // read is read, one away from its default is written.
    for (int index = 0; index < SettingCount; ++index) {
        const auto setting = static_cast<Setting>(index);
        if (!resetApplies(setting)) {
            continue;
        }
        // A confirmed write is read back first, because the page does not yet know what it left.
        if (writes[setting] == Write::Confirmed) {
            Log::alert("Settings::resetDefaults reading back setting:" + String() + index);
            requests->settle(readRequest(setting));
            requests->next(readRequest(setting), resetReadText(setting));
            sendRead(setting);
            return;
        }
        if (writeOnItsWay(setting)) {
            Log::alert("Settings::resetDefaults waiting for the write of setting:" + String() + index);
            if (writes[setting] == Write::Landing) {
                writes[setting] = Write::Sent;
            }
            // The box waits for that write's own end, after which `changed` reads it back under
            // this box.
            requests->nextExpected(writeRequest(setting),
                                   QString(kResetting) + "\nWaiting for the change of " + settingName(setting) + "...");
            return;
        }
        if (!known[setting]) {
            Log::alert("Settings::resetDefaults reading setting:" + String() + index);
            requests->next(readRequest(setting), resetReadText(setting));
            sendRead(setting);
            return;
        }
        if (!atDefault(setting)) {
            writeDefault(setting);
            return;
        }
    }
    // Every setting Reset All applies to is known and at its default.
    requests->close();
    // While a close waits, the window closes without this message.
    if (!closeWaits()) {
        // Whole: the window that waited for it closes without a word.
        openMessageBox(QMessageBox::Information, "Complete", "All values are now set to default.", QMessageBox::Ok,
                       true);
    }
}

// Returns whether the window's close must wait. It may restart a cut Reset All, or reopen a box
// for a write still on its way.
bool Settings::procedureHoldsClose()
{
    // Reset All is under way, either writing or checking a failed write.
    const bool resetting =
        requests->kind() == Resetting || (requests->kind() == Checking && resetStopping);
    if (resetting) {
        // Its reads alone changed nothing; once it has written, it ends whole or says where it stopped.
        return resetWrote || std::any_of(writes.begin(), writes.end(), [](Write w) { return w != Write::Done; });
    }
    // A Reset All stopped earlier and not followed by another press is finished before the window
    // closes.
    if (resetCut && !requests->isOpen()) {
        Log::alert("Settings::procedureHoldsClose Reset All starts again before the window closes");
        resetDefaults();
        return true;
    }
    const std::optional<PowerMeterRequest> waited = requests->waited();
    // A Toggling box waiting for a write: either that write is given up or its end is waited for.
    if (requests->kind() == Toggling && waited && !waited->read) {
        const Setting setting = settingOf(*waited);
        std::optional<PowerMeterRequest> mayLand;
        if (requests->giveUp(&mayLand)) {
            // None of it went out: the meter holds what the page shows.
            Log::alert("Settings::procedureHoldsClose the toggle's write never went out, setting:" +
                       String() + setting);
            writes[setting] = Write::Done;
            changes[setting].reset();
            pendingToggle.reset();
        } else {
            // It may land: its end is waited for behind its box again, and read back.
            Log::alert("Settings::procedureHoldsClose the toggle's write may land, waiting for its end, setting:" +
                       String() + setting);
            requests->expect(*waited);
            requests->reopen(Toggling, writeText(setting), *waited);
        }
    }
    if (!requests->isOpen()) {
        // A write whose box was cancelled, still on its way: its end is waited for behind a box.
        for (int index = 0; index < SettingCount; ++index) {
            const auto setting = static_cast<Setting>(index);
            if (writes[setting] == Write::Sent || writes[setting] == Write::Landing) {
                // Landing becomes Sent because a box now waits for it again.
                writes[setting] = Write::Sent;
                requests->reopen(Toggling, writeText(setting), writeRequest(setting));
                // Only the first such setting is taken, since one box waits at a time.
                break;
            }
        }
    }
    return procedureUnderWay();
}

QString Settings::closeHeldText() const
{
    // Any sign of Reset All gives the Reset All wording.
    if (requests->kind() == Resetting || resetStopping || resetCut) {
        return "Pelotune closes once Reset All has ended.";
    }
    const std::optional<PowerMeterRequest>& waited = requests->waited();
    Setting setting = waited ? settingOf(*waited) : SettingCount;
    // The first setting whose write is not Done names the change when no request is waited for.
    for (int index = 0; index < SettingCount && setting == SettingCount; ++index) {
        if (writes[index] != Write::Done) {
            setting = static_cast<Setting>(index);
        }
    }
    return setting == SettingCount ? QString("Pelotune closes once the change has ended.")
                                   : "Pelotune closes once the change of " + settingName(setting) + " has ended.";
}

// True while Reset All or a check runs, while a toggle's write or read-back runs, or while any
// write is not Done.
bool Settings::procedureUnderWay() const
{
    if (requests->kind() == Resetting || requests->kind() == Checking) {
        return true;
    }
    // With `pendingToggle` set, the box is still on the read before the toggle, which alone does
    // not hold the close.
    if (requests->kind() == Toggling && !pendingToggle) {
        // The toggle's write or its read-back.
        return true;
    }
    return std::any_of(writes.begin(), writes.end(), [](Write w) { return w != Write::Done; });
}

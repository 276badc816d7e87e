#include "app/Settings.h"

#include "ant/babel/SportData.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/ConnectionWatchdog.h"
#include "app/Pelotune.h"
#include "core/Log.h"
#include "core/String.h"
#include "ui_settings.h"

#include <QTimer>

#include <algorithm>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::PowerMeterCommand;
using vant::device::PowerMeterRequest;
using vant::device::VelonixPowerMeterDevice;
using vbabel::data::Field;

namespace {

constexpr int kReadInterval = 1000;
constexpr int kPowerControlOn = 48;

const char* enabledText(bool on)
{
    return on ? "Enabled" : "Disabled";
}

const char* forwardText(bool forward)
{
    return forward ? "Forward" : "Reverse";
}

} // namespace

Settings::Settings(VelonixPowerMeterDevice* device, Pelotune* mainWindow)
    : MeterPage(device, mainWindow), ui(std::make_unique<Ui_settings>())
{
    ui->setupUi(this);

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

    ui->gamButton->setEnabled(false);
    directionCapability = device->getDirectionCapability();
    if (directionCapability == 1) {
        ui->cadenceDirButton->setEnabled(false);
    }
    meterModel = device->getPowerMeterModel();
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
    firstPass = true;
    timers[AutozeroTimer]->start();
}

void Settings::pageHidden()
{
    for (QTimer* timer : timers) {
        timer->stop();
    }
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
    default:
        queryMode();
        break;
    }
}

// ---- The settings and the meter's requests ----

PowerMeterRequest Settings::readRequest(Setting setting) const
{
    return RequestBox::read(writeRequest(setting).command);
}

PowerMeterRequest Settings::writeRequest(Setting setting) const
{
    switch (setting) {
    case AutozeroSetting:
        return RequestBox::write(PowerMeterCommand::Autozero);
    case DirectionSetting:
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

void Settings::unknown(Setting setting)
{
    known[setting] = false;
    switch (setting) {
    case AutozeroSetting:
        ui->autozeroValue->setText("--");
        break;
    case DirectionSetting:
        ui->torqueDirValue->setText("--");
        break;
    case CadenceDirectionSetting:
        ui->cadenceDirValue->setText("--");
        break;
    case PowerBalanceSetting:
        ui->pedalBalValue->setText("--");
        break;
    default:
        ui->gamValue->setText("--");
        break;
    }
}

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
}

void Settings::querySetting(Setting setting)
{
    ask(Reading, readText(setting), readRequest(setting));
    sendRead(setting);
}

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
    if (directionCapability == 1 || directionCapability == 2) {
        querySetting(DirectionSetting);
    }
}

void Settings::queryTorqueDirection()
{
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

bool Settings::toggleable(Setting setting, Timer timer)
{
    if (writeOnItsWay(setting)) {
        // A write whose box was cancelled may still land: the toggle waits for its end behind its
        // box, and the user toggles once the setting has been read back.
        Log::warning("Settings::toggle a write of setting " + String() + setting + " is on its way, waiting for it");
        if (writes[setting] == Write::Landing) {
            writes[setting] = Write::Sent;
        }
        requests->reopen(Toggling, writeText(setting), writeRequest(setting));
        return false;
    }
    if (known[setting]) {
        return true;
    }
    // Read now instead of a second later, and the user toggles once it is shown.
    Log::warning("Settings::toggle setting " + String() + setting + " not read yet, reading it first");
    timers[timer]->stop();
    querySetting(setting);
    return false;
}

void Settings::writeSetting(Ask kind, Setting setting, int value)
{
    if (kind == Resetting && requests->kind() == Resetting) {
        requests->next(writeRequest(setting), writeText(setting));
    } else {
        ask(kind, writeText(setting), writeRequest(setting));
    }
    writes[setting] = Write::Sent;
    switch (setting) {
    case AutozeroSetting:
        device->setAutozero(value);
        break;
    case DirectionSetting:
        if (directionCapability == 1) {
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
}

void Settings::toggleAutozero()
{
    if (autozeroFlagsKnown()) {
        writeSetting(Toggling, AutozeroSetting, autozeroFlags ^ 1);
    }
}

void Settings::toggleCoastzero()
{
    if (autozeroFlagsKnown()) {
        writeSetting(Toggling, AutozeroSetting, autozeroFlags ^ 2);
    }
}

void Settings::toggleTorqueDir()
{
    if (toggleable(DirectionSetting, DirectionTimer)) {
        writeSetting(Toggling, DirectionSetting, direction ? 0 : 1);
    }
}

void Settings::toggleCadenceDir()
{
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
    if (toggleable(PowerBalanceSetting, PedalBalanceTimer)) {
        writeSetting(Toggling, PowerBalanceSetting, powerBalance ? 0 : 1);
    }
}

void Settings::toggleGAM()
{
    writeSetting(Toggling, ModeSetting, powerControlMode == 0 ? kPowerControlOn : 0);
}

// ---- Confirmations: each is read back ----

void Settings::changed(Setting setting)
{
    const PowerMeterRequest write = writeRequest(setting);
    const bool asked = answers(write);
    requests->settle(write);
    // The setting holds what the write left; the value shown is the old one until read back.
    writes[setting] = Write::Confirmed;
    if (asked) {
        requests->next(readRequest(setting), readText(setting));
        sendRead(setting);
        return;
    }
    // A write whose box was cancelled, or one of a page before: read back without a box.
    Log::alert("Settings::changed no box waits for this write, reading it back, setting:" + String() + setting);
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
    if (directionCapability == 1) {
        changed(DirectionSetting);
    }
}

void Settings::torqueDirectionChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::torqueDirectionChanged");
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
    requests->settle(readRequest(setting));
    if (writeOnItsWay(setting)) {
        // The answer may be of the value the write replaces: the read after its end tells.
        Log::alert("Settings::received a write of setting " + String() + setting + " is on its way, not shown");
        return false;
    }
    if (writes[setting] == Write::Confirmed) {
        writes[setting] = Write::Done;
    }
    known[setting] = true;
    return true;
}

void Settings::readAnswered(bool asked, Timer next)
{
    if (!asked) {
        return;
    }
    if (requests->kind() == Resetting) {
        // The reset's box stays until its next pass, a second later.
        requests->next(std::nullopt);
        timers[ResetTimer]->start();
        return;
    }
    const bool chain = requests->kind() == Reading && firstPass;
    requests->close();
    if (chain && next != TimerCount) {
        timers[next]->start();
    } else if (chain) {
        firstPass = false;
    }
}

void Settings::autozeroReceived(VelonixPowerMeterDevice*, int flags)
{
    Log::alert("Settings::autozeroReceived:" + String() + flags);
    const bool asked = answers(readRequest(AutozeroSetting));
    if (received(AutozeroSetting)) {
        autozeroFlags = flags;
        ui->autozeroValue->setText(enabledText((flags & 1) != 0));
    }
    readAnswered(asked, DirectionTimer);
}

void Settings::directionReceived(VelonixPowerMeterDevice*, bool forward)
{
    Log::alert("Settings::directionReceived forware:" + String() + forward);
    if (directionCapability != 1) {
        return;
    }
    const bool asked = answers(readRequest(DirectionSetting));
    if (received(DirectionSetting)) {
        direction = forward;
        ui->torqueDirValue->setText(forwardText(forward));
    }
    readAnswered(asked, ModeTimer);
}

void Settings::torqueDirectionReceived(VelonixPowerMeterDevice*, bool forward)
{
    Log::alert("Settings::torqueDirectionReceived forward:" + String() + forward);
    if (directionCapability == 1) {
        return;
    }
    const bool asked = answers(readRequest(DirectionSetting));
    if (received(DirectionSetting)) {
        direction = forward;
        ui->torqueDirValue->setText(forwardText(forward));
    }
    readAnswered(asked, CadenceDirectionTimer);
}

void Settings::cadenceDirectionReceived(VelonixPowerMeterDevice*, bool forward)
{
    Log::alert("Settings::cadenceDirectionReceived forward:" + String() + forward);
    const bool asked = answers(readRequest(CadenceDirectionSetting));
    if (received(CadenceDirectionSetting)) {
        cadenceDirection = forward;
        ui->cadenceDirValue->setText(forwardText(forward));
    }
    readAnswered(asked, PedalBalanceTimer);
}

void Settings::pedalBalanceReceived(VelonixPowerMeterDevice*, bool enabled)
{
    Log::alert("Settings::pedalBalanceReceived pedal:" + String() + enabled);
    const bool asked = answers(readRequest(PowerBalanceSetting));
    if (received(PowerBalanceSetting)) {
        powerBalance = enabled;
        if (meterModel.powerBalance) {
            ui->pedalBalValue->setText(enabledText(enabled));
        }
    }
    readAnswered(asked, ModeTimer);
}

void Settings::modeReceived(VelonixPowerMeterDevice*, int mode)
{
    Log::alert("Settings::modeReceived mode:" + String() + mode);
    const bool asked = answers(readRequest(ModeSetting));
    if (received(ModeSetting)) {
        powerControlMode = mode;
        if (modeSeen) {
            ui->gamValue->setText(enabledText(mode == kPowerControlOn));
        } else {
            modeSeen = true;
            decidePowerControl();
        }
    }
    readAnswered(asked, TimerCount);
}

void Settings::decidePowerControl()
{
    int softwareRevision = 0;
    if (device->sportData) {
        device->sportData->getField(&softwareRevision, Field::SoftwareRevision);
    }
    const int family = device->getPowerMeterDeviceFamily();
    if ((family == 0 && softwareRevision >= 29) ||
        (family == 1 && (softwareRevision == 15 || softwareRevision >= 19))) {
        ui->gamButton->setEnabled(true);
        ui->gamValue->setText(enabledText(powerControlMode == kPowerControlOn));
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
    if (kind == Reading) {
        // The first pass stops; the settings not read show "--" and are read before a toggle.
        firstPass = false;
    }
    stopReset();
    if (!waited) {
        return;
    }
    const Setting setting = settingOf(*waited);
    if (setting == SettingCount) {
        return;
    }
    if (waited->read) {
        if (writes[setting] == Write::Confirmed) {
            // The write landed and its read-back was given up: what the meter holds is not known.
            writes[setting] = Write::Done;
            unknown(setting);
        }
        return;
    }
    if (gone) {
        // Nothing of it reached the meter: the value shown is still the meter's.
        writes[setting] = Write::Done;
        return;
    }
    Log::alert("Settings::requestCancelled the write may still land, reading it back at its end, setting:" +
               String() + setting);
    writes[setting] = Write::Landing;
    unknown(setting);
    requests->expect(*waited);
}

void Settings::requestFailed(int kind, const PowerMeterRequest& request)
{
    MeterPage::requestFailed(kind, request);
    if (kind == Reading) {
        firstPass = false;
    }
    stopReset();
    const Setting setting = settingOf(request);
    if (setting != SettingCount) {
        endUnanswered(setting, request.read);
    }
}

void Settings::expectedFailed(const PowerMeterRequest& request)
{
    const Setting setting = settingOf(request);
    if (setting == SettingCount) {
        return;
    }
    // A write the user cancelled, given up by the device as well, is read back without a box saying so.
    if (request.read) {
        MeterPage::expectedFailed(request);
    }
    endUnanswered(setting, request.read);
}

void Settings::endUnanswered(Setting setting, bool read)
{
    if (read) {
        if (writes[setting] == Write::Confirmed) {
            writes[setting] = Write::Done;
        }
        unknown(setting);
        return;
    }
    // The meter may hold the old value or the new one: the one it holds is read and shown.
    writes[setting] = Write::Done;
    readBack(setting);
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

void Settings::resetDefaults()
{
    if (requests->kind() != Resetting) {
        ask(Resetting, "Reset All", std::nullopt);
    }
    // One setting after the other: a write of it on its way is waited for and read back, one not
    // read is read, one away from its default is written.
    for (int index = 0; index < SettingCount; ++index) {
        const auto setting = static_cast<Setting>(index);
        if (!resetApplies(setting)) {
            continue;
        }
        if (writes[setting] == Write::Confirmed) {
            Log::alert("Settings::resetDefaults reading back setting:" + String() + index);
            requests->settle(readRequest(setting));
            requests->next(readRequest(setting), readText(setting));
            sendRead(setting);
            return;
        }
        if (writeOnItsWay(setting)) {
            Log::alert("Settings::resetDefaults waiting for the write of setting:" + String() + index);
            const PowerMeterRequest write = writeRequest(setting);
            requests->settle(write);
            if (writes[setting] == Write::Landing) {
                writes[setting] = Write::Sent;
            }
            requests->next(write, writeText(setting));
            return;
        }
        if (!known[setting]) {
            Log::alert("Settings::resetDefaults reading setting:" + String() + index);
            requests->next(readRequest(setting), readText(setting));
            sendRead(setting);
            return;
        }
        if (!atDefault(setting)) {
            writeDefault(setting);
            return;
        }
    }
    requests->close();
    openMessageBox(QMessageBox::Information, "Complete", "All values are now set to default.", QMessageBox::Ok,
                   true);
}

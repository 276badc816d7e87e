#include "app/Settings.h"

#include "ant/babel/SportData.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/Pelotune.h"
#include "core/Log.h"
#include "core/String.h"
#include "ui_settings.h"

#include <QTimer>

#include <algorithm>

using rezezaz::core::Log;
using rezezaz::core::String;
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

    using Slot = void (Settings::*)();
    const Slot targets[TimerCount] = {&Settings::resetDefaults,
                                      &Settings::queryAutozero,
                                      &Settings::queryDirection,
                                      &Settings::queryCadenceDirection,
                                      &Settings::queryTorqueDirection,
                                      &Settings::queryPedalBalance,
                                      &Settings::queryMode};
    for (int i = 0; i < TimerCount; ++i) {
        timers[i] = new QTimer(this);
        timers[i]->setSingleShot(true);
        timers[i]->setInterval(kReadInterval);
        connect(timers[i], &QTimer::timeout, this, targets[i]);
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
    timers[AutozeroTimer]->start();
}

void Settings::pageHidden()
{
    for (QTimer* timer : timers) {
        timer->stop();
    }
}

void Settings::helpClicked()
{
    mainWindow->showHelp("settings");
}

// ---- Reads ----

void Settings::queryAutozero()
{
    showProgress("Reading Autozero...");
    device->doQueryAutozero();
}

void Settings::queryDirection()
{
    Log::alert("Settings::queryDirection got capability:" + String() + directionCapability);
    if (directionCapability == 2) {
        queryTorqueDirection();
    } else if (directionCapability == 1) {
        showProgress("Reading Direction...");
        device->doQueryDirection();
    }
}

void Settings::queryTorqueDirection()
{
    showProgress("Reading Torque Direction...");
    device->doQueryTorqueDirection();
}

void Settings::queryCadenceDirection()
{
    showProgress("Reading Cadence Direction...");
    device->doQueryCadenceDirection();
}

void Settings::queryPedalBalance()
{
    showProgress("Reading Power Balance...");
    device->doQueryPedalBalance();
}

void Settings::queryMode()
{
    showProgress("Reading SRM PowerControl...");
    device->doQueryMode();
}

// ---- Toggles ----

bool Settings::autozeroFlagsKnown()
{
    if (autozeroRead) {
        return true;
    }
    // Both flags are written together: toggling one from a guess would lose the other. They are
    // read now instead of a second after the show, and the user toggles once they are shown.
    Log::warning("Settings::toggle autozero flags not read yet, reading them first");
    timers[AutozeroTimer]->stop();
    queryAutozero();
    return false;
}

bool Settings::settingKnown(bool read, const char* what, Timer timer, void (Settings::*query)())
{
    if (read) {
        return true;
    }
    Log::warning("Settings::toggle " + String(what) + " not read yet, reading it first");
    timers[timer]->stop();
    (this->*query)();
    return false;
}

void Settings::toggleAutozero()
{
    if (!autozeroFlagsKnown()) {
        return;
    }
    // The flags shown are the meter's until it has confirmed the new ones and they were read back.
    showProgress("Toggling Autozero...");
    writeSent(AutozeroSetting);
    device->setAutozero(autozeroFlags ^ 1);
}

void Settings::toggleCoastzero()
{
    if (!autozeroFlagsKnown()) {
        return;
    }
    showProgress("Toggling Coasting Zero...");
    writeSent(AutozeroSetting);
    device->setAutozero(autozeroFlags ^ 2);
}

void Settings::toggleTorqueDir()
{
    if (!settingKnown(directionRead, "direction", DirectionTimer, &Settings::queryDirection)) {
        return;
    }
    writeSent(DirectionSetting);
    if (directionCapability == 1) {
        showProgress("Toggling Direction...");
        device->setDirection(!direction);
    } else {
        showProgress("Toggling Torque Direction...");
        device->setTorqueDirection(!direction);
    }
}

void Settings::toggleCadenceDir()
{
    if (!settingKnown(cadenceDirectionRead, "cadence direction", CadenceDirectionTimer,
                      &Settings::queryCadenceDirection)) {
        return;
    }
    if (!device->cadenceDirectionWritable()) {
        // The device refuses with a log line and never confirms: no box waits for it.
        device->setCadenceDirection(!cadenceDirection);
        return;
    }
    showProgress("Toggling Cadence Direction...");
    writeSent(CadenceDirectionSetting);
    device->setCadenceDirection(!cadenceDirection);
}

void Settings::togglePedalBalance()
{
    if (!settingKnown(powerBalanceRead, "power balance", PedalBalanceTimer, &Settings::queryPedalBalance)) {
        return;
    }
    showProgress("Toggling Power Balance...");
    writeSent(PowerBalanceSetting);
    device->setPedalBalance(!powerBalance);
}

void Settings::toggleGAM()
{
    showProgress("Toggling SRM PowerControl...");
    writeSent(ModeSetting);
    device->setMode(powerControlMode == 0 ? kPowerControlOn : 0);
}

// ---- Confirmations: each is read back at once ----

void Settings::autozeroChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::autozeroChanged");
    writeConfirmed(AutozeroSetting);
    closeProgress();
    queryAutozero();
}

void Settings::directionChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::directionChanged");
    writeConfirmed(DirectionSetting);
    closeProgress();
    queryDirection();
}

void Settings::torqueDirectionChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::torqueDirectionChanged");
    writeConfirmed(DirectionSetting);
    closeProgress();
    queryTorqueDirection();
}

void Settings::cadenceDirectionChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::cadenceDirectionChanged");
    writeConfirmed(CadenceDirectionSetting);
    closeProgress();
    queryCadenceDirection();
}

void Settings::pedalBalanceChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::pedalBalanceChanged");
    writeConfirmed(PowerBalanceSetting);
    closeProgress();
    queryPedalBalance();
}

void Settings::modeChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Settings::modeChanged");
    writeConfirmed(ModeSetting);
    closeProgress();
    queryMode();
}

// ---- Replies ----

void Settings::replyHandled(Timer next)
{
    if (resetting) {
        // The box stays until the next pass replaces it.
        timers[ResetTimer]->start();
    } else {
        closeProgress();
        // What a superseded write left on the meter is shown once the write that took its place
        // has been read back.
        const bool answered = std::find(writes.begin(), writes.end(), Write::Sent) == writes.end() &&
                              std::find(writes.begin(), writes.end(), Write::Confirmed) == writes.end();
        const auto superseded = std::find(writes.begin(), writes.end(), Write::Superseded);
        if (answered && superseded != writes.end()) {
            querySetting(static_cast<Setting>(superseded - writes.begin()));
        }
    }
    if (firstPass && next != TimerCount) {
        timers[next]->start();
    }
}

void Settings::autozeroReceived(VelonixPowerMeterDevice*, int flags)
{
    Log::alert("Settings::autozeroReceived:" + String() + flags);
    autozeroFlags = flags;
    autozeroRead = true;
    replyReceived(AutozeroSetting);
    ui->autozeroValue->setText(enabledText((flags & 1) != 0));
    replyHandled(DirectionTimer);
}

void Settings::directionReceived(VelonixPowerMeterDevice*, bool forward)
{
    Log::alert("Settings::directionReceived forware:" + String() + forward);
    if (directionCapability != 1) {
        return;
    }
    direction = forward;
    directionRead = true;
    replyReceived(DirectionSetting);
    ui->torqueDirValue->setText(forwardText(forward));
    replyHandled(ModeTimer);
}

void Settings::torqueDirectionReceived(VelonixPowerMeterDevice*, bool forward)
{
    Log::alert("Settings::torqueDirectionReceived forward:" + String() + forward);
    direction = forward;
    directionRead = true;
    replyReceived(DirectionSetting);
    ui->torqueDirValue->setText(forwardText(forward));
    replyHandled(CadenceDirectionTimer);
}

void Settings::cadenceDirectionReceived(VelonixPowerMeterDevice*, bool forward)
{
    Log::alert("Settings::cadenceDirectionReceived forward:" + String() + forward);
    cadenceDirection = forward;
    cadenceDirectionRead = true;
    replyReceived(CadenceDirectionSetting);
    ui->cadenceDirValue->setText(forwardText(forward));
    replyHandled(PedalBalanceTimer);
}

void Settings::pedalBalanceReceived(VelonixPowerMeterDevice*, bool enabled)
{
    Log::alert("Settings::pedalBalanceReceived pedal:" + String() + enabled);
    powerBalance = enabled;
    powerBalanceRead = true;
    replyReceived(PowerBalanceSetting);
    if (meterModel.powerBalance) {
        ui->pedalBalValue->setText(enabledText(enabled));
    }
    replyHandled(ModeTimer);
}

void Settings::modeReceived(VelonixPowerMeterDevice*, int mode)
{
    Log::alert("Settings::modeReceived mode:" + String() + mode);
    powerControlMode = mode;
    replyReceived(ModeSetting);
    if (modeSeen) {
        ui->gamValue->setText(enabledText(mode == kPowerControlOn));
    } else {
        modeSeen = true;
        decidePowerControl();
    }
    replyHandled(TimerCount);
    firstPass = false;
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

// ---- Reset to the defaults ----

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

void Settings::writeSent(Setting setting)
{
    if (setting != ModeSetting) {
        for (int other = 0; other < ModeSetting; ++other) {
            if (other != setting && writes[other] == Write::Sent) {
                writes[other] = Write::Superseded;
            }
        }
    }
    writes[setting] = Write::Sent;
}

void Settings::querySetting(Setting setting)
{
    switch (setting) {
    case AutozeroSetting:
        queryAutozero();
        break;
    case DirectionSetting:
        queryDirection();
        break;
    case CadenceDirectionSetting:
        queryCadenceDirection();
        break;
    case PowerBalanceSetting:
        queryPedalBalance();
        break;
    default:
        queryMode();
        break;
    }
}

void Settings::writeConfirmed(Setting setting)
{
    // Every confirmation is of a write the meter now holds, also of one superseded, or one that
    // waited at the meter's device and landed after its setting was read again: the setting counts
    // as known only once the value it left has been read back.
    writes[setting] = Write::Confirmed;
}

void Settings::replyReceived(Setting setting)
{
    // A reply before the confirmation may be of the value the write replaces; a superseded write
    // that was never confirmed is read again after the write that took its place.
    if (writes[setting] == Write::Confirmed || writes[setting] == Write::Superseded) {
        writes[setting] = Write::Done;
    }
}

void Settings::resetDefaults()
{
    // A pass of its own timer, or the user's press (the button, or a call).
    const bool pass = sender() == timers[ResetTimer];
    resetting = true;
    closeProgress();
    for (int setting = 0; setting < SettingCount; ++setting) {
        // A write on its way is waited for: the reply to its read-back goes on with the reset. Only
        // the user's press writes again one that the meter never confirmed (it may have been lost).
        if (writes[setting] == Write::Confirmed || (pass && writes[setting] == Write::Sent)) {
            Log::alert("Settings::resetDefaults waiting for the write of setting:" + String() + setting);
            showProgress(writeText(static_cast<Setting>(setting)));
            return;
        }
        // What a superseded write left is read; the reply goes on with the reset.
        if (writes[setting] == Write::Superseded) {
            Log::alert("Settings::resetDefaults reading again setting:" + String() + setting);
            querySetting(static_cast<Setting>(setting));
            return;
        }
    }
    // A setting is at its default once the meter holds it there: read back at the default, and no
    // write of it on its way (one the user started may still change it). Otherwise the default itself
    // is written, whatever a write on its way would make of it: the last write is the one that stays.
    auto away = [this](Setting setting, bool atDefault) {
        return writes[setting] != Write::Done || !atDefault;
    };
    if (autozeroRead && away(AutozeroSetting, autozeroFlags != 0)) {
        showProgress("Toggling Autozero...");
        writeSent(AutozeroSetting);
        device->setAutozero(autozeroFlags == 0 ? 1 : autozeroFlags);
    } else if (away(DirectionSetting, direction)) {
        writeSent(DirectionSetting);
        if (directionCapability == 1) {
            showProgress("Toggling Direction...");
            device->setDirection(true);
        } else {
            showProgress("Toggling Torque Direction...");
            device->setTorqueDirection(true);
        }
    } else if (directionCapability == 2 && device->cadenceDirectionWritable() &&
               away(CadenceDirectionSetting, cadenceDirection)) {
        showProgress("Toggling Cadence Direction...");
        writeSent(CadenceDirectionSetting);
        device->setCadenceDirection(true);
    } else if (meterModel.powerBalance && away(PowerBalanceSetting, powerBalance)) {
        showProgress("Toggling Power Balance...");
        writeSent(PowerBalanceSetting);
        device->setPedalBalance(true);
    } else if (away(ModeSetting, powerControlMode == 0)) {
        showProgress("Toggling SRM PowerControl...");
        writeSent(ModeSetting);
        device->setMode(0);
    } else {
        openMessageBox(QMessageBox::Information, "Complete", "All values are now set to default.",
                       QMessageBox::Ok, true);
        resetting = false;
    }
}

#include "app/Sensor.h"

#include "ant/babel/SportData.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/ConnectionWatchdog.h"
#include "app/Diagnostics.h"
#include "app/Info.h"
#include "app/Parse.h"
#include "app/Pelotune.h"
#include "app/Settings.h"
#include "app/Slope.h"
#include "app/TrustedCertificates.h"
#include "app/UnfinishedRingChange.h"
#include "core/Log.h"
#include "core/PosixSystem.h"
#include "core/String.h"
#include "firmware/Firmware.h"
#include "ui_sensor.h"

#include <QApplication>
#include <QDir>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::SportDevice;
using vant::device::VelonixPowerMeterDevice;
using vbabel::data::Field;
using vbabel::data::fieldBit;

namespace {

// Bits of the decoder's mask of received fields; the manufacturer page brings the hardware revision
// with the rest.
constexpr int kManufacturerReceived = fieldBit(Field::HardwareRevision);
constexpr int kSoftwareRevisionReceived = fieldBit(Field::SoftwareRevision);

// Registers.
constexpr int kUserChainring = 0x60;
constexpr int kFactoryChainring = 0x42;
constexpr int kProductionFlags = 0x7F;
constexpr int kBleDisabled = 0x04;

constexpr int kFirstWatchdog = 20000;
constexpr int kWatchdog = 5000;
constexpr int kStaleAfter = 5000;
constexpr int kSilenceCheck = 1000;

const char* const kOtherChainring = "Other";

// The page reads again what it could not read: its words for a read that went unanswered.
const char* const kReadAgainText =
    "The power meter did not answer. Bring the ANT stick closer to the power meter and turn the crank to "
    "wake it: Pelotune reads it again once it answers.";
const char* const kCadenceModeNotConfirmedText =
    "The power meter did not confirm the cadence mode Pelotune needs, so it may count the cadence wrongly. "
    "Bring the ANT stick closer to the power meter and turn the crank to wake it: Pelotune checks the "
    "cadence mode again once the power meter answers.";
const char* const kCadenceModeUncheckedText =
    "The power meter sends its data, but did not answer when asked for its cadence mode, so it was not "
    "checked. Bring the ANT stick closer to the power meter and turn the crank to wake it: Pelotune checks "
    "it again once the power meter answers.";
// While a half-done change waits to be looked at, or the ring the meter holds is not known, the page
// reads the ring this often, once nothing else is asked.
constexpr int kLookAgain = 3000;
const char* const kTeethFormat = "Z-Mesh %dT";

// A live value as the page shows it: truncated toward zero; a value no int can hold shows as 0.
int truncated(float value)
{
    if (!std::isfinite(value) || value >= 2147483648.0f || value < -2147483648.0f) {
        return 0;
    }
    return static_cast<int>(value);
}

// The log carries Latin-1 text.
String text(const QString& value)
{
    return String(value);
}

} // namespace

Sensor::Sensor(VelonixPowerMeterDevice* device, Pelotune* mainWindow, Clock clock)
    : QWidget(mainWindow), mainWindow(mainWindow), device(device), ui(std::make_unique<Ui_sensor>()),
      keptChanges(mainWindow->ringChanges()), kept(*keptChanges), clock(std::move(clock))
{
    if (!this->clock) {
        this->clock = [] { return static_cast<std::int64_t>(rezezaz::core::PosixSystem::mtime()); };
    }
    ui->setupUi(this);
    ui->idValue->setText(QString::number(device->getDeviceNumber()));
    // The list shows "--" while the ring the meter holds is not known.
    ui->velcoriaCombo->setPlaceholderText("--");
    requests = new RequestBox(this, device);
    connect(requests, &RequestBox::cancelled, this,
            [this](int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone) {
                requestCancelled(kind, waited, gone);
            });

    // Qt 6 reports a selection by index only; the page wants the entry's text.
    connect(ui->velcoriaCombo, &QComboBox::currentIndexChanged, this,
            [this](int index) { velcoriaChainringSelected(ui->velcoriaCombo->itemText(index)); });
    connect(ui->setzeroButton, &QPushButton::clicked, this, &Sensor::setZero);
    connect(ui->infoButton, &QPushButton::clicked, this, &Sensor::info);
    connect(ui->settingsButton, &QPushButton::clicked, this, &Sensor::settings);
    connect(ui->slopeButton, &QPushButton::clicked, this, &Sensor::slope);
    connect(ui->diagnosticsButton, &QPushButton::clicked, this, &Sensor::diagnostics);
    connect(ui->firmwareButton, &QPushButton::clicked, this, &Sensor::firmware);

    ui->velcoriaBox->hide();
    for (QPushButton* button : {ui->diagnosticsButton, ui->settingsButton, ui->firmwareButton}) {
        button->setText("Waiting for data...");
        button->setEnabled(false);
    }

    silenceCheck = new QTimer(this);
    silenceCheck->setObjectName("silenceCheck");
    silenceCheck->setInterval(kSilenceCheck);
    connect(silenceCheck, &QTimer::timeout, this, &Sensor::checkSilence);

    lookAgainTimer = new QTimer(this);
    lookAgainTimer->setObjectName("lookAgainTimer");
    lookAgainTimer->setInterval(kLookAgain);
    connect(lookAgainTimer, &QTimer::timeout, this, &Sensor::lookAgain);

    // The ring the list shows "--" is read again as soon as nothing else is asked or asked about;
    // in the first connection, once its check of the cadence mode has been answered.
    ringReread = new Reread(
        this,
        [this] {
            return (firstConnection && firstSteps.missing()) || verifyStep != VerifyStep::None || ownCadenceWrite ||
                   requests->isOpen() || request.underWay() || landing != RingChange::Landing::None ||
                   !question.isNull() || QApplication::activeModalWidget() != nullptr || connectionWatch->held() ||
                   this->device->getBootload();
        },
        [this] {
            if (ringKnown || !meterModel.chainringRegisters) {
                return false;
            }
            if (firstConnection) {
                if (cadenceModeToCheck) {
                    Log::alert("Sensor::ringReread checking the cadence mode again before the chainring");
                    cadenceModeToCheck = false;
                    checkCadenceMode();
                }
                return true;
            }
            if (!looking) {
                Log::alert("Sensor::ringReread reading the chainring");
                looking = true;
                requests->expect(RequestBox::read(RequestBox::Command::Register, false, kUserChainring));
                this->device->queryRegister(kUserChainring, 3);
                requests->asked();
            }
            return true;
        });

    // The page lives as long as the connection: its watchdog of silence is the connection's.
    connectionWatch = new ConnectionWatchdog(device, this->clock, kFirstWatchdog, this);
    connect(connectionWatch, &ConnectionWatchdog::lost, this, &Sensor::meterSilent);
    // Queued: the hold may end inside the destruction of what held it.
    connect(connectionWatch, &ConnectionWatchdog::released, this, &Sensor::holdReleased,
            Qt::QueuedConnection);
    mainWindow->setMeterWatch(connectionWatch);

    if (QSslSocket::supportsSsl()) {
        Log::alert("Sensor::Sensor SSL sockets supported. Loading root certificates.");
        TrustedCertificates::addBundleToDefault("Sensor::Sensor");
    } else {
        Log::alert("Sensor::Sensor SSL sockets not supported. Chainring data updates may fail.");
    }
}

Sensor::~Sensor()
{
    device->removePowerMeterDeviceListener(this);
    delete requests;
    requests = nullptr;
}

// ---- Showing and hiding ----

void Sensor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Restoring the minimised window is no navigation: the page never stopped listening.
    if (event->spontaneous()) {
        return;
    }
    // A show without a hide before it must not make the page hear everything twice.
    device->removePowerMeterDeviceListener(this);
    device->addPowerMeterDeviceListener(this);
    lookAgainTimer->start();
    verify();
}

void Sensor::verify()
{
    // The verification reads the meter's ring afresh: a change asked before it is given up. A step of
    // one that may still land (its box cancelled) is still waited for.
    forgetRequest();
    requests->giveUp();

    // This show checks afresh, and says afresh what the meter leaves unanswered.
    cadenceModeToCheck = false;
    uncheckedSaid = false;
    firstStepSaid = false;
    if (firstConnection) {
        Log::alert("Sensor::showEvent firstConnection waiting for SportManufacturer");
        requests->open(Verifying, "Gathering Power Meter Data");
        verifyStep = VerifyStep::Gathering;
        if (firstSteps.begun()) {
            // Shown again before the first steps ended: what the page heard nothing of while it was
            // left is asked again.
            askFirstStep();
        }
    } else {
        requests->open(Verifying, "Verifying Power Meter");
        if (connectionWatch->held()) {
            // A firmware upload runs (the user left its page): a meter in its bootloader answers
            // nothing, and no question may come between the upload's messages.
            Log::alert("Sensor::showEvent the connection is held, verifying once it is released");
            verifyAfterHold = true;
            return;
        }
        if (meterModel.chainringRegisters) {
            Log::alert("Sensor::showEvent parsing chainring data");
            fillChainrings();
        } else {
            Log::alert("Sensor::showEvent doQueryCadenceMode");
            checkCadenceMode();
        }
    }

    if (watchdog == nullptr) {
        startWatchdog(firstConnection ? kFirstWatchdog : kWatchdog, &Sensor::forceCadenceMode);
    }
}

void Sensor::hideEvent(QHideEvent* event)
{
    // Minimising the window is no navigation: the meter's work goes on.
    if (event->spontaneous()) {
        QWidget::hideEvent(event);
        return;
    }
    stopWatchdog();
    verifyAfterHold = false;
    silenceCheck->stop();
    lookAgainTimer->stop();
    // The page no longer hears the meter: what it still answers to a change under way is lost, and
    // the change must not be finished by an answer heard later. Nothing of the page shows any more.
    forgetRequest();
    giveUpAll();
    ringReread->stop();
    verifyStep = VerifyStep::None;
    RequestBox::closeMessageBoxes(this);
    device->removePowerMeterDeviceListener(this);
    QWidget::hideEvent(event);
}

// ---- Pages and buttons ----

void Sensor::setZero()
{
    requests->open(Zeroing, "Zeroing power meter", RequestBox::calibration());
    device->requestCalibrate();
    requests->asked();
}

void Sensor::info()
{
    mainWindow->addStackedWidget(new Info(device.get(), mainWindow));
}

void Sensor::settings()
{
    mainWindow->addStackedWidget(new Settings(device.get(), mainWindow));
}

void Sensor::slope()
{
    mainWindow->addStackedWidget(new Slope(device.get(), mainWindow));
}

void Sensor::diagnostics()
{
    mainWindow->addStackedWidget(new Diagnostics(device.get(), mainWindow));
}

void Sensor::firmware()
{
    mainWindow->addStackedWidget(new Firmware(device.get(), mainWindow, false));
}

void Sensor::helpClicked()
{
    mainWindow->showHelp(meterModel.chainringRegisters ? "sensorKV7" : "sensor");
}

// ---- Live values ----

void Sensor::dataReceived(SportDevice*, int fields)
{
    vbabel::data::SportData* data = device->sportData.get();
    if (data == nullptr) {
        return;
    }
    float power = 0.0f;
    float cadence = 0.0f;
    float torque = 0.0f;
    int revolutions = 0;
    int softwareRevision = 0;
    data->getField(&power, Field::Power);
    data->getField(&cadence, Field::Cadence);
    data->getField(&torque, Field::Torque);
    data->getField(&revolutions, Field::RevolutionsSinceStart);
    data->getField(&softwareRevision, Field::SoftwareRevision);

    const std::int64_t now = clock();
    if (!silenceCheck->isActive()) {
        silenceCheck->start();
    }
    if (staleDeadline == 0) {
        lastPower = power;
        lastCadence = cadence;
        lastTorque = torque;
        lastRevolutions = revolutions;
        staleDeadline = now - 1000;
        lastChangeTime = now;
    } else if (power != lastPower || cadence != lastCadence || torque != lastTorque ||
               revolutions != lastRevolutions) {
        // != is true for a NaN too, so an unordered value counts as a change.
        lastPower = power;
        lastCadence = cadence;
        lastTorque = torque;
        lastRevolutions = revolutions;
        staleDeadline = now + kStaleAfter;
        lastChangeTime = now;
    } else if (stale(now)) {
        // Values frozen for longer than the deadline: the meter repeats its last page.
        power = 0.0f;
        cadence = 0.0f;
        torque = 0.0f;
    }

    if ((fields & kSoftwareRevisionReceived) != 0 && versionPending) {
        versionPending = false;
        ui->versionValue->setText(QString::number(softwareRevision));
    }

    if ((fields & kManufacturerReceived) != 0 && manufacturerPending && !versionPending) {
        manufacturerPending = false;
        if (!ui->settingsButton->isEnabled()) {
            ui->settingsButton->setText("Settings");
            ui->settingsButton->setEnabled(true);
        }
        if (!ui->diagnosticsButton->isEnabled()) {
            if (softwareRevision > 17 || device->getPowerMeterDeviceFamily() != 0) {
                ui->diagnosticsButton->setText("Diagnostics");
                ui->diagnosticsButton->setEnabled(true);
            } else {
                ui->diagnosticsButton->setText("Unavailable, Requires SW>17");
            }
        }
        meterModel = device->getPowerMeterModel();
        Log::alert("Sensor::DataReceived found power meter model:" + String() + meterModel.type);
        if (meterModel.ble) {
            Log::alert("Sensor::DataReceived found lumora power meter");
            ui->firmwareButton->setText("Unavailable");
        }
        if (firstConnection && !firstSteps.begun()) {
            firstSteps.begin(meterModel.ble);
            askFirstStep();
        }
    }

    showValues(power, cadence, torque, revolutions);
}

bool Sensor::stale(std::int64_t now) const
{
    return staleDeadline != 0 && staleDeadline < now && staleDeadline >= lastChangeTime;
}

void Sensor::showValues(float power, float cadence, float torque, int revolutions)
{
    // A value the meter has not sent yet is no 0: it shows "--" until its first data page.
    vbabel::data::SportData* data = device->sportData.get();
    auto shown = [data](Field field, float value, const char* unit) {
        float received = 0.0f;
        if (data == nullptr || !data->getField(&received, field)) {
            return QString("--");
        }
        return QString::number(truncated(value)) + unit;
    };
    ui->wattsValue->setText(shown(Field::Power, power, " W"));
    ui->cadenceValue->setText(shown(Field::Cadence, cadence, " rpm"));
    ui->torqueValue->setText(shown(Field::Torque, torque, " Nm"));
    int counted = 0;
    const bool revolutionsServed = data != nullptr && data->getField(&counted, Field::RevolutionsSinceStart);
    ui->revsValue->setText(revolutionsServed ? QString::number(revolutions) : QString("--"));
}

void Sensor::checkSilence()
{
    const std::int64_t now = clock();
    if (stale(now)) {
        showValues(0.0f, 0.0f, 0.0f, lastRevolutions);
    }
}

void Sensor::meterSilent(qint64 silenceMs)
{
    // The meter's channel stays open when the meter goes: only its silence tells. A write sequence
    // cut short by it (a new ring without its slope) ends here too, with the message.
    Log::warning("Sensor::checkSilence no data from the power meter for " + String() +
                 static_cast<int>(std::min<qint64>(silenceMs, std::numeric_limits<int>::max())) + " ms");
    if (stale(clock())) {
        showValues(0.0f, 0.0f, 0.0f, lastRevolutions);
    }
    disconnected();
}

// ---- First connection ----

void Sensor::pedalBalanceReceived(VelonixPowerMeterDevice*, bool on)
{
    Log::alert("Sensor::pedalBalanceReceived pedal:" + String() + on);
    if (!meterModel.powerBalance) {
        Log::alert("Sensor::pedalBalanceReceived forcibly disabling the setting of power balance");
    } else if (!on) {
        ownBalanceWrite = true;
        device->setPedalBalance(true);
    }
    if (firstConnection) {
        firstStepAnswered(ConnectionSteps::Step::PowerBalance);
    }
}

void Sensor::pedalBalanceChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Sensor::pedalBalanceChanged");
    if (!ownBalanceWrite) {
        // Another page's write: no news of this page.
        return;
    }
    ownBalanceWrite = false;
    openMessageBox(QMessageBox::Information, "Congratulations!",
                   "<p>Power Balance has been turned on. To manage this feature please refer to the "
                   "<b>Settings</b> page.</p>",
                   QMessageBox::Ok);
}

void Sensor::askFirstStep()
{
    using Step = ConnectionSteps::Step;
    switch (firstSteps.current()) {
    case Step::PowerBalance:
        firstSteps.ask();
        device->doQueryPedalBalance();
        Log::alert("Sensor::DataReceived querying power balance...");
        break;
    case Step::Bootloader:
        firstSteps.ask();
        device->doQueryBootload();
        break;
    case Step::BleSetting:
        firstSteps.ask();
        Log::alert("Sensor::pedalBalanceReceived no bootload queries for ble powermeters instead check for ble");
        device->queryRegister(kProductionFlags, 1);
        break;
    case Step::Verification:
        firstSteps.ask();
        updateChainringData();
        break;
    case Step::Manufacturer:
    case Step::Done:
        break;
    }
}

void Sensor::firstStepAnswered(ConnectionSteps::Step step)
{
    if (firstSteps.answered(step)) {
        verificationAnswered();
        askFirstStep();
    }
}

void Sensor::firstStepUnanswered()
{
    firstSteps.unanswered();
    Log::warning("Sensor::firstStepUnanswered the power meter did not answer a first step, asking again once it "
                 "answers");
    if (firstStepSaid) {
        return;
    }
    firstStepSaid = true;
    stopWatchdog();
    if (requests->kind() == Verifying) {
        requests->close();
    }
    verifyStep = VerifyStep::None;
    openMessageBox(QMessageBox::Warning, RequestBox::kNoAnswerTitle, firstSteps.unansweredText(), QMessageBox::Ok,
                   true);
}

void Sensor::bootloadReceived(VelonixPowerMeterDevice*, int version)
{
    Log::alert("Sensor::bootloadReceived version:" + String() + version);
    bootloaderVersion = version;
    if (!ui->firmwareButton->isEnabled()) {
        ui->firmwareButton->setText("Firmware");
        ui->firmwareButton->setEnabled(version != 0 && version != 0xFFFF);
    }
    if (firstConnection) {
        firstStepAnswered(ConnectionSteps::Step::Bootloader);
    }
}

void Sensor::registerReceived(VelonixPowerMeterDevice*, int location, int length, unsigned char* data)
{
    Log::alert("Sensor::registerReceived location:" + String() + location + " length:" + length);
    if (data == nullptr) {
        return;
    }
    if (location == kProductionFlags && length == 1) {
        productionFlagsReceived(data[0]);
    } else if ((location == kUserChainring || location == kFactoryChainring) && length == 3) {
        chainringReceived(location, data);
    }
}

void Sensor::productionFlagsReceived(int flags)
{
    Log::alert("Sensor::registerReceived production flags=" + String() + flags);
    if ((flags & kBleDisabled) != 0) {
        Log::alert("Sensor::registerReceived ble is disabled, fixing");
        unsigned char cleared = 0x00;
        device->setRegister(kProductionFlags, 1, &cleared);
    } else {
        Log::alert("Sensor::registerReceived ble is enabled, keep going");
        firstStepAnswered(ConnectionSteps::Step::BleSetting);
    }
}

void Sensor::registerChanged(VelonixPowerMeterDevice*, int location, int length)
{
    Log::alert("Sensor::registerChanged location:" + String() + location + " length:" + length);
    if (location == kProductionFlags && length == 1) {
        Log::alert("Sensor::registerChanged production flags updated");
        bleFixPending = true;
        firstStepAnswered(ConnectionSteps::Step::BleSetting);
        return;
    }
    if (location == kUserChainring && length == 3) {
        const auto write = RequestBox::write(RequestBox::Command::Register, false, kUserChainring);
        const bool expected = requests->settle(write);
        if (expected || request.step != RingChange::Step::Ring || !requests->waits(write)) {
            // A write whose box was cancelled, or another page's: which of the writes asked landed is
            // not told by the confirmation. The meter's ring is read, and a change of this page whose
            // ring landed without its slope is offered at once.
            Log::alert("Sensor::registerChanged no chainring change waits for this write, reading the ring");
            if (landing == RingChange::Landing::Ring) {
                landing = RingChange::Landing::RingCheck;
            }
            checkRingLanded();
            return;
        }
        showUserChainring(request.bytes);
        if (request.slope > 0.0f) {
            request.step = RingChange::Step::Slope;
            requests->next(RequestBox::write(RequestBox::Command::Slope), request.ring + " saved. \nUpdating slope...");
            writeUserSlope(request.slope);
            return;
        }
        requests->close();
        // The unknown ring keeps the slope: with its ring written the change is done, and no change
        // before it is left to finish.
        Log::alert("Sensor:registerChanged: " + text(request.ring) + " written, slope will not be changed.");
        kept.forget(meterSerial());
        forgetRequest();
    }
}

void Sensor::commandFailed(VelonixPowerMeterDevice*, const vant::device::PowerMeterRequest& request)
{
    using vant::device::PowerMeterCommand;
    // A read asked both behind the box and without one is one read of the meter's: its failure ends
    // both. Writes end in the order they were asked.
    const bool openRead = (request.read || request.command == PowerMeterCommand::Calibration) && requests->waits(request);
    const bool expected = requests->settle(request) && !openRead;
    const bool open = !expected && requests->waits(request);
    const bool ringRead = request.read && request.command == PowerMeterCommand::Register;
    if (firstConnection && firstSteps.asks(request)) {
        firstStepUnanswered();
        return;
    }
    if (ringRead && ((request.location == kUserChainring && verifyStep == VerifyStep::UserRing) ||
                     (request.location == kFactoryChainring && verifyStep == VerifyStep::FactoryRing))) {
        // The verification's chainring read: said, and the check goes on to the cadence mode. A ring
        // not known is read again once the meter answers.
        tellFailed(request, kReadAgainText);
        if (request.location == kUserChainring && !userRingRead) {
            ringUnknown();
        }
        if (request.location == kUserChainring && landing == RingChange::Landing::RingCheck) {
            // It was the read-back of a ring write cut short too: the ring is looked at once the
            // meter answers.
            clearLanding();
            kept.lookAgain = true;
        }
        checkCadenceMode();
        return;
    }
    if (!request.read && (request.command == PowerMeterCommand::CadenceMode ||
                          request.command == PowerMeterCommand::Cadence) && ownCadenceWrite) {
        // The write that puts back the mode read, not confirmed: a meter whose data arrives is not
        // lost, its cadence mode is checked again once it answers.
        ownCadenceWrite = false;
        cadenceModeUnchecked(request);
        return;
    }
    if (request.read && request.command == PowerMeterCommand::CadenceMode && verifyStep == VerifyStep::CadenceMode) {
        cadenceModeUnchecked(request);
        return;
    }
    if (open && requests->kind() == Zeroing) {
        requests->close();
        tellFailed(request, RequestBox::kNoCalibrationAnswerText);
        return;
    }
    if (open && requests->kind() == ChangingRing) {
        tellRingStepFailed(request);
        ringStepCutShort(request);
        return;
    }
    if (!expected) {
        return;
    }
    if (!request.read) {
        if (request.command == PowerMeterCommand::Register || request.command == PowerMeterCommand::Slope) {
            // A step of a ring change whose box was cancelled, given up by the device too: the meter
            // tells what landed.
            if (this->request.underWay() || !question.isNull()) {
                // A ring chosen since goes on; what landed is looked at once it has ended.
                Log::alert("Sensor::commandFailed a step of a change cut short failed, looked at after "
                           "the change under way");
                if (request.command == PowerMeterCommand::Register) {
                    ringKnown = false;
                }
                clearLanding();
                kept.lookAgain = true;
                return;
            }
            ringStepCutShort(request);
        }
        return;
    }
    // A read-back of a ring change cut short, or the look at a half-done one: the change's own box
    // said what was cut; the meter's ring and slope are looked at again once it answers.
    Log::warning("Sensor::commandFailed the power meter did not answer the read-back, looking again once it answers");
    if (ringRead) {
        looking = false;
        if (landing == RingChange::Landing::RingCheck) {
            clearLanding();
            kept.lookAgain = true;
        }
        if (request.location == kUserChainring) {
            ringUnknown();
            ringReread->later();
        }
    } else if (request.command == PowerMeterCommand::Slope && this->request.step == RingChange::Step::UnfinishedSlope) {
        forgetRequest();
        kept.lookAgain = true;
    }
}

void Sensor::tellFailed(const vant::device::PowerMeterRequest& request, const QString& text)
{
    const bool write = !request.read && request.command != vant::device::PowerMeterCommand::Calibration;
    Log::warning("Sensor::tellFailed command:" + String() + static_cast<int>(request.command) +
                 " read:" + request.read);
    openMessageBox(QMessageBox::Warning, write ? RequestBox::kNotConfirmedTitle : RequestBox::kNoAnswerTitle, text,
                   QMessageBox::Ok, true);
}

void Sensor::tellRingStepFailed(const vant::device::PowerMeterRequest& failed)
{
    using vant::device::PowerMeterCommand;
    if (failed.read) {
        tellFailed(failed, "The power meter did not answer, so the chainring was not changed. Bring the ANT "
                           "stick closer to the power meter and turn the crank to wake it, then choose the "
                           "ring again.");
    } else if (failed.command == PowerMeterCommand::Register) {
        tellFailed(failed, "The power meter did not confirm the chainring " + request.ring +
                               ", so it may not have been saved.\n\nBring the ANT stick closer to the power "
                               "meter and turn the crank to wake it: Pelotune then reads its ring, and offers "
                               "to finish the change if the ring was saved without its slope.");
    } else {
        tellFailed(failed, KeptRingChange::slopeNotConfirmedText(request.ring, request.slope, false) +
                               "\n\nBring the ANT stick closer to the power meter and turn the crank to wake "
                               "it: Pelotune then reads its slope, and offers to finish the change.");
    }
}

void Sensor::requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone)
{
    if (kind == Verifying) {
        // Only the chainring reads are given up: the list shows the ring the meter is known to hold,
        // or "--", and the connection's cadence-mode check goes on without a box.
        if (verifyStep == VerifyStep::UserRing || verifyStep == VerifyStep::FactoryRing) {
            Log::alert("Sensor::requestCancelled the verification's chainring read given up");
            if (!userRingRead || verifyStep == VerifyStep::UserRing) {
                if (!ringKnown) {
                    ringUnknown();
                }
            }
            checkCadenceMode();
        }
        return;
    }
    if (kind != ChangingRing || !waited) {
        return;
    }
    const RingChange change = request;
    forgetRequest();
    if (waited->read) {
        // Nothing was written: the list shows the meter's ring again.
        Log::alert("Sensor::requestCancelled the chainring change ends before anything was written");
        showKnownRing();
        return;
    }
    const bool ringWrite = waited->command == vant::device::PowerMeterCommand::Register;
    if (gone) {
        if (ringWrite) {
            // The ring never went out: the meter's ring and slope still belong together, unless the
            // ring it keeps was itself left without its slope (looked at once nothing else is asked).
            Log::alert("Sensor::requestCancelled the chainring write never went out, forgetting the change");
            UnfinishedRingChange::Change record;
            if (kept.find(meterSerial(), record) && record.ring == change.ring && restoreChangeBeneath(record)) {
                kept.lookAgain = true;
            } else {
                kept.forget(meterSerial());
            }
            showKnownRing();
        } else {
            // The ring is in, its slope never went out.
            offerUnfinishedRingChange(change.ring, change.slope);
        }
        return;
    }
    // It may still land: what the meter holds is known once it has ended.
    Log::alert("Sensor::requestCancelled a step of the chainring change may still land");
    landing = ringWrite ? RingChange::Landing::Ring : RingChange::Landing::Slope;
    landingChange = change;
    if (ringWrite) {
        // Until it has ended, the ring the meter holds is not known: a choice made meanwhile reads it.
        ringUnknown();
    }
    requests->expect(*waited);
}

void Sensor::ringStepCutShort(const vant::device::PowerMeterRequest& failed)
{
    const RingChange change = landing != RingChange::Landing::None ? landingChange : request;
    clearLanding();
    forgetRequest();
    if (requests->kind() == ChangingRing) {
        requests->close();
    }
    if (failed.read) {
        // Nothing was written: the list shows the meter's ring again.
        showKnownRing();
        return;
    }
    if (failed.command == vant::device::PowerMeterCommand::Register) {
        // The ring may or may not have landed: the meter's ring tells.
        landing = RingChange::Landing::RingCheck;
        landingChange = change;
        checkRingLanded();
        return;
    }
    // The slope may or may not have landed: the meter's slope tells, against the change kept.
    Log::alert("Sensor::ringStepCutShort reading the user slope");
    request = change;
    request.step = RingChange::Step::UnfinishedSlope;
    request.serial = ++requestSerial;
    requests->expect(RequestBox::read(RequestBox::Command::Slope, false));
    device->doQuerySlope(false);
    requests->asked();
}

void Sensor::lookAgain()
{
    const bool pageIdle = !requests->isOpen() && !request.underWay() && landing == RingChange::Landing::None &&
                          !looking && question.isNull() && QApplication::activeModalWidget() == nullptr &&
                          !connectionWatch->held() && !device->getBootload();
    if (firstConnection && firstSteps.missing()) {
        if (pageIdle) {
            Log::alert("Sensor::lookAgain asking the first step again");
            askFirstStep();
        }
        return;
    }
    if (cadenceModeToCheck && verifyStep == VerifyStep::None && !ownCadenceWrite) {
        if (pageIdle) {
            Log::alert("Sensor::lookAgain checking the cadence mode again");
            cadenceModeToCheck = false;
            checkCadenceMode();
        }
        return;
    }
    if (!kept.lookAgain && ringKnown && factoryRingRead) {
        return;
    }
    UnfinishedRingChange::Change record;
    if (ringKnown && factoryRingRead && !kept.find(meterSerial(), record)) {
        kept.lookAgain = false;
        return;
    }
    // Only while nothing else is asked or asked about: a look never comes between the steps of a
    // request, nor over a box the user reads.
    if (!meterModel.chainringRegisters || firstConnection || verifyStep != VerifyStep::None ||
        requests->isOpen() || request.underWay() || landing != RingChange::Landing::None || looking ||
        !question.isNull() || QApplication::activeModalWidget() != nullptr || connectionWatch->held() ||
        device->getBootload()) {
        return;
    }
    Log::alert("Sensor::lookAgain reading the chainring");
    looking = true;
    requests->expect(RequestBox::read(RequestBox::Command::Register, false, kUserChainring));
    device->queryRegister(kUserChainring, 3);
    requests->asked();
}

void Sensor::checkRingLanded()
{
    ringUnknown();
    requests->expect(RequestBox::read(RequestBox::Command::Register, false, kUserChainring));
    device->queryRegister(kUserChainring, 3);
    requests->asked();
}

void Sensor::ringLanded(bool landed)
{
    const RingChange change = landingChange;
    clearLanding();
    UnfinishedRingChange::Change record;
    if (!kept.find(meterSerial(), record) || record.ring != change.ring) {
        return;
    }
    if (!landed) {
        // The meter kept its ring: its ring and slope still belong together, unless that ring was
        // itself left without its slope.
        Log::alert("Sensor::ringLanded chainring " + text(change.ring) + " never reached the power meter");
        if (restoreChangeBeneath(record)) {
            checkUnfinishedRingChange();
            return;
        }
        kept.forget(meterSerial());
        return;
    }
    if (change.other || record.slope <= 0.0f) {
        // A ring that keeps the slope: with its ring in, nothing is left to finish.
        kept.forget(meterSerial());
        return;
    }
    offerUnfinishedRingChange(change.ring, record.slope);
}

void Sensor::giveUpAll()
{
    // A chainring write that may still land leaves the ring not known until it is read.
    std::optional<vant::device::PowerMeterRequest> mayLand;
    std::vector<vant::device::PowerMeterRequest> writes;
    requests->giveUp(&mayLand);
    requests->giveUpExpected(&writes);
    if (mayLand) {
        writes.push_back(*mayLand);
    }
    for (const vant::device::PowerMeterRequest& write : writes) {
        if (write.command == vant::device::PowerMeterCommand::Register && write.location == kUserChainring) {
            ringUnknown();
        }
    }
    if (landing != RingChange::Landing::None) {
        // Whether its step landed is read at the next verification.
        kept.lookAgain = true;
    }
    clearLanding();
    looking = false;
}

void Sensor::ringUnknown()
{
    ringKnown = false;
    selectChainring(-1);
    if (isVisible()) {
        ringReread->later(0);
    }
}

void Sensor::updateChainringData()
{
    Log::alert("Sensor::updateChainringData");
    Log::warning("Sensor::updateChainringData currently disabled, skipping download attempt");
    updateFinished();
}

void Sensor::updateFinished()
{
    Log::alert("Sensor::updateFinished");
    if (meterModel.chainringRegisters) {
        fillChainrings();
    } else {
        checkCadenceMode();
    }
}

// ---- Cadence mode and watchdog ----

void Sensor::cadenceModeReceived(VelonixPowerMeterDevice*, int cadence, int mode)
{
    Log::alert("Sensor::cadenceModeReceived cadence:" + String() + cadence + " mode:" + mode);
    stopWatchdog();
    if (cadence == 0 && (mode == 0 || mode == 48)) {
        lastCadenceMode = mode;
        verified();
    } else {
        Log::warning("Sensor::cadenceModeReceived incorrect cadence mode, resetting to last known" +
                     String() + lastCadenceMode);
        writeCadenceMode(0, lastCadenceMode);
    }
}

void Sensor::writeCadenceMode(int cadence, int mode)
{
    ownCadenceWrite = true;
    device->setCadenceMode(cadence, mode);
}

void Sensor::cadenceModeChanged(VelonixPowerMeterDevice*)
{
    if (!ownCadenceWrite) {
        // Another page's write (Diagnostics puts its check's mode back as it goes): it verifies
        // nothing of this page.
        Log::alert("Sensor::cadenceModeChanged of no write of this page, nothing to do");
        return;
    }
    ownCadenceWrite = false;
    verified();
}

void Sensor::checkCadenceMode()
{
    verifyStep = VerifyStep::CadenceMode;
    if (requests->kind() == Verifying) {
        // The connection's own check: its box is not one to give anything up.
        requests->next(std::nullopt);
    }
    device->doQueryCadenceMode();
}

void Sensor::verified()
{
    Log::alert("Sensor::cadenceModeChanged");
    const bool meterStays = !bleFixPending;
    firstSteps.answered(ConnectionSteps::Step::Verification);
    firstConnection = false;
    verifyStep = VerifyStep::None;
    cadenceModeToCheck = false;
    uncheckedSaid = false;
    ringReread->answered();
    connectionWatch->setLimit(kWatchdog);
    if (requests->kind() == Verifying) {
        requests->close();
    }
    stopWatchdog();
    if (bleFixPending) {
        bleFixPending = false;
        // No data comes while the box waits for the user.
        silenceCheck->stop();
        connectionWatch->hold(true);
        // The box runs its own event loop inside the meter's callback, in which the window may take
        // this page down (the stick pulled): the box belongs to the window, which outlives the page.
        // Keep the meter, and learn whether the page is still there afterwards.
        rezezaz::core::IntrusivePointer<VelonixPowerMeterDevice> meter(device);
        QPointer<Sensor> self(this);
        QMessageBox::information(mainWindow, "BLE Update",
                                 "<p>BLE was turned off.</p><p>Pelotune has now set BLE to on.</p>");
        if (self.isNull()) {
            return;
        }
        connectionWatch->hold(false);
        device->startSleep();
    }
    // Every verification has read the meter's ring: a half-done change is looked at against it, at
    // the connection's first as after a change cut short under another page.
    if (meterStays && !request.underWay() && landing == RingChange::Landing::None) {
        checkUnfinishedRingChange();
    }
}

void Sensor::sleepStarted(VelonixPowerMeterDevice*)
{
    Log::alert("Sensor::sleepStarted");
    disconnected();
}

void Sensor::forceCadenceMode()
{
    stopWatchdog();
    if (connectionWatch->held()) {
        Log::alert("Sensor::forceCadenceMode the connection is held, verifying once it is released");
        verifyAfterHold = true;
        return;
    }
    if (device->getBootload()) {
        // Heard, but in its bootloader (an upload that failed): it takes no command.
        Log::alert("Sensor::forceCadenceMode the power meter runs its bootloader, which takes no command");
        disconnected();
        return;
    }
    if (verifyStep == VerifyStep::None && !ownCadenceWrite) {
        return;
    }
    // The meter's cadence mode is the owner's: nothing is written over a mode not read. The device
    // ends what is on its way with the meter's answer or gives it up, and the page says the latter.
    Log::alert("Sensor::forceCadenceMode the verification is still on its way, waiting for it");
    startWatchdog(kWatchdog, &Sensor::forceCadenceMode);
}

void Sensor::cadenceModeUnchecked(const vant::device::PowerMeterRequest& request)
{
    Log::warning("Sensor::cadenceModeUnchecked the cadence mode was not checked, checking it again once the "
                 "power meter answers");
    verifyStep = VerifyStep::None;
    stopWatchdog();
    if (requests->kind() == Verifying) {
        requests->close();
    }
    cadenceModeToCheck = true;
    if (ringReread->active()) {
        // The ring waits for the check, tried again a while from now.
        ringReread->later();
    }
    if (uncheckedSaid) {
        return;
    }
    uncheckedSaid = true;
    tellFailed(request, request.read ? kCadenceModeUncheckedText : kCadenceModeNotConfirmedText);
}

void Sensor::verificationAnswered()
{
    // The meter answers the verification a step at a time, behind whatever else was asked of it
    // first: its wait for the cadence mode counts from its latest answer.
    if (watchdog != nullptr) {
        watchdog->start();
    }
}

void Sensor::holdReleased()
{
    if (!verifyAfterHold || !isVisible() || connectionWatch->held()) {
        return;
    }
    verifyAfterHold = false;
    Log::alert("Sensor::holdReleased verifying the power meter again");
    verify();
}

void Sensor::disconnected()
{
    forgetRequest();
    giveUpAll();
    ringReread->stop();
    // A change given up with the meter: the list shows the ring the meter is known to hold.
    showKnownRing();
    verifyStep = VerifyStep::None;
    stopWatchdog();
    silenceCheck->stop();
    connectionWatch->stop();
    // The meter is taken as lost: nothing it may still send reaches the page, so that no second
    // box comes while this one is up.
    device->removePowerMeterDeviceListener(this);
    // The box runs its own event loop; the page may be taken down meanwhile, so the box belongs to
    // the window, which stays.
    rezezaz::core::IntrusivePointer<VelonixPowerMeterDevice> meter(device);
    Pelotune* window = mainWindow;
    QMessageBox::information(window, "Disconnected",
                             "<p>The power meter appears to have disconnected.</p><p>Pelotune will "
                             "close the connection.</p>");
    window->allBackTimer();
}

void Sensor::closed(SportDevice*)
{
    mainWindow->allBackTimer();
}

// ---- Zero calibration ----

void Sensor::calibrateReceived(SportDevice*, bool passed, int value)
{
    Log::alert("Sensor::calibrateReceived passed:" + String() + passed + " result:" + value);
    requests->settle(RequestBox::calibration());
    if (!requests->waits(RequestBox::calibration()) || requests->kind() != Zeroing) {
        // Another page's calibration, or one whose box was cancelled: no result of this page.
        return;
    }
    requests->close();
    openMessageBox(QMessageBox::Information, passed ? "Passed" : "Failed",
                   QString::asprintf("Returned Value: %d\n[%.2f Nm]", value,
                                     static_cast<double>(static_cast<float>(value) * 0.03125f)),
                   QMessageBox::Ok);
}

// ---- Chainrings of the KV7 model ----

void Sensor::fillChainrings()
{
    const QList<QVariant> tables = Parse::loadChainringData(mainWindow->dataFolder());

    QComboBox* combo = ui->velcoriaCombo;
    {
        const QSignalBlocker blocker(combo);
        combo->clear();
    }
    chainringCodes.clear();
    chainringFactors.clear();
    chainringNames.clear();

    for (const QVariant& table : tables) {
        const QMap<QString, QVariant> element = table.toMap();
        const QString kind = element.value("data").toString();
        if (kind == "calibrations") {
            for (const QVariant& entry : element.value("values").toList()) {
                const QMap<QString, QVariant> model = entry.toMap();
                if (model.value("marlet").toString() != "KV7") {
                    continue;
                }
                const QList<QVariant> rings = model.value("calibrations").toList();
                // Whole triples only: a ring without its code and factor can't be written or scaled.
                for (qsizetype i = 0; i + 2 < rings.size(); i += 3) {
                    {
                        const QSignalBlocker blocker(combo);
                        combo->addItem(rings[i].toString());
                    }
                    chainringCodes.append(rings[i + 1].toString());
                    chainringFactors.append(Parse::ringFactor(rings[i + 2]));
                }
                if (rings.size() % 3 != 0) {
                    Log::warning("Sensor::parseChainringData incomplete chainring entry ignored");
                }
            }
        } else if (kind == "chainrings") {
            chainringNames = element.value("values").toMap();
        } else {
            Log::alert("Sensor::parseChainringData unknown data type found");
        }
    }
    // The list shows the ring the meter is known to hold (or "--") until the register has come.
    showKnownRing();

    readUserRing();
}

void Sensor::readUserRing()
{
    verifyStep = VerifyStep::UserRing;
    const bool boxed = requests->kind() == Verifying;
    if (boxed) {
        requests->next(RequestBox::read(RequestBox::Command::Register, false, kUserChainring));
    }
    device->queryRegister(kUserChainring, 3);
    if (boxed) {
        requests->asked();
    }
}

QString Sensor::chainringCode(int make, int model) const
{
    // A ring without a maker of its own has the code "00", like its entry in the data file.
    const QString maker = make == 0 ? QString("0") : QString(QChar(make));
    return maker + QString::number(model);
}

void Sensor::chainringReceived(int location, const unsigned char* data)
{
    const int make = data[0];
    const int model = data[1];
    const int teeth = data[2];
    const QString code = chainringCode(make, model);
    const QString name = chainringNames.value(code).toString();
    const auto read = RequestBox::read(RequestBox::Command::Register, false, location);
    const bool expected = requests->settle(read);

    if (location == kUserChainring) {
        Log::alert("Sensor::registerReceived user outer chainring make:" + String() + make +
                   " model:" + model + " teeth:" + teeth);
        Log::alert("Sensor::registerReceived user chainring code=" + text(code) +
                   " translates to=" + text(name));
        userRingRead = true;
        ringReread->answered();
        if (landing == RingChange::Landing::Ring) {
            // A ring write cut short may still land: the ring read now may be the one it replaces.
            Log::alert("Sensor::registerReceived a chainring write is on its way, not shown");
        } else {
            showUserChainring(data);
        }
        if (expected && landing == RingChange::Landing::RingCheck) {
            const RingChange& change = landingChange;
            ringLanded(make == change.bytes[0] && model == change.bytes[1] && teeth == change.bytes[2]);
        } else if (expected && looking) {
            // A change left half done is looked at first: its slope read does not wait behind the
            // factory ring's, which may come late.
            checkUnfinishedRingChange();
            if (!factoryRingRead) {
                // The list is offered once the factory ring is known too.
                requests->expect(RequestBox::read(RequestBox::Command::Register, false, kFactoryChainring));
                device->queryRegister(kFactoryChainring, 3);
                requests->asked();
            } else {
                looking = false;
            }
        }
        if (verifyStep == VerifyStep::UserRing) {
            verifyStep = VerifyStep::FactoryRing;
            verificationAnswered();
            const bool boxed = requests->kind() == Verifying;
            if (boxed) {
                requests->next(RequestBox::read(RequestBox::Command::Register, false, kFactoryChainring));
            }
            device->queryRegister(kFactoryChainring, 3);
            if (boxed) {
                requests->asked();
            }
        }
        return;
    }

    Log::alert("Sensor::registerReceived factory outer chainring make:" + String() + make +
               " model:" + model + " teeth:" + teeth);
    factoryMake = make;
    factoryModel = model;
    factoryTeeth = teeth;
    factoryRingRead = true;
    Log::alert("Sensor::registerReceived factory chainring code=" + text(code) +
               " translates to=" + text(name));

    if (expected && looking) {
        looking = false;
    }
    if (request.step == RingChange::Step::FactoryRing && requests->waits(read)) {
        // The ring change waited for the factory ring to work out its slope.
        askFactorySlope();
    }
    // The meter keeps its rings in registers: the list is offered.
    ui->velcoriaBox->show();
    if (verifyStep != VerifyStep::FactoryRing) {
        return;
    }
    verificationAnswered();
    if (ringKnown) {
        Log::alert("Sensor:registerReceived changing velcoria combo to:" + String() + chainringIndex);
    }
    if (firstConnection) {
        openMessageBox(QMessageBox::Information, "KV7 Detected",
                       "<p>You appear to be using an KV7 power meter.</p> <p>Please ensure you have "
                       "the proper ring selected in the KV7 dropdown menu.</p>",
                       QMessageBox::Ok);
    }
    checkCadenceMode();
}

void Sensor::selectChainring(int index)
{
    const QSignalBlocker blocker(ui->velcoriaCombo);
    ui->velcoriaCombo->setCurrentIndex(index);
}

void Sensor::showKnownRing()
{
    selectChainring(ringKnown ? chainringIndex : -1);
}

void Sensor::showUserChainring(const unsigned char* bytes)
{
    userMake = bytes[0];
    userModel = bytes[1];
    userTeeth = bytes[2];
    ringKnown = true;
    const int entry = chainringEntryForTeeth(userTeeth);
    chainringIndex = entry >= 0 ? entry : ui->velcoriaCombo->count() - 1;
    if (request.step == RingChange::Step::None) {
        selectChainring(chainringIndex);
    } else {
        // The list stays on the ring the change under way asks about; its end puts the meter's ring
        // back.
        Log::alert("Sensor:registerReceived a chainring change is under way, the list stays");
    }
}

int Sensor::chainringEntryForTeeth(int teeth)
{
    return ui->velcoriaCombo->findText(QString::asprintf(kTeethFormat, teeth),
                                       Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void Sensor::velcoriaChainringSelected(QString selected)
{
    Log::alert("Sensor::velcoriaChainringSelected");
    if (looking) {
        // The look's answer would come in the middle of the change: it is taken again afterwards.
        looking = false;
        kept.lookAgain = true;
    }
    // A new choice gives up the change before it: no answer to that one acts any more.
    forgetRequest();
    QComboBox* combo = ui->velcoriaCombo;
    if (!ringKnown && !selected.isEmpty()) {
        // A change is worked out from the ring the meter holds: it is read first, and the user
        // chooses again once the list shows it.
        Log::warning("Sensor::velcoriaChainringSelected the power meter's chainring is not known, reading it");
        selectChainring(-1);
        verify();
        return;
    }
    const int entry = combo->itemText(combo->currentIndex()) == selected
                          ? combo->currentIndex()
                          : combo->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive);
    const QString current = combo->itemText(chainringIndex);
    if (selected == current || entry < 0) {
        return;
    }
    QString asked;
    const bool unknown = selected == kOtherChainring;
    if (unknown) {
        asked = "<p>You are switching to an unknown chainring.</p> <p>Your slope will not be "
                "changed.</p> <p>You will need to use the \"Calibrate Slope\" option to perform a "
                "manual calibration of your power meter with this new ring.</p> <p>Are you sure?</p>";
    } else {
        asked = "You are switching from chainring " + current + " to " + selected + ".\n\nAre you sure?";
    }
    request.entry = entry;
    request.ring = selected;
    // The last entry stands for a ring of no known factor, whatever its name.
    request.other = entry == combo->count() - 1;
    askAboutRequest(openMessageBox(QMessageBox::Warning, "Notice", asked, QMessageBox::Ok | QMessageBox::Cancel,
                                   !unknown),
                    [this](int result) { velcoriaChainringChange(result); });
}

void Sensor::askAboutRequest(QMessageBox* box, const std::function<void(int)>& answered)
{
    request.step = RingChange::Step::Asked;
    request.serial = ++requestSerial;
    question = box;
    const unsigned serial = request.serial;
    connect(box, &QMessageBox::finished, this, [this, serial, answered](int result) {
        // The answer is for the change this box asked about, and only while that change stands.
        if (request.serial != serial || request.step != RingChange::Step::Asked) {
            return;
        }
        question = nullptr;
        answered(result);
    });
}

void Sensor::velcoriaChainringChange(int result)
{
    QComboBox* combo = ui->velcoriaCombo;
    const int index = request.entry;
    if (request.step != RingChange::Step::Asked || result != QMessageBox::Ok || index < 0 ||
        index >= chainringCodes.size() || combo->itemText(index) != request.ring) {
        forgetRequest();
        selectChainring(chainringIndex);
        return;
    }
    selectChainring(index);
    // A new choice: a half-done change declined before is offered again should this one leave it
    // (nothing written), and is looked at once nothing else is asked.
    declinedRing.clear();
    kept.lookAgain = true;

    const QString code = chainringCodes[index];
    const QString ring = request.ring;
    const Parse::RingRegister chosen = Parse::ringRegister(code, ring);
    if (!chosen.teethFit || chosen.teeth > 255) {
        Log::error("Sensor::velcoriaChainringChange chainring " + text(ring) +
                   " has no teeth count, keeping the current ring");
        refuseRing("The chainring " + ring +
                   " has no teeth count that the power meter can store: its name must be \"Z-Mesh \" "
                   "followed by two digits and \"T\".\n\nYour chainring was not changed. Correct the "
                   "ring's name in the chainring data file, or choose another ring.");
        return;
    }
    if (!chosen.codeFits || chosen.model < 0 || chosen.model > 255) {
        // A byte can't hold it: writing it would store another ring than the one chosen.
        Log::error("Sensor::velcoriaChainringChange chainring code " + text(code) +
                   " can't be stored, keeping the current ring");
        refuseRing("The chainring " + ring + " has a code (" + code +
                   ") that the power meter can't store.\n\nYour chainring was not changed. Correct "
                   "the ring's code in the chainring data file, or choose another ring.");
        return;
    }

    if (request.other) {
        // "Other" keeps the slope. A change of another ring kept as cut short is replaced by this
        // one, which leaves nothing to finish once its ring is written; until then the change it
        // replaced stays beneath it, for a meter that keeps that ring.
        UnfinishedRingChange::Change before;
        if (kept.find(meterSerial(), before)) {
            UnfinishedRingChange::Change change;
            change.ring = ring;
            change.make = chosen.make;
            change.model = chosen.model;
            change.teeth = chosen.teeth;
            if (userRingRead) {
                change.oldMake = userMake;
                change.oldModel = userModel;
                change.oldTeeth = userTeeth;
                if (before.hasRegister() && before.make == userMake && before.model == userModel &&
                    before.teeth == userTeeth && before.slope > 0.0f) {
                    change.oldRing = before.ring;
                    change.oldSlope = before.slope;
                } else if (before.oldSlope > 0.0f && UnfinishedRingChange::holdsOldRing(before, userMake, userModel, userTeeth)) {
                    change.oldRing = before.oldRing;
                    change.oldSlope = before.oldSlope;
                }
            }
            rememberChange(change);
        }
        request.bytes[0] = static_cast<unsigned char>(chosen.make);
        request.bytes[1] = static_cast<unsigned char>(chosen.model);
        request.bytes[2] = static_cast<unsigned char>(chosen.teeth);
        request.slope = 0.0f;
        request.step = RingChange::Step::Ring;
        Log::alert("Sensor::velcoriaChainringChange forcing user chainrings to make:" + String() +
                   chosen.make + " model:" + chosen.model + " teeth:" + chosen.teeth);
        requests->open(ChangingRing, "Setting chainring",
                       RequestBox::write(RequestBox::Command::Register, false, kUserChainring));
        device->setRegister(kUserChainring, 3, request.bytes);
        requests->asked();
        return;
    }
    if (!std::isfinite(chainringFactors[index])) {
        Log::error("Sensor::velcoriaChainringChange chainring " + text(ring) +
                   " has no usable factor, keeping the current ring");
        refuseRing("The chainring data file holds no usable factor for the chainring " + ring +
                   ": no slope can be worked out for it.\n\nYour chainring and slope were not changed. "
                   "Correct the ring's factor in the chainring data file, or choose another ring.");
        return;
    }
    // The slope that goes with the new ring is known before the ring goes out: a ring whose factors
    // give no slope is never written.
    request.bytes[0] = static_cast<unsigned char>(chosen.make);
    request.bytes[1] = static_cast<unsigned char>(chosen.model);
    request.bytes[2] = static_cast<unsigned char>(chosen.teeth);
    request.finish = false;
    if (!factoryRingRead) {
        Log::alert("Sensor::velcoriaChainringChange querying the factory chainring first");
    }
    workOutSlope("Working out the slope for " + ring + "...");
}

void Sensor::workOutSlope(const QString& text)
{
    if (!factoryRingRead) {
        // The slope is worked out against the factory ring: one never read is no ring the list lacks.
        request.step = RingChange::Step::FactoryRing;
        requests->open(ChangingRing, text, RequestBox::read(RequestBox::Command::Register, false, kFactoryChainring));
        device->queryRegister(kFactoryChainring, 3);
        requests->asked();
        return;
    }
    requests->open(ChangingRing, text);
    askFactorySlope();
}

void Sensor::askFactorySlope()
{
    request.step = request.finish ? RingChange::Step::FinishSlope : RingChange::Step::FactorySlope;
    Log::alert(request.finish ? "Sensor:registerChanged: querying factory slope"
                              : "Sensor::velcoriaChainringChange querying factory slope");
    requests->next(RequestBox::read(RequestBox::Command::Slope, true));
    device->doQuerySlope(true);
    requests->asked();
}

bool Sensor::ringSlope(int entry, float factorySlope, float& slope, QString& why) const
{
    const QString ring = ui->velcoriaCombo->itemText(entry);
    const float currentFactor = entry >= 0 && entry < chainringFactors.size()
                                    ? chainringFactors[entry]
                                    : std::numeric_limits<float>::quiet_NaN();
    if (!std::isfinite(currentFactor)) {
        why = "The chainring data file holds no usable factor for the chainring " + ring +
              ": no slope can be worked out for it.";
        return false;
    }
    slope = factorySlope;
    const QString factoryRing = QString::asprintf(kTeethFormat, factoryTeeth);
    const int factoryEntry =
        ui->velcoriaCombo->findText(factoryRing, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (factoryEntry < 0 || factoryEntry >= chainringFactors.size()) {
        Log::error("Sensor:slopeReceived: velcoria factory chainring:" + text(factoryRing) +
                   " not found in velcoria combo box. Slope will not change.");
    } else if (!std::isfinite(chainringFactors[factoryEntry])) {
        Log::error("Sensor:slopeReceived: chainring factors give no slope, keeping the factory slope");
    } else {
        const float factoryFactor = chainringFactors[factoryEntry];
        slope = factorySlope + (currentFactor - factoryFactor) * factorySlope / factoryFactor;
    }
    if (!std::isfinite(slope) || !Slope::withinMargin(slope)) {
        why = QString::asprintf("The factors of the chainring data file give the chainring %s a slope of "
                                "%.2f, far outside the range of 3.00 to 25.00.",
                                ring.toUtf8().constData(), static_cast<double>(slope));
        return false;
    }
    Slope::clampSlope(device.get(), slope);
    return true;
}

void Sensor::refuseRing(const QString& why)
{
    forgetRequest();
    if (requests->kind() == ChangingRing) {
        requests->close();
    }
    showKnownRing();
    openMessageBox(QMessageBox::Warning, "Failed", why, QMessageBox::Ok, true);
}

void Sensor::writeUserSlope(float slope)
{
    Log::alert("Sensor:slopeReceived: setting new slope:" + String() + slope);
    kept.slopeSent(meterSerial());
    if (device->setSlope(slope, false)) {
        // Every caller names the slope write to the box first.
        requests->asked();
    } else {
        Log::error("Sensor::writeUserSlope the power meter's device refused the slope " + String() + slope);
        forgetRequest();
        if (requests->kind() == ChangingRing) {
            requests->close();
        }
        openMessageBox(QMessageBox::Warning, "Failed",
                       QString::asprintf("The slope %.2f could not be sent to the power meter.\n\nYour "
                                         "slope was not changed. Set it on the Slope page.",
                                         static_cast<double>(slope)),
                       QMessageBox::Ok, true);
    }
}

void Sensor::slopeReceived(VelonixPowerMeterDevice*, float slope, bool factory)
{
    Log::alert("Sensor:slopeReceived:" + String() + slope + "," + factory);
    const auto read = RequestBox::read(RequestBox::Command::Slope, factory);
    requests->settle(read);
    if (!factory && request.step == RingChange::Step::UnfinishedSlope) {
        // Only the change looked at when the user slope was asked for, as it was kept then: a change
        // kept since (a ring chosen meanwhile) is another one.
        const RingChange check = request;
        forgetRequest();
        kept.lookAgain = false;
        UnfinishedRingChange::Change change;
        if (!kept.find(meterSerial(), change) || change.ring != check.ring || change.slope != check.slope ||
            (change.hasRegister() && (change.make != check.bytes[0] || change.model != check.bytes[1] ||
                                      change.teeth != check.bytes[2]))) {
            Log::alert("Sensor::checkUnfinishedRingChange the change kept is no longer the one looked at");
            return;
        }
        if (UnfinishedRingChange::sameSlope(slope, change.slope)) {
            Log::alert("Sensor::checkUnfinishedRingChange chainring " + text(change.ring) +
                       " and its slope " + String() + change.slope +
                       " are both in the power meter, nothing to finish");
            kept.forget(meterSerial());
        } else {
            offerUnfinishedRingChange(change.ring, change.slope, check.look);
        }
        return;
    }
    if (!factory) {
        Log::alert("Sensor:slopeReceived: slope will not be changed.");
        return;
    }
    const bool waited = requests->waits(read) && requests->kind() == ChangingRing;
    const bool change = waited && request.step == RingChange::Step::FactorySlope;
    const bool finish = waited && request.step == RingChange::Step::FinishSlope;
    if (!change && !finish) {
        // Asked by another page, or for a change given up: nothing of this page waits for it.
        Log::alert("Sensor:slopeReceived: no chainring change waits for the factory slope, slope will not "
                   "be changed.");
        return;
    }
    const int entry = request.entry;
    if (entry < 0 || entry >= chainringFactors.size() || ui->velcoriaCombo->itemText(entry) != request.ring) {
        Log::error("Sensor:slopeReceived: the chainring " + text(request.ring) +
                   " is no longer in the list, nothing is written");
        forgetRequest();
        requests->close();
        return;
    }
    float newSlope = 0.0f;
    QString why;
    if (change) {
        // The ring chosen in the list goes out only with a slope that belongs to it.
        if (!ringSlope(entry, slope, newSlope, why)) {
            Log::error("Sensor:slopeReceived: the chainring factors give no slope, keeping the current ring");
            refuseRing(why + "\n\nYour chainring and slope were not changed. Correct the ring's factor in "
                             "the chainring data file, or choose another ring.");
            return;
        }
        request.slope = newSlope;
        UnfinishedRingChange::Change record = request.record();
        if (userRingRead) {
            record.oldMake = userMake;
            record.oldModel = userModel;
            record.oldTeeth = userTeeth;
        }
        // Kept before the ring goes out: the meter may take the ring and be lost before anything
        // confirms it, and until its slope lands the change is half done.
        rememberChange(record);
        request.step = RingChange::Step::Ring;
        Log::alert("Sensor::velcoriaChainringChange forcing user chainrings to make:" + String() + record.make +
                   " model:" + record.model + " teeth:" + record.teeth);
        requests->next(RequestBox::write(RequestBox::Command::Register, false, kUserChainring), "Setting chainring");
        device->setRegister(kUserChainring, 3, request.bytes);
        requests->asked();
        return;
    }

    // A change cut short whose slope is worked out afresh, for the ring it wrote.
    if (!ringSlope(entry, slope, newSlope, why)) {
        Log::error("Sensor:slopeReceived: the chainring factors give no slope, none is written");
        forgetRequest();
        requests->close();
        kept.forget(meterSerial());
        openMessageBox(QMessageBox::Warning, "Failed",
                       why + "\n\nNo slope was written. Set the slope on the Slope page "
                             "(\"Calibrate Slope\").",
                       QMessageBox::Ok, true);
        return;
    }
    kept.keepSlope(meterSerial(), newSlope);
    request.slope = newSlope;
    request.step = RingChange::Step::Slope;
    requests->next(RequestBox::write(RequestBox::Command::Slope));
    writeUserSlope(newSlope);
}

void Sensor::rememberChange(const UnfinishedRingChange::Change& change, bool fresh)
{
    if (!kept.keep(meterSerial(), change, fresh)) {
        // The program finishes a change cut short while it runs, the meter found again too; only a
        // restart will not know of it.
        Log::error("Sensor::rememberChange the settings file " + text(kept.fileName()) +
                   " can't be written, the change to " + text(change.ring) + " is kept while the program runs");
    }
}

bool Sensor::restoreChangeBeneath(const UnfinishedRingChange::Change& change)
{
    if (change.oldSlope <= 0.0f || !change.hasOldRegister()) {
        return false;
    }
    UnfinishedRingChange::Change beneath;
    beneath.ring = change.oldRing;
    beneath.make = change.oldMake;
    beneath.model = change.oldModel;
    beneath.teeth = change.oldTeeth;
    beneath.slope = change.oldSlope;
    Log::alert("Sensor::restoreChangeBeneath the power meter kept " + text(beneath.ring) +
               ", itself without its slope");
    rememberChange(beneath, false);
    return true;
}

unsigned Sensor::meterSerial() const
{
    return UnfinishedRingChange::serialNumber(device.get());
}

void Sensor::clearLanding()
{
    landing = RingChange::Landing::None;
    landingChange = RingChange();
}

void Sensor::forgetRequest()
{
    if (request.step == RingChange::Step::UnfinishedSlope || (request.step == RingChange::Step::Asked && request.offer)) {
        // A look at a half-done change, or the offer to finish it, given up unanswered (a ring chosen
        // meanwhile, the page left): looked at again once nothing else is asked.
        kept.lookAgain = true;
    }
    request = RingChange();
    if (!question.isNull()) {
        QMessageBox* box = question;
        question = nullptr;
        box->close();
    }
}

void Sensor::slopeChanged(VelonixPowerMeterDevice*, bool factory)
{
    Log::alert("Sensor:slopeChanged:" + String() + factory);
    const auto write = RequestBox::write(RequestBox::Command::Slope, factory);
    if (requests->settle(write) && landing == RingChange::Landing::Slope) {
        // The slope write whose box was cancelled landed: the change is finished.
        Log::alert("Sensor:slopeChanged: the slope of the chainring change cut short landed");
        clearLanding();
        kept.forget(meterSerial());
        return;
    }
    if (factory || request.step != RingChange::Step::Slope || !requests->waits(write)) {
        // Another page's write, or one of a change given up: whether a change is finished is told by
        // the meter's ring and slope at its next connection.
        return;
    }
    forgetRequest();
    requests->close();
    kept.forget(meterSerial());
}

void Sensor::checkUnfinishedRingChange()
{
    const unsigned serial = meterSerial();
    UnfinishedRingChange::Change change;
    kept.lookAgain = false;
    if (!kept.find(serial, change)) {
        return;
    }
    if (request.underWay() || !question.isNull()) {
        // A ring chosen meanwhile: its change goes first, the look comes after it.
        kept.lookAgain = true;
        return;
    }
    if (!meterModel.chainringRegisters) {
        // Only a meter that keeps its ring in registers has its ring changed: there is none to finish.
        Log::warning("Sensor::checkUnfinishedRingChange chainring " + text(change.ring) +
                     " kept for a power meter of another model, forgetting it");
        kept.forget(serial);
        return;
    }
    if (!userRingRead || !ringKnown) {
        // The ring was not read (the meter did not answer in time): looked at once it answers.
        Log::warning("Sensor::checkUnfinishedRingChange chainring not read, the change to " +
                     text(change.ring) + " is looked at once the power meter answers");
        kept.lookAgain = true;
        return;
    }
    const QComboBox* combo = ui->velcoriaCombo;
    const QString shown =
        chainringIndex >= 0 && chainringIndex < combo->count() ? combo->itemText(chainringIndex) : QString();
    switch (RingChange::judge(change, userMake, userModel, userTeeth, shown, kept.slopeMayHaveLanded(serial))) {
    case RingChange::Verdict::ForeignRing:
        // Another ring was mounted or written meanwhile: neither the old slope nor the new one is
        // known to belong to it. The change stays kept until the user sets ring and slope; said once
        // a connection.
        Log::warning("Sensor::checkUnfinishedRingChange the power meter holds a ring that is neither "
                     "the old one nor " +
                     text(change.ring));
        if (foreignRingSaid) {
            return;
        }
        foreignRingSaid = true;
        openMessageBox(QMessageBox::Warning, UnfinishedRingChange::kOfferTitle,
                       "The change to the chainring " + change.ring +
                           " was cut short, and the power meter now holds a ring that is neither that "
                           "ring nor the one before it (" +
                           chainringCode(userMake, userModel) + ", " + QString::number(userTeeth) +
                           " teeth).\n\nChoose the mounted ring in the KV7 list, then check the slope "
                           "on the Slope page.",
                       QMessageBox::Ok, true);
        return;
    case RingChange::Verdict::Done:
        // The unknown ring keeps the slope the meter has: with the ring in, nothing is left to finish.
        Log::alert("Sensor::checkUnfinishedRingChange chainring " + text(change.ring) +
                   " is in the power meter and keeps its slope, nothing to finish");
        kept.forget(serial);
        return;
    case RingChange::Verdict::NeverLanded:
        // The ring write never landed: the meter's ring and slope still belong together, unless the
        // ring it kept was itself left without its slope.
        Log::alert("Sensor::checkUnfinishedRingChange chainring " + text(change.ring) +
                   " never reached the power meter, forgetting the change");
        if (restoreChangeBeneath(change)) {
            checkUnfinishedRingChange();
            return;
        }
        kept.forget(serial);
        return;
    case RingChange::Verdict::ReadSlope:
        // The new slope may have landed without its confirmation: the meter's own tells.
        Log::alert("Sensor::checkUnfinishedRingChange reading the user slope");
        forgetRequest();
        request.step = RingChange::Step::UnfinishedSlope;
        request.ring = change.ring;
        request.slope = change.slope;
        if (change.hasRegister()) {
            request.bytes[0] = static_cast<unsigned char>(change.make);
            request.bytes[1] = static_cast<unsigned char>(change.model);
            request.bytes[2] = static_cast<unsigned char>(change.teeth);
        }
        request.serial = ++requestSerial;
        request.look = true;
        requests->expect(RequestBox::read(RequestBox::Command::Slope, false));
        device->doQuerySlope(false);
        requests->asked();
        return;
    case RingChange::Verdict::Offer:
        offerUnfinishedRingChange(change.ring, change.slope, true);
        return;
    }
}

void Sensor::offerUnfinishedRingChange(const QString& ring, float slope, bool again)
{
    if (again && declinedRing == ring && declinedSlope == slope) {
        Log::alert("Sensor::offerUnfinishedRingChange declined in this connection, not offered again");
        return;
    }
    declinedRing.clear();
    Log::warning("Sensor::offerUnfinishedRingChange chainring " + text(ring) + " written, its slope " +
                 String() + slope + " not");
    forgetRequest();
    QMessageBox* box = openMessageBox(QMessageBox::Warning, UnfinishedRingChange::kOfferTitle,
                                      UnfinishedRingChange::offerText(ring), QMessageBox::Ok | QMessageBox::Cancel,
                                      true);
    // The meter holds the ring of the change: the list shows it.
    request.entry = chainringIndex;
    request.ring = ui->velcoriaCombo->itemText(chainringIndex);
    request.slope = slope;
    askAboutRequest(box, [this](int result) {
        request.offer = false;
        if (result != QMessageBox::Ok) {
            // Not now: the change stays kept, and is offered again at the next connection, or once
            // another step of it is cut short.
            declinedRing = request.ring;
            declinedSlope = request.slope;
            forgetRequest();
            return;
        }
        if (request.slope > 0.0f) {
            float written = request.slope;
            Slope::clampSlope(device.get(), written);
            Log::alert("Sensor::offerUnfinishedRingChange setting slope:" + String() + written);
            request.step = RingChange::Step::Slope;
            requests->open(ChangingRing, "Setting slope...", RequestBox::write(RequestBox::Command::Slope));
            writeUserSlope(written);
        } else {
            // Worked out from the factory slope for the ring the change wrote, as after a ring change.
            request.finish = true;
            workOutSlope(request.ring + " saved. \nUpdating slope...");
        }
    });
    request.offer = true;
}

// ---- Busy box, watchdog and boxes ----

void Sensor::stopWatchdog()
{
    if (watchdog != nullptr) {
        watchdog->stop();
        // It may be the timer whose timeout is running now.
        watchdog->deleteLater();
        watchdog = nullptr;
    }
}

void Sensor::startWatchdog(int interval, void (Sensor::*slot)())
{
    watchdog = new QTimer(this);
    watchdog->setSingleShot(true);
    watchdog->setInterval(interval);
    connect(watchdog, &QTimer::timeout, this, slot);
    watchdog->start();
}

QMessageBox* Sensor::openMessageBox(QMessageBox::Icon icon, const QString& title, const QString& message,
                                    QMessageBox::StandardButtons buttons, bool plain)
{
    auto* box = new QMessageBox(icon, title, message, buttons, this);
    if (plain) {
        box->setTextFormat(Qt::PlainText);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(true);
    box->show();
    return box;
}

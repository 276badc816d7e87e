#include "app/Sensor.h"

#include "ant/babel/SportData.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/ConnectionWatchdog.h"
#include "app/Diagnostics.h"
#include "app/Info.h"
#include "app/MeterPage.h"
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

// The page reads again what it could not read: its words for a read of `what` ("its chainring") that
// went unanswered.
QString readAgainText(const QString& what)
{
    return "The power meter did not answer when asked for " + what +
           ". Bring the ANT stick closer to the power meter and turn the crank to wake it: Pelotune reads " + what +
           " again once it answers.";
}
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
// The cadence-mode check the meter left unanswered is asked again this soon: each ask takes the
// device's tries (seconds) to fail, so a short pause adds little to the air and gives the check, and
// the ring behind it, soon after the air heals; a request the device ends at once is not asked in a
// loop.
constexpr int kCheckAgain = 200;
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
    ring = new RingChangeProcedure(this, *this, requests, ChangingRing, device, kept);
    // A new connection: a change whose finish was declined in the one before is offered again.
    kept.declinedRing.clear();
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
                   requests->isOpen() || !ring->idle() || QApplication::activeModalWidget() != nullptr || connectionWatch->held() ||
                   this->device->getBootload();
        },
        [this] {
            if (!meterModel.chainringRegisters) {
                return false;
            }
            if (firstConnection && modeToPutBack) {
                // The chainrings first, then the mode read is put back, which ends the verification.
                if (!looking) {
                    if (!ringKnown) {
                        Log::alert("Sensor::ringReread reading the chainring before putting the cadence mode "
                                   "back");
                        readRingWithoutBox();
                    } else {
                        putBackCadenceMode();
                    }
                }
                return true;
            }
            if (ringKnown) {
                return false;
            }
            if (firstConnection) {
                if (cadenceModeToCheck) {
                    // The check is what the meter left unanswered last: the device asks it again at
                    // once, where another register waits out its quiet, and once the meter answered it
                    // the ring is read at once too.
                    Log::alert("Sensor::ringReread checking the cadence mode again before the chainring");
                    cadenceModeToCheck = false;
                    checkCadenceMode();
                }
                return true;
            }
            if (!looking) {
                Log::alert("Sensor::ringReread reading the chainring");
                readRingWithoutBox();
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
    ring->forget();
    requests->giveUp();

    // This show checks afresh, and says afresh what the meter leaves unanswered.
    cadenceModeToCheck = false;
    modeToPutBack = false;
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
    ring->forget();
    giveUpAll();
    ringReread->stop();
    verifyStep = VerifyStep::None;
    modeToPutBack = false;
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
        ring->ringWritten(expected, requests->waits(write));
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
        // The verification's chainring read: said, and the check goes on to the cadence mode. After
        // the first connection the check goes on without a box: "Verifying Power Meter" goes with the
        // "No Answer", which says that the page reads again by itself; a ring not known is read again
        // once the meter answers. The first connection's box stays until its cadence mode is known or
        // said unchecked: the steps after it wait for that.
        if (!firstConnection && requests->kind() == Verifying) {
            requests->close();
        }
        tellFailed(request, readAgainText(request.location == kUserChainring ? "its chainring" : "its factory chainring"));
        UnfinishedRingChange::Change record;
        if (request.location == kUserChainring &&
            (!userRingRead || kept.find(ring->meterSerial(), record))) {
            // A change kept for the meter may have been made from another page since the ring was
            // read: the ring read before is no longer known to be the meter's.
            ringUnknown();
        }
        if (request.location == kUserChainring && ring->checksRing()) {
            // It was the read-back of a ring write cut short too: the ring is looked at once the
            // meter answers.
            ring->lookLater();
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
        ring->stepFailed(request);
        return;
    }
    if (!expected) {
        return;
    }
    if (!request.read) {
        if (request.command == PowerMeterCommand::Register || request.command == PowerMeterCommand::Slope) {
            // A step of a ring change whose box was cancelled, given up by the device too: the meter
            // tells what landed.
            ring->cutWriteFailed(request);
        }
        return;
    }
    // A read-back of a ring change cut short, or the look at a half-done one: the change's own box
    // said what was cut; the meter's ring and slope are looked at again once it answers.
    Log::warning("Sensor::commandFailed the power meter did not answer the read-back, looking again once it answers");
    if (ringRead) {
        looking = false;
        if (request.location == kUserChainring) {
            ringUnknown();
            ringReread->later();
        }
        if (modeToPutBack && ring->idle() && !requests->isOpen()) {
            // The mode the check read waits for no ring the meter leaves unanswered: it is put back
            // now, and the ring read again after the verification.
            putBackCadenceMode();
        } else if (modeToPutBack) {
            // Put back once the ring change under way has ended.
            ringReread->later(0);
        }
    }
    ring->readBackFailed(request, ringRead);
}

void Sensor::tellFailed(const vant::device::PowerMeterRequest& request, const QString& text)
{
    const bool write = !request.read && request.command != vant::device::PowerMeterCommand::Calibration;
    Log::warning("Sensor::tellFailed command:" + String() + static_cast<int>(request.command) +
                 " read:" + request.read);
    openMessageBox(QMessageBox::Warning, write ? RequestBox::kNotConfirmedTitle : RequestBox::kNoAnswerTitle, text,
                   QMessageBox::Ok, true);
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
    ring->cancelled(waited, gone);
}

void Sensor::lookAgain()
{
    const bool pageIdle = !requests->isOpen() && ring->idle() && !looking && QApplication::activeModalWidget() == nullptr &&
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
    if (ringKnown && factoryRingRead && !kept.find(ring->meterSerial(), record)) {
        kept.lookAgain = false;
        return;
    }
    // Only while nothing else is asked or asked about: a look never comes between the steps of a
    // request, nor over a box the user reads.
    if (!meterModel.chainringRegisters || firstConnection || verifyStep != VerifyStep::None ||
        requests->isOpen() || !ring->idle() || looking || QApplication::activeModalWidget() != nullptr || connectionWatch->held() ||
        device->getBootload()) {
        return;
    }
    Log::alert("Sensor::lookAgain reading the chainring");
    readRingWithoutBox();
}

void Sensor::readRingWithoutBox()
{
    looking = true;
    requests->expect(RequestBox::read(RequestBox::Command::Register, false, kUserChainring));
    device->queryRegister(kUserChainring, 3);
    requests->asked();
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
    ring->giveUp();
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
        return;
    }
    Log::warning("Sensor::cadenceModeReceived incorrect cadence mode, resetting to last known" + String() +
                 lastCadenceMode);
    if (firstConnection && verifyStep == VerifyStep::CadenceMode && requests->kind() != Verifying &&
        meterModel.chainringRegisters && !ringKnown) {
        // Checked again after a loss, the list waiting for the meter's ring: now that the meter has
        // answered, the device asks the ring at once, and the list is offered without waiting behind
        // the write. The mode read is put back once the chainrings are read.
        Log::alert("Sensor::cadenceModeReceived the chainring first, then the cadence mode put back");
        verifyStep = VerifyStep::None;
        modeToPutBack = true;
        ringReread->later(0);
        return;
    }
    writeCadenceMode(0, lastCadenceMode);
}

void Sensor::putBackCadenceMode()
{
    modeToPutBack = false;
    verifyStep = VerifyStep::CadenceMode;
    writeCadenceMode(0, lastCadenceMode);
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
    // A first connection whose own ring read went unanswered showed the list once the ring was read
    // again: the notice that goes with it comes at its end.
    const bool tellKv7 = firstConnection && !kv7Said && !ui->velcoriaBox->isHidden();
    firstSteps.answered(ConnectionSteps::Step::Verification);
    firstConnection = false;
    verifyStep = VerifyStep::None;
    cadenceModeToCheck = false;
    modeToPutBack = false;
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
    if (meterStays && tellKv7) {
        tellKv7Detected();
    }
    // Every verification has read the meter's ring: a half-done change is looked at against it, at
    // the connection's first as after a change cut short under another page.
    if (meterStays && !ring->underWay() && !ring->landing()) {
        ring->look();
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
        // The ring waits for the check, tried again in a moment.
        ringReread->later(kCheckAgain);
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
    // No procedure starts on a meter declared lost: the buttons of this page and of the pages above
    // it are off from the box on, until the window has gone back to the menu.
    setEnabled(false);
    for (MeterPage* page : mainWindow->findChildren<MeterPage*>()) {
        page->setEnabled(false);
    }
    ring->forget();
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
        if (ring->ringMayLand()) {
            // A ring write cut short may still land: the ring read now may be the one it replaces.
            Log::alert("Sensor::registerReceived a chainring write is on its way, not shown");
        } else {
            showUserChainring(data);
        }
        if (ringKnown && requests->kind() != Verifying) {
            // Read without the verification's box (after a loss): the list is offered as soon as it
            // shows the meter's ring. A ring chosen before the factory ring is known reads it first.
            ui->velcoriaBox->show();
            if (!firstConnection && !kv7Said) {
                // The first connection ended before its list could be shown: its notice comes with it.
                tellKv7Detected();
            }
        }
        if (expected && ring->checksRing()) {
            ring->userRingRead(data, expected);
        } else if (expected && looking) {
            // A change left half done is looked at first: its slope read does not wait behind the
            // factory ring's, which may come late. In the first connection it is looked at once the
            // verification has ended.
            if (!firstConnection) {
                ring->look();
            }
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
        // A mode the first connection's check read is put back next.
        ringReread->answered();
    }
    ring->factoryRingRead(requests->waits(read));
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
        tellKv7Detected();
    }
    checkCadenceMode();
}

void Sensor::tellKv7Detected()
{
    kv7Said = true;
    openMessageBox(QMessageBox::Information, "KV7 Detected",
                   "<p>You appear to be using an KV7 power meter.</p> <p>Please ensure you have "
                   "the proper ring selected in the KV7 dropdown menu.</p>",
                   QMessageBox::Ok);
}

QString Sensor::ringName(int entry) const
{
    return ui->velcoriaCombo->itemText(entry);
}

int Sensor::ringCount() const
{
    return static_cast<int>(chainringCodes.size());
}

QString Sensor::ringCode(int entry) const
{
    return entry >= 0 && entry < chainringCodes.size() ? chainringCodes[entry] : QString();
}

float Sensor::ringFactor(int entry) const
{
    return entry >= 0 && entry < chainringFactors.size() ? chainringFactors[entry]
                                                         : std::numeric_limits<float>::quiet_NaN();
}

int Sensor::factoryEntry() const
{
    return chainringEntryForTeeth(factoryTeeth);
}

bool Sensor::userRing(int& make, int& model, int& teeth) const
{
    make = userMake;
    model = userModel;
    teeth = userTeeth;
    return userRingRead;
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
    if (!ring->underWay()) {
        selectChainring(chainringIndex);
    } else {
        // The list stays on the ring the change under way asks about; its end puts the meter's ring
        // back.
        Log::alert("Sensor:registerReceived a chainring change is under way, the list stays");
    }
}

int Sensor::chainringEntryForTeeth(int teeth) const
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
        if (ringReread->active()) {
            // Its read no longer moves the reread on (the first connection's mode still to put back):
            // it goes on once the change has ended.
            ringReread->later(0);
        }
    }
    // A new choice gives up the change before it: no answer to that one acts any more.
    ring->forget();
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
    // The last entry stands for a ring of no known factor, whatever its name.
    ring->ask(entry, selected, entry == combo->count() - 1, asked, !unknown);
}

void Sensor::slopeReceived(VelonixPowerMeterDevice*, float slope, bool factory)
{
    Log::alert("Sensor:slopeReceived:" + String() + slope + "," + factory);
    const auto read = RequestBox::read(RequestBox::Command::Slope, factory);
    requests->settle(read);
    ring->slopeRead(slope, factory, requests->waits(read) && requests->kind() == ChangingRing);
}

void Sensor::slopeChanged(VelonixPowerMeterDevice*, bool factory)
{
    Log::alert("Sensor:slopeChanged:" + String() + factory);
    const auto write = RequestBox::write(RequestBox::Command::Slope, factory);
    const bool expected = requests->settle(write);
    ring->slopeWritten(factory, expected, requests->waits(write));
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
    return RequestBox::openBox(this, icon, title, message, buttons, true, plain);
}

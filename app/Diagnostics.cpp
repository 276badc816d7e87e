#include "app/Diagnostics.h"

#include "ant/babel/SportData.h"
#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/ConnectionWatchdog.h"
#include "app/Implementer.h"
#include "app/Pelotune.h"
#include "core/Log.h"
#include "core/String.h"
#include "ui_diagnostics.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

#include <cmath>
#include <cstdlib>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::SportDevice;
using vant::device::VelonixPowerMeterDevice;
using vbabel::data::Field;
using vbabel::data::fieldBit;

namespace {

// Samples that only gather the reed switches' toggles before the stuck ones are shown.
constexpr int kGatheringSamples = 11;
constexpr int kBrokenAbove = 14999;
constexpr int kCheckCadence = 60;
constexpr int kCheckMode = 16;

const char* const kSubject = "Pelotune:diagnostics";

const char* directionText(bool forward)
{
    return forward ? "forward" : "reverse";
}

// A mail link's header value: line breaks as CR LF, everything but the unreserved characters
// percent-encoded, so that the mail client gets the text as it is.
QByteArray mailValue(const QString& text)
{
    QString lines = text;
    lines.replace("\r\n", "\n").replace("\n", "\r\n");
    return QUrl::toPercentEncoding(lines);
}

const char* const kUnknown = "unknown";

template <class T, class Show> QString known(const std::optional<T>& value, Show show)
{
    return value ? show(*value) : QString(kUnknown);
}

QString slopeText(float slope)
{
    return QString::number(static_cast<double>(slope), 'g', 6);
}

} // namespace

const char* const Diagnostics::kRestoringText = "Restoring Mode...";
const char* const Diagnostics::kNotRestoredTitle = "Mode Not Restored";
const char* const Diagnostics::kNotRestoredText =
    "The power meter did not confirm that its mode is back, so it may still be in the check's "
    "setting and not measure power as it should. Bring the ANT stick closer to the power meter and "
    "turn the crank to wake it, then press Try Again.";
const char* const Diagnostics::kCloseNotRestoredText =
    "The power meter did not confirm that its mode is back, so it may still be in the check's "
    "setting and not measure power as it should. If Pelotune is closed now, the power meter may stay "
    "in it.\n\nBring the ANT stick closer to the power meter and turn the crank to wake it, then press "
    "Try Again.";
const char* const Diagnostics::kNotStartedTitle = "Check Not Started";
const char* const Diagnostics::kNotStartedText =
    "The power meter did not confirm the check's setting, so the check did not start and no result "
    "is shown. Bring the ANT stick closer to the power meter and turn the crank to wake it, then go "
    "back and open Diagnostics again.";
const char* const Diagnostics::kNotStartedNote =
    "The check did not start: the power meter has not confirmed the check's setting, so no result is "
    "shown. Go back and open Diagnostics again.";

Diagnostics::Diagnostics(VelonixPowerMeterDevice* device, Pelotune* mainWindow)
    : MeterPage(device, mainWindow), ui(std::make_unique<Ui_diagnostics>())
{
    ui->setupUi(this);
    connect(ui->sendButton, &QPushButton::clicked, this, &Diagnostics::sendDiagnostics);
    gaugeCount = device->getStrainGaugeCount();
    gaugeMask = (1u << gaugeCount) - 1u;
    stuckMask = gaugeMask;
    showCheckState();
}

Diagnostics::~Diagnostics()
{
    // Not hidden before it went (the window taken apart): the mode read goes back all the same.
    if (check.mayBeSet() && check.onItsWay() != CheckMode::Write::Restore) {
        Log::alert("Diagnostics::~Diagnostics putting back mode:" + String() + check.restoredMode());
        device->setCadenceMode(0, check.restoredMode());
    }
}

void Diagnostics::helpClicked()
{
    mainWindow->showHelp("diagnostics");
}

// ---- The chain of reads ----

void Diagnostics::pageShown()
{
    if (check.step() == CheckMode::Step::Restored) {
        check = CheckMode();
    }
    device->requestCalibratePass();
    queryDirection();
}

void Diagnostics::pageHidden()
{
    leaving = false;
    if (!check.mayBeSet() || check.onItsWay() == CheckMode::Write::Restore) {
        return;
    }
    const auto write = RequestBox::write(RequestBox::Command::CadenceMode);
    if (check.onItsWay() == CheckMode::Write::Enter && device->giveUp(check.ticket())) {
        // None of the check's setting went out: the meter holds what it held.
        check.takenBack();
        Log::alert("Diagnostics::pageHidden the check's setting never went out");
        return;
    }
    Log::warning("Diagnostics::pageHidden left before the mode was back, putting back mode:" + String() +
                 check.restoredMode());
    check.ended(false);
    check.restoring();
    device->setCadenceMode(0, check.restoredMode());
    check.asked(device->lastTicket());
    if (ConnectionWatchdog* watch = meterWatch()) {
        watch->leftOnItsWay(write);
    }
}

void Diagnostics::closeEvent(QCloseEvent* event)
{
    if (mainWindow->unwinding() || !check.mayBeSet()) {
        event->accept();
        return;
    }
    event->ignore();
    if (requests->kind() == Restoring) {
        // The put-back is on its way behind its box: Back waits for its end (or its Cancel).
        return;
    }
    restoreMode();
}

bool Diagnostics::holdClose()
{
    if (!check.mayBeSet()) {
        return false;
    }
    if (check.onItsWay() == CheckMode::Write::Enter && requests->kind() != Restoring &&
        device->giveUp(check.ticket())) {
        // None of the check's setting went out: the meter holds what it held.
        check.takenBack();
        Log::alert("Diagnostics::holdClose the check's setting never went out");
        return false;
    }
    Log::alert("Diagnostics::holdClose the window closes once the mode read is back on the meter");
    closing = true;
    if (requests->kind() != Restoring) {
        restoreMode();
    }
    // Otherwise the put-back asked by Back is on its way behind its box: its end is the window's.
    return true;
}

void Diagnostics::meterLost()
{
    if (closing) {
        // The meter cannot be asked any more; the home page says it was lost.
        closing = false;
        mainWindow->closeNotHeld(this);
    }
    MeterPage::meterLost();
}

void Diagnostics::restoreMode()
{
    if (!check.mayBeSet()) {
        leaveLater();
        return;
    }
    leaving = true;
    if (notRestoredBox) {
        notRestoredBox->close();
    }
    const auto write = RequestBox::write(RequestBox::Command::CadenceMode);
    switch (check.onItsWay()) {
    case CheckMode::Write::Enter:
        if (device->giveUp(check.ticket())) {
            check.takenBack();
            Log::alert("Diagnostics::restoreMode the check's setting never went out");
            leaveLater();
            return;
        }
        // The check's setting may still land: the mode goes back once it has ended.
        ask(Restoring, kRestoringText, std::nullopt);
        return;
    case CheckMode::Write::Restore:
        // The put-back asked before is still on its way: its end is waited for again.
        ask(Restoring, kRestoringText, write);
        return;
    case CheckMode::Write::None:
        break;
    }
    ask(Restoring, kRestoringText, write);
    writeRestore();
    requests->asked();
}

void Diagnostics::writeRestore()
{
    Log::alert("Diagnostics::writeRestore cadence:0 mode:" + String() + check.restoredMode());
    check.restoring();
    device->setCadenceMode(0, check.restoredMode());
    check.asked(device->lastTicket());
}

void Diagnostics::leaveLater()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible()) {
                mainWindow->backClicked();
            }
        },
        Qt::QueuedConnection);
}

void Diagnostics::queryDirection()
{
    const int capability = device->getDirectionCapability();
    Log::alert("Diagnostics::queryDirection got capability:" + String() + capability);
    if (capability == 2) {
        ask(Reading, "Reading Torque Direction...", RequestBox::read(RequestBox::Command::TorqueDirection));
        device->doQueryTorqueDirection();
        requests->asked();
    } else if (capability == 1) {
        ask(Reading, "Reading Direction...", RequestBox::read(RequestBox::Command::Direction));
        device->doQueryDirection();
        requests->asked();
    }
}

void Diagnostics::directionReceived(VelonixPowerMeterDevice*, bool flag)
{
    direction = flag;
    if (answers(RequestBox::read(RequestBox::Command::Direction))) {
        querySlope();
    }
}

void Diagnostics::torqueDirectionReceived(VelonixPowerMeterDevice*, bool flag)
{
    direction = flag;
    if (answers(RequestBox::read(RequestBox::Command::TorqueDirection))) {
        ask(Reading, "Reading Cadence Direction...", RequestBox::read(RequestBox::Command::CadenceDirection));
        device->doQueryCadenceDirection();
        requests->asked();
    }
}

void Diagnostics::cadenceDirectionReceived(VelonixPowerMeterDevice*, bool flag)
{
    cadenceDirection = flag;
    if (answers(RequestBox::read(RequestBox::Command::CadenceDirection))) {
        querySlope();
    }
}

void Diagnostics::querySlope()
{
    ask(Reading, "Reading Slope...", RequestBox::read(RequestBox::Command::Slope, true));
    device->doQuerySlope(true);
    requests->asked();
}

void Diagnostics::slopeReceived(VelonixPowerMeterDevice*, float slope, bool factory)
{
    const bool asked = answers(RequestBox::read(RequestBox::Command::Slope, factory));
    if (factory) {
        factorySlope = slope;
        if (asked) {
            requests->next(RequestBox::read(RequestBox::Command::Slope, false));
            device->doQuerySlope(false);
            requests->asked();
        }
        return;
    }
    userSlope = slope;
    if (asked) {
        queryMode();
    }
}

void Diagnostics::queryMode()
{
    ask(Reading, "Reading Mode...", RequestBox::read(RequestBox::Command::Mode));
    device->doQueryMode();
    requests->asked();
}

void Diagnostics::modeReceived(VelonixPowerMeterDevice*, int value)
{
    check.modeRead(value);
    if (!answers(RequestBox::read(RequestBox::Command::Mode))) {
        return;
    }
    requests->close();
    if (check.step() != CheckMode::Step::Read || check.onItsWay() != CheckMode::Write::None) {
        // The check's setting was asked before (the page shown again): it is not asked twice.
        return;
    }
    // The check's cadence mode, without a box: one the meter does not confirm is said.
    check.entering();
    device->setCadenceMode(kCheckCadence, kCheckMode);
    check.asked(device->lastTicket());
}

void Diagnostics::cadenceModeChanged(VelonixPowerMeterDevice*)
{
    Log::alert("Diagnostics::cadenceModeChanged");
    if (!device->ends(check.ticket())) {
        // Another page's write (the home page's own check of the mode).
        Log::alert("Diagnostics::cadenceModeChanged of no write of the check");
        return;
    }
    checkWriteEnded(true);
}

void Diagnostics::commandFailed(VelonixPowerMeterDevice* failing, const vant::device::PowerMeterRequest& request)
{
    if (request.command == RequestBox::Command::CadenceMode && !request.read && device->ends(check.ticket())) {
        if (requests->kind() == Restoring && requests->waits(request)) {
            requests->close();
        }
        checkWriteEnded(false);
        return;
    }
    MeterPage::commandFailed(failing, request);
}

void Diagnostics::checkWriteEnded(bool confirmed)
{
    const auto write = RequestBox::write(RequestBox::Command::CadenceMode);
    const bool boxWaits = requests->kind() == Restoring;
    const CheckMode::Write ended = check.ended(confirmed);
    Log::alert("Diagnostics::checkWriteEnded " + String(confirmed ? "confirmed" : "not confirmed") +
               " step:" + CheckMode::name(check.step()));
    if (ended == CheckMode::Write::Enter) {
        if (requests->kind() == Restoring) {
            // Back waited for the check's setting to end: now its put-back.
            requests->next(write);
            writeRestore();
            requests->asked();
        } else if (!confirmed) {
            checkNotStarted();
            openMessageBox(QMessageBox::Warning, kNotStartedTitle, kNotStartedText, QMessageBox::Ok, true);
        }
    } else if (ended == CheckMode::Write::Restore) {
        if (boxWaits) {
            requests->close();
        }
        if (!confirmed) {
            leaving = false;
            if (closing) {
                // Said once, by the window, which asks whether to try again or close all the same.
                closing = false;
                mainWindow->closeHeldEnded(this, false, kNotRestoredTitle, kCloseNotRestoredText);
            } else {
                tellNotRestored();
            }
        } else {
            if (notRestoredBox) {
                notRestoredBox->close();
            }
            if (closing) {
                closing = false;
                mainWindow->closeHeldEnded(this, true);
            } else if (leaving) {
                leaveLater();
            }
        }
    }
    showCheckState();
}

void Diagnostics::checkNotStarted()
{
    if (!check.everChecked()) {
        ui->instructions->setText(kNotStartedNote);
    }
}

void Diagnostics::tellNotRestored()
{
    if (notRestoredBox) {
        return;
    }
    Log::warning("Diagnostics::tellNotRestored the check's setting may be left on the meter");
    notRestoredBox = openMessageBox(QMessageBox::Warning, kNotRestoredTitle, kNotRestoredText,
                                    QMessageBox::Cancel, true);
    QPushButton* again = notRestoredBox->addButton("Try Again", QMessageBox::AcceptRole);
    notRestoredBox->setDefaultButton(again);
    connect(notRestoredBox, &QMessageBox::buttonClicked, this, [this, again](QAbstractButton* pressed) {
        if (pressed == again) {
            restoreMode();
        }
        // Cancel: the page stays with the meter maybe in the check's setting; Back asks again.
    });
}

void Diagnostics::showCheckState()
{
    ui->sendButton->setEnabled(check.everChecked());
}

void Diagnostics::requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited,
                                   bool gone)
{
    if (kind == Reading) {
        checkNotStarted();
        return;
    }
    // The put-back cancelled: the page (and the window) stays, and says what is left on the meter.
    leaving = false;
    if (closing) {
        closing = false;
        mainWindow->closeNotHeld(this);
    }
    if (waited && gone) {
        check.takenBack();
    } else if (waited) {
        // Its end is still heard by its ticket.
        check.restoreUnconfirmed();
    }
    tellNotRestored();
}

void Diagnostics::requestFailed(int kind, const vant::device::PowerMeterRequest& request)
{
    MeterPage::requestFailed(kind, request);
    checkNotStarted();
}

// ---- The live checks ----

QString Diagnostics::gaugeText(std::uint32_t bits) const
{
    QStringList digits;
    for (int i = 0; i < gaugeCount; ++i) {
        digits << (((bits >> i) & 1u) != 0 ? "1" : "0");
    }
    return digits.join(",");
}

void Diagnostics::dataReceived(SportDevice*, int fields)
{
    vbabel::data::SportData* data = device->sportData.get();
    if (data == nullptr) {
        return;
    }
    if (!check.checking()) {
        // Only samples of the check's setting make the check's result.
        return;
    }
    if ((fields & fieldBit(Field::StrainReading)) != 0) {
        int strain = 0;
        data->getField(&strain, Field::StrainReading);
        // The reading in units of 256, rounded towards minus infinity.
        const auto units = static_cast<long long>(std::floor(static_cast<double>(strain) / 256.0));
        ui->brokenValue->setText(std::llabs(units) > kBrokenAbove ? "Yes" : "No");
    }
    if ((fields & fieldBit(Field::ReedBits)) != 0) {
        int reeds = 0;
        data->getField(&reeds, Field::ReedBits);
        const std::uint32_t bits = static_cast<std::uint32_t>(reeds) & gaugeMask;
        // A switch that was closed in an earlier sample and is open now has toggled.
        stuckMask &= ~(~bits & seenMask);
        seenMask |= bits;
        const QString reedText = gaugeText(bits);
        ui->reedsValue->setText(reedText);
        Log::alert("Diagnostics::dataRecieved reeds:" + String(reedText));
        if (sampleCount < kGatheringSamples) {
            ++sampleCount;
            return;
        }
        if (stuckMask == 0 && seenMask == gaugeMask) {
            ui->switchesValue->setText("No");
        } else {
            // Stuck: never went from closed to open, or never closed at all.
            ui->switchesValue->setText(gaugeText(stuckMask | (~seenMask & gaugeMask)));
        }
    }
}

// ---- The report ----

QString Diagnostics::report()
{
    // Each decoder field as the meter sent it, none when it has not arrived.
    vbabel::data::SportData* data = device->sportData.get();
    auto intField = [data](int id) -> std::optional<int> {
        int value = 0;
        return data != nullptr && data->getField(&value, id) ? std::optional<int>(value) : std::nullopt;
    };
    auto number = [](int value) { return QString::number(value); };
    const std::optional<int> serial = intField(Field::SerialNumber);
    std::optional<float> voltage;
    float volts = 0.0f;
    if (data != nullptr && data->getField(&volts, Field::BatteryVoltage)) {
        voltage = volts;
    }
    const auto direction = [](bool forward) { return QString(directionText(forward)); };

    QString body;
    auto line = [&body](const QString& label, const QString& value) { body += label + value + "\n"; };
    line("Power Meter ID:", known(serial, [](int bits) { return QString::number(static_cast<std::uint32_t>(bits) & 0xFFFFu); }));
    line("Spider Serial Number:", known(serial, [](int bits) { return QString::number(static_cast<std::uint32_t>(bits) >> 16); }));
    line("Voltage:", known(voltage, [](float value) { return QString::number(static_cast<double>(value), 'g', 2); }));
    line("Hardware Version:", known(intField(Field::HardwareRevision), number));
    line("Manufacturer ID:", known(intField(Field::ManufacturerId), number));
    line("Model Number:", known(intField(Field::ModelNumber), number));
    line("Software Version:", known(intField(Field::SoftwareRevision), number));
    line("Autozero:", known(intField(Field::AutoZeroSupport), number));
    line("Zero Offset:", known(intField(Field::ZeroOffset), number));
    const QString switches = ui->switchesValue->text();
    line("Reed States:", switches == "--" ? QString(kUnknown) : switches);
    const int capability = device->getDirectionCapability();
    if (capability == 1) {
        line("Direction:", known(this->direction, direction));
    } else if (capability == 2) {
        line("Torque Direction:", known(this->direction, direction));
        line("Cadence Direction:", known(cadenceDirection, direction));
    }
    line("G.A.M:", known(check.mode(), [](int mode) { return QString(mode == 1 ? "enabled" : "disabled"); }));
    line("Current Slope:", known(userSlope, slopeText));
    line("Factory Slope:", known(factorySlope, slopeText));
    line("Pelotune Version:", PELOTUNE_VERSION);
    line("Dongle Version:", QString("0x%1").arg(mainWindow->radioManagerVersion(), 4, 16, QChar('0')));
    return body;
}

void Diagnostics::sendDiagnostics()
{
    QMessageBox question(
        QMessageBox::NoIcon, "Send Diagnostics",
        "<p>Send Diagnostics Information to Velonix?</p><p>It will be automatically archived, no "
        "response will be returned</p>",
        QMessageBox::Ok | QMessageBox::Cancel, mainWindow);
    // The box runs its own event loop, in which the page may be taken down: it belongs to the
    // window, which outlives the page, and is centred on it.
    QPointer<Diagnostics> self(this);
    const int answer = question.exec();
    if (self.isNull() || answer != QMessageBox::Ok) {
        return;
    }

    const QString body = report();
    const QByteArray link = QByteArray("mailto:") + VELONIX_EMAIL + "?subject=" + mailValue(kSubject) +
                            "&body=" + mailValue(body);
    if (QDesktopServices::openUrl(QUrl::fromEncoded(link, QUrl::StrictMode))) {
        return;
    }
    openMessageBox(QMessageBox::Warning, "No email client found",
                   QString("Please copy the following message into an email to: ") + VELONIX_EMAIL +
                       "\nWith the subject: " + kSubject + "\nThank you!\n\n" + body,
                   QMessageBox::Ok, false, true);
}

#include "app/Slope.h"

#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/Adjust.h"
#include "app/ConnectionWatchdog.h"
#include "app/KeptRingChange.h"
#include "app/Pelotune.h"
#include "app/Reread.h"
#include "app/RingChangeProcedure.h"
#include "app/Tables.h"
#include "app/UnfinishedRingChange.h"
#include "calibration/Calibrate.h"
#include "core/Log.h"
#include "core/String.h"
#include "ui_slope.h"

#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::VelonixPowerMeterDevice;

namespace {

constexpr float kMinimumSlope = 3.0f;
constexpr float kMaximumSlope = 25.0f;

QString slopeText(float slope)
{
    return QString::asprintf("%.2f", static_cast<double>(slope));
}

// A slope as the user typed it: digits with at most one decimal point, "." or the locale's own, and
// an optional sign. Anything else is no slope, rather than the part of it a number field would keep.
bool typedSlope(const QString& typed, double& slope)
{
    QString text = typed.trimmed();
    const QString separator = QLocale().decimalPoint();
    if (separator != ".") {
        text.replace(separator, ".");
    }
    static const QRegularExpression plain("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$");
    if (!plain.match(text).hasMatch()) {
        return false;
    }
    bool number = false;
    slope = text.toDouble(&number);
    return number && std::isfinite(slope);
}

} // namespace

float Slope::startSetSlope = 0.0f;

bool Slope::clampSlope(VelonixPowerMeterDevice*, float& slope)
{
    if (slope < kMinimumSlope) {
        slope = kMinimumSlope;
        return true;
    }
    if (slope > kMaximumSlope) {
        slope = kMaximumSlope;
        return true;
    }
    return false;
}

bool Slope::inRange(float slope)
{
    return slope >= kMinimumSlope && slope <= kMaximumSlope;
}

bool Slope::withinMargin(float slope)
{
    return slope >= kMinimumSlope * 0.9f && slope <= kMaximumSlope * 1.1f;
}

Slope::Slope(VelonixPowerMeterDevice* device, Pelotune* mainWindow)
    : MeterPage(device, mainWindow), ui(std::make_unique<Ui_slope>())
{
    ui->setupUi(this);
    connect(ui->adjustSlopeButton, &QPushButton::clicked, this, &Slope::adjustSlope);
    connect(ui->enterSlopeButton, &QPushButton::clicked, this, &Slope::enterSlope);
    connect(ui->calibrateSlopeButton, &QPushButton::clicked, this, &Slope::calibrateSlope);
    connect(ui->calibrationTablesButton, &QPushButton::clicked, this, &Slope::calibrationTables);
    connect(ui->resetSlopeButton, &QPushButton::clicked, this, &Slope::resetSlope);
    reread = new Reread(
        this, [this] { return requests->isOpen() || writeUnderWay != Write::None; }, [this] { return readUnknown(); });
    keptChanges = mainWindow->ringChanges();
    ringChange = new RingChangeProcedure(this, requests, Writing, device, *keptChanges);
}

Slope::~Slope() = default;

void Slope::pageShown()
{
    // A write of a page left before may still land: what the meter holds is told once it ended.
    if (ConnectionWatchdog* watch = meterWatch()) {
        for (bool factory : {false, true}) {
            if (watch->onItsWay(RequestBox::write(RequestBox::Command::Slope, factory))) {
                Log::alert("Slope::showEvent a slope write of a page before is on its way");
                slopeUnknown(factory);
                requests->expect(RequestBox::write(RequestBox::Command::Slope, factory));
            }
        }
    }
    float handedOver = startSetSlope;
    startSetSlope = 0.0f;
    if (handedOver > 0.0f && std::isfinite(handedOver)) {
        // The register holds slope x 65536 in three bytes: a slope far out of range would wrap into
        // a corrupt calibration.
        if (clampSlope(device.get(), handedOver)) {
            Log::warning("Slope::showEvent slope handed over out of range, limited to:" + String() +
                         handedOver);
        }
        setSlope(handedOver, false);
    } else {
        // A change cut short under another page is looked at here too, once the slope is read.
        ringLook = device->getPowerMeterModel().chainringRegisters && ringChange->changeKept();
        ringAsked = false;
        if (handedOver > 0.0f) {
            Log::warning("Slope::showEvent slope handed over is not a number, ignored");
        }
        querySlope(true);
    }
}

void Slope::pageHidden()
{
    // What the page waited for is given up: a read no longer comes, a write that may still land is
    // the next page's to read back.
    writeUnderWay = Write::None;
    changes = {};
    reread->stop();
    ringLook = false;
    ringAsked = false;
}

void Slope::meterLost()
{
    if (writeUnderWay == Write::User) {
        Log::error("Slope::meterLost the power meter was lost before its new slope was confirmed");
    }
    MeterPage::meterLost();
    writeUnderWay = Write::None;
    // The home page says the meter is gone; nothing is asked of it any more.
    changes = {};
    reread->stop();
}

QString Slope::what(bool factory)
{
    return factory ? "the factory slope" : "the slope";
}

void Slope::helpClicked()
{
    mainWindow->showHelp("slope");
}

void Slope::slopeUnknown(bool factory)
{
    if (factory) {
        factorySlopeRead = false;
        ui->factorySlopeValue->setText("--");
    } else {
        currentSlopeRead = false;
        ui->currentSlopeValue->setText("--");
    }
    // A "--" is read again as soon as nothing else of the page is under way.
    healLater();
}

void Slope::setSlope(float slope, bool factory)
{
    Log::alert("Slope::setSlope slope" + String() + slope + " factory:" + factory);
    QString ring;
    if (!factory) {
        ring = ringChange->slopeGoesOut(slope);
    }
    ask(Writing, factory ? "Setting Factory Slope..." : "Setting Slope...",
        RequestBox::write(RequestBox::Command::Slope, factory));
    writeUnderWay = factory ? Write::Factory : Write::User;
    Change change;
    change.slope = slope;
    change.old = factory ? ui->factorySlopeValue->text() : ui->currentSlopeValue->text();
    change.ring = ring;
    changes[factory] = change;
    if (!device->setSlope(slope, factory)) {
        // Refused (logged by the device): nothing is on its way, nothing will answer.
        writeUnderWay = Write::None;
        changes[factory].reset();
        requests->close();
        RequestBox::tellNotChanged(this, what(factory), slopeText(slope));
        return;
    }
    requests->asked();
}

void Slope::querySlope(bool factory)
{
    Log::alert("Slope::querySlope factory:" + String() + factory);
    ask(Reading, factory ? "Reading Factory Slope..." : "Reading Slope...",
        RequestBox::read(RequestBox::Command::Slope, factory));
    device->doQuerySlope(factory);
    requests->asked();
}

void Slope::readBack(bool factory)
{
    slopeUnknown(factory);
    const auto read = RequestBox::read(RequestBox::Command::Slope, factory);
    requests->expect(read);
    device->doQuerySlope(factory);
    requests->asked();
}

void Slope::slopeReceived(VelonixPowerMeterDevice*, float slope, bool factory)
{
    Log::alert("Slope::slopeReceived slope" + String() + slope + " factory:" + factory);
    const auto read = RequestBox::read(RequestBox::Command::Slope, factory);
    const bool asked = answers(read);
    const bool checked = asked && requests->kind() == Checking;
    requests->settle(read);
    if (writeUnderWay == (factory ? Write::Factory : Write::User)) {
        // The answer may be of the slope the write replaces: the one read after the write tells.
        Log::alert("Slope::slopeReceived a write of this slope is on its way, not shown");
        return;
    }
    // The meter's value, whoever asked for it.
    if (factory) {
        factorySlope = slope;
        factorySlopeRead = true;
        ui->factorySlopeValue->setText(slopeText(slope));
    } else {
        currentSlope = slope;
        currentSlopeRead = true;
        ui->currentSlopeValue->setText(slopeText(slope));
    }
    // The meter answers: the next slope shown "--" is read at once.
    reread->answered();
    std::optional<Change> change = changes[factory];
    const bool made = change && std::fabs(slope - change->slope) <= 2.0f / 65536;
    if (!asked) {
        // The end of a write the user cancelled once it had gone out: one box says what the meter
        // holds, the slope shown is the meter's; a chainring change left without its slope is offered
        // to finish.
        if (change && change->cancelled && writeUnderWay == Write::None &&
            !requests->expects(RequestBox::write(RequestBox::Command::Slope, factory))) {
            changes[factory].reset();
            if (factory || made || !offerToFinish(*change)) {
                RequestBox::tellNotConfirmed(this, what(factory), slopeText(change->slope),
                                             made ? RequestBox::Held::New : RequestBox::Held::Old, change->old, true);
            }
        }
        if (!factory) {
            lookAtRingChange();
        }
        return;
    }
    requests->close();
    if (change && change->confirmed) {
        // The read after a write the meter confirmed: the slope shown says it.
        changes[factory].reset();
    }
    if (checked) {
        // The end of a write the meter did not confirm: one box says what it holds now.
        changes[factory].reset();
        if (change) {
            if (!factory && !made && offerToFinish(*change)) {
                return;
            }
            RequestBox::tellNotConfirmed(this, what(factory), slopeText(change->slope),
                                         made ? RequestBox::Held::New : RequestBox::Held::Old, slopeText(slope));
        }
        return;
    }
    if (factory) {
        querySlope(false);
    } else {
        lookAtRingChange();
    }
}

void Slope::registerReceived(VelonixPowerMeterDevice*, int location, int length, unsigned char* data)
{
    const auto read = RequestBox::read(RequestBox::Command::Register, false, RingChangeProcedure::kUserChainring);
    if (location != RingChangeProcedure::kUserChainring || length != 3 || data == nullptr || !requests->settle(read) ||
        !ringAsked) {
        return;
    }
    ringAsked = false;
    if (!ringLook || !currentSlopeRead || writeUnderWay != Write::None || requests->isOpen() || !isVisible()) {
        return;
    }
    ringLook = false;
    ringChange->lookAt(data, currentSlope, [this](float slope) {
        if (!isVisible() || requests->isOpen()) {
            // Ended meanwhile: a change still kept is offered again by the home page.
            return;
        }
        setSlope(slope, false);
    });
}

void Slope::lookAtRingChange()
{
    if (!ringLook || ringAsked || !currentSlopeRead || writeUnderWay != Write::None || requests->isOpen() ||
        !isVisible()) {
        return;
    }
    Log::alert("Slope::lookAtRingChange reading the chainring of the change kept");
    ringAsked = true;
    requests->expect(RequestBox::read(RequestBox::Command::Register, false, RingChangeProcedure::kUserChainring));
    device->queryRegister(RingChangeProcedure::kUserChainring, 3);
    requests->asked();
}

void Slope::slopeChanged(VelonixPowerMeterDevice*, bool factory)
{
    Log::alert("Slope::slopeChanged factory:" + String() + factory);
    const auto write = RequestBox::write(RequestBox::Command::Slope, factory);
    const bool asked = answers(write);
    const bool expected = requests->settle(write);
    if (writeUnderWay == (factory ? Write::Factory : Write::User)) {
        writeUnderWay = Write::None;
    }
    if ((asked || expected) && changes[factory]) {
        // Said if the read after it is not answered, or (cancelled) at its end.
        changes[factory]->confirmed = true;
    }
    if (!factory && (asked || expected)) {
        keptChanges->forget(ringChange->meterSerial());
    }
    // The slope shown is the one the write replaced.
    slopeUnknown(factory);
    if (asked) {
        requests->close();
        // After a factory write both slopes are read again, the factory slope first.
        querySlope(factory);
        return;
    }
    // A write whose box was cancelled, or one of a page before: the slope it left is read back
    // without a box.
    Log::alert("Slope::slopeChanged no box waits for this write, reading the slope back");
    readBack(factory);
}

bool Slope::procedureHoldsClose()
{
    const std::optional<vant::device::PowerMeterRequest> waited = requests->waited();
    if (requests->kind() == Writing && waited && !waited->read) {
        const char* text = waited->factory ? "Setting Factory Slope..." : "Setting Slope...";
        std::optional<vant::device::PowerMeterRequest> mayLand;
        if (requests->giveUp(&mayLand)) {
            // None of it went out: the meter holds the slope shown.
            Log::alert("Slope::procedureHoldsClose the slope write never went out");
            writeUnderWay = Write::None;
            changes[waited->factory].reset();
            return false;
        }
        Log::alert("Slope::procedureHoldsClose the slope write may land, waiting for its end");
        requests->expect(*waited);
        requests->reopen(Writing, text, *waited);
        return true;
    }
    if (!requests->isOpen() && writeUnderWay != Write::None) {
        // A write whose box was cancelled, still on its way: its end is waited for behind a box.
        const bool factory = writeUnderWay == Write::Factory;
        requests->reopen(Writing, factory ? "Setting Factory Slope..." : "Setting Slope...",
                         RequestBox::write(RequestBox::Command::Slope, factory));
        return true;
    }
    return procedureUnderWay();
}

bool Slope::procedureUnderWay() const
{
    return writeUnderWay != Write::None || requests->kind() == Writing || requests->kind() == Checking;
}

QString Slope::closeHeldText() const
{
    return writeUnderWay == Write::Factory ? "Pelotune closes once the factory slope has been written."
                                           : "Pelotune closes once the slope has been written.";
}

void Slope::requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone)
{
    if (!waited) {
        return;
    }
    if (kind == Reading) {
        std::optional<Change>& change = changes[waited->factory];
        if (change && change->confirmed && !change->cancelled) {
            // The read after a write the meter confirmed: the user no longer waits for it.
            change.reset();
        }
        // The chain of reads stops; an answer that still comes shows its value, and a slope still
        // shown "--" is read again at once without a box.
        healLater(0);
        return;
    }
    if (kind == Checking) {
        // The read after a write the meter did not confirm: what it holds is read once it answers.
        changes[waited->factory].reset();
        slopeUnknown(waited->factory);
        healLater();
        return;
    }
    if (gone) {
        // Nothing of it reached the meter: the slope shown is still the meter's.
        writeUnderWay = Write::None;
        changes[waited->factory].reset();
        return;
    }
    // It may still land: the slope is not known until its end, and read back then.
    Log::alert("Slope::requestCancelled the slope write may still land, reading it back at its end");
    if (changes[waited->factory]) {
        changes[waited->factory]->cancelled = true;
    }
    slopeUnknown(waited->factory);
    requests->expect(*waited);
}

void Slope::requestFailed(int kind, const vant::device::PowerMeterRequest& request)
{
    const bool factory = request.factory;
    if (kind == Writing && !request.read) {
        // The meter may hold the old slope or the new one: what it holds is read behind the same box,
        // and one box at the end says both.
        writeUnderWay = Write::None;
        slopeUnknown(factory);
        ask(Checking, factory ? "Setting Factory Slope..." : "Setting Slope...",
            RequestBox::read(RequestBox::Command::Slope, factory));
        device->doQuerySlope(factory);
        requests->asked();
        return;
    }
    slopeUnknown(factory);
    const std::optional<Change> change = changes[factory];
    changes[factory].reset();
    if (kind == Checking && change && !factory && tellUnanswered(*change)) {
        // Said, and offered once the meter answers.
    } else if (kind == Checking && change) {
        RequestBox::tellNotConfirmed(this, what(factory), slopeText(change->slope), RequestBox::Held::Unknown,
                                     change->old);
    } else if (request.read && change && change->confirmed) {
        // What the meter confirmed comes first.
        RequestBox::tellConfirmedNotRead(this, what(factory), slopeText(change->slope));
    } else if (request.read) {
        RequestBox::tellNoAnswer(this, what(factory));
    } else {
        MeterPage::requestFailed(kind, request);
    }
    healLater();
}

void Slope::expectedFailed(const vant::device::PowerMeterRequest& request)
{
    if (request.command == vant::device::PowerMeterCommand::Register) {
        // The ring of a change kept was not read: asked again a moment later.
        ringAsked = false;
        QTimer::singleShot(kHealInterval, this, &Slope::lookAtRingChange);
        return;
    }
    endUnanswered(request);
}

void Slope::endUnanswered(const vant::device::PowerMeterRequest& request)
{
    const bool factory = request.factory;
    if (request.read) {
        slopeUnknown(factory);
        // Said only where it ends a change the user cancelled once it had gone out; otherwise the
        // slope shows "--" until the meter answers.
        const std::optional<Change> change = changes[factory];
        if (change && change->cancelled && writeUnderWay == Write::None) {
            changes[factory].reset();
            if (!factory && tellUnanswered(*change)) {
                healLater();
                return;
            }
            if (change->confirmed) {
                RequestBox::tellConfirmedNotRead(this, what(factory), slopeText(change->slope));
            } else {
                RequestBox::tellNotConfirmed(this, what(factory), slopeText(change->slope),
                                             RequestBox::Held::Unknown, change->old, true);
            }
        }
        healLater();
        return;
    }
    // The meter may hold the old slope or the new one: the one it holds is read and shown.
    writeUnderWay = Write::None;
    readBack(factory);
}

bool Slope::offerToFinish(const Change& change)
{
    return ringChange->slopeNotConfirmed(change.ring, change.slope, [this](float slope) {
        if (!isVisible() || requests->isOpen()) {
            // Ended meanwhile: a change still kept is offered again by the home page.
            return;
        }
        setSlope(slope, false);
    });
}

bool Slope::tellUnanswered(const Change& change)
{
    if (!ringChange->slopeUnanswered(change.ring, change.slope)) {
        return false;
    }
    // Once the slope is read again, the meter's ring is read and the change offered there.
    ringLook = true;
    ringAsked = false;
    return true;
}

void Slope::healLater(int delayMs)
{
    if (!isVisible() || (currentSlopeRead && factorySlopeRead)) {
        return;
    }
    reread->later(delayMs);
}

bool Slope::readUnknown()
{
    for (bool factory : {true, false}) {
        if (factory ? factorySlopeRead : currentSlopeRead) {
            continue;
        }
        if (requests->expects(RequestBox::write(RequestBox::Command::Slope, factory))) {
            // A write that may still land is read back at its end.
            continue;
        }
        if (!requests->expects(RequestBox::read(RequestBox::Command::Slope, factory))) {
            Log::alert("Slope::heal reading again the slope not answered, factory:" + String() + factory);
            readBack(factory);
        }
        return true;
    }
    return false;
}

// ---- The pages that work out a new slope ----

bool Slope::slopesRead(const char* action)
{
    if (writeUnderWay != Write::None) {
        // A write whose box was cancelled may still land: a page working from the slope shown would
        // work out the new slope from the old one. The write's box comes back until it has ended and
        // the slope has been read back.
        Log::warning("Slope::" + String(action) + " a slope is still being written, waiting for it");
        const bool factory = writeUnderWay == Write::Factory;
        requests->reopen(Writing, factory ? "Setting Factory Slope..." : "Setting Slope...",
                         RequestBox::write(RequestBox::Command::Slope, factory));
        return false;
    }
    if (currentSlopeRead && factorySlopeRead) {
        return true;
    }
    // A slope that was never read is no value of the meter's: a page working from it would write a
    // slope made from 0. The slopes are read instead; the user can go on once they are shown.
    Log::warning("Slope::" + String(action) + " slopes not read yet, reading them first");
    querySlope(true);
    return false;
}

void Slope::adjustSlope()
{
    if (!slopesRead("adjustSlope")) {
        return;
    }
    mainWindow->addStackedWidget(new Adjust(device.get(), mainWindow, currentSlope));
}

void Slope::calibrateSlope()
{
    if (!slopesRead("calibrateSlope")) {
        return;
    }
    QPointer<Slope> self(this);
    auto* wizard = new Calibrate(device.get(), mainWindow, currentSlope);
    if (self.isNull() || !isVisible()) {
        // The meter went (and the window home) while the wizard was being made: nothing to calibrate.
        Log::warning("Slope::calibrateSlope the meter is gone, no calibration");
        delete wizard;
        return;
    }
    mainWindow->addStackedWidget(wizard);
}

void Slope::calibrationTables()
{
    if (!slopesRead("calibrationTables")) {
        return;
    }
    mainWindow->addStackedWidget(new Tables(device.get(), mainWindow, currentSlope, factorySlope));
}

// ---- Typing a slope in, resetting it ----

void Slope::enterSlope()
{
    // The dialog runs its own event loop, in which the page may be taken down: it belongs to the
    // window, so that it stays up for the user to answer, as the page's other boxes do.
    QPointer<Slope> self(this);
    QPointer<QInputDialog> dialog = new QInputDialog(mainWindow);
    dialog->setWindowTitle("Enter Slope");
    dialog->setLabelText("Valid slopes are between 3 and 25.");
    dialog->setInputMode(QInputDialog::TextInput);
    // Only a slope the page knows to be the meter's is offered to edit.
    if (currentSlopeRead) {
        dialog->setTextValue(QLocale().toString(static_cast<double>(currentSlope), 'g', 7));
    }
    const bool confirmed = dialog->exec() == QDialog::Accepted;
    if (dialog.isNull()) {
        return;
    }
    const QString typed = dialog->textValue();
    delete dialog.data();
    if (self.isNull() || !confirmed) {
        return;
    }
    double entered = 0.0;
    if (!typedSlope(typed, entered)) {
        Log::warning("Slope::enterSlope not a slope:" + String(typed));
        openMessageBox(QMessageBox::Warning, "Invalid Slope",
                       "\"" + typed + "\" is not a slope. Valid slopes are between 3 and 25.",
                       QMessageBox::Ok, true, true);
        return;
    }
    auto slope = static_cast<float>(entered);
    clampSlope(device.get(), slope);
    setSlope(slope, false);
}

void Slope::resetSlope()
{
    const bool factoryInvalid = factorySlope < 1.0f;
    // A slope that was never read is no value of the meter's: writing it would replace a calibration
    // with 0. The slopes are read instead, and the user can reset them once they are shown.
    if (!factorySlopeRead || (factoryInvalid && !currentSlopeRead)) {
        Log::warning("Slope::resetSlope slopes not read yet, reading them first");
        querySlope(true);
        return;
    }
    const QString text = factoryInvalid
                             ? QString::asprintf("Factory slope is invalid at %f, reset factory slope?",
                                                 static_cast<double>(factorySlope))
                             : QString("Reset slope with factory slope?");
    // On the window, which outlives the page while the box runs its own event loop.
    QMessageBox box(QMessageBox::Question, "Reset Slope", text, QMessageBox::Ok | QMessageBox::Cancel, mainWindow);
    QPointer<Slope> self(this);
    const int answer = box.exec();
    if (self.isNull() || answer != QMessageBox::Ok) {
        return;
    }
    // Whatever a read brought, only a slope the meter can work with is written back.
    float slope = factoryInvalid ? currentSlope : factorySlope;
    if (clampSlope(device.get(), slope)) {
        Log::warning("Slope::resetSlope slope out of range, limited to:" + String() + slope);
    }
    setSlope(slope, factoryInvalid);
}

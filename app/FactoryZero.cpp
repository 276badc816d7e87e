#include "app/FactoryZero.h"

#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/ConnectionWatchdog.h"
#include "app/Pelotune.h"
#include "app/Reread.h"
#include "core/Log.h"
#include "core/String.h"
#include "ui_factoryzero.h"

#include <QPushButton>

#include <cstdint>
#include <limits>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::SportDevice;
using vant::device::PowerMeterRequest;
using vant::device::VelonixPowerMeterDevice;

namespace {

const char* const kReadingText = "Performing factory zero\nReading Offsets";
const char* const kStep1Text = "Performing factory zero\nStep 1: Calibrating";
const char* const kStep2Text = "Performing factory zero\nStep 2: Updating Offset";
const char* const kStep3Text = "Performing factory zero\nStep 3: Recalibrating";

QString resultText(int value)
{
    return QString::asprintf("Returned Value: %d\n[%.2f Nm]", value,
                             static_cast<double>(static_cast<float>(value)) * 0.03125);
}

} // namespace

const char* const FactoryZero::kHalfDoneTitle = "Factory Zero Not Finished";
const char* const FactoryZero::kHalfDoneText =
    "The factory offset was changed from %1 to %2, but the calibration that follows it was not made, "
    "so the factory zero is half done. Bring the ANT stick closer to the power meter, keep the crank "
    "still, and press Finish.";
const char* const FactoryZero::kCloseHalfDoneText =
    "The factory offset was changed from %1 to %2, but the calibration that follows it was not made, "
    "so the factory zero is half done. If Pelotune is closed now, the power meter stays so.\n\nBring "
    "the ANT stick closer to the power meter, keep the crank still, and press Try Again.";
const char* const FactoryZero::kCloseNotCheckedText =
    "The power meter did not confirm the change of the factory offset from %1 to %2, and it did not "
    "answer when asked what it holds, so the factory zero may be half done. If Pelotune is closed now, "
    "the power meter may stay so.\n\nBring the ANT stick closer to the power meter, keep the crank "
    "still, and press Try Again.";

const char* const FactoryZero::kDoneTitle = "Factory Zero Done";
const char* const FactoryZero::kDoneNotReadText =
    "The factory zero is done. The power meter did not answer when asked for its user offset "
    "afterwards.\n\nBring the ANT stick closer to the power meter and turn the crank to wake it: the "
    "user offset is read again and shown once the power meter answers.";

FactoryZero::FactoryZero(VelonixPowerMeterDevice* device, Pelotune* mainWindow)
    : MeterPage(device, mainWindow), ui(std::make_unique<Ui_factoryzero>())
{
    ui->setupUi(this);
    connect(ui->setZeroButton, &QPushButton::clicked, this, &FactoryZero::setZero);
    connect(ui->factoryZeroButton, &QPushButton::clicked, this, &FactoryZero::factoryZero);
    reread = new Reread(this, [this] { return requests->isOpen(); }, [this] { return readUnknown(); });
}

FactoryZero::~FactoryZero() = default;

void FactoryZero::pageShown()
{
    if (factoryWriteOnItsWay()) {
        offsetUnknown(true);
    }
    ask(Reading, "Reading Offset", RequestBox::read(RequestBox::Command::Offset, false));
    device->doQueryOffset(false);
    requests->asked();
}

void FactoryZero::pageHidden()
{
    if (closing) {
        closing = false;
        mainWindow->closeNotHeld(this);
    }
    // The factory zero under way ends with the page; shown again, the offsets are read again.
    zero.clear();
    factoryWriteLanding = false;
    reread->stop();
}

bool FactoryZero::holdClose()
{
    using Step = FactoryZeroProcedure::Step;
    switch (zero.step()) {
    case Step::UpdatingOffset:
    case Step::ReadingBack:
    case Step::Recalibrating:
        // Steps 2 and 3 go on to the end, which the window's close waits for.
        break;
    case Step::None:
        if (requests->kind() == Checking) {
            // What Step 2 left is being read: its end decides.
            break;
        }
        if (zero.halfDone()) {
            Log::alert("FactoryZero.holdClose finishing the factory zero before the window closes");
            closing = true;
            if (halfDoneBox) {
                halfDoneBox->close();
            }
            finishFactoryZero();
            return true;
        }
        if (!zero.writeUnknown()) {
            return false;
        }
        closing = true;
        // A write still on its way is read back at its end; else what the meter holds is read now.
        if (!factoryWriteOnItsWay()) {
            checkFactoryOffset();
        }
        Log::alert("FactoryZero.holdClose the window closes once the factory offset is known");
        return true;
    default:
        // Step 1 changed nothing of the factory zero's own yet; Step 3 has been answered.
        return false;
    }
    Log::alert("FactoryZero.holdClose the window closes once the factory zero has ended");
    closing = true;
    return true;
}

void FactoryZero::endClosing(bool whole, const QString& text)
{
    closing = false;
    if (whole) {
        mainWindow->closeHeldEnded(this, true);
    } else {
        mainWindow->closeHeldEnded(this, false, kHalfDoneTitle, text);
    }
}

void FactoryZero::meterLost()
{
    if (closing) {
        // The meter cannot be asked any more; the home page says it was lost.
        closing = false;
        mainWindow->closeNotHeld(this);
    }
    MeterPage::meterLost();
    reread->stop();
}

void FactoryZero::checkFactoryOffset()
{
    offsetUnknown(true);
    ask(Checking, kStep2Text, RequestBox::read(RequestBox::Command::Offset, true));
    device->doQueryOffset(true);
    requests->asked();
}

void FactoryZero::helpClicked()
{
    mainWindow->showHelp("diagnostics");
}

bool FactoryZero::factoryWriteOnItsWay() const
{
    if (factoryWriteLanding) {
        return true;
    }
    ConnectionWatchdog* watch = meterWatch();
    return watch != nullptr && watch->onItsWay(RequestBox::write(RequestBox::Command::Offset, true));
}

void FactoryZero::offsetUnknown(bool factory)
{
    (factory ? ui->factoryOffsetValue : ui->userOffsetValue)->setText("--");
    if (isVisible()) {
        reread->later();
    }
}

void FactoryZero::readBack(bool factory)
{
    offsetUnknown(factory);
    requests->expect(RequestBox::read(RequestBox::Command::Offset, factory));
    device->doQueryOffset(factory);
    requests->asked();
}

bool FactoryZero::readUnknown()
{
    for (const bool factory : {false, true}) {
        const QLabel* shown = factory ? ui->factoryOffsetValue : ui->userOffsetValue;
        if (shown->text() != "--" || (factory && factoryWriteOnItsWay())) {
            continue;
        }
        if (!requests->expects(RequestBox::read(RequestBox::Command::Offset, factory))) {
            Log::alert("FactoryZero.readUnknown reading the offset shown unknown, factory=" + String() + factory);
            readBack(factory);
        }
        return true;
    }
    return false;
}

void FactoryZero::setZero()
{
    zero.stop();
    ask(Zeroing, "Zeroing", RequestBox::calibration());
    device->requestCalibrate();
    requests->asked();
}

void FactoryZero::factoryZero()
{
    if (halfDoneBox) {
        halfDoneBox->close();
    }
    zero.start();
    ask(FactoryZeroing, kStep1Text, RequestBox::calibration());
    device->requestCalibrate();
    requests->asked();
}

void FactoryZero::finishFactoryZero()
{
    Log::alert("FactoryZero.finishFactoryZero from step 3");
    zero.finish();
    ask(FactoryZeroing, kStep3Text, RequestBox::calibration());
    device->requestCalibrate();
    requests->asked();
}

void FactoryZero::calibrateReceived(SportDevice*, bool passed, int value)
{
    Log::alert("FactoryZero.calibrateReceived passed=" + String() + passed + " result=" + value);
    const bool asked = answers(RequestBox::calibration());
    if (!asked) {
        if (requests->settle(RequestBox::calibration())) {
            // A calibration whose box was cancelled was made all the same: the user offset it left
            // is read. One of a half-done factory zero's Step 3 finishes it.
            Log::alert("FactoryZero.calibrateReceived no box waits for it, reading the user offset");
            if (zero.halfDone() && zero.step() == FactoryZeroProcedure::Step::None) {
                zero.clear();
                if (halfDoneBox) {
                    halfDoneBox->close();
                }
            }
            readBack(false);
        }
        return;
    }
    const bool factoryZeroing = requests->kind() == FactoryZeroing;
    if (factoryZeroing && zero.step() == FactoryZeroProcedure::Step::Recalibrating) {
        zero.calibrated(passed);
        endFactoryZero(passed, value);
    } else if (factoryZeroing && zero.step() == FactoryZeroProcedure::Step::Calibrating) {
        zero.calibrated(passed);
        Log::alert("FactoryZero.factoryZeroStep=" + String() + 1);
        writeFactoryOffset();
    } else {
        requests->close();
        if (zero.halfDone()) {
            // The calibration a half-done factory zero lacked.
            zero.clear();
            if (halfDoneBox) {
                halfDoneBox->close();
            }
        }
        openMessageBox(QMessageBox::Information, passed ? "Passed" : "Failed", resultText(value), QMessageBox::Ok,
                       true);
        readFactoryPending = false;
        readBack(false);
    }
}

void FactoryZero::endFactoryZero(bool, int value)
{
    Log::alert("FactoryZero.factoryZeroStep=" + String() + 3);
    zero.readingUserOffset();
    readFactoryPending = false;
    if (halfDoneBox) {
        halfDoneBox->close();
    }
    if (closing) {
        // The factory zero ended whole; its user offset is not shown any more, the window goes.
        if (zero.anyFailed()) {
            Log::error("FactoryZero.factoryZero a calibration failed, the window closes");
        }
        zero.clear();
        requests->close();
        endClosing(true);
        return;
    }
    requests->next(RequestBox::read(RequestBox::Command::Offset, false), "Reading Offset");
    device->doQueryOffset(false);
    requests->asked();
    if (zero.anyFailed()) {
        // A success shows nothing; a failure must not look like one.
        Log::error("FactoryZero.factoryZero a calibration failed");
        openMessageBox(QMessageBox::Warning, "Failed",
                       "Factory zero failed: the power meter did not pass its calibration.\n" + resultText(value),
                       QMessageBox::Ok, true);
    }
}

void FactoryZero::writeFactoryOffset()
{
    if (zero.step() == FactoryZeroProcedure::Step::Calibrating) {
        // The offsets as shown; one not shown (a read cancelled or given up) is read first.
        bool userShown = false;
        bool factoryShown = false;
        const int shownUser = ui->userOffsetValue->text().toInt(&userShown);
        const int shownFactory = ui->factoryOffsetValue->text().toInt(&factoryShown);
        zero.offsetsShown(userShown ? std::optional<int>(shownUser) : std::nullopt,
                          factoryShown ? std::optional<int>(shownFactory) : std::nullopt);
        if (const std::optional<bool> missing = zero.missingOffset()) {
            Log::alert("FactoryZero.factoryZero reading the offset not shown, factory=" + String() + *missing);
            requests->next(RequestBox::read(RequestBox::Command::Offset, *missing), kReadingText);
            device->doQueryOffset(*missing);
            requests->asked();
            return;
        }
    }
    const int user = zero.userOffset();
    const int factory = zero.factoryOffset();
    const long sum = static_cast<long>(user) + factory;
    if (sum < std::numeric_limits<std::int16_t>::min() || sum > std::numeric_limits<std::int16_t>::max()) {
        // A sum the register can't hold would write a factory offset that is not the meter's: the
        // factory zero ends here and the offsets are read again.
        Log::error("FactoryZero.factoryZero offsets out of range, factory offset not written");
        zero.clear();
        readFactoryPending = true;
        ask(Reading, "Reading Offset", RequestBox::read(RequestBox::Command::Offset, false));
        device->doQueryOffset(false);
        requests->asked();
        return;
    }
    Log::alert("FactoryZero.settingFactoryOffset=" + String() + static_cast<int>(sum));
    zero.writing(factory, static_cast<int>(sum));
    requests->next(RequestBox::write(RequestBox::Command::Offset, true), kStep2Text);
    device->setOffset(static_cast<int>(sum), true);
    requests->asked();
}

void FactoryZero::offsetChanged(VelonixPowerMeterDevice*, bool factory)
{
    Log::alert("FactoryZeroActivity.offsetChanged factory=" + String() + factory);
    const auto write = RequestBox::write(RequestBox::Command::Offset, factory);
    const bool asked = answers(write);
    requests->settle(write);
    if (factory) {
        factoryWriteLanding = false;
    }
    if (factory && !asked && closing) {
        // The write the window's close waited for landed: what the meter holds decides.
        checkFactoryOffset();
        return;
    }
    if (asked) {
        if (factory && zero.step() == FactoryZeroProcedure::Step::UpdatingOffset) {
            zero.written();
        }
        offsetUnknown(factory);
        requests->next(RequestBox::read(RequestBox::Command::Offset, factory));
        device->doQueryOffset(factory);
        requests->asked();
        return;
    }
    // A write whose box was cancelled, or one of a page before: what it left is read back.
    readBack(factory);
}

void FactoryZero::offsetReceived(VelonixPowerMeterDevice*, int offset, bool factory)
{
    Log::alert("FactoryZeroActivity.offsetReceived offset=" + String() + offset + " factory=" + factory);
    const auto read = RequestBox::read(RequestBox::Command::Offset, factory);
    const bool asked = answers(read);
    requests->settle(read);
    // The meter answers: the next offset shown "--" is read at once.
    reread->answered();
    if (factory && factoryWriteOnItsWay()) {
        // The answer may be of the offset the write replaces: the read after its end tells.
        Log::alert("FactoryZeroActivity.offsetReceived a factory offset write is on its way, not shown");
    } else {
        (factory ? ui->factoryOffsetValue : ui->userOffsetValue)->setText(QString::asprintf("%d", offset));
        if (factory && zero.writeUnknown()) {
            zero.factoryOffsetRead(offset);
            if (!asked && zero.halfDone() && zero.step() == FactoryZeroProcedure::Step::None) {
                // A factory offset write that stopped unconfirmed had landed.
                tellHalfDone();
            }
        }
    }
    if (!asked) {
        return;
    }
    if (factory && requests->kind() == Checking) {
        requests->close();
        tellFactoryOffsetChecked(offset);
        return;
    }
    if (zero.step() == FactoryZeroProcedure::Step::ReadingOffsets && requests->kind() == FactoryZeroing) {
        zero.offsetRead(factory, offset);
        if (const std::optional<bool> missing = zero.missingOffset()) {
            requests->next(RequestBox::read(RequestBox::Command::Offset, *missing));
            device->doQueryOffset(*missing);
            requests->asked();
        } else {
            writeFactoryOffset();
        }
        return;
    }
    if (factory && zero.step() == FactoryZeroProcedure::Step::ReadingBack && requests->kind() == FactoryZeroing) {
        Log::alert("FactoryZeroController::factoryZeroStep=" + String() + 2);
        zero.recalibrating();
        requests->next(RequestBox::calibration(), kStep3Text);
        device->requestCalibrate();
        requests->asked();
        return;
    }
    if (!factory && readFactoryPending) {
        readFactoryPending = false;
        requests->next(RequestBox::read(RequestBox::Command::Offset, true));
        device->doQueryOffset(true);
        requests->asked();
        return;
    }
    if (zero.step() == FactoryZeroProcedure::Step::ReadingUserOffset) {
        zero.clear();
    }
    requests->close();
}

void FactoryZero::tellHalfDone()
{
    if (closing) {
        // Said once, by the window, whose Try Again finishes it.
        endClosing(false, QString(kCloseHalfDoneText).arg(zero.oldOffset()).arg(zero.newOffset()));
        return;
    }
    if (halfDoneBox) {
        return;
    }
    Log::warning("FactoryZero.tellHalfDone factory offset " + String() + zero.oldOffset() + " to " +
                 zero.newOffset() + ", no calibration after it");
    halfDoneBox = openMessageBox(QMessageBox::Warning, kHalfDoneTitle,
                                 QString(kHalfDoneText).arg(zero.oldOffset()).arg(zero.newOffset()),
                                 QMessageBox::Cancel, true);
    QPushButton* finish = halfDoneBox->addButton("Finish", QMessageBox::AcceptRole);
    halfDoneBox->setDefaultButton(finish);
    connect(halfDoneBox, &QMessageBox::buttonClicked, this, [this, finish](QAbstractButton* pressed) {
        if (pressed == finish && zero.halfDone()) {
            finishFactoryZero();
        }
        // Cancel: the page stays half done; "Perform Factory Zero" starts over.
    });
}

void FactoryZero::tellDoneNotRead()
{
    Log::warning("FactoryZero.tellDoneNotRead the factory zero is done, its user offset not read");
    openMessageBox(QMessageBox::Information, kDoneTitle, kDoneNotReadText, QMessageBox::Ok, true, true);
}

void FactoryZero::tellFactoryOffsetChecked(std::optional<int> held)
{
    if (held && *held == zero.newOffset() && zero.halfDone()) {
        if (closing) {
            // The window waits: the calibration that follows is made, and the window goes at its end.
            finishFactoryZero();
            return;
        }
        // The new factory offset landed: the factory zero is half done, and its box says so.
        tellHalfDone();
        return;
    }
    if (closing) {
        if (held) {
            // The meter holds the factory offset it held: nothing of the factory zero is left.
            endClosing(true);
        } else {
            endClosing(false, QString(kCloseNotCheckedText).arg(zero.oldOffset()).arg(zero.newOffset()));
        }
        return;
    }
    const QString to = QString::number(zero.newOffset());
    if (!held) {
        RequestBox::tellNotConfirmed(this, "the factory offset", to, RequestBox::Held::Unknown,
                                     QString::number(zero.oldOffset()));
        return;
    }
    RequestBox::tellNotConfirmed(this, "the factory offset", to, RequestBox::Held::Old, QString::number(*held));
}

void FactoryZero::requestCancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone)
{
    if (closing) {
        // The user stops what the window's close waited for: the window stays.
        closing = false;
        mainWindow->closeNotHeld(this);
    }
    cancelled(kind, waited, gone);
    // An offset left "--" is read again at once, without a box.
    if (isVisible()) {
        reread->later(0);
    }
}

void FactoryZero::cancelled(int kind, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone)
{
    if (kind == Checking) {
        // The read after Step 2's write not confirmed: the factory offset is read once the meter is heard.
        zero.stop();
        offsetUnknown(true);
        return;
    }
    const FactoryZeroProcedure::Step was = zero.step();
    // The factory zero stops where it was; a later press starts it over.
    zero.stop();
    if (waited && !gone) {
        if (waited->command == RequestBox::Command::Calibration) {
            // The calibration may still be made: the user offset it leaves is read at its answer,
            // and meanwhile once the meter is heard.
            offsetUnknown(false);
            requests->expect(*waited);
        } else if (!waited->read) {
            Log::alert("FactoryZero.requestCancelled the factory offset write may still land");
            factoryWriteLanding = true;
            offsetUnknown(true);
            requests->expect(*waited);
        }
    }
    if (kind == FactoryZeroing && zero.halfDone() &&
        (was == FactoryZeroProcedure::Step::ReadingBack || was == FactoryZeroProcedure::Step::Recalibrating)) {
        tellHalfDone();
    }
}

void FactoryZero::requestFailed(int kind, const vant::device::PowerMeterRequest& request)
{
    const FactoryZeroProcedure::Step was = zero.step();
    zero.stop();
    if (kind == FactoryZeroing && zero.halfDone() &&
        (was == FactoryZeroProcedure::Step::ReadingBack || was == FactoryZeroProcedure::Step::Recalibrating)) {
        // One box for the factory zero: what was done and what was not.
        if (request.read) {
            offsetUnknown(request.factory);
        }
        tellHalfDone();
        return;
    }
    if (kind == FactoryZeroing && was == FactoryZeroProcedure::Step::UpdatingOffset && !request.read &&
        request.command == RequestBox::Command::Offset) {
        // The meter may hold the old factory offset or the new one: what it holds is read behind the
        // same box, and one box at the end says what was done and what was not.
        checkFactoryOffset();
        return;
    }
    if (kind == Checking) {
        offsetUnknown(true);
        tellFactoryOffsetChecked(std::nullopt);
        return;
    }
    if (kind == FactoryZeroing && was == FactoryZeroProcedure::Step::ReadingUserOffset && request.read) {
        // Only the read after the end went unanswered: the factory zero is done, and the page reads
        // the offset again by itself once the meter answers.
        const bool failed = zero.anyFailed();
        zero.clear();
        offsetUnknown(false);
        if (failed) {
            // Its "Failed" said how it ended.
            RequestBox::tellNoAnswer(this, "its user offset");
        } else {
            tellDoneNotRead();
        }
        return;
    }
    MeterPage::requestFailed(kind, request);
    if (request.read) {
        offsetUnknown(request.factory);
    } else if (request.command == RequestBox::Command::Offset) {
        // The meter may hold the old offset or the new one: the one it holds is read and shown.
        readBack(request.factory);
    }
}

void FactoryZero::expectedFailed(const vant::device::PowerMeterRequest& request)
{
    if (request.read) {
        // A read-back without a box (after Set Zero, or a request cancelled): its box, if any, has
        // said what was done; the offset shows "--" and is read again once the meter is heard.
        offsetUnknown(request.factory);
    } else if (request.command == RequestBox::Command::Offset) {
        factoryWriteLanding = false;
        if (request.factory && closing) {
            // The write the window's close waited for was given up: what the meter holds decides.
            checkFactoryOffset();
            return;
        }
        readBack(request.factory);
    }
}

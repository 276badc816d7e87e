#include "app/FactoryZero.h"

#include "ant/device/VelonixPowerMeterDevice.h"
#include "app/ConnectionWatchdog.h"
#include "app/Pelotune.h"
#include "core/Log.h"
#include "core/String.h"
#include "ui_factoryzero.h"

#include <cstdint>
#include <limits>

using rezezaz::core::Log;
using rezezaz::core::String;
using vant::device::SportDevice;
using vant::device::VelonixPowerMeterDevice;

FactoryZero::FactoryZero(VelonixPowerMeterDevice* device, Pelotune* mainWindow)
    : MeterPage(device, mainWindow), ui(std::make_unique<Ui_factoryzero>())
{
    ui->setupUi(this);
    connect(ui->setZeroButton, &QPushButton::clicked, this, &FactoryZero::setZero);
    connect(ui->factoryZeroButton, &QPushButton::clicked, this, &FactoryZero::factoryZero);
}

FactoryZero::~FactoryZero() = default;

void FactoryZero::pageShown()
{
    if (factoryWriteOnItsWay()) {
        offsetUnknown(true);
    }
    ask(Reading, "Reading Offset", RequestBox::read(RequestBox::Command::Offset, false));
    device->doQueryOffset(false);
}

void FactoryZero::pageHidden()
{
    // The factory zero under way ends with the page; shown again, the offsets are read again.
    zeroStep = 0;
    factoryWriteLanding = false;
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
}

void FactoryZero::readBack(bool factory)
{
    offsetUnknown(factory);
    requests->expect(RequestBox::read(RequestBox::Command::Offset, factory));
    device->doQueryOffset(factory);
}

void FactoryZero::setZero()
{
    zeroStep = 0;
    ask(Zeroing, "Zeroing", RequestBox::calibration());
    device->requestCalibrate();
}

void FactoryZero::factoryZero()
{
    zeroStep = 1;
    zeroFailed = false;
    ask(FactoryZeroing, "Performing factory zero\nStep 1: Calibrating", RequestBox::calibration());
    device->requestCalibrate();
}

void FactoryZero::calibrateReceived(SportDevice*, bool passed, int value)
{
    Log::alert("FactoryZero.calibrateReceived passed=" + String() + passed + " result=" + value);
    const bool asked = answers(RequestBox::calibration());
    if (!asked) {
        if (requests->settle(RequestBox::calibration())) {
            // A calibration whose box was cancelled was made all the same: the user offset it left
            // is read.
            Log::alert("FactoryZero.calibrateReceived no box waits for it, reading the user offset");
            readBack(false);
        }
        return;
    }
    if (requests->kind() == FactoryZeroing && (zeroStep == 1 || zeroStep == 3)) {
        zeroFailed = zeroFailed || !passed;
    }
    if (requests->kind() == FactoryZeroing && zeroStep == 3) {
        Log::alert("FactoryZero.factoryZeroStep=" + String() + 3);
        zeroStep = 0;
        readFactoryPending = false;
        requests->next(RequestBox::read(RequestBox::Command::Offset, false), "Reading Offset");
        device->doQueryOffset(false);
        if (zeroFailed) {
            // A success shows nothing; a failure must not look like one.
            Log::error("FactoryZero.factoryZero a calibration failed");
            openMessageBox(QMessageBox::Warning, "Failed",
                           QString::asprintf("Factory zero failed: the power meter did not pass its calibration.\n"
                                             "Returned Value: %d\n[%.2f Nm]",
                                             value, static_cast<double>(static_cast<float>(value)) * 0.03125),
                           QMessageBox::Ok, true);
        }
    } else if (requests->kind() == FactoryZeroing && zeroStep == 1) {
        Log::alert("FactoryZero.factoryZeroStep=" + String() + 1);
        writeFactoryOffset();
    } else {
        requests->close();
        openMessageBox(QMessageBox::Information, passed ? "Passed" : "Failed",
                       QString::asprintf("Returned Value: %d\n[%.2f Nm]", value,
                                         static_cast<double>(static_cast<float>(value)) * 0.03125),
                       QMessageBox::Ok, true);
        readFactoryPending = false;
        readBack(false);
    }
}

void FactoryZero::writeFactoryOffset()
{
    bool userShown = false;
    bool factoryShown = false;
    const qlonglong user = ui->userOffsetValue->text().toLongLong(&userShown);
    const qlonglong factory = ui->factoryOffsetValue->text().toLongLong(&factoryShown);
    const qlonglong sum = user + factory;
    if (!userShown || !factoryShown || sum < std::numeric_limits<std::int16_t>::min() ||
        sum > std::numeric_limits<std::int16_t>::max()) {
        // An offset that was never read, or a sum the register can't hold, would write a factory
        // offset that is not the meter's: the factory zero ends here and the offsets are read again.
        Log::error("FactoryZero.factoryZero offsets not known or out of range, factory offset not written");
        zeroStep = 0;
        readFactoryPending = true;
        ask(Reading, "Reading Offset", RequestBox::read(RequestBox::Command::Offset, false));
        device->doQueryOffset(false);
        return;
    }
    Log::alert("FactoryZero.settingFactoryOffset=" + String() + static_cast<int>(sum));
    zeroStep = 2;
    requests->next(RequestBox::write(RequestBox::Command::Offset, true),
                   "Performing factory zero\nStep 2: Updating Offset");
    device->setOffset(static_cast<int>(sum), true);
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
    if (asked) {
        offsetUnknown(factory);
        requests->next(RequestBox::read(RequestBox::Command::Offset, factory));
        device->doQueryOffset(factory);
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
    if (factory && factoryWriteOnItsWay()) {
        // The answer may be of the offset the write replaces: the read after its end tells.
        Log::alert("FactoryZeroActivity.offsetReceived a factory offset write is on its way, not shown");
    } else {
        (factory ? ui->factoryOffsetValue : ui->userOffsetValue)->setText(QString::asprintf("%d", offset));
    }
    if (!asked) {
        return;
    }
    if (factory && zeroStep == 2 && requests->kind() == FactoryZeroing) {
        Log::alert("FactoryZeroController::factoryZeroStep=" + String() + 2);
        zeroStep = 3;
        requests->next(RequestBox::calibration(), "Performing factory zero\nStep 3: Recalibrating");
        device->requestCalibrate();
        return;
    }
    if (!factory && readFactoryPending) {
        readFactoryPending = false;
        requests->next(RequestBox::read(RequestBox::Command::Offset, true));
        device->doQueryOffset(true);
        return;
    }
    requests->close();
}

void FactoryZero::requestCancelled(int, const std::optional<vant::device::PowerMeterRequest>& waited, bool gone)
{
    // The factory zero ends where it was; a later press starts it over.
    zeroStep = 0;
    if (!waited || gone) {
        return;
    }
    if (waited->command == RequestBox::Command::Calibration) {
        // The calibration may still be made: the user offset it leaves is read at its answer.
        offsetUnknown(false);
        requests->expect(*waited);
    } else if (!waited->read) {
        Log::alert("FactoryZero.requestCancelled the factory offset write may still land");
        factoryWriteLanding = true;
        offsetUnknown(true);
        requests->expect(*waited);
    }
}

void FactoryZero::requestFailed(int kind, const vant::device::PowerMeterRequest& request)
{
    MeterPage::requestFailed(kind, request);
    zeroStep = 0;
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
        MeterPage::expectedFailed(request);
        offsetUnknown(request.factory);
    } else if (request.command == RequestBox::Command::Offset) {
        factoryWriteLanding = false;
        readBack(request.factory);
    }
}
